// Garbage collection for a pybind11 class whose native value holds Python objects: without it a cycle
// through such a value (an encoder's file that refers back to the encoder, a page iterator's function
// that holds the iterator) is never freed. Every native class that holds Python objects takes it.
#pragma once

#include <pybind11/pybind11.h>

#include <typeinfo>

namespace kt {
namespace py = pybind11;

namespace detail {

// The value of `T` that `self` holds, or null while it holds none (made by __new__ alone, or not yet
// constructed). Runs no Python code and allocates nothing, as a collector's callback must not.
template <typename T>
T* held_value(PyObject* self) {
    static const py::detail::type_info* const type = py::detail::get_type_info(typeid(T));
    auto* inst = reinterpret_cast<py::detail::instance*>(self);
    py::detail::value_and_holder v = inst->get_value_and_holder(type, /*throw_if_missing=*/false);
    if (!v.inst || !v.holder_constructed()) return nullptr;
    return v.value_ptr<T>();
}

}  // namespace detail

// The class option for py::class_<T>: T has `int traverse(visitproc visit, void* arg) const`, visiting
// every Python object it holds, and `void clear()`, dropping those that can lead back to it.
template <typename T>
py::custom_type_setup collected() {
    return py::custom_type_setup([](PyHeapTypeObject* heap_type) {
        PyTypeObject* type = &heap_type->ht_type;
        type->tp_flags |= Py_TPFLAGS_HAVE_GC;
        type->tp_traverse = [](PyObject* self, visitproc visit, void* arg) -> int {
            Py_VISIT(Py_TYPE(self));  // an instance of a heap type holds its type
            const T* value = detail::held_value<T>(self);
            return value ? value->traverse(visit, arg) : 0;
        };
        type->tp_clear = [](PyObject* self) -> int {
            if (T* value = detail::held_value<T>(self)) value->clear();
            return 0;
        };
        // Out of the collector's sight before the value goes: dropping what it holds may run code
        // that starts a collection, which must not visit a value half destroyed.
        type->tp_dealloc = [](PyObject* self) {
            PyObject_GC_UnTrack(self);
            py::detail::pybind11_object_dealloc(self);
        };
    });
}

}  // namespace kt
