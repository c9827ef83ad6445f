// Native callables that behave like Python functions: a declaration table gives them a real
// signature (inspect.signature, __defaults__, __kwdefaults__, __annotations__), the interpreter's own
// TypeError texts for bad calls, method binding through __get__ and a writable __dict__ (__doc__,
// __isabstractmethod__, __wrapped__ ...).
#pragma once

#include "kt/api.hpp"

#include <pybind11/pybind11.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

namespace kt {
namespace py = pybind11;

enum class Kind { PositionalOnly, PositionalOrKeyword, VarPositional, KeywordOnly, VarKeyword };

// One row of a declaration table.
struct Param {
    std::string name;
    Kind kind = Kind::PositionalOrKeyword;
    py::object default_value;  // empty handle: required
    std::string annotation;    // empty: not annotated

    Param ann(std::string text) && {
        annotation = std::move(text);
        return std::move(*this);
    }
    bool has_default() const { return static_cast<bool>(default_value); }
};

// Declaration helpers: arg("x"), arg("x", py::none()), kwonly("flex", py::none()), posonly("v"),
// varargs("args"), varkw("kwargs").
KT_API Param arg(std::string name);
KT_API Param arg(std::string name, py::object default_value);
KT_API Param posonly(std::string name);
KT_API Param posonly(std::string name, py::object default_value);
KT_API Param kwonly(std::string name);
KT_API Param kwonly(std::string name, py::object default_value);
KT_API Param varargs(std::string name = "args");
KT_API Param varkw(std::string name = "kwargs");

// A body parameter that also tells whether the caller passed the argument or it took its default.
struct Given {
    py::handle value;
    bool given;
};

// Every bound slot of one call, for bodies that forward all their arguments alike (a body whose one
// parameter is `const kt::Args&`). A *args slot holds a tuple and a **kwargs slot a dict; every other
// slot holds the given value or the declared default.
class Args {
public:
    Args(PyObject* const* values, const unsigned char* given, size_t count)
        : values_(values), given_(given), count_(count) {}
    size_t size() const { return count_; }
    py::handle value(size_t slot) const { return values_[slot]; }
    bool given(size_t slot) const { return given_[slot] != 0; }  // passed by the caller, not defaulted

private:
    PyObject* const* values_;
    const unsigned char* given_;
    size_t count_;
};

}  // namespace kt

#include "kt/detail/body.hpp"

namespace kt {
namespace detail {
template <> struct slot<Given> {
    static constexpr SlotType type = SlotType::Value;
    static Given from(PyObject* v, bool given) { return Given{v, given}; }
};
}  // namespace detail

// A function's body: a callable with one parameter per row of the declaration table, in its order,
// each named as its row is: `py::handle` (or `kt::Given`) for a plain row, `py::tuple` for *args,
// `py::dict` for **kwargs. make_function checks the count and kinds against the table, so a table
// edit that the body does not follow fails when the module loads, never silently at a call. A body
// whose one parameter is `const kt::Args&` receives every slot (for forwarding bodies). It returns a
// Python object, a value pybind11 can cast, or nothing (None).
class KT_API Body {
public:
    Body() = default;
    Body(std::nullptr_t) {}
    template <class F, class = std::enable_if_t<!std::is_same_v<std::decay_t<F>, Body> &&
                                                !std::is_same_v<std::decay_t<F>, std::nullptr_t>>>
    Body(F f) {  // NOLINT: implicit, so that a lambda can be written where a body is expected
        using Params = typename detail::parameters_of<F>::type;
        if constexpr (std::is_same_v<Params, std::tuple<Args>>) {
            forwards_all_ = true;
            call_ = [f = std::move(f)](PyObject* const* values, const unsigned char* given, size_t n) mutable {
                return detail::to_object(f(Args(values, given, n)));
            };
        } else {
            types_ = detail::slot_types(static_cast<Params*>(nullptr));
            call_ = [f = std::move(f)](PyObject* const* values, const unsigned char* given, size_t) mutable {
                return detail::call_with_slots(f, values, given, static_cast<Params*>(nullptr),
                                               std::make_index_sequence<std::tuple_size_v<Params>>());
            };
        }
    }
    explicit operator bool() const { return static_cast<bool>(call_); }

    // Throws std::logic_error when the body's parameters do not follow `params`.
    void check_against(const std::string& qualname, const std::vector<Param>& params) const;
    py::object operator()(PyObject* const* values, const unsigned char* given, size_t count) const {
        return call_(values, given, count);
    }

private:
    std::function<py::object(PyObject* const*, const unsigned char*, size_t)> call_;
    std::vector<detail::SlotType> types_;
    bool forwards_all_ = false;
};

// Everything a native function is made from.
struct FunctionDecl {
    std::string module;      // __module__
    std::string qualname;    // __qualname__; __name__ is its last component
    std::vector<Param> params;
    Body body;
    std::string returns;     // return annotation text, empty for none
    std::string doc;         // empty: __doc__ is None
    bool abstract = false;   // __isabstractmethod__ = True
};

// Creates the callable. Must be called with the GIL held (module init or later).
KT_API py::object make_function(FunctionDecl decl);

// The native callable type, once created.
KT_API py::handle function_type();

// True when `obj` is a native callable made by make_function, by any module of the kit.
KT_API bool is_function(py::handle obj);
// The number of rows of a native callable's declaration table (`fn` must be one).
KT_API size_t parameter_count(py::handle fn);

// Calls a native function's body directly with positional values (no binding, no defaults): the
// fast path for hot walks that already know the declaration. The caller passes exactly one value per
// declared parameter.
KT_API py::object call_body(py::handle fn, PyObject* const* values, size_t count);

}  // namespace kt
