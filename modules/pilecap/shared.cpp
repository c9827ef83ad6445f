// What the binding files share: the module's globals, messages, and Python's operators.
#include "pilecap_module.hpp"

#include "kt/recursion.hpp"

#include <vector>

namespace kalvos::pilecap {

KT_NAMESPACE(module_globals, kModule)

void model_error(const std::string& message) {
    // cpt_init and profile_init count on this call not returning: they go straight on to storing
    // after it.
    kt::raise_instance(module_globals().get("ModelError")(kt::message_str(message)));
}

bool eq(py::handle a, py::handle b) { return kt::rich_compare(a, b, Py_EQ); }
bool ge(py::handle a, py::handle b) { return kt::rich_compare(a, b, Py_GE); }
bool gt(py::handle a, py::handle b) { return kt::rich_compare(a, b, Py_GT); }
// Both ends belong to the range, and a NaN is outside it because each comparison with it is false.
bool within(py::handle value, double low, double high) {
    py::float_ lo(low), hi(high);
    return kt::rich_compare(lo, value, Py_LE) && kt::rich_compare(value, hi, Py_LE);
}
py::object div(py::handle a, py::handle b) { return kt::steal(PyNumber_TrueDivide(a.ptr(), b.ptr())); }
py::object mul(py::handle a, py::handle b) { return kt::steal(PyNumber_Multiply(a.ptr(), b.ptr())); }
py::object sub(py::handle a, py::handle b) { return kt::steal(PyNumber_Subtract(a.ptr(), b.ptr())); }

py::object member(const char* enumeration, const char* name) { return kt::get(module_globals().get(enumeration), name); }

py::object value_or_none(py::handle m) {
    if (m.is_none()) return py::none();
    return kt::get<"value">(m);
}

// The entries are bare handles, often to temporaries of the caller's expression, so the dict has
// to be filled before this returns. List order becomes key order.
py::dict ordered(std::initializer_list<std::pair<const char*, py::handle>> entries) {
    py::dict d;
    for (const auto& [key, value] : entries) kt::put(d, key, value);
    return d;
}

KT_CLASS_REGISTRY(created_classes, kModule)

std::vector<py::object> unpack(py::handle iterable, size_t count) {
    // Only a TypeError is reworded; an error of another kind raised by the object's own `__iter__`
    // passes through unchanged.
    py::object it = py::reinterpret_steal<py::object>(PyObject_GetIter(iterable.ptr()));
    if (!it) {
        if (!PyErr_ExceptionMatches(PyExc_TypeError)) throw py::error_already_set();
        PyErr_Clear();
        kt::raise_type_error("cannot unpack non-iterable " + kt::type_name(iterable) + " object");
    }
    std::vector<py::object> values;
    for (;;) {
        PyObject* next = PyIter_Next(it.ptr());
        if (!next) {
            // A null from PyIter_Next means either the end or a failure; only the error flag tells
            // them apart.
            if (PyErr_Occurred()) throw py::error_already_set();
            break;
        }
        // One item past the count is enough to refuse, so an endless iterable stops too. With
        // count 2, the third item arrives when size is 2; it is still a raw reference and must be
        // released before raising.
        if (values.size() == count) {
            Py_DECREF(next);
            kt::raise_value_error("too many values to unpack (expected " + std::to_string(count) + ")");
        }
        values.push_back(py::reinterpret_steal<py::object>(next));
    }
    if (values.size() < count)
        kt::raise_value_error("not enough values to unpack (expected " + std::to_string(count) + ", got " +
                              std::to_string(values.size()) + ")");
    return values;
}

// Rebuilds dicts, lists and tuples at every depth, while dict keys and other values stay shared
// with the source. Subclasses come back as the plain container.
py::object fresh(py::handle value) {
    bool is_dict = PyDict_Check(value.ptr()), is_list = PyList_Check(value.ptr()), is_tuple = PyTuple_Check(value.ptr());
    if (!is_dict && !is_list && !is_tuple) return py::reinterpret_borrow<py::object>(value);
    // A container can hold itself, so the depth of the recursion needs a bound.
    kt::RecursionGuard guard(" while copying a pile model view");
    if (is_dict) {
        py::object items = kt::steal(PyDict_Items(value.ptr()));  // a snapshot: copying may run finalisers
        py::dict copy;
        for (Py_ssize_t i = 0; i < PyList_GET_SIZE(items.ptr()); ++i) {
            py::object pair = py::reinterpret_borrow<py::object>(PyList_GET_ITEM(items.ptr(), i));
            kt::check(PyDict_SetItem(copy.ptr(), PyTuple_GET_ITEM(pair.ptr(), 0),
                                     fresh(PyTuple_GET_ITEM(pair.ptr(), 1)).ptr()));
        }
        return copy;
    }
    // A snapshot here too, so the loop's bounds hold if the source list changes meanwhile.
    py::object items = kt::steal(PySequence_List(value.ptr()));
    py::list copy;
    for (Py_ssize_t i = 0; i < PyList_GET_SIZE(items.ptr()); ++i)
        copy.append(fresh(py::reinterpret_borrow<py::object>(PyList_GET_ITEM(items.ptr(), i))));
    if (is_list) return copy;
    return kt::steal(PyList_AsTuple(copy.ptr()));
}

}  // namespace kalvos::pilecap
