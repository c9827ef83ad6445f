// object.__setattr__ and object.__delattr__ as a kit __setattr__/__delattr__ applies them. The generic
// write must never reach an object whose type has a C-level setter of its own: a class object's
// setter is what tells the interpreter's method caches that the class changed, so writing into its
// dict behind that setter leaves a cached (and later freed) method in use. The interpreter's own slot
// wrappers refuse such a self; so do these.
#pragma once

#include "kt/api.hpp"

#include <pybind11/pybind11.h>

namespace kt {
namespace py = pybind11;

// TypeError ("can't apply this __setattr__ to type object") when applying `setter` to `self` would jump
// over a C-level attribute setter between `self`'s type and the one that defines `setter`. `what`
// names the method for the message ("__setattr__" or "__delattr__").
KT_API void check_setattr_self(py::handle self, setattrofunc setter, const char* what);

// object.__setattr__(self, name, value) and object.__delattr__(self, name), refusals included.
KT_API void object_setattr(py::handle self, py::handle name, py::handle value);
KT_API void object_delattr(py::handle self, py::handle name);

}  // namespace kt
