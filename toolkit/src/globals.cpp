/*
 * Looks names up in a module's dictionary; the module is the one bound first or, failing that, the
 * one imported on first use, and its reference is then kept.
 */
#include "kt/globals.hpp"

#include "kt/names.hpp"

namespace kt {

void Namespace::bind(py::handle module) {
    if (!module_obj_) module_obj_ = py::reinterpret_borrow<py::object>(module).release().ptr();
}

py::handle Namespace::module() const {
    if (!module_obj_) module_obj_ = py::module_::import(module_.c_str()).release().ptr();
    return module_obj_;
}

PyObject* Namespace::dict() const { return PyModule_GetDict(module().ptr()); }

PyObject* Namespace::find(PyObject* name) const {
    // The result is borrowed, and null without an error when the name is absent; get turns that
    // into NameError and returns an owned reference.
    PyObject* v = PyDict_GetItemWithError(dict(), name);
    if (!v && PyErr_Occurred()) throw py::error_already_set();
    return v;
}

PyObject* Namespace::find(const char* name) const { return find(interned(name)); }

py::object Namespace::get(PyObject* name) const {
    PyObject* v = find(name);
    if (!v) {
        PyErr_Format(PyExc_NameError, "name '%U' is not defined", name);
        throw py::error_already_set();
    }
    return py::reinterpret_borrow<py::object>(v);
}

py::object Namespace::get(const char* name) const { return get(interned(name)); }

}  // namespace kt
