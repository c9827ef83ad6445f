// What the binding files share: the module's namespace and classes, message texts and Python's
// operators with their own errors.
#include "sinkage_module.hpp"

namespace kalvos::sinkage {

KT_NAMESPACE(module_globals, kModule)

KT_CLASS_REGISTRY(created_classes, kModule)

Part::Part(py::handle v) : obj(kt::str(v)) {}

py::object cat(std::initializer_list<Part> parts) {
    py::list pieces;
    for (const Part& p : parts) pieces.append(p.obj);
    return kt::steal(PyUnicode_Join(py::str("").ptr(), pieces.ptr()));
}

void model_error(py::handle message) {
    py::object cls = module_globals().get("ModelError");
    kt::raise_instance(kt::steal(PyObject_CallOneArg(cls.ptr(), message.ptr())));
}

bool eq(py::handle a, py::handle b) { return kt::rich_compare(a, b, Py_EQ); }
bool ne(py::handle a, py::handle b) { return kt::rich_compare(a, b, Py_NE); }
bool lt(py::handle a, py::handle b) { return kt::rich_compare(a, b, Py_LT); }
bool le(py::handle a, py::handle b) { return kt::rich_compare(a, b, Py_LE); }
bool gt(py::handle a, py::handle b) { return kt::rich_compare(a, b, Py_GT); }
bool ge(py::handle a, py::handle b) { return kt::rich_compare(a, b, Py_GE); }
// Both ends count as inside. As in Python's lo <= v <= hi, the upper comparison is not made when
// the lower one fails.
bool within(py::handle lo, py::handle v, py::handle hi) { return le(lo, v) && le(v, hi); }

// Returned from __eq__, this makes Python try the other operand before it falls back to identity.
// The object is shared, so a reference is added rather than taken over.
py::object not_implemented() { return py::reinterpret_borrow<py::object>(Py_NotImplemented); }

py::object new_dict() { return kt::steal(PyDict_New()); }

// Works like Python's a, b = pair for any iterable: a single item fails with "got 1", and three
// items fail as too many.
std::pair<py::object, py::object> unpack2(py::handle pair) {
    py::object it = kt::steal(PyObject_GetIter(pair.ptr()));
    py::object got[2];
    for (int i = 0; i < 2; ++i) {
        PyObject* v = PyIter_Next(it.ptr());
        // A null from PyIter_Next means either the end or an exception, so the pending error must
        // be checked before a count error is raised.
        if (!v) {
            if (PyErr_Occurred()) throw py::error_already_set();
            kt::raise_value_error("not enough values to unpack (expected 2, got " + std::to_string(i) + ")");
        }
        got[i] = py::reinterpret_steal<py::object>(v);
    }
    // The third fetch detects surplus items; it takes at most one, so an endless iterator is
    // refused too.
    PyObject* extra = PyIter_Next(it.ptr());
    if (extra) {
        Py_DECREF(extra);
        kt::raise_value_error("too many values to unpack (expected 2)");
    }
    if (PyErr_Occurred()) throw py::error_already_set();
    return {std::move(got[0]), std::move(got[1])};
}

// Makes a new list even when given a list, so callers can change it without touching the source.
py::object as_list(py::handle seq) { return kt::steal(PySequence_List(seq.ptr())); }

py::object as_dict(py::handle mapping) {
    return kt::steal(PyObject_CallOneArg(reinterpret_cast<PyObject*>(&PyDict_Type), mapping.ptr()));
}

py::object list_of(std::initializer_list<py::object> items) {
    py::list out;
    for (const py::object& i : items) out.append(i);
    return out;
}

}  // namespace kalvos::sinkage
