// kalvos.external.excel: Macro and Excel, the spreadsheet program run on a worker. module.cpp binds
// the top level; job.cpp the job content, the worker messages and execute; results.cpp the answer.
#pragma once

#include "documents/documents.hpp"

#include "kt/kt.hpp"

#include <pybind11/pybind11.h>

namespace kalvos::excel {
namespace py = pybind11;

inline constexpr const char* kModule = "kalvos.external.excel";

kt::Namespace& module_globals();  // the module's globals, read when a call runs
inline py::object global(const char* name) { return module_globals().get(name); }

void bind_macro(py::module_& m);
void add_job_ops(kt::ClassBuilder& b);     // __init__, _handle_execution_error, _generate_job_content, execute
void add_result_ops(kt::ClassBuilder& b);  // _process_result to error_message
// The classes the module made (Excel, for the calls of its bodies into RemoteRunner), kept for the process.
kt::ClassRegistry& created_classes();

}  // namespace kalvos::excel
