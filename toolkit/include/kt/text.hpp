// Texts of Python values for the messages that name them. One policy for every message the kit makes:
// a value's text is named as given. A message is UTF-8 with a lone surrogate (a stray byte of a file
// read with errors="surrogateescape", say) in the three bytes the "surrogatepass" handler writes for
// it, the form kt/app_text.hpp reads texts in; every road from a message to Python (kt::raise and its
// friends, kt::warn, a body's text result, pybind11's translation of py::value_error and the standard
// exceptions) makes the str through message_str, so the str holds the very characters of the value
// and making or raising it never fails. A log record is the one exception: a log may go to a file,
// which takes no lone surrogate, so kt::Logger writes one as its escape (\udc80).
#pragma once

#include "kt/api.hpp"

#include <pybind11/pybind11.h>

#include <string>
#include <string_view>

namespace kt {
namespace py = pybind11;

// str(value)
KT_API std::string text_of(py::handle value);
// repr(value): the escapes are repr's own.
KT_API std::string repr_text(py::handle value);
// type(value).__name__
KT_API std::string type_name(py::handle value);
// A str (or subclass) as it holds its text; no app code runs. TypeError for anything else.
KT_API std::string message_text(py::handle str);

// The str of a message: lone surrogates made again from their three bytes, and any byte that is no
// UTF-8 (a native text quoted in a message) read as U+FFFD.
KT_API py::object message_str(std::string_view text);

// Sets the Python error that pybind11 would make of `e` (py::value_error, py::key_error, ...), with its
// message through message_str.
KT_API void set_error(const py::builtin_exception& e);

}  // namespace kt
