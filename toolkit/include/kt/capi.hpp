// The C-API calls the kit's bodies need, each checked before the next call: a failing call throws
// the pending Python error instead of leaving it for a later call to trip over as a SystemError.
// Type dictionaries are read through the public API of every supported interpreter (on 3.12 and later
// the tp_dict of the static builtin types is NULL).
#pragma once

#include "kt/api.hpp"

#include <pybind11/pybind11.h>

namespace kt {
namespace py = pybind11;

// A new reference from a C-API call, or the pending error thrown.
inline py::object steal(PyObject* result) {
    if (!result) throw py::error_already_set();
    return py::reinterpret_steal<py::object>(result);
}
// A C-API status (-1 on error), or the pending error thrown; returns the status otherwise.
inline int check(int status) {
    if (status < 0) throw py::error_already_set();
    return status;
}

// isinstance(obj, cls), issubclass(derived, cls), bool(obj) and `item in container`; each raises what
// the protocol raises.
KT_API bool isinstance(py::handle obj, py::handle cls);
KT_API bool issubclass(py::handle derived, py::handle cls);
KT_API bool truthy(py::handle obj);
KT_API bool contains(py::handle container, py::handle item);
// bool(a <op> b) for op one of Py_LT ... Py_GE; an object is equal to itself, as `in` and list.index
// take it.
KT_API bool compare(py::handle a, py::handle b, int op);
inline bool equals(py::handle a, py::handle b) { return compare(a, b, Py_EQ); }
// bool(a <op> b) as the expression reads it: no identity shortcut, so a NaN is unequal to itself.
KT_API bool rich_compare(py::handle a, py::handle b, int op);
inline bool rich_equals(py::handle a, py::handle b) { return rich_compare(a, b, Py_EQ); }
// What a rule "when X is given and not empty (zero)" reads, for every kind of value: given is not
// None; the empty text is a str (or subclass) without characters; empty is a length of 0 (a value
// without a length is not empty); zero is `== 0`, Python's operator taken by its truth value. A falsy
// value is none of these by itself: 0 is no empty text, "" no zero, an object whose __bool__ says
// False still counts.
KT_API bool is_empty_text(py::handle obj);
inline bool given_text(py::handle obj) { return !obj.is_none() && !is_empty_text(obj); }
KT_API bool given_items(py::handle obj);
KT_API bool given_number(py::handle obj);
// The value a dict (or subclass) stores under key, as a new reference; an empty object when absent.
// A key's __hash__ or __eq__ error is raised, not taken for absence.
KT_API py::object dict_get(py::handle dict, py::handle key);

// type.__dict__ as the interpreter holds it (a new reference; never null for a ready type).
KT_API py::object type_dict(PyTypeObject* type);
// The attribute `name` found through the MRO of `type`, without descriptors (borrowed: it lives as
// long as the class holds it; null when absent).
KT_API PyObject* find_in_mro(PyTypeObject* type, PyObject* name);
// The same, searching only the classes after `after` in the MRO (what super() finds).
KT_API PyObject* find_after(PyTypeObject* type, PyObject* after, PyObject* name);
// `obj`'s own __dict__, made if it is not there yet (a new reference); empty when `obj` keeps none or
// is a class object. A class's dict slot is its type's own: writing a fresh dict into a static type's
// slot, which the interpreter keeps elsewhere, would corrupt it.
KT_API py::object instance_dict(py::handle obj);
// True when `obj`'s own __dict__ has no entry `name`, so the class attribute is what obj.<name> finds.
// False for a class object, whose attributes only a full lookup finds.
KT_API bool not_shadowed(py::handle obj, PyObject* name);

}  // namespace kt
