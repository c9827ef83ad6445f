// One level of the interpreter's recursion limit for a native walk into app values: nesting that
// recurses through the kit ends in RecursionError, as the Python it stands in for does, instead of
// overflowing the C stack.
#pragma once

#include <pybind11/pybind11.h>

namespace kt {
namespace py = pybind11;

class RecursionGuard {
public:
    // For a site that answers the limit itself: entered() is false, RecursionError pending.
    struct NoThrow {};
    static constexpr NoThrow no_throw{};

    // `where` completes "maximum recursion depth exceeded": " while encoding a JSON object".
    explicit RecursionGuard(const char* where) : entered_(Py_EnterRecursiveCall(where) == 0) {
        if (!entered_) throw py::error_already_set();
    }
    RecursionGuard(const char* where, NoThrow) : entered_(Py_EnterRecursiveCall(where) == 0) {}
    ~RecursionGuard() {
        if (entered_) Py_LeaveRecursiveCall();
    }
    RecursionGuard(const RecursionGuard&) = delete;
    RecursionGuard& operator=(const RecursionGuard&) = delete;

    bool entered() const { return entered_; }

private:
    bool entered_;
};

}  // namespace kt
