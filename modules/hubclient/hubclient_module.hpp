// kalvos.hubclient is built by these steps, one binding file each; module.cpp calls them in order.
#pragma once

#include <pybind11/pybind11.h>

namespace kalvos::hubclient {
namespace py = pybind11;

inline constexpr const char* kModule = "kalvos.hubclient";

void declare_request_layer(py::module_& m);  // _API, API
void declare_resources(py::module_& m);      // Entity, FileResource

}  // namespace kalvos::hubclient
