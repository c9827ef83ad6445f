// Attribute and item access by a name written as a string literal, through an interned text made on
// first use and kept for the process: hot bodies read attributes and fill dicts without re-creating
// their key strings, and every failure throws the pending error.
#pragma once

#include <pybind11/pybind11.h>

namespace kt {
namespace py = pybind11;

// The interned text of `literal` (borrowed, alive for the process).
PyObject* interned(const char* literal);

// obj.<name>
py::object get(py::handle obj, const char* name);
// obj.<name> = value
void set(py::handle obj, const char* name, py::handle value);
// dict[key] = value; TypeError when `dict` is not a dict
void put(py::handle dict, const char* key, py::handle value);
// dict.get(key) without raising for a missing key: borrowed, or null; TypeError when not a dict.
PyObject* item(py::handle dict, const char* key);

}  // namespace kt
