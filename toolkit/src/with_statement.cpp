#include "kt/with_statement.hpp"

#include "kt/capi.hpp"
#include "kt/names.hpp"

namespace kt {

namespace {

// type(obj).<name> bound to obj, as the interpreter looks up a special method; null (no error set)
// when the type has none.
py::object special(py::handle obj, PyObject* name) {
    PyTypeObject* type = Py_TYPE(obj.ptr());
    // Held: a descriptor's __get__ may run code that changes the class.
    py::object attr = py::reinterpret_borrow<py::object>(find_in_mro(type, name));
    if (!attr) return attr;
    descrgetfunc get = Py_TYPE(attr.ptr())->tp_descr_get;
    if (!get) return attr;
    return steal(get(attr.ptr(), obj.ptr(), reinterpret_cast<PyObject*>(type)));
}

[[noreturn]] void unsupported(py::handle manager, const char* missed) {
    PyErr_Format(PyExc_TypeError, "'%.200s' object does not support the context manager protocol%s",
                 Py_TYPE(manager.ptr())->tp_name, missed);
    throw py::error_already_set();
}

// The exception being handled set to `exc` while a call runs, as inside an except block; the one
// before is put back on every way out.
class Handling {
public:
    explicit Handling(py::handle exc) {
        PyErr_GetExcInfo(&type_, &value_, &traceback_);
        PyErr_SetExcInfo(py::reinterpret_borrow<py::object>(reinterpret_cast<PyObject*>(Py_TYPE(exc.ptr()))).release().ptr(),
                         py::reinterpret_borrow<py::object>(exc).release().ptr(),
                         PyException_GetTraceback(exc.ptr()));
    }
    ~Handling() { PyErr_SetExcInfo(type_, value_, traceback_); }  // steals the three
    Handling(const Handling&) = delete;
    Handling& operator=(const Handling&) = delete;

private:
    PyObject* type_ = nullptr;
    PyObject* value_ = nullptr;
    PyObject* traceback_ = nullptr;
};

}  // namespace

WithStatement::WithStatement(py::handle manager) {
    py::object enter = special(manager, interned<"__enter__">());
    if (!enter) unsupported(manager, "");
    exit_ = special(manager, interned<"__exit__">());
    if (!exit_) unsupported(manager, " (missed __exit__ method)");
    value_ = steal(PyObject_CallNoArgs(enter.ptr()));
}

void WithStatement::leave() {
    PyObject* none = Py_None;
    PyObject* args[] = {none, none, none};
    steal(PyObject_Vectorcall(exit_.ptr(), args, 3, nullptr));
}

bool WithStatement::leave_raising(py::error_already_set& error) {
    py::object exc = error.value();
    if (!exc || !PyExceptionInstance_Check(exc.ptr())) throw std::logic_error("with_statement: no exception to leave with");
    // The traceback pybind11 kept goes back on the instance: __exit__ reads it there, as the statement passes it.
    if (error.trace() && !error.trace().is_none()) check(PyException_SetTraceback(exc.ptr(), error.trace().ptr()));
    py::object traceback = py::reinterpret_steal<py::object>(PyException_GetTraceback(exc.ptr()));
    if (!traceback) traceback = py::none();
    // The truth test runs inside the handler too: an error of __bool__ chains to the body's error.
    const Handling handling(exc);
    PyObject* args[] = {reinterpret_cast<PyObject*>(Py_TYPE(exc.ptr())), exc.ptr(), traceback.ptr()};
    py::object result = steal(PyObject_Vectorcall(exit_.ptr(), args, 3, nullptr));
    return truthy(result);
}

}  // namespace kt
