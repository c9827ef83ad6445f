/*
 * Ties a Python buffer export to a C++ scope and probes for one.
 */
#include "kt/buffer.hpp"

namespace kt {

BufferView::BufferView(py::handle obj, int flags) {
    if (PyObject_GetBuffer(obj.ptr(), &view_, flags) != 0) throw py::error_already_set();
}

BufferView::~BufferView() { PyBuffer_Release(&view_); }

bool exports_buffer(py::handle obj) {
    Py_buffer view;
    if (PyObject_GetBuffer(obj.ptr(), &view, PyBUF_SIMPLE) == 0) {
        PyBuffer_Release(&view);
        return true;
    }
    // A refused probe is an answer, so its pending error must go.
    PyErr_Clear();
    return false;
}

}  // namespace kt
