#include "kt/runtime.hpp"

#include "kt/capi.hpp"
#include "kt/names.hpp"
#include "kt/text.hpp"

#include <stdexcept>

namespace kt {

void warn(const std::string& message, py::handle category, int stacklevel) {
    warn(py::handle(message_str(message)), category, stacklevel);
}

void warn(py::handle message, py::handle category, int stacklevel) {
    // The interpreter's own warn, which PyErr_WarnEx calls too, but given the message as a str: a C
    // string would end at a NUL of a named value.
    static PyObject* warn_function = nullptr;  // kept for the process
    if (!warn_function) warn_function = get(steal(PyImport_ImportModule("_warnings")), "warn").release().ptr();
    py::int_ level(stacklevel);
    PyObject* args[] = {message.ptr(), category.ptr(), level.ptr()};
    steal(PyObject_Vectorcall(warn_function, args, 3, nullptr));
}

namespace {

// A log record's message: handlers may write it to a file, which takes no lone surrogate, so each is
// written as its escape (\udc80), as backslashreplace writes it.
py::object log_message(const std::string& message) {
    py::object text = message_str(message);
    if (PyUnicode_IS_ASCII(text.ptr())) return text;
    py::object bytes = steal(PyUnicode_AsEncodedString(text.ptr(), "utf-8", "backslashreplace"));
    return steal(PyUnicode_DecodeUTF8(PyBytes_AS_STRING(bytes.ptr()), PyBytes_GET_SIZE(bytes.ptr()), nullptr));
}

}  // namespace

py::object Logger::logger() {
    if (!logger_) logger_ = py::object(py::module_::import("logging").attr("getLogger")(name_)).release();
    return py::reinterpret_borrow<py::object>(logger_);
}

void Logger::log(const char* level, const std::string& message, py::handle exc_info) {
    py::object lg = logger();
    py::object text = log_message(message);
    if (exc_info.is_none()) {
        lg.attr(level)(text);
    } else {
        lg.attr(level)(text, py::arg("exc_info") = exc_info);
    }
}

py::object exception_object(py::error_already_set& e) {
    py::object value = e.value();
    if (value && !value.is_none() && e.trace() && !e.trace().is_none())
        PyException_SetTraceback(value.ptr(), e.trace().ptr());
    return value;
}

py::object call_with_kwargs(py::handle cb, std::initializer_list<std::pair<const char*, py::handle>> kwargs) {
    constexpr size_t kMax = 16;
    if (kwargs.size() > kMax) throw std::logic_error("call_with_kwargs: more than 16 keyword arguments");
    PyObject* stack[kMax + 1];
    stack[0] = nullptr;
    py::tuple names(kwargs.size());
    size_t i = 0;
    for (const auto& [name, value] : kwargs) {
        PyObject* key = interned(name);
        Py_INCREF(key);
        PyTuple_SET_ITEM(names.ptr(), static_cast<Py_ssize_t>(i), key);
        stack[++i] = value.ptr();
    }
    return steal(PyObject_Vectorcall(cb.ptr(), stack + 1, PY_VECTORCALL_ARGUMENTS_OFFSET, names.ptr()));
}

bool accepts_var_kwargs(py::handle cb, py::handle signature) {
    static PyObject* const inspect_signature =
        py::object(py::module_::import("inspect").attr("signature")).release().ptr();
    py::object sig = steal(PyObject_CallOneArg(signature ? signature.ptr() : inspect_signature, cb.ptr()));
    py::object text = steal(PyObject_Str(sig.ptr()));
    return check(PyUnicode_Contains(text.ptr(), interned("**kwargs"))) == 1;
}

}  // namespace kt
