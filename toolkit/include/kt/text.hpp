// Text of Python values for error messages that name the offending value.
#pragma once

#include <pybind11/pybind11.h>

#include <string>

namespace kt {
namespace py = pybind11;

// repr(value) as UTF-8 text.
inline std::string repr_text(py::handle value) { return py::repr(value).cast<std::string>(); }

// The value's type name as type(value).__name__ gives it.
inline std::string type_name(py::handle value) {
    return py::str(py::handle(reinterpret_cast<PyObject*>(Py_TYPE(value.ptr()))).attr("__name__")).cast<std::string>();
}

}  // namespace kt
