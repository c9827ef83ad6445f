// Native functions run their bodies outside pybind11's dispatcher, so the exception translators that
// modules register (py::register_exception_translator) are not applied to them. A body that calls
// native code throwing such exceptions wraps the call in `translated`.
#pragma once

#include <pybind11/pybind11.h>

#include <utility>

namespace kt {
namespace py = pybind11;

// Inside a catch block: sets the Python error of the current C++ exception through the registered
// translators (module-local first, then global, ending with pybind11's defaults) and throws
// py::error_already_set.
[[noreturn]] void throw_translated_current();

template <typename F>
decltype(auto) translated(F&& f) {
    try {
        return std::forward<F>(f)();
    } catch (py::error_already_set&) {
        throw;
    } catch (...) {
        throw_translated_current();
    }
}

}  // namespace kt
