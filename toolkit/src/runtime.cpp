#include "kt/runtime.hpp"

namespace kt {

void warn(const std::string& message, py::handle category, int stacklevel) {
    if (PyErr_WarnEx(category.ptr(), message.c_str(), stacklevel) < 0) throw py::error_already_set();
}

py::object Logger::logger() {
    if (!logger_) logger_ = py::object(py::module_::import("logging").attr("getLogger")(name_)).release();
    return py::reinterpret_borrow<py::object>(logger_);
}

void Logger::log(const char* level, const std::string& message, py::handle exc_info) {
    py::object lg = logger();
    if (exc_info.is_none()) {
        lg.attr(level)(message);
    } else {
        lg.attr(level)(message, py::arg("exc_info") = exc_info);
    }
}

py::object exception_object(py::error_already_set& e) {
    py::object value = e.value();
    if (value && !value.is_none() && e.trace() && !e.trace().is_none())
        PyException_SetTraceback(value.ptr(), e.trace().ptr());
    return value;
}

py::object call_with_kwargs(py::handle cb, const std::vector<std::pair<const char*, py::handle>>& kwargs) {
    py::dict kw;
    for (const auto& [name, value] : kwargs) kw[name] = value;
    PyObject* r = PyObject_Call(cb.ptr(), py::tuple().ptr(), kw.ptr());
    if (!r) throw py::error_already_set();
    return py::reinterpret_steal<py::object>(r);
}

bool accepts_var_kwargs(py::handle cb) {
    static py::handle signature = py::object(py::module_::import("inspect").attr("signature")).release();
    std::string text = py::str(signature(cb));
    return text.find("**kwargs") != std::string::npos;
}

py::object LateName::get() {
    if (!module_obj_) module_obj_ = py::module_::import(module_.c_str()).release();
    return module_obj_.attr(name_.c_str());
}

}  // namespace kt
