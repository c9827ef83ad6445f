/*
 * Turns the C++ exception being handled into a Python error and throws that, so it belongs inside
 * a catch block; module-local translators go before the shared ones.
 */
#include "kt/translate.hpp"

namespace kt {

void throw_translated_current() {
    if (!py::detail::apply_exception_translators(py::detail::get_local_internals().registered_exception_translators) &&
        !py::detail::apply_exception_translators(py::detail::get_internals().registered_exception_translators)) {
        PyErr_SetString(PyExc_SystemError, "exception of unknown type from native code");
    }
    throw py::error_already_set();
}

}  // namespace kt
