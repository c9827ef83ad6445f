// _AttrGroup: every attribute set on an instance becomes an entry of one insertion-ordered mapping,
// so groups, dynamic arrays and tables know their children and the order they were attached in.
#include "form_core.hpp"

namespace kalvos::parametrization {

namespace {

// Compares by content, so an equal text that is not interned matches too. The type test comes
// first because PyUnicode_Compare raises a TypeError for anything but a str.
bool is_attrs_name(py::handle name) {
    return PyUnicode_Check(name.ptr()) && PyUnicode_Compare(name.ptr(), kt::interned<"_attrs">()) == 0;
}

PyObject* g_getattr = nullptr;  // the kit's own __getattr__ (registered), for the direct read of settings

}  // namespace

py::object attrs_of(py::handle self) { return kt::get<"_attrs">(self); }

// Must run before any other attribute is set, since __setattr__ puts every other name in this
// store. A second call replaces the store with an empty one and so drops the children.
void init_attrs(py::handle self) {
    py::object store = global<"OrderedDict">()();
    kt::object_setattr(self, py::handle(kt::interned<"_attrs">()), store);
}

py::object group_setting(py::handle self, PyObject* name) {
    PyTypeObject* type = Py_TYPE(self.ptr());
    PyObject* getattribute_name = kt::interned<"__getattribute__">();
    // object's own slot wrapper (absent from the searchable dicts of builtin types on newer interpreters)
    static PyObject* const object_getattribute =
        kt::get<"__getattribute__">(reinterpret_cast<PyObject*>(&PyBaseObject_Type)).release().ptr();
    PyObject* getattribute = kt::find_in_mro(type, getattribute_name);
    // With no class attribute of this name, nothing shadowing it and both lookup hooks the
    // standard ones, normal lookup would end in __getattr__ and read the store. Only then is the
    // store read directly.
    if (!kt::find_in_mro(type, name) && kt::finds_own(self, kt::interned<"__getattr__">(), g_getattr) &&
        (!getattribute || getattribute == object_getattribute) && kt::not_shadowed(self, name)) {
        py::object attrs = attrs_of(self);
        PyObject* v = PyObject_GetItem(attrs.ptr(), name);
        if (v) return py::reinterpret_steal<py::object>(v);
        if (!PyErr_ExceptionMatches(PyExc_KeyError)) throw py::error_already_set();
        // A miss is not reported from here: the general lookup below runs into it again and raises
        // the usual AttributeError.
        PyErr_Clear();
    }
    return kt::steal(PyObject_GetAttr(self.ptr(), name));
}

std::vector<Child> public_children(py::handle self) {
    // The items are copied into a list first, so a change to the store during the loop cannot
    // disturb it.
    py::object items = kt::steal(PyMapping_Items(attrs_of(self).ptr()));
    std::vector<Child> out;
    for (py::handle pair : items) {
        Resolved kv = unpack_pair(pair);
        if (is_private_name(kv.value.ptr())) continue;
        out.push_back({kv.value, kv.record});
    }
    return out;
}

// Joins the two parts with a dot: "section" and "number" give "section.number". A part that is not
// a str goes through str(), so 3 and "x" give "3.x".
py::object child_path(py::handle name, py::handle key) {
    py::object left = PyUnicode_Check(name.ptr()) ? py::reinterpret_borrow<py::object>(name) : py::object(py::str(name));
    py::object right = PyUnicode_Check(key.ptr()) ? py::reinterpret_borrow<py::object>(key) : py::object(py::str(key));
    py::object head = kt::steal(PyUnicode_Concat(left.ptr(), kt::interned<".">()));
    return kt::steal(PyUnicode_Concat(head.ptr(), right.ptr()));
}

void declare_attr_group(py::module_& m) {
    using kt::arg;
    kt::ClassBuilder b(kModule, "_AttrGroup");
    b.method("__init__", {arg("self")}, [](py::handle self) { init_attrs(self); },
             kt::MethodOptions{"None", "Creates the empty ordered store `_attrs`."});
    g_getattr = add_own_method(
        b, "__getattr__", {arg("self"), arg("name").ann("str")},
        [](py::handle self, py::handle name) -> py::object {
            // Reached when the instance has no store yet. Calling attrs_of here would look up
            // `_attrs`, fail and come back to this method without end; the generic lookup raises
            // AttributeError instead.
            if (is_attrs_name(name)) return kt::steal(PyObject_GenericGetAttr(self.ptr(), name.ptr()));
            py::object attrs = attrs_of(self);
            PyObject* v = PyObject_GetItem(attrs.ptr(), name.ptr());
            if (v) return py::reinterpret_steal<py::object>(v);
            if (!PyErr_ExceptionMatches(PyExc_KeyError)) throw py::error_already_set();
            PyErr_Clear();
            // hasattr() and getattr() with a default rely on AttributeError, so the store's
            // KeyError is turned into one and left out of the traceback.
            kt::raise_from_none(kt::steal(PyObject_CallOneArg(PyExc_AttributeError, name.ptr())));
        },
        kt::MethodOptions{"Any", "Asked for `_attrs`, gives the whole ordered store; otherwise gives the attribute kept "
                                 "in `_attrs`."});
    b.method("__setattr__", {arg("self"), arg("name").ann("str"), arg("value").ann("Any")},
             [](py::handle self, py::handle name, py::handle value) {
                 kt::check_setattr_self(self, PyObject_GenericSetAttr, "__setattr__");
                 if (is_attrs_name(name)) return kt::object_setattr(self, name, value);
                 // Setting a name again replaces its value but keeps its place: after a, b and a
                 // again, the order is still a, b.
                 py::object attrs = attrs_of(self);
                 kt::check(PyObject_SetItem(attrs.ptr(), name.ptr(), value.ptr()));
             },
             kt::MethodOptions{"None", "`_attrs` itself is set as an ordinary attribute; any other name is stored as an entry "
                                       "of `_attrs`."});
    bind_name(m, "_AttrGroup", b.build_plain());
}

}  // namespace kalvos::parametrization
