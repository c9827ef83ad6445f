/*
 * Builds Python classes at run time and raises the errors their native bodies need. ClassBuilder
 * gathers entries in one namespace dict, ns_: methods and properties become kit functions through
 * function(), are wrapped where needed and stored by attr(). The build calls then hand that dict
 * to a metaclass, so entries must be added first. The remaining helpers make enums, reach super()
 * attributes, check self and throw Python errors.
 */
#include "kt/classes.hpp"

#include "kt/capi.hpp"
#include "kt/text.hpp"

namespace kt {

ClassBuilder::ClassBuilder(std::string module, std::string qualname)
    : module_(std::move(module)), qualname_(std::move(qualname)) {
    // Without this entry type() would take the module from the calling Python frame, and without
    // the next one a nested class would lose its outer name.
    ns_["__module__"] = py::str(module_);
    ns_["__qualname__"] = py::str(qualname_);
}

ClassBuilder& ClassBuilder::doc(const std::string& text) {
    ns_["__doc__"] = py::str(text);
    return *this;
}

// A name given twice keeps the later value.
ClassBuilder& ClassBuilder::attr(const std::string& name, py::object value) {
    ns_[py::str(name)] = std::move(value);
    return *this;
}

py::object ClassBuilder::function(const std::string& name, std::vector<Param> params, Body body,
                                  MethodOptions opts) const {
    // The qualified name extends the class's own, so run in Outer.Inner becomes Outer.Inner.run.
    // Nothing is stored in ns_ here; the callers do that, after any wrapping.
    return make_function(FunctionDecl{module_, qualname_ + "." + name, std::move(params), std::move(body),
                                      std::move(opts.returns), std::move(opts.doc), opts.abstract});
}

ClassBuilder& ClassBuilder::method(const std::string& name, std::vector<Param> params, Body body, MethodOptions opts) {
    return attr(name, function(name, std::move(params), std::move(body), std::move(opts)));
}

ClassBuilder& ClassBuilder::static_method(const std::string& name, std::vector<Param> params, Body body,
                                          MethodOptions opts) {
    py::object fn = function(name, std::move(params), std::move(body), std::move(opts));
    return attr(name, py::reinterpret_steal<py::object>(PyStaticMethod_New(fn.ptr())));
}

ClassBuilder& ClassBuilder::class_method(const std::string& name, std::vector<Param> params, Body body,
                                         MethodOptions opts) {
    py::object fn = function(name, std::move(params), std::move(body), std::move(opts));
    return attr(name, py::reinterpret_steal<py::object>(PyClassMethod_New(fn.ptr())));
}

ClassBuilder& ClassBuilder::property(const std::string& name, Body getter, Body setter, MethodOptions opts) {
    // An abstract getter makes the property abstract: property reports __isabstractmethod__ from it.
    py::object get = function(name, {arg("self")}, std::move(getter), std::move(opts));
    py::object set = py::none();
    // The options went to the getter, so the setter has the defaults. With no setter, None is
    // passed and the property is read-only.
    if (setter) set = function(name, {arg("self"), arg("value")}, std::move(setter));
    py::object prop = py::module_::import("builtins").attr("property")(get, set);
    return attr(name, prop);
}

ClassBuilder& ClassBuilder::abstract_property(const std::string& name, std::string returns, std::string doc) {
    const std::string qual = qualname_ + "." + name;
    // The name is captured by value because the body outlives this call. It still runs when a
    // subclass reaches the property through super().
    Body body = [qual](py::handle /*self*/) -> py::object {
        PyErr_SetString(PyExc_NotImplementedError, qual.c_str());
        throw py::error_already_set();
    };
    return property(name, std::move(body), nullptr, MethodOptions{std::move(returns), std::move(doc), true});
}

py::object ClassBuilder::build(py::handle metaclass, py::tuple bases, py::dict kwargs) {
    // Only the last part names the class: Outer.Inner gives Inner, and a name without a dot is
    // used whole.
    const auto dot = qualname_.rfind('.');
    py::str name(dot == std::string::npos ? qualname_ : qualname_.substr(dot + 1));
    return metaclass(name, bases, ns_, **kwargs);
}

py::object ClassBuilder::build_plain(py::tuple b) {
    return build(reinterpret_cast<PyObject*>(&PyType_Type), std::move(b));
}

py::object ClassBuilder::build_abstract(py::tuple b) {
    // ABCMeta is what collects the abstract marks and refuses to instantiate a class that has some
    // left; plain type ignores them.
    return build(py::module_::import("abc").attr("ABCMeta"), std::move(b));
}

py::object make_enum(const std::string& module, const std::string& qualname,
                     const std::vector<std::pair<std::string, py::object>>& members, const char* kind) {
    // A list of pairs keeps the members in the given order; a repeated value makes an alias of the
    // earlier member.
    py::list items;
    for (const auto& [name, value] : members) items.append(py::make_tuple(py::str(name), value));
    const auto dot = qualname.rfind('.');
    py::str name(dot == std::string::npos ? qualname : qualname.substr(dot + 1));
    return py::module_::import("enum").attr(kind)(name, items, py::arg("module") = module,
                                                   py::arg("qualname") = qualname);
}

py::object super_attr(py::handle cls, py::handle self, const char* name) {
    // The search starts after cls in the MRO of self's type, so cls must be the class defining the
    // calling method, not type(self), or a subclass would find that method again.
    py::object sup =
        steal(PyObject_CallFunctionObjArgs(reinterpret_cast<PyObject*>(&PySuper_Type), cls.ptr(), self.ptr(), nullptr));
    return sup.attr(name);
}

void raise(py::handle cls, const std::string& message) {
    // PyErr_SetString would decode the text as strict UTF-8 and fail on a lone surrogate, so the
    // str is made first.
    PyErr_SetObject(cls.ptr(), message_str(message).ptr());
    throw py::error_already_set();
}

void raise_type_error(const std::string& message) { raise(PyExc_TypeError, message); }

void check_self(py::handle self, py::handle cls, const char* method) {
    auto* type = reinterpret_cast<PyTypeObject*>(cls.ptr());
    // Subclass instances pass, and the test reads the object's real type, so an overridden
    // __class__ has no effect. cls must be a type object.
    if (PyObject_TypeCheck(self.ptr(), type)) return;
    PyErr_Format(PyExc_TypeError, "descriptor '%s' requires a '%s' object but received a '%s'", method, type->tp_name,
                 Py_TYPE(self.ptr())->tp_name);
    throw py::error_already_set();
}
void raise_value_error(const std::string& message) { raise(PyExc_ValueError, message); }

}  // namespace kt
