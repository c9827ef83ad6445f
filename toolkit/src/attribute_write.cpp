#include "kt/attribute_write.hpp"

#include "kt/capi.hpp"

namespace kt {

namespace {

// The setter the interpreter gives a Python class that defines __setattr__ or __delattr__ (it calls
// them); read off a throwaway class, since it is no public symbol.
setattrofunc python_class_setter() {
    static const setattrofunc setter = [] {
        py::dict ns;
        ns["__setattr__"] = py::module_::import("builtins").attr("setattr");
        py::object probe = steal(PyObject_CallFunction(reinterpret_cast<PyObject*>(&PyType_Type), "s(O)O",
                                                       "_setattr_probe", &PyBaseObject_Type, ns.ptr()));
        return reinterpret_cast<PyTypeObject*>(probe.ptr())->tp_setattro;
    }();
    return setter;
}

}  // namespace

void check_setattr_self(py::handle self, setattrofunc setter, const char* what) {
#if PY_VERSION_HEX >= 0x030D0000
    // From 3.13 on the interpreter checks class objects only; other objects take the generic write.
    if (!PyType_Check(self.ptr())) return;
#endif
    PyTypeObject* type = Py_TYPE(self.ptr());
    PyObject* mro = type->tp_mro;
    if (!mro || !PyTuple_Check(mro)) return;  // not ready: nothing to jump over
    const setattrofunc python_class = python_class_setter();
    // The base that defined the type's setter: the first from the root whose setter it is, Python
    // classes aside (they never define a C-level one).
    PyTypeObject* defining = type;
    for (Py_ssize_t i = PyTuple_GET_SIZE(mro) - 1; i >= 0; --i) {
        auto* base = reinterpret_cast<PyTypeObject*>(PyTuple_GET_ITEM(mro, i));
        if (base->tp_setattro != python_class && base->tp_setattro == type->tp_setattro) {
            defining = base;
            break;
        }
    }
    // From there towards the root, `setter` must come before any other C-level setter.
    for (PyTypeObject* base = defining; base; base = base->tp_base) {
        if (base->tp_setattro == setter) return;
        if (base->tp_setattro != python_class) {
            PyErr_Format(PyExc_TypeError, "can't apply this %s to %s object", what, type->tp_name);
            throw py::error_already_set();
        }
    }
}

void object_setattr(py::handle self, py::handle name, py::handle value) {
    check_setattr_self(self, PyObject_GenericSetAttr, "__setattr__");
    check(PyObject_GenericSetAttr(self.ptr(), name.ptr(), value.ptr()));
}

void object_delattr(py::handle self, py::handle name) {
    check_setattr_self(self, PyObject_GenericSetAttr, "__delattr__");
    check(PyObject_GenericSetAttr(self.ptr(), name.ptr(), nullptr));
}

}  // namespace kt
