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
#include "kt/names.hpp"

#include <pybind11/pybind11.h>

#include <type_traits>
#include <utility>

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

// obj.<name>(args...) with the kit's own body run directly while obj.<name> finds `op`, and the
// looked-up attribute called otherwise: the one form of a fast path around an own operation.
// `direct(obj, args...)` may return nothing (then so does the call: None).
template <Literal L, class Direct, class... A>
py::object call_own(py::handle obj, PyObject* op, Direct&& direct, A&&... args) {
    if (finds_own(obj, interned<L>(), op)) {
        if constexpr (std::is_void_v<decltype(direct(obj, args...))>) {
            direct(obj, args...);
            return py::none();
        } else {
            return py::object(direct(obj, args...));
        }
    }
    return get<L>(obj)(std::forward<A>(args)...);
}
// The same for a class or static method reached through the class object `cls`.
template <Literal L, class Direct, class... A>
py::object call_own_class(py::handle cls, PyObject* op, Direct&& direct, A&&... args) {
    if (class_finds_own(cls, interned<L>(), op)) {
        if constexpr (std::is_void_v<decltype(direct(cls, args...))>) {
            direct(cls, args...);
            return py::none();
        } else {
            return py::object(direct(cls, args...));
        }
    }
    return get<L>(cls)(std::forward<A>(args)...);
}

}  // namespace kt
