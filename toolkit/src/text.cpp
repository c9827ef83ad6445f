#include "kt/text.hpp"

#include "kt/capi.hpp"
#include "kt/names.hpp"
#include "kt/classes.hpp"

namespace kt {

std::string message_text(py::handle str) {
    PyObject* s = str.ptr();
    if (!PyUnicode_Check(s)) raise_type_error(std::string("a message needs a str, not ") + Py_TYPE(s)->tp_name);
    if (PyUnicode_IS_ASCII(s)) {
        // An ASCII str's UTF-8 form is its own storage: nothing is made or kept.
        Py_ssize_t size = 0;
        const char* data = PyUnicode_AsUTF8AndSize(s, &size);
        if (!data) throw py::error_already_set();
        return std::string(data, static_cast<size_t>(size));
    }
    py::object bytes = steal(PyUnicode_AsEncodedString(s, "utf-8", "backslashreplace"));
    return std::string(PyBytes_AS_STRING(bytes.ptr()), static_cast<size_t>(PyBytes_GET_SIZE(bytes.ptr())));
}

std::string text_of(py::handle value) { return message_text(steal(PyObject_Str(value.ptr()))); }

std::string repr_text(py::handle value) { return message_text(steal(PyObject_Repr(value.ptr()))); }

std::string type_name(py::handle value) {
    return text_of(get(py::handle(reinterpret_cast<PyObject*>(Py_TYPE(value.ptr()))), "__name__"));
}

}  // namespace kt
