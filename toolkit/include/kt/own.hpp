// The kit's own operations, which a hot walk may run directly instead of through attribute lookup
// and binding, for as long as the object would find exactly that operation: its class's MRO holds
// the registered object under the name and its instance __dict__ does not shadow it. App overrides
// (in a subclass, or set on the instance) therefore always run.
//
// Registering keeps the object alive for the process, so its address can never come to name an
// app's replacement. The registry is the only place these checks are made. It is one for the whole
// kit (it lives in the kit library): a tag means what the module that registered the operation made
// it mean, so a module reads tags only under the names its own classes define.
#pragma once

#include "kt/api.hpp"

#include <pybind11/pybind11.h>

namespace kt {
namespace py = pybind11;

// Registers `op`, the object placed in a class namespace (a native function, or its staticmethod,
// classmethod or property wrapper), with a tag of the caller's choosing. Returns `op` (borrowed; it
// stays alive for the process).
KT_API PyObject* register_own(py::handle op, int tag = 0);

// The registered operation that `obj.<name>` finds, or null; its tag in `*tag` when given.
KT_API PyObject* own_operation(py::handle obj, PyObject* name, int* tag = nullptr);
// True when `obj.<name>` finds `op`, which must be registered (null: not made yet, finds nothing).
KT_API bool finds_own(py::handle obj, PyObject* name, PyObject* op);
// True when `cls.<name>` finds `op` through the class alone (class and static methods reached
// through a class object, not an instance); `cls` that is not a class finds nothing.
KT_API bool class_finds_own(py::handle cls, PyObject* name, PyObject* op);

}  // namespace kt
