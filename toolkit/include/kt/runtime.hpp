// Warnings, logging, app callbacks and call-time name lookup, as Python code would do them.
#pragma once

#include "kt/api.hpp"

#include <pybind11/pybind11.h>

#include <initializer_list>
#include <string>
#include <utility>

namespace kt {
namespace py = pybind11;

// Emits a warning attributed to the Python line that called into the kit (stacklevel 1 is the
// innermost Python frame, since native calls make none). When warnings are errors, the raised
// warning propagates as the exception. The message is in kt/text.hpp's form and named as given.
KT_API void warn(const std::string& message, py::handle category = PyExc_UserWarning, int stacklevel = 1);
// The same with the message as a str made already: a text given many times over is made once.
KT_API void warn(py::handle message, py::handle category = PyExc_UserWarning, int stacklevel = 1);

// logging.getLogger(<module name>), fetched once; the level check is the logger's own. A message's
// lone surrogates are logged as their escapes (\udc80): a handler may write the record to a file.
class KT_API Logger {
public:
    explicit Logger(std::string name) : name_(std::move(name)) {}
    void info(const std::string& message) { log("info", message, py::none()); }
    void warning(const std::string& message) { log("warning", message, py::none()); }
    void error(const std::string& message) { log("error", message, py::none()); }
    // Logs `message` at error level with the traceback of `exception`, which a C++ catch block
    // must hand over explicitly: there is no "current exception" for logging to find.
    void error(const std::string& message, py::handle exception) { log("error", message, exception); }
    void exception(const std::string& message, py::handle exception) { log("exception", message, exception); }
    py::object logger();

private:
    void log(const char* level, const std::string& message, py::handle exc_info);
    std::string name_;
    py::handle logger_;  // kept for the process; never released after finalisation
};

// The exception object currently held by `e`, normalised, with its traceback attached.
KT_API py::object exception_object(py::error_already_set& e);

// cb(**kwargs), with the keyword arguments in the given order (one vectorcall, no dict built).
KT_API py::object call_with_kwargs(py::handle cb, std::initializer_list<std::pair<const char*, py::handle>> kwargs);

// The test applied to app callbacks: "**kwargs" in str(signature(cb)), with `signature` the caller's
// (a module reads its own `signature` global when the call runs) or inspect.signature.
KT_API bool accepts_var_kwargs(py::handle cb, py::handle signature = py::handle());

}  // namespace kt
