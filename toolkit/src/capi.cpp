#include "kt/capi.hpp"

namespace kt {

bool isinstance(py::handle obj, py::handle cls) { return check(PyObject_IsInstance(obj.ptr(), cls.ptr())) == 1; }

bool issubclass(py::handle derived, py::handle cls) { return check(PyObject_IsSubclass(derived.ptr(), cls.ptr())) == 1; }

bool truthy(py::handle obj) { return check(PyObject_IsTrue(obj.ptr())) == 1; }

bool contains(py::handle container, py::handle item) { return check(PySequence_Contains(container.ptr(), item.ptr())) == 1; }

bool compare(py::handle a, py::handle b, int op) { return check(PyObject_RichCompareBool(a.ptr(), b.ptr(), op)) == 1; }

bool rich_compare(py::handle a, py::handle b, int op) {
    return truthy(steal(PyObject_RichCompare(a.ptr(), b.ptr(), op)));
}

bool is_empty_text(py::handle obj) { return PyUnicode_Check(obj.ptr()) && PyUnicode_GET_LENGTH(obj.ptr()) == 0; }

bool given_items(py::handle obj) {
    if (obj.is_none()) return false;
    Py_ssize_t n = PyObject_Size(obj.ptr());
    if (n < 0) {
        if (!PyErr_ExceptionMatches(PyExc_TypeError)) throw py::error_already_set();
        PyErr_Clear();  // no length (an iterator, a number): nothing says it is empty
        return true;
    }
    return n > 0;
}

bool given_number(py::handle obj) {
    if (obj.is_none()) return false;
    py::object zero = steal(PyLong_FromLong(0));
    return !rich_compare(obj, zero, Py_EQ);
}

// The value is held before the caller runs anything else: a later __eq__ or __del__ may drop the entry.
py::object dict_get(py::handle dict, py::handle key) {
    PyObject* v = PyDict_GetItemWithError(dict.ptr(), key.ptr());
    if (!v) {
        if (PyErr_Occurred()) throw py::error_already_set();
        return py::object();
    }
    return py::reinterpret_borrow<py::object>(v);
}

namespace {

// The borrowed dict of a type in its MRO (the type, and so its dict, outlive the lookup).
PyObject* dict_of(PyTypeObject* type) {
#if PY_VERSION_HEX >= 0x030C0000
    PyObject* dict = PyType_GetDict(type);
    Py_XDECREF(dict);
    return dict;
#else
    return type->tp_dict;
#endif
}

PyObject* find_in(PyObject* mro, Py_ssize_t from, PyObject* name) {
    for (Py_ssize_t i = from; i < PyTuple_GET_SIZE(mro); ++i) {
        PyObject* base = PyTuple_GET_ITEM(mro, i);
        if (!PyType_Check(base)) continue;
        PyObject* dict = dict_of(reinterpret_cast<PyTypeObject*>(base));
        if (!dict) continue;
        if (PyObject* v = PyDict_GetItemWithError(dict, name)) return v;
        if (PyErr_Occurred()) throw py::error_already_set();
    }
    return nullptr;
}

}  // namespace

py::object type_dict(PyTypeObject* type) {
    PyObject* dict = dict_of(type);
    if (!dict) throw std::logic_error(std::string("type ") + type->tp_name + " has no dict");
    return py::reinterpret_borrow<py::object>(dict);
}

// The MRO is held during the walk, as the interpreter's own lookup holds it: a dict lookup may run a
// key's __eq__ (a class namespace can hold any key), which may give the type a new MRO.
PyObject* find_in_mro(PyTypeObject* type, PyObject* name) {
    if (!type->tp_mro) return nullptr;
    py::object mro = py::reinterpret_borrow<py::object>(type->tp_mro);
    return find_in(mro.ptr(), 0, name);
}

PyObject* find_after(PyTypeObject* type, PyObject* after, PyObject* name) {
    if (!type->tp_mro) return nullptr;
    py::object mro = py::reinterpret_borrow<py::object>(type->tp_mro);
    const Py_ssize_t n = PyTuple_GET_SIZE(mro.ptr());
    Py_ssize_t i = 0;
    while (i < n && PyTuple_GET_ITEM(mro.ptr(), i) != after) ++i;
    return find_in(mro.ptr(), i + 1, name);
}

py::object instance_dict(py::handle obj) {
    if (PyType_Check(obj.ptr())) return py::object();
    PyTypeObject* type = Py_TYPE(obj.ptr());
    if (type->tp_dictoffset == 0 && !(type->tp_flags & Py_TPFLAGS_MANAGED_DICT)) return py::object();
    PyObject* dict = PyObject_GenericGetDict(obj.ptr(), nullptr);
    if (!dict) {
        // No instance dict (e.g. __slots__ only). Any other failure propagates.
        if (!PyErr_ExceptionMatches(PyExc_AttributeError)) throw py::error_already_set();
        PyErr_Clear();
    }
    return py::reinterpret_steal<py::object>(dict);
}

bool not_shadowed(py::handle obj, PyObject* name) {
    if (PyType_Check(obj.ptr())) return false;
    py::object dict = instance_dict(obj);
    if (!dict) return true;  // nothing can shadow
    PyObject* v = PyDict_GetItemWithError(dict.ptr(), name);
    if (!v && PyErr_Occurred()) throw py::error_already_set();
    return v == nullptr;
}

}  // namespace kt
