/*
 * Keeps a process-wide table of operation objects and their tags, and tells whether looking a name
 * up on an object or class still reaches a registered one. own_operation discovers which operation
 * is found; the other two compare with a given one, which, unless null, must have been registered
 * before.
 */
#include "kt/own.hpp"

#include "kt/capi.hpp"

#include <stdexcept>
#include <unordered_map>

namespace kt {

namespace {

std::unordered_map<PyObject*, int>& registry() {
    static auto* table = new std::unordered_map<PyObject*, int>();  // kept for the process
    return *table;
}

void require_registered(PyObject* op) {
    if (registry().find(op) == registry().end())
        throw std::logic_error("a direct call was checked against an operation that is not registered");
}

}  // namespace

PyObject* register_own(py::handle op, int tag) {
    auto [it, added] = registry().insert_or_assign(op.ptr(), tag);
    // One reference per key, taken on first insertion: registering again changes just the tag. It
    // keeps the address, which is the key, from being reused by another object.
    if (added) Py_INCREF(op.ptr());
    return op.ptr();
}

PyObject* own_operation(py::handle obj, PyObject* name, int* tag) {
    PyObject* found = find_in_mro(Py_TYPE(obj.ptr()), name);
    if (!found) return nullptr;
    auto it = registry().find(found);
    if (it == registry().end() || !not_shadowed(obj, name)) return nullptr;
    if (tag) *tag = it->second;
    return found;
}

bool finds_own(py::handle obj, PyObject* name, PyObject* op) {
    if (!op) return false;  // not made yet
    require_registered(op);
    return find_in_mro(Py_TYPE(obj.ptr()), name) == op && not_shadowed(obj, name);
}

bool class_finds_own(py::handle cls, PyObject* name, PyObject* op) {
    if (!op) return false;  // not made yet
    require_registered(op);
    return PyType_Check(cls.ptr()) && find_in_mro(reinterpret_cast<PyTypeObject*>(cls.ptr()), name) == op;
}

}  // namespace kt
