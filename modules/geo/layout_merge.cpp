// The merge of adjacent layers of one soil as written: the pair's soils compared, then the lower fused
// into the upper and dropped, every field read again at each step since any read may run code of the
// caller's. The fused walk (layout_merge_fused.cpp) stands in for it while nothing can.
#include "layout_cleaning.hpp"

namespace kalvos::geo::cleaning {

namespace {

// The property names of a record, in its order.
py::object keys_of(py::handle props) {
    if (is_plain_dict(props.ptr())) return kt::steal(PyDict_Keys(props.ptr()));
    return kt::steal(PyMapping_Keys(props.ptr()));
}

bool same_names(py::handle props, py::handle other, const py::object& keys) {
    if (is_plain_dict(props.ptr()) && is_plain_dict(other.ptr())) {
        if (PyDict_Size(props.ptr()) != PyDict_Size(other.ptr())) return false;
        const Py_ssize_t n = PyList_GET_SIZE(keys.ptr());  // distinct keys, as many as the other has
        for (Py_ssize_t i = 0; i < n; ++i)
            if (!kt::check(PyDict_Contains(other.ptr(), item(keys, i).ptr()))) return false;
        return true;
    }
    py::object key_set = kt::steal(PySet_New(keys.ptr()));
    py::object other_set = kt::steal(PySet_New(keys_of(other).ptr()));
    return kt::compare(key_set, other_set, Py_EQ);
}

}  // namespace

bool plain_double(py::handle value, double* out) {
    if (PyFloat_CheckExact(value.ptr())) {
        *out = PyFloat_AS_DOUBLE(value.ptr());
        return true;
    }
    if (!PyLong_CheckExact(value.ptr())) return false;
    int overflow = 0;
    const long long v = PyLong_AsLongLongAndOverflow(value.ptr(), &overflow);
    if (v == -1 && PyErr_Occurred()) throw py::error_already_set();
    if (overflow || v > (1LL << 52) || v < -(1LL << 52)) return false;
    *out = static_cast<double>(v);
    return true;
}

double mean_of_floats(double a, double x, double b, double y) {
    const double first = a * x;
    const double second = b * y;
    const double sum = first + second;
    const double weight = a + b;
    if (weight == 0.0) kt::raise(PyExc_ZeroDivisionError, "float division by zero");
    return sum / weight;
}
py::object float_mean(double a, double x, double b, double y) {
    return kt::steal(PyFloat_FromDouble(mean_of_floats(a, x, b, y)));
}

py::object weighted_mean(py::handle t1, py::handle v1, py::handle t2, py::handle v2) {
    double a = 0, b = 0;
    if (PyFloat_CheckExact(v1.ptr()) && PyFloat_CheckExact(v2.ptr()) && plain_double(t1, &a) && plain_double(t2, &b))
        return float_mean(a, PyFloat_AS_DOUBLE(v1.ptr()), b, PyFloat_AS_DOUBLE(v2.ptr()));
    py::object p = kt::steal(PyNumber_Multiply(t1.ptr(), v1.ptr()));
    py::object q = kt::steal(PyNumber_Multiply(t2.ptr(), v2.ptr()));
    py::object sum = kt::steal(PyNumber_Add(p.ptr(), q.ptr()));
    py::object weight = kt::steal(PyNumber_Add(t1.ptr(), t2.ptr()));
    return kt::steal(PyNumber_TrueDivide(sum.ptr(), weight.ptr()));
}

[[noreturn]] void raise_unshared(py::handle props, py::handle other) {
    py::object text = kt::steal(PyUnicode_FromFormat("Cannot merge layers: layers do not share all properties. First "
                                                     "layer properties: \n%S, \n second layer properties: \n%S",
                                                     keys_of(props).ptr(), keys_of(other).ptr()));
    kt::raise_instance(py::handle(PyExc_AttributeError)(text));
}

[[noreturn]] void raise_mismatch(py::handle key, py::handle v1, py::handle v2) {
    py::object text = kt::steal(PyUnicode_FromFormat(
        "Cannot merge layers: values for property '%S' do not match ('%S' != '%S').", key.ptr(), v1.ptr(), v2.ptr()));
    kt::raise_instance(py::handle(PyExc_ValueError)(text));
}

namespace {

[[noreturn]] void raise_unsupported(py::handle key, py::handle v1) {
    py::str type_text = kt::str(type_of(v1));
    py::object text = kt::steal(PyUnicode_FromFormat(
        "Cannot merge layers: values of property '%S' are of type '%S', which is not supported.", key.ptr(),
        type_text.ptr()));
    kt::raise_instance(py::handle(PyExc_NotImplementedError)(text));
}

// Fuses `lower` into `upper`: thickness-weighted means of numbers, equal texts and truth values kept.
// Values are read and written by item, so keys named like mapping methods merge too.
void fuse(Fields& fields, py::handle upper, py::handle lower) {
    py::object props = fields.get(upper, kt::interned<"properties">());
    if (!props.is_none()) {
        py::object other = fields.get(lower, kt::interned<"properties">());
        py::object keys = keys_of(props);
        if (!same_names(props, other, keys)) raise_unshared(props, other);
        const Py_ssize_t n = PyList_GET_SIZE(keys.ptr());  // our own list
        for (Py_ssize_t i = 0; i < n; ++i) {
            py::handle key = item(keys, i);
            py::object v1 = kt::getitem(props, key);
            py::object v2 = kt::getitem(other, key);
            py::object merged;
            if (PyBool_Check(v1.ptr()) || PyUnicode_Check(v1.ptr())) {
                // `!=` of the values themselves: a text of the app's that is unequal to itself does not match.
                if (kt::rich_compare(v1, v2, Py_NE)) raise_mismatch(key, v1, v2);
                merged = v1;
            } else if (PyLong_Check(v1.ptr()) || PyFloat_Check(v1.ptr())) {
                // Both thicknesses as they are now: an earlier key's arithmetic may have moved a level.
                py::object t1 = fields.thickness(upper);
                py::object t2 = fields.thickness(lower);
                merged = weighted_mean(t1, v1, t2, v2);
            } else {
                raise_unsupported(key, v1);
            }
            kt::check(PyObject_SetItem(props.ptr(), key.ptr(), merged.ptr()));
        }
    }
    fields.set(upper, kt::interned<"bottom_of_layer">(), fields.get(lower, kt::interned<"bottom_of_layer">()));
}

bool same_soil(Fields& fields, py::handle upper, py::handle lower) {
    return fields.soils_equal(fields.get(upper, kt::interned<"soil">()), fields.get(lower, kt::interned<"soil">()));
}

}  // namespace

void live_walk(py::handle layers, Py_ssize_t i) {
    while (i < kt::len(layers) - 1) {
        Fields fields;  // a class may change between steps
        py::object upper = kt::steal(PySequence_GetItem(layers.ptr(), i));
        py::object lower = kt::steal(PySequence_GetItem(layers.ptr(), i + 1));
        if (same_soil(fields, upper, lower)) {
            fuse(fields, upper, lower);
            kt::check(PySequence_DelItem(layers.ptr(), i + 1));
        } else {
            ++i;
        }
    }
}

void merge_adjacent(py::handle self) { merge_walk(self, nullptr); }

}  // namespace kalvos::geo::cleaning
