// Python's small operations as a kit body spells them: obj[key], len(obj), str(obj) and the raise
// statement's forms. Each throws the pending error on failure, so a body reads like the Python it
// replaces and no module keeps its own copy.
#pragma once

#include "kt/api.hpp"

#include <pybind11/pybind11.h>

namespace kt {
namespace py = pybind11;

// obj[key]; the key given as text is a str key.
KT_API py::object getitem(py::handle obj, py::handle key);
KT_API py::object getitem(py::handle obj, const char* key);
// len(obj), with len()'s TypeError for an object without a length.
KT_API Py_ssize_t len(py::handle obj);
// str(obj)
KT_API py::str str(py::handle obj);

// `raise exc` for an exception instance; TypeError ("exceptions must derive from BaseException")
// for anything else, as the statement raises.
[[noreturn]] KT_API void raise_instance(py::handle exc);
// `raise exc from cause` inside the except block that caught `cause`: both __cause__ and
// __context__ are `cause`. A None cause is `from None`.
[[noreturn]] KT_API void raise_from(py::handle exc, py::handle cause);
// `raise exc from None`, the failure it replaces hidden; `context` is the exception being handled
// when there is one (it stays reachable as __context__, as Python keeps it).
[[noreturn]] KT_API void raise_from_none(py::handle exc, py::handle context = py::handle());
// The body of a method the subclass must provide: `raise NotImplementedError`.
[[noreturn]] KT_API void raise_not_implemented();

}  // namespace kt
