// Python classes made by calling their metaclass from C++ with a namespace of native functions,
// properties and class attributes, so that they behave exactly like classes written in Python:
// abstract classes refuse instantiation, app subclasses use zero-argument super(), isinstance and the
// MRO are the interpreter's own.
#pragma once

#include "kt/api.hpp"

#include "kt/function.hpp"

#include <pybind11/pybind11.h>

#include <string>
#include <utility>
#include <vector>

namespace kt {
namespace py = pybind11;

struct MethodOptions {
    std::string returns;  // return annotation text
    std::string doc;
    bool abstract = false;
};

class KT_API ClassBuilder {
public:
    // `module` is the dotted module name (__module__), `qualname` the class's qualified name.
    ClassBuilder(std::string module, std::string qualname);

    ClassBuilder& doc(const std::string& text);
    ClassBuilder& attr(const std::string& name, py::object value);

    // An instance method; `params` includes `self`.
    ClassBuilder& method(const std::string& name, std::vector<Param> params, Body body, MethodOptions opts = {});
    ClassBuilder& static_method(const std::string& name, std::vector<Param> params, Body body,
                                MethodOptions opts = {});
    // `params` includes `cls`.
    ClassBuilder& class_method(const std::string& name, std::vector<Param> params, Body body,
                               MethodOptions opts = {});
    // A read-only (or, with a setter, read-write) property; the getter receives `self`.
    ClassBuilder& property(const std::string& name, Body getter, Body setter = nullptr, MethodOptions opts = {});
    // `property` over an abstract getter: concrete subclasses replace it with a plain class attribute.
    ClassBuilder& abstract_property(const std::string& name, std::string returns = {}, std::string doc = {});

    // A native function with this class's module and a qualname under it, for callers that wrap it
    // themselves (decorators).
    py::object function(const std::string& name, std::vector<Param> params, Body body, MethodOptions opts = {}) const;

    py::dict& namespace_dict() { return ns_; }
    const std::string& qualname() const { return qualname_; }
    const std::string& module() const { return module_; }

    // Calls metaclass(name, bases, namespace, **kwargs) and returns the class.
    py::object build(py::handle metaclass, py::tuple bases = py::tuple(), py::dict kwargs = py::dict());
    py::object build_plain(py::tuple bases = py::tuple());     // metaclass `type`
    py::object build_abstract(py::tuple bases = py::tuple());  // metaclass `abc.ABCMeta`

private:
    std::string module_;
    std::string qualname_;
    py::dict ns_;
};

// Builds `enum.<kind>(name, members, module=..., qualname=...)`. Members with an equal value become
// aliases of the first, as in a class body.
KT_API py::object make_enum(const std::string& module, const std::string& qualname,
                            const std::vector<std::pair<std::string, py::object>>& members, const char* kind = "Enum");

// A tuple of bases from handles.
template <typename... T>
py::tuple bases(T&&... b) {
    return py::make_tuple(std::forward<T>(b)...);
}

// Calls super(cls, self).<name>(...) as a zero-argument super() in `cls`'s body would.
KT_API py::object super_attr(py::handle cls, py::handle self, const char* name);

// TypeError, worded as the interpreter's method descriptors word it, unless `self` is an instance of
// the class `cls` by its real type (not its __class__): for a method whose body relies on its self's
// layout, such as the storage of a builtin base.
KT_API void check_self(py::handle self, py::handle cls, const char* method);

// Builds an exception instance of `cls` with one message and throws it to Python. The message is in
// kt/text.hpp's form: a value it names keeps every character, a lone surrogate or a NUL too.
[[noreturn]] KT_API void raise(py::handle cls, const std::string& message);
[[noreturn]] KT_API void raise_type_error(const std::string& message);
[[noreturn]] KT_API void raise_value_error(const std::string& message);

}  // namespace kt
