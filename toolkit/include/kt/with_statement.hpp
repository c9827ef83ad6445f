// `with manager as value: return body(value)`, run as the interpreter runs the statement, so that no
// module writes the exit protocol out by hand (and each copy gets a different corner of it wrong).
//
//   - __enter__ and __exit__ are looked up on the manager's type, as special methods are, both before
//     __enter__ is called; a manager without them raises the statement's TypeError.
//   - An error raised by __enter__ leaves at once: __exit__ is not called.
//   - An error raised by the body reaches __exit__ as (type, instance, traceback), and is the error
//     being handled while __exit__ runs (sys.exc_info() inside it, and the __context__ of an error
//     __exit__ raises, which then replaces it). A true __exit__ result suppresses it.
//   - After a body that ran through, __exit__(None, None, None); its result is ignored.
//
// A body suppressed by __exit__ gives None (a py::object result), a default value (any other result
// type) or nothing (void), as `return` inside the block falls through to the function's end. A C++
// exception that is no Python error (a kit fault, bad_alloc) leaves without __exit__.
#pragma once

#include "kt/api.hpp"
#include "kt/text.hpp"

#include <pybind11/pybind11.h>

#include <optional>
#include <type_traits>
#include <utility>

namespace kt {
namespace py = pybind11;

// The statement's two ends around a body; kt::with_statement below is the one way to use it.
class KT_API WithStatement {
public:
    // Looks up both methods and enters: the value is what __enter__ returned.
    explicit WithStatement(py::handle manager);
    WithStatement(const WithStatement&) = delete;
    WithStatement& operator=(const WithStatement&) = delete;

    py::handle value() const { return value_; }
    // __exit__(None, None, None) after a body that ran through.
    void leave();
    // __exit__(type, instance, traceback) for the body's error; true when __exit__ suppresses it.
    bool leave_raising(py::error_already_set& error);

private:
    py::object exit_;
    py::object value_;
};

template <class F>
auto with_statement(py::handle manager, F&& body) -> decltype(body(py::handle())) {
    using R = decltype(body(py::handle()));
    static_assert(!std::is_base_of_v<py::handle, R> || std::is_same_v<R, py::object>,
                  "a body returns py::object, a plain value or nothing");
    WithStatement scope(manager);
    // A builtin exception (py::value_error, ...) is the Python error it stands for.
    auto suppressed = [&scope](py::builtin_exception& e) {
        set_error(e);
        py::error_already_set error;
        return scope.leave_raising(error);
    };
    if constexpr (std::is_void_v<R>) {
        try {
            std::forward<F>(body)(scope.value());
        } catch (py::error_already_set& e) {
            if (!scope.leave_raising(e)) throw;
            return;
        } catch (py::builtin_exception& e) {
            if (!suppressed(e)) throw;
            return;
        }
        scope.leave();
    } else {
        std::optional<R> out;
        try {
            out.emplace(std::forward<F>(body)(scope.value()));
        } catch (py::error_already_set& e) {
            if (!scope.leave_raising(e)) throw;
        } catch (py::builtin_exception& e) {
            if (!suppressed(e)) throw;
        }
        if (!out) {
            if constexpr (std::is_same_v<R, py::object>) return py::none();
            else return R{};
        }
        scope.leave();
        return std::move(*out);
    }
}

}  // namespace kt
