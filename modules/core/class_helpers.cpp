// Class-building helpers: the metaclass that records a class body's declaration order, and the
// decorator for constructors that lost an argument.
#include "core_module.hpp"

#include "kt/app_text.hpp"
#include "kt/kt.hpp"
#include "kt/text.hpp"

#include <memory>
#include <string>
#include <utility>

namespace kalvos::core {
namespace {

bool is_dunder(const std::string& name) {
    return name.size() > 4 && name.rfind("__", 0) == 0 && name.compare(name.size() - 2, 2, "__") == 0;
}

// Methods and descriptors of behaviour, not declarations: listing one would hand a function to the
// form walk where it expects a form node.
bool is_behaviour(py::handle value) {
    static py::handle kinds = [] {
        py::module_ types = py::module_::import("types");
        py::module_ functools = py::module_::import("functools");
        py::tuple t = py::make_tuple(types.attr("FunctionType"), types.attr("BuiltinFunctionType"),
                                     kt::function_type(), py::handle(reinterpret_cast<PyObject*>(&PyStaticMethod_Type)),
                                     py::handle(reinterpret_cast<PyObject*>(&PyClassMethod_Type)),
                                     py::handle(reinterpret_cast<PyObject*>(&PyProperty_Type)),
                                     functools.attr("cached_property"));
        return t.release();
    }();
    return kt::isinstance(value, kinds);
}

// The bases' fields first (MRO order, each name once, an overridden one in its inherited place),
// then the names the body binds, in declaration order.
py::tuple collect_fields(py::handle cls, py::handle ns) {
    py::list fields;
    py::set seen;
    py::tuple mro = cls.attr("__mro__");
    for (size_t i = 1; i < mro.size(); ++i) {
        py::object base = mro[i];
        if (!PyType_Check(base.ptr())) continue;
        py::dict own = kt::type_dict(reinterpret_cast<PyTypeObject*>(base.ptr()));
        if (!own.contains("__fields__")) continue;
        for (py::handle name : own["__fields__"]) {
            if (seen.contains(name)) continue;
            seen.add(name);
            fields.append(name);
        }
    }
    py::object items = ns.attr("items")();
    for (py::handle item : items) {
        py::object name = item[py::int_(0)];  // owned: the item may be the only holder
        py::object value = item[py::int_(1)];
        if (!PyUnicode_Check(name.ptr()) || is_dunder(std::string(kt::Utf8Text(name).view()))) continue;
        if (is_behaviour(value)) {
            // A method that replaces an inherited field takes the field out of the form.
            if (seen.contains(name)) fields.attr("remove")(name);
            continue;
        }
        if (seen.contains(name)) continue;
        seen.add(name);
        fields.append(name);
    }
    return py::tuple(fields);
}

py::object ordered_class_new(py::handle mcs, py::handle name, py::handle bases, py::handle ns, py::dict kwargs) {
    py::object next_new = kt::super_attr(created_classes().defining_class("_OrderedClass"), mcs, "__new__");
    py::tuple args = py::make_tuple(mcs, name, bases, ns);
    py::object cls = kt::steal(PyObject_Call(next_new.ptr(), args.ptr(), kwargs.ptr()));
    kt::set(cls, "__fields__", collect_fields(cls, ns));
    return cls;
}

py::object make_ordered_class() {
    kt::ClassBuilder b(kModule, "_OrderedClass");
    b.doc("Metaclass that lists, in `__fields__`, the names a class declares, in declaration order: the "
          "bases' names first, then the class body's own. Methods, properties and dunder names are not listed.");
    py::object fn = b.function("__new__",
                               {kt::posonly("mcs"), kt::posonly("name"), kt::posonly("bases"), kt::posonly("namespace"),
                                kt::varkw("kwargs")},
                               ordered_class_new);
    b.attr("__new__", py::reinterpret_steal<py::object>(PyStaticMethod_New(fn.ptr())));
    return b.build_plain(kt::bases(py::handle(reinterpret_cast<PyObject*>(&PyType_Type))));
}

// The decorated constructor: warns once per call that passes the removed argument by keyword, then
// runs the wrapped constructor with the same arguments.
py::object make_removed_argument_wrapper(py::object wrapped, const py::str& key, long upgrade_id) {
    // The wrapped function is read from the wrapper's own __wrapped__ so that the garbage collector
    // sees the reference (a capture in the body would hide it).
    auto self_slot = std::make_shared<PyObject*>(nullptr);
    const std::string message = "The argument '" + kt::message_text(key) +
                                "' has been removed and has no effect; stop passing it (upgrade " +
                                std::to_string(upgrade_id) + ").";
    py::object qualname = kt::get_or(wrapped, "__qualname__", py::str("__init__"));
    py::object wrapper = kt::make_function(kt::FunctionDecl{
        kModule, qualname.cast<std::string>(), {kt::varargs("args"), kt::varkw("kwargs")},
        [self_slot, key, message](py::tuple args, py::dict kwargs) -> py::object {
            if (kwargs.contains(key)) kt::warn(message, PyExc_DeprecationWarning);
            py::object target = kt::get(*self_slot, "__wrapped__");
            return kt::steal(PyObject_Call(target.ptr(), args.ptr(), kwargs.ptr()));
        }});
    *self_slot = wrapper.ptr();  // borrowed: the wrapper owns the body that holds the slot
    py::module_::import("functools").attr("update_wrapper")(wrapper, wrapped);
    // inspect.signature then follows __wrapped__ to the constructor's own parameters.
    py::delattr(wrapper, "__signature__");
    return wrapper;
}

}  // namespace

void bind_class_helpers(py::module_& m) {
    created_classes().bind(m, "_OrderedClass", make_ordered_class());

    m.attr("_removed_argument_deprecation") = kt::make_function(kt::FunctionDecl{
        kModule,
        "_removed_argument_deprecation",
        {kt::arg("argument_name").ann("str"), kt::kwonly("argument_index").ann("int"), kt::kwonly("upgrade_id").ann("int")},
        [](py::handle argument_name, py::handle argument_index, py::handle upgrade_id) -> py::object {
            if (!PyUnicode_Check(argument_name.ptr()))
                kt::raise_type_error("argument_name must be a str, not " + kt::type_name(argument_name) + " (" +
                                     kt::repr_text(argument_name) + ")");
            for (auto [label, value] : {std::pair{"argument_index", argument_index}, std::pair{"upgrade_id", upgrade_id}}) {
                if (PyBool_Check(value.ptr()) || !PyLong_Check(value.ptr()))
                    kt::raise_type_error(std::string(label) + " must be an int, not " + kt::type_name(value) + " (" +
                                         kt::repr_text(value) + ")");
            }
            // An exact str, as the keyword names it is compared with: a subclass's own __eq__ runs nowhere.
            const py::str name =
                py::reinterpret_steal<py::str>(kt::steal(PyUnicode_FromObject(argument_name.ptr())).release());
            const long id = upgrade_id.cast<long>();
            return kt::make_function(kt::FunctionDecl{
                kModule, "_removed_argument_deprecation.<locals>.decorator", {kt::arg("func")},
                [name, id](py::handle func) {
                    return make_removed_argument_wrapper(py::reinterpret_borrow<py::object>(func), name, id);
                }});
        },
        "Callable",
        "Decorator factory for a constructor whose keyword argument `argument_name` was removed: passing it "
        "still works and emits a DeprecationWarning."});
}

}  // namespace kalvos::core
