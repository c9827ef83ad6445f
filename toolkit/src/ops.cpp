/*
 * Wraps interpreter calls for item access, length, text and raising, so that a failure leaves as a
 * C++ exception with the Python error set. The raise functions end in a throw on each path; those
 * taking a cause or context attach it first, then hand over to raise_instance.
 */
#include "kt/ops.hpp"

#include "kt/capi.hpp"

namespace kt {

py::object getitem(py::handle obj, py::handle key) { return steal(PyObject_GetItem(obj.ptr(), key.ptr())); }

py::object getitem(py::handle obj, const char* key) {
    py::object k = steal(PyUnicode_FromString(key));
    return getitem(obj, k);
}

Py_ssize_t len(py::handle obj) {
    Py_ssize_t n = PyObject_Size(obj.ptr());
    // A negative size means the call failed and left its error pending.
    if (n < 0) throw py::error_already_set();
    return n;
}

py::str str(py::handle obj) { return py::reinterpret_steal<py::str>(steal(PyObject_Str(obj.ptr())).release()); }

void raise_instance(py::handle exc) {
    if (!PyExceptionInstance_Check(exc.ptr())) {
        PyErr_SetString(PyExc_TypeError, "exceptions must derive from BaseException");
        throw py::error_already_set();
    }
    PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(exc.ptr())), exc.ptr());
    throw py::error_already_set();
}

void raise_from(py::handle exc, py::handle cause) {
    // raise_from_none throws, so below this line the cause is a real object.
    if (!cause || cause.is_none()) raise_from_none(exc);
    // The setters below expect an exception object, so anything else goes to raise_instance first,
    // which throws TypeError for it.
    if (!PyExceptionInstance_Check(exc.ptr())) raise_instance(exc);
    // Both calls steal a reference.
    PyException_SetContext(exc.ptr(), py::reinterpret_borrow<py::object>(cause).release().ptr());
    PyException_SetCause(exc.ptr(), py::reinterpret_borrow<py::object>(cause).release().ptr());
    raise_instance(exc);
}

void raise_from_none(py::handle exc, py::handle context) {
    if (!PyExceptionInstance_Check(exc.ptr())) raise_instance(exc);
    if (context && !context.is_none())
        PyException_SetContext(exc.ptr(), py::reinterpret_borrow<py::object>(context).release().ptr());
    PyException_SetCause(exc.ptr(), nullptr);  // also sets __suppress_context__
    raise_instance(exc);
}

void raise_not_implemented() {
    PyErr_SetNone(PyExc_NotImplementedError);
    throw py::error_already_set();
}

}  // namespace kt
