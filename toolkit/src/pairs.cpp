#include "kt/pairs.hpp"

#include "kt/capi.hpp"

namespace kt {

void for_each_pair(py::handle mapping, const std::function<void(py::handle key, py::handle value)>& each) {
    py::object items = steal(PyMapping_Items(mapping.ptr()));
    // A list that items() returned is the app's own, which `each` or an element's iteration may
    // change: its size is read anew and every element held before it is used.
    for (Py_ssize_t i = 0; i < PyList_GET_SIZE(items.ptr()); ++i) {
        py::object element = py::reinterpret_borrow<py::object>(PyList_GET_ITEM(items.ptr(), i));
        PyObject* fast = PySequence_Fast(element.ptr(), "");
        if (!fast) {
            if (PyErr_ExceptionMatches(PyExc_TypeError)) {
                PyErr_Clear();
                PyErr_Format(PyExc_TypeError, "cannot convert dictionary update sequence element #%zd to a sequence", i);
            }
            throw py::error_already_set();
        }
        py::object pair = py::reinterpret_steal<py::object>(fast);
        const Py_ssize_t n = PySequence_Fast_GET_SIZE(fast);
        if (n != 2) {
            PyErr_Format(PyExc_ValueError, "dictionary update sequence element #%zd has length %zd; 2 is required", i, n);
            throw py::error_already_set();
        }
        // Held: `fast` may be the element itself, a list that `each` could empty.
        py::object key = py::reinterpret_borrow<py::object>(PySequence_Fast_GET_ITEM(fast, 0));
        py::object value = py::reinterpret_borrow<py::object>(PySequence_Fast_GET_ITEM(fast, 1));
        each(key, value);
    }
}

}  // namespace kt
