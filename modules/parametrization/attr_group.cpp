// _AttrGroup: every attribute set on an instance becomes an entry of one insertion-ordered mapping,
// so groups, dynamic arrays and tables know their children and the order they were attached in.
#include "field_support.hpp"
#include "form_internal.hpp"

namespace kalvos::parametrization {

namespace {

bool is_attrs_name(py::handle name) {
    return PyUnicode_Check(name.ptr()) && PyUnicode_Compare(name.ptr(), texts().attrs.ptr()) == 0;
}

PyObject* g_getattr = nullptr;  // the kit's own __getattr__, for the direct read of settings

}  // namespace

py::object attrs_of(py::handle self) {
    PyObject* v = PyObject_GetAttr(self.ptr(), texts().attrs.ptr());
    if (!v) throw py::error_already_set();
    return py::reinterpret_steal<py::object>(v);
}

py::object group_setting(py::handle self, PyObject* name) {
    PyTypeObject* type = Py_TYPE(self.ptr());
    static PyObject* const getattr_name = PyUnicode_InternFromString("__getattr__");
    static PyObject* const getattribute_name = PyUnicode_InternFromString("__getattribute__");
    // object's own slot wrapper (absent from the searchable dicts of builtin types on newer interpreters)
    static PyObject* const object_getattribute =
        PyObject_GetAttr(reinterpret_cast<PyObject*>(&PyBaseObject_Type), getattribute_name);
    PyObject* getattribute = kt::find_in_mro(type, getattribute_name);
    if (!kt::find_in_mro(type, name) && kt::find_in_mro(type, getattr_name) == g_getattr &&
        (!getattribute || getattribute == object_getattribute) && kt::not_shadowed(self, name)) {
        py::object attrs = attrs_of(self);
        PyObject* v = PyObject_GetItem(attrs.ptr(), name);
        if (v) return py::reinterpret_steal<py::object>(v);
        if (!PyErr_ExceptionMatches(PyExc_KeyError)) throw py::error_already_set();
        PyErr_Clear();
    }
    PyObject* v = PyObject_GetAttr(self.ptr(), name);
    if (!v) throw py::error_already_set();
    return py::reinterpret_steal<py::object>(v);
}

py::object child_path(py::handle name, py::handle key) {
    py::object left = PyUnicode_Check(name.ptr()) ? py::reinterpret_borrow<py::object>(name) : py::object(py::str(name));
    py::object right = PyUnicode_Check(key.ptr()) ? py::reinterpret_borrow<py::object>(key) : py::object(py::str(key));
    PyObject* head = PyUnicode_Concat(left.ptr(), texts().dot.ptr());
    if (!head) throw py::error_already_set();
    PyObject* full = PyUnicode_Concat(head, right.ptr());
    Py_DECREF(head);
    if (!full) throw py::error_already_set();
    return py::reinterpret_steal<py::object>(full);
}

void declare_attr_group(py::module_& m) {
    using kt::arg;
    kt::ClassBuilder b(kModule, "_AttrGroup");
    b.method("__init__", {arg("self")},
             [](const kt::Args& a) -> py::object {
                 static PyObject* const ordered = PyUnicode_InternFromString("OrderedDict");
                 py::object store = module_global(ordered)();
                 if (PyObject_GenericSetAttr(a[0].ptr(), texts().attrs.ptr(), store.ptr()) < 0)
                     throw py::error_already_set();
                 return py::none();
             },
             kt::MethodOptions{"None", "Creates the empty ordered store `_attrs`."});
    b.method("__getattr__", {arg("self"), arg("name").ann("str")},
             [](const kt::Args& a) -> py::object {
                 if (is_attrs_name(a[1])) {
                     PyObject* v = PyObject_GenericGetAttr(a[0].ptr(), a[1].ptr());
                     if (!v) throw py::error_already_set();
                     return py::reinterpret_steal<py::object>(v);
                 }
                 py::object attrs = attrs_of(a[0]);
                 PyObject* v = PyObject_GetItem(attrs.ptr(), a[1].ptr());
                 if (v) return py::reinterpret_steal<py::object>(v);
                 if (!PyErr_ExceptionMatches(PyExc_KeyError)) throw py::error_already_set();
                 PyErr_Clear();
                 // As `raise AttributeError(name) from None`.
                 PyObject* exc = PyObject_CallOneArg(PyExc_AttributeError, a[1].ptr());
                 if (!exc) throw py::error_already_set();
                 PyException_SetCause(exc, nullptr);
                 PyErr_SetObject(PyExc_AttributeError, exc);
                 Py_DECREF(exc);
                 throw py::error_already_set();
             },
             kt::MethodOptions{"Any", "Asked for `_attrs`, gives the whole ordered store; otherwise gives the attribute kept "
                                      "in `_attrs`."});
    b.method("__setattr__", {arg("self"), arg("name").ann("str"), arg("value").ann("Any")},
             [](const kt::Args& a) -> py::object {
                 if (is_attrs_name(a[1])) {
                     if (PyObject_GenericSetAttr(a[0].ptr(), a[1].ptr(), a[2].ptr()) < 0) throw py::error_already_set();
                     return py::none();
                 }
                 py::object attrs = attrs_of(a[0]);
                 if (PyObject_SetItem(attrs.ptr(), a[1].ptr(), a[2].ptr()) < 0) throw py::error_already_set();
                 return py::none();
             },
             kt::MethodOptions{"None", "`_attrs` itself is set as an ordinary attribute; any other name is stored as an entry "
                                       "of `_attrs`."});
    py::object cls = b.build_plain();
    // kept alive for the process, so its address never names another object
    g_getattr = Py_NewRef(kt::item(kt::type_dict(reinterpret_cast<PyTypeObject*>(cls.ptr())), "__getattr__"));
    bind_name(m, "_AttrGroup", cls);
}

}  // namespace kalvos::parametrization
