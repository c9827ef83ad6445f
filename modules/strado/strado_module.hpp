// kalvos.external.strado: a structural program driven by ordered actions, its model and per-load
// summaries returned in a ZIP archive.
#pragma once

#include "runner_conventions/runner_conventions.hpp"

namespace kalvos::strado {
namespace py = pybind11;

inline constexpr const char* kModule = "kalvos.external.strado";

kt::Namespace& module_globals();  // this module's globals, read when a call runs

void bind_actions(py::module_& m);   // LoadingType, StradoAction and the three actions
void bind_analysis(py::module_& m);  // StradoAnalysis

}  // namespace kalvos::strado
