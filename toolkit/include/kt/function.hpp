// Native callables that behave like Python functions: a declaration table gives them a real
// signature (inspect.signature, __defaults__, __kwdefaults__, __annotations__), the interpreter's own
// TypeError texts for bad calls, method binding through __get__ and a writable __dict__ (__doc__,
// __isabstractmethod__, __wrapped__ ...).
#pragma once

#include <pybind11/pybind11.h>

#include <functional>
#include <memory>
#include <string>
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
Param arg(std::string name);
Param arg(std::string name, py::object default_value);
Param posonly(std::string name);
Param posonly(std::string name, py::object default_value);
Param kwonly(std::string name);
Param kwonly(std::string name, py::object default_value);
Param varargs(std::string name = "args");
Param varkw(std::string name = "kwargs");

// The bound arguments of one call, in declaration order. A *args slot holds a tuple and a **kwargs
// slot a dict; every other slot holds the given value or the declared default.
class Args {
public:
    Args(PyObject* const* values, const unsigned char* given, size_t count)
        : values_(values), given_(given), count_(count) {}
    py::handle operator[](size_t i) const { return values_[i]; }
    bool given(size_t i) const { return given_[i] != 0; }  // passed by the caller, not defaulted
    size_t size() const { return count_; }
    py::tuple tuple_at(size_t i) const { return py::reinterpret_borrow<py::tuple>(values_[i]); }
    py::dict dict_at(size_t i) const { return py::reinterpret_borrow<py::dict>(values_[i]); }

private:
    PyObject* const* values_;
    const unsigned char* given_;
    size_t count_;
};

using Body = std::function<py::object(const Args&)>;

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
py::object make_function(FunctionDecl decl);

// The native callable type, once created.
py::handle function_type();

// True when `obj` is a native callable made by make_function.
bool is_function(py::handle obj);

// Calls a native function's body directly with positional values (no binding, no defaults): the
// fast path for hot walks that already know the declaration. The caller passes exactly one value per
// declared parameter.
py::object call_body(py::handle fn, PyObject* const* values, size_t count);

// Looks `name` up through the MRO of `type` without invoking descriptors (nullptr if absent).
PyObject* lookup_in_type(py::handle type, const char* name);

}  // namespace kt
