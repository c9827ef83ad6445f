// The parts of kalvos.external.dynamo, one binding file each; module.cpp calls them in order.
#pragma once

#include "kt/kt.hpp"

#include <pybind11/pybind11.h>

namespace kalvos::dynamo {
namespace py = pybind11;

inline constexpr const char* kModule = "kalvos.external.dynamo";

kt::Namespace& module_globals();  // this module's globals, read when a call runs
kt::Namespace& core_module();     // kalvos.core
kt::Namespace& json_module();     // json

void bind_dynamo_analysis(py::module_& m);  // DynamoAnalysis
void bind_dynamo_file(py::module_& m);      // DynamoFile
void bind_node_result(py::module_& m);      // get_dynamo_result
void bind_glb(py::module_& m);              // convert_geometry_to_glb, trimesh_logger

}  // namespace kalvos::dynamo
