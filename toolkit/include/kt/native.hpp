// pybind11 classes (objects whose state is native) with the kit's own calls in front: pybind11's
// dispatcher cannot word a refusal of every call app code can make (a keyword name that is not UTF-8
// aborts it, None passes for a pointer `self`), so what apps call goes through kit functions.
#pragma once

#include "kt/api.hpp"

#include "kt/function.hpp"
#include "kt/text.hpp"

#include <pybind11/pybind11.h>

#include <string>
#include <vector>

namespace kt {
namespace py = pybind11;

[[noreturn]] KT_API void raise_type_error(const std::string& message);

// The native object behind `self`, or TypeError when `self` is not a `T`.
template <class T>
T& native_self(py::handle self, const char* class_name) {
    if (!py::isinstance<T>(self))
        raise_type_error(std::string("descriptor requires a '") + class_name + "' object but received a '" +
                         type_name(self) + "'");
    return self.cast<T&>();
}

// Replaces `cls.__init__` (made by pybind11's py::init) with a kit function declared by `params`
// (`self` first), which binds the call as the interpreter would and hands every argument to
// pybind11's constructor by keyword.
KT_API void front_pybind11_init(py::handle cls, std::vector<Param> params);

}  // namespace kt
