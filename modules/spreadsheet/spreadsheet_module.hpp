// kalvos.external.spreadsheet: the cells, then the template filling and calculation services, bound
// in the module's order of definition by module.cpp.
#pragma once

#include "documents/documents.hpp"

#include "kt/kt.hpp"

#include <pybind11/pybind11.h>

namespace kalvos::spreadsheet {
namespace py = pybind11;

inline constexpr const char* kModule = "kalvos.external.spreadsheet";

kt::Namespace& module_globals();  // the module's globals, read when a call runs
inline py::object global(const char* name) { return module_globals().get(name); }
kt::Logger& logger();

void bind_cells(py::module_& m);     // the cell classes, _list_of_lists_is_rectangular, stringify_value
void bind_services(py::module_& m);  // SpreadsheetResult to _call_fill_spreadsheet_addon

}  // namespace kalvos::spreadsheet
