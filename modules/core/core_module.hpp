// The parts of kalvos.core, one binding file each; module.cpp calls them in this order.
#pragma once

#include <pybind11/pybind11.h>

#include "kt/class_registry.hpp"
#include "kt/globals.hpp"

namespace kalvos::core {
namespace py = pybind11;

inline constexpr const char* kModule = "kalvos.core";

kt::Namespace& module_globals();  // the module's globals, read when a call runs
kt::ClassRegistry& created_classes();  // the classes the module made, kept for the process

void bind_constants(py::module_& m);   // tolerances
void bind_color(py::module_& m);       // Color
void bind_files(py::module_& m);       // File
void bind_http(py::module_& m);        // sessions, responses, _MultipartEncoder, header helpers, endpoint
void bind_context(py::module_& m);     // _Context (needs the sessions)
void bind_polling(py::module_& m);     // _get_wait_times_for_stepwise_polling
void bind_addon(py::module_& m);       // _post_on_addon_endpoint
void bind_class_helpers(py::module_& m);  // _OrderedClass, _removed_argument_deprecation
void bind_results(py::module_& m);     // _SerializableObject, _Result, the result-type registries

}  // namespace kalvos::core
