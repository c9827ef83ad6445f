// Texts of Python values for error messages that name the offending value. One policy for every
// message the kit makes: UTF-8, a lone surrogate written as its escape (\udc80, as backslashreplace
// writes it), so that naming a value read from a file with stray bytes never fails in its turn with
// UnicodeEncodeError. A text the kit reads or sends as data goes through kt/app_text.hpp instead.
#pragma once

#include "kt/api.hpp"

#include <pybind11/pybind11.h>

#include <string>

namespace kt {
namespace py = pybind11;

// str(value)
KT_API std::string text_of(py::handle value);
// repr(value)
KT_API std::string repr_text(py::handle value);
// type(value).__name__
KT_API std::string type_name(py::handle value);
// A str (or subclass) as it holds its text; no app code runs. TypeError for anything else.
KT_API std::string message_text(py::handle str);

}  // namespace kt
