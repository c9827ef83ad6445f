// kalvos.external.forsa.forsa: the structural model builder, the analysis run and the output-table
// reader. module.cpp binds the top level in the order of its rows.
#pragma once

#include "kt/kt.hpp"

#include <pybind11/pybind11.h>

namespace kalvos::forsa {
namespace py = pybind11;

inline constexpr const char* kModule = "kalvos.external.forsa.forsa";

kt::Namespace& module_globals();  // this module's globals, read when a call runs

void bind_top_level(py::module_& m);      // the rows in order, then the classes
void bind_enums(py::module_& m);          // CalcSetting, ResultType
void bind_analysis(py::module_& m);       // ForsaAnalysis
void bind_model(py::module_& m);          // Model
void bind_output_parser(py::module_& m);  // OutputFileParser

}  // namespace kalvos::forsa
