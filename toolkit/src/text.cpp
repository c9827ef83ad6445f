#include "kt/text.hpp"

#include "kt/app_text.hpp"
#include "kt/capi.hpp"
#include "kt/names.hpp"
#include "kt/classes.hpp"

#include <exception>
#include <new>
#include <stdexcept>

namespace kt {

std::string message_text(py::handle str) {
    PyObject* s = str.ptr();
    if (!PyUnicode_Check(s)) raise_type_error(std::string("a message needs a str, not ") + Py_TYPE(s)->tp_name);
    return std::string(Utf8Text(str).view());
}

std::string text_of(py::handle value) { return message_text(steal(PyObject_Str(value.ptr()))); }

std::string repr_text(py::handle value) { return message_text(steal(PyObject_Repr(value.ptr()))); }

std::string type_name(py::handle value) {
    return text_of(get(py::handle(reinterpret_cast<PyObject*>(Py_TYPE(value.ptr()))), "__name__"));
}

py::object message_str(std::string_view text) {
    const auto size = static_cast<Py_ssize_t>(text.size());
    PyObject* s = PyUnicode_DecodeUTF8(text.data(), size, "surrogatepass");
    if (!s && PyErr_ExceptionMatches(PyExc_UnicodeDecodeError)) {
        PyErr_Clear();
        s = PyUnicode_DecodeUTF8(text.data(), size, "replace");
    }
    return steal(s);
}

namespace {

// The error pending when a C++ exception reached the translator (none, as a rule), held while the
// new one is made and then set as its cause and context, as pybind11 does.
struct PendingError {
    PyObject *type = nullptr, *value = nullptr, *trace = nullptr;
    PendingError() {
        if (!PyErr_Occurred()) return;
        PyErr_Fetch(&type, &value, &trace);
        PyErr_NormalizeException(&type, &value, &trace);
        if (trace) PyException_SetTraceback(value, trace);
    }
    ~PendingError() {
        Py_XDECREF(type);
        Py_XDECREF(value);
        Py_XDECREF(trace);
    }
    PendingError(const PendingError&) = delete;
    PendingError& operator=(const PendingError&) = delete;
};

void set_message_error(PyObject* cls, const char* message, bool chained) {
    PendingError before;
    if (!chained) Py_CLEAR(before.value);  // a builtin exception replaces it
    py::object text;
    try {
        text = message_str(message);
    } catch (py::error_already_set& e) {
        e.restore();  // no memory for the message: that is the error
        return;
    }
    PyErr_SetObject(cls, text.ptr());
    if (!before.value) return;
    PyObject *type, *value, *trace;
    PyErr_Fetch(&type, &value, &trace);
    PyErr_NormalizeException(&type, &value, &trace);
    if (!value) {
        PyErr_Restore(type, value, trace);
        return;
    }
    PyException_SetCause(value, Py_NewRef(before.value));
    PyException_SetContext(value, Py_NewRef(before.value));
    PyErr_Restore(type, value, trace);
}

PyObject* builtin_class(const py::builtin_exception& e) {
    if (dynamic_cast<const py::value_error*>(&e)) return PyExc_ValueError;
    if (dynamic_cast<const py::type_error*>(&e)) return PyExc_TypeError;
    if (dynamic_cast<const py::key_error*>(&e)) return PyExc_KeyError;
    if (dynamic_cast<const py::index_error*>(&e)) return PyExc_IndexError;
    if (dynamic_cast<const py::attribute_error*>(&e)) return PyExc_AttributeError;
    if (dynamic_cast<const py::stop_iteration*>(&e)) return PyExc_StopIteration;
    if (dynamic_cast<const py::buffer_error*>(&e)) return PyExc_BufferError;
    if (dynamic_cast<const py::import_error*>(&e)) return PyExc_ImportError;
    if (dynamic_cast<const py::cast_error*>(&e) || dynamic_cast<const py::reference_cast_error*>(&e))
        return PyExc_RuntimeError;
    return nullptr;
}

// pybind11's translation of its builtin exceptions and of the standard ones, made with the message's
// str as message_str makes it: pybind11 decodes a message strictly, so a text naming a lone
// surrogate would raise UnicodeDecodeError in place of the message. Nested exceptions, memory
// exhaustion and anything else are left to pybind11.
void translate_messages(std::exception_ptr p) {
    try {
        std::rethrow_exception(p);
    } catch (const py::error_already_set&) {
        throw;
    } catch (const py::builtin_exception& e) {
        if (dynamic_cast<const std::nested_exception*>(&e)) throw;
        set_error(e);
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception& e) {
        if (dynamic_cast<const std::nested_exception*>(&e)) throw;
        PyObject* cls = PyExc_RuntimeError;
        if (dynamic_cast<const std::domain_error*>(&e) || dynamic_cast<const std::invalid_argument*>(&e) ||
            dynamic_cast<const std::length_error*>(&e) || dynamic_cast<const std::range_error*>(&e))
            cls = PyExc_ValueError;
        else if (dynamic_cast<const std::out_of_range*>(&e))
            cls = PyExc_IndexError;
        else if (dynamic_cast<const std::overflow_error*>(&e))
            cls = PyExc_OverflowError;
        set_message_error(cls, e.what(), true);
    }
}

// Registered once, when the kit library loads (an import holds the interpreter): in front of
// pybind11's own translator, behind those that modules register later for their own types.
[[maybe_unused]] const bool translator_registered = [] {
    if (!Py_IsInitialized()) return false;
    try {
        py::register_exception_translator(translate_messages);
    } catch (...) {
        PyErr_Clear();
        return false;
    }
    return true;
}();

}  // namespace

void set_error(const py::builtin_exception& e) {
    PyObject* cls = builtin_class(e);
    if (!cls) {
        e.set_error();  // a subclass of a module's own
        return;
    }
    set_message_error(cls, e.what(), false);
}

}  // namespace kt
