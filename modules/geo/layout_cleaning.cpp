// Cleaning a layout in place: soil properties from a table, the re-synchronised bottoms, the merge of
// adjacent layers of one soil and the thin-layer filter. Each walks the caller's list once and stores
// the result back into that same list object (layers[:] = ...); values stay Python numbers.
#include "geo_module.hpp"

#include <cmath>
#include <cstring>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace kalvos::geo {

// The frame and dtype types a table's fast read checks for: pandas' and numpy's own, not geo's names.
KT_NAMESPACE(pandas_module, "pandas")
KT_NAMESPACE(numpy_module, "numpy")

namespace {

PyObject* g_merge = nullptr;
PyObject* g_update_bottom_depth = nullptr;


py::handle item(const py::object& list, Py_ssize_t i) { return PyList_GET_ITEM(list.ptr(), i); }

// layers[:] = items
void store_all(py::handle layers, const py::list& items) {
    py::object all = kt::steal(PySlice_New(nullptr, nullptr, nullptr));
    kt::check(PyObject_SetItem(layers.ptr(), all.ptr(), items.ptr()));
}

// -- re-synchronised bottoms -----------------------------------------------------------------------

double number_value(py::handle value) {
    const double v = PyFloat_AsDouble(value.ptr());
    if (v == -1.0 && PyErr_Occurred()) throw py::error_already_set();
    return v;
}

// math.isclose(x, y, rel_tol=rel, abs_tol=abs) once its arguments are converted.
bool isclose(double x, double y, double rel, double abs) {
    if (x == y) return true;
    if (std::isinf(x) || std::isinf(y)) return false;
    const double diff = std::fabs(y - x);
    return diff <= std::fabs(rel * y) || diff <= std::fabs(rel * x) || diff <= abs;
}

// For i in range(len(layers) - 1), as math.isclose converts and checks: both levels, then geo's
// tolerances as bound now. The pair and the tolerances are read at each step: converting a level may
// run code of the caller's that changes them.
void update_bottom_depth(py::handle self) {
    py::object layers = kt::get<"layers">(self);
    const Py_ssize_t n = kt::len(layers);
    Fields fields;
    for (Py_ssize_t i = 0; i + 1 < n; ++i) {
        py::object upper = kt::steal(PySequence_GetItem(layers.ptr(), i));
        py::object bottom = fields.get(upper, kt::interned<"bottom_of_layer">());
        py::object lower = kt::steal(PySequence_GetItem(layers.ptr(), i + 1));
        py::object top = fields.get(lower, kt::interned<"top_of_layer">());
        py::object rel_tol = global<"ISCLOSE_RTOL">(), abs_tol = global<"ISCLOSE_ATOL">();
        const double x = number_value(bottom), y = number_value(top);
        const double rel = number_value(rel_tol), abs = number_value(abs_tol);
        if (rel < 0.0 || abs < 0.0) kt::raise_value_error("tolerances must be non-negative");
        if (isclose(x, y, rel, abs)) continue;
        // layers[i].bottom_of_layer = layers[i + 1].top_of_layer
        py::object next = kt::steal(PySequence_GetItem(layers.ptr(), i + 1));
        py::object value = fields.get(next, kt::interned<"top_of_layer">());
        py::object target = kt::steal(PySequence_GetItem(layers.ptr(), i));
        fields.set(target, kt::interned<"bottom_of_layer">(), value);
    }
}

// -- merging adjacent layers of one soil -----------------------------------------------------------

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
    return compare(key_set, other_set, Py_EQ);
}

// `value` as the double Python's float arithmetic would use: an exact float, or an exact int small
// enough that its conversion and sums stay exact.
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

// (a * x + b * y) / (a + b) step by step as Python's floats do it, for thicknesses that convert exactly.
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

// (t1 * v1 + t2 * v2) / (t1 + t2) through the number protocol; for two floats and plain thicknesses
// computed directly.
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
                if (compare(v1, v2, Py_NE)) raise_mismatch(key, v1, v2);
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

// Layer and soil types whose fields the merge may read once and keep for the rest of the walk: their
// attribute access is the generic one and no class attribute stands behind these names, so a read
// runs no code and gives what the instance holds until something writes it.
class PlainTypes {
public:
    bool layer(PyTypeObject* type) { return find(layers_, type, plain_layer); }
    bool soil(PyTypeObject* type) { return find(soils_, type, plain_soil); }
    // After code of the caller's ran: a class may have changed.
    void forget() {
        layers_.clear();
        soils_.clear();
    }

private:
    using Known = std::vector<std::pair<PyTypeObject*, bool>>;

    static bool generic_access(PyTypeObject* t) {
        return t->tp_getattro == PyObject_GenericGetAttr && t->tp_setattro == PyObject_GenericSetAttr;
    }
    static bool instance_only(PyTypeObject* t, PyObject* name) { return kt::find_in_mro(t, name) == nullptr; }
    static bool plain_layer(PyTypeObject* t) {
        py::handle cls(reinterpret_cast<PyObject*>(t));
        return generic_access(t) && instance_only(t, kt::interned<"soil">()) &&
               instance_only(t, kt::interned<"properties">()) && instance_only(t, kt::interned<"top_of_layer">()) &&
               instance_only(t, kt::interned<"bottom_of_layer">()) &&
               kt::class_finds_own(cls, kt::interned<"thickness">(), own().layer_thickness);
    }
    static bool plain_soil(PyTypeObject* t) {
        py::handle cls(reinterpret_cast<PyObject*>(t));
        return generic_access(t) && instance_only(t, kt::interned<"name">()) &&
               kt::class_finds_own(cls, kt::interned<"__eq__">(), own().soil_eq);
    }
    // Most walks meet one type, found first.
    static bool find(Known& known, PyTypeObject* type, bool (*decide)(PyTypeObject*)) {
        if (!known.empty() && known.front().first == type) return known.front().second;
        return find_further(known, type, decide);
    }
    static bool find_further(Known& known, PyTypeObject* type, bool (*decide)(PyTypeObject*)) {
        for (const auto& [t, plain] : known)
            if (t == type) return plain;
        known.emplace_back(type, decide(type));
        return known.back().second;
    }

    Known layers_, soils_;
};

// The field names the plain walk reads, fetched once per walk rather than at every read.
struct FieldNames {
    PyObject* const soil = kt::interned<"soil">();
    PyObject* const properties = kt::interned<"properties">();
    PyObject* const top = kt::interned<"top_of_layer">();
    PyObject* const bottom = kt::interned<"bottom_of_layer">();
};

// A layer's fields as read so far in the walk (null: not read yet). Kept only for plain types and
// only while none of the caller's code has run.
struct Held {
    PyObject* layer = nullptr;  // borrowed from the walk's own list
    bool plain = false;
    py::object soil, name, props, top, bottom;

    void reset(PyObject* l, bool p) {
        layer = l;
        plain = p;
        forget();
    }
    void forget() {
        drop(soil);
        drop(name);
        drop(props);
        drop(top);
        drop(bottom);
    }
    py::object& get(py::object& slot, PyObject* attr) {
        if (!slot) slot = kt::steal(read(attr));
        return slot;
    }
    // The field, kept, or null with no error set when the layer has none.
    PyObject* peek(py::object& slot, PyObject* attr) {
        if (!slot) {
            PyObject* v = read(attr);
            if (!v) {
                PyErr_Clear();
                return nullptr;
            }
            slot = kt::steal(v);
        }
        return slot.ptr();
    }
    // A new reference, or null with the error set. While the layer's type looks fields up generically,
    // that lookup is called directly (what getattr calls); a missing field is asked for again through
    // getattr, whose error tells the object and name.
    PyObject* read(PyObject* attr) const {
        if (plain && Py_TYPE(layer)->tp_getattro == PyObject_GenericGetAttr) {
            if (PyObject* v = PyObject_GenericGetAttr(layer, attr)) return v;
            if (!PyErr_ExceptionMatches(PyExc_AttributeError)) return nullptr;
            PyErr_Clear();
        }
        return PyObject_GetAttr(layer, attr);
    }

private:
    static void drop(py::object& slot) {
        if (slot) slot = py::object();
    }
};

// Two exact texts equal, compared as str compares them: length, width, then the code units.
bool same_text(PyObject* a, PyObject* b) {
    if (a == b) return true;
    if (PyUnicode_READY(a) < 0 || PyUnicode_READY(b) < 0) throw py::error_already_set();
    const Py_ssize_t n = PyUnicode_GET_LENGTH(a);
    const int kind = PyUnicode_KIND(a);
    return n == PyUnicode_GET_LENGTH(b) && kind == PyUnicode_KIND(b) &&
           std::memcmp(PyUnicode_DATA(a), PyUnicode_DATA(b), static_cast<size_t>(n) * static_cast<size_t>(kind)) == 0;
}

// An exact int, float, str or bool: comparing and combining such values runs no code of the caller's.
bool builtin_value(PyObject* v) {
    return PyFloat_CheckExact(v) || PyLong_CheckExact(v) || PyUnicode_CheckExact(v) || PyBool_Check(v);
}

// Every key of `dict` an exact str: looking up a text key in it then runs no code of the caller's
// (another key's __eq__ could change the records while their values are held).
bool text_keys(PyObject* dict) {
    Py_ssize_t pos = 0;
    PyObject *key = nullptr, *value = nullptr;
    while (PyDict_Next(dict, &pos, &key, &value))
        if (!PyUnicode_CheckExact(key)) return false;
    return true;
}

// |top - bottom| as Python computes it, as a double, when both levels convert exactly.
bool plain_thickness(PyObject* top, PyObject* bottom, double* out) {
    if (PyFloat_CheckExact(top) && PyFloat_CheckExact(bottom)) {  // the usual levels
        *out = std::fabs(PyFloat_AS_DOUBLE(top) - PyFloat_AS_DOUBLE(bottom));
        return true;
    }
    double t = 0, b = 0;
    if (!plain_double(top, &t) || !plain_double(bottom, &b)) return false;
    const double diff = std::fabs(t - b);
    if (PyLong_CheckExact(top) && PyLong_CheckExact(bottom) && diff > static_cast<double>(1LL << 52)) return false;
    *out = diff;
    return true;
}

// An exact int or float: arithmetic on it, comparing it and dropping it run no code of the caller's.
bool exact_number(PyObject* v) { return PyFloat_CheckExact(v) || PyLong_CheckExact(v); }

// The thicknesses of a fusing pair whose four levels are exact ints or floats, so that reading them
// once for the whole fusion gives what the walk reads at each key.
class PairThickness {
public:
    // False, with no error set, when a level is missing or not an exact number: the step-by-step
    // fusion then reads them as the walk does.
    bool read(Held& up, Held& low, const FieldNames& names) {
        top1_ = up.peek(up.top, names.top);
        bottom1_ = up.peek(up.bottom, names.bottom);
        top2_ = low.peek(low.top, names.top);
        bottom2_ = low.peek(low.bottom, names.bottom);
        if (!top1_ || !bottom1_ || !top2_ || !bottom2_ || !exact_number(top1_) || !exact_number(bottom1_) ||
            !exact_number(top2_) || !exact_number(bottom2_))
            return false;
        plain_ = plain_thickness(top1_, bottom1_, &a_) && plain_thickness(top2_, bottom2_, &b_);
        return true;
    }
    // The mean of the float `x` and `y` into `*out`, when `y` is a float and the thicknesses plain.
    bool mean_of(double x, PyObject* y, double* out) const {
        if (!plain_ || !PyFloat_CheckExact(y)) return false;
        *out = mean_of_floats(a_, x, b_, PyFloat_AS_DOUBLE(y));
        return true;
    }

    // Of two values that are exact ints, floats or truth values: the arithmetic runs no code.
    py::object mean(py::handle v1, py::handle v2) {
        if (plain_ && PyFloat_CheckExact(v1.ptr()) && PyFloat_CheckExact(v2.ptr()))
            return float_mean(a_, PyFloat_AS_DOUBLE(v1.ptr()), b_, PyFloat_AS_DOUBLE(v2.ptr()));
        if (!t1_) {
            t1_ = kt::steal(PyNumber_Absolute(kt::steal(PyNumber_Subtract(top1_, bottom1_)).ptr()));
            t2_ = kt::steal(PyNumber_Absolute(kt::steal(PyNumber_Subtract(top2_, bottom2_)).ptr()));
        }
        return weighted_mean(t1_, v1, t2_, v2);
    }

private:
    bool plain_ = false;
    double a_ = 0, b_ = 0;
    PyObject *top1_ = nullptr, *bottom1_ = nullptr, *top2_ = nullptr, *bottom2_ = nullptr;  // held by the layers' kept fields
    py::object t1_, t2_;
};

// The merge over plain layers and soils: each field read at most once per layer, property records
// walked as dictionaries. It handles only pairs in which nothing can run code of the caller's (plain
// dictionaries with text keys, int, float, text and truth values, int and float levels): what it
// reads then stays as read while it works. Every other pair it leaves, with nothing written, to the
// step-by-step `same_soil` and `fuse`.
class PlainMerge {
public:
    enum Step { kGeneric, kApart, kFused };

    // The pair's step; kGeneric when nothing has been written and the generic step should decide.
    Step step(Held& up, Held& low) {
        if (!up.plain || !low.plain) return kGeneric;
        PyObject* s1 = up.get(up.soil, names.soil).ptr();
        PyObject* s2 = low.get(low.soil, names.soil).ptr();
        if (!types.soil(Py_TYPE(s1)) || (Py_TYPE(s2) != Py_TYPE(s1) && !types.soil(Py_TYPE(s2)))) return kGeneric;
        PyObject* n1 = name_of(up);
        if (!PyUnicode_CheckExact(n1)) return kGeneric;
        if (s1 != s2) {  // one soil object: one name
            PyObject* n2 = name_of(low);
            if (!PyUnicode_CheckExact(n2)) return kGeneric;
            if (!same_text(n1, n2)) return kApart;
        }
        switch (fuse_later(up, low)) {
            case kDeferred: return kFused;
            case kNow: break;
        }
        return fuse(up, low) ? kFused : kGeneric;
    }

    // Writes what the run of fusions into the survivor left pending: its numbers and its bottom.
    // Called before the survivor changes, before any code of the caller's runs and before an error
    // leaves the walk.
    void flush() {
        if (!pending_.layer) return;
        PyObject* layer = pending_.layer;
        pending_.layer = nullptr;
        for (PendingValue& v : pending_.values) {
            if (!v.changed) continue;
            py::object value = v.obj ? v.obj : kt::steal(PyFloat_FromDouble(v.x));
            kt::check(PyDict_SetItem(pending_.props.ptr(), v.key.ptr(), value.ptr()));
        }
        if (pending_.fused) kt::check(PyObject_SetAttr(layer, names.bottom, pending_.bottom.ptr()));
    }

    PlainTypes types;
    const FieldNames names;

private:
    // A value of the survivor's record as the step-by-step walk has it by now: a text or truth value
    // (unchanged by fusions), or a number held as a double once it is a float.
    struct PendingValue {
        py::object key;
        bool text;
        bool changed = false;
        double x = 0;
        py::object obj;  // the number while it is not a float; the text
    };
    struct Pending {
        PyObject* layer = nullptr;  // the survivor whose state is held here, or null
        bool fused = false;
        py::object props;  // its record (None: no properties)
        std::vector<PendingValue> values;
        py::object bottom;
    };
    enum Later { kDeferred, kNow };
    Pending pending_;
    // The lower record's values, in the survivor's key order: borrowed from that record, which the
    // lower layer's kept fields hold and which nothing changes while they are used (no code of the
    // caller's runs in a deferred fusion).
    std::vector<PyObject*> lower_;

    // Holds the survivor's record for a run of fusions, when it is a plain dictionary of text keys and
    // int, float, text or truth values (or None) and its bottom an int or float.
    bool begin(Held& up) {
        py::object& props = up.get(up.props, names.properties);
        pending_.values.clear();
        if (!props.is_none()) {
            if (!is_plain_dict(props.ptr())) return false;
            Py_ssize_t pos = 0;
            PyObject *key = nullptr, *value = nullptr;
            while (PyDict_Next(props.ptr(), &pos, &key, &value)) {
                if (!PyUnicode_CheckExact(key)) return false;
                PendingValue v{py::reinterpret_borrow<py::object>(key), false};
                if (PyUnicode_CheckExact(value) || PyBool_Check(value)) {
                    v.text = true;
                    v.obj = py::reinterpret_borrow<py::object>(value);
                } else if (PyFloat_CheckExact(value)) {
                    v.x = PyFloat_AS_DOUBLE(value);
                } else if (PyLong_CheckExact(value)) {
                    v.obj = py::reinterpret_borrow<py::object>(value);
                } else {
                    return false;
                }
                pending_.values.push_back(std::move(v));
            }
        }
        // Read here only when it exists: the walk as written may never read it.
        PyObject* bottom = up.peek(up.bottom, names.bottom);
        if (!bottom || !exact_number(bottom)) return false;
        pending_.props = props;
        pending_.bottom = up.bottom;
        pending_.fused = false;
        pending_.layer = up.layer;
        return true;
    }

    // Fuses `low` into the held survivor without writing, or kNow (the pending state written) when
    // this pair needs the writes as they go or may run code of the caller's: a record shared by both
    // layers, a layer met twice, values other than int, float, text and truth values, levels other
    // than ints and floats.
    Later fuse_later(Held& up, Held& low) {
        if (pending_.layer != up.layer) {
            flush();
            if (!begin(up)) return kNow;
        }
        if (low.layer == up.layer) {
            flush();
            return kNow;
        }
        try {
            PyObject* bottom = low.peek(low.bottom, names.bottom);
            if (!bottom || !exact_number(bottom)) {
                flush();
                return kNow;
            }
            if (!pending_.props.is_none()) {
                py::object& other = low.get(low.props, names.properties);
                if (other.ptr() == pending_.props.ptr() ||
                    (Py_TYPE(other.ptr()) != Py_TYPE(pending_.props.ptr()) && !is_plain_dict(other.ptr()))) {
                    flush();
                    return kNow;
                }
                if (PyDict_Size(other.ptr()) != static_cast<Py_ssize_t>(pending_.values.size()))
                    raise_unshared(pending_.props, other);
                lower_.clear();
                Py_ssize_t pos = 0;
                bool aligned = true, looked_up = false, numbers = false;
                for (const PendingValue& v : pending_.values) {
                    PyObject *name = nullptr, *theirs = nullptr;
                    aligned = aligned && PyDict_Next(other.ptr(), &pos, &name, &theirs) && name == v.key.ptr();
                    if (!aligned) {
                        if (!looked_up && !text_keys(other.ptr())) {
                            flush();
                            return kNow;
                        }
                        looked_up = true;
                        theirs = PyDict_GetItemWithError(other.ptr(), v.key.ptr());
                        if (!theirs) {
                            if (PyErr_Occurred()) throw py::error_already_set();
                            raise_unshared(pending_.props, other);
                        }
                    }
                    if (!builtin_value(theirs)) {
                        flush();
                        return kNow;
                    }
                    numbers = numbers || !v.text;
                    lower_.push_back(theirs);
                }
                PairThickness thickness;
                if (numbers && !thickness.read(up, low, names)) {  // nothing pending changed yet
                    flush();
                    return kNow;
                }
                for (size_t i = 0; i < pending_.values.size(); ++i) {
                    PendingValue& v = pending_.values[i];
                    PyObject* theirs = lower_[i];
                    if (v.text) {
                        if (v.obj.ptr() != theirs && compare(v.obj, theirs, Py_NE)) raise_mismatch(v.key, v.obj, theirs);
                        continue;
                    }
                    if (v.obj || !thickness.mean_of(v.x, theirs, &v.x)) {
                        py::object mine = v.obj ? v.obj : kt::steal(PyFloat_FromDouble(v.x));
                        py::object merged = thickness.mean(mine, theirs);
                        if (!PyFloat_CheckExact(merged.ptr())) kt::raise(PyExc_SystemError, "a mean of numbers that is not a float");
                        v.x = PyFloat_AS_DOUBLE(merged.ptr());
                        v.obj = py::object();
                    }
                    v.changed = true;
                }
            }
            up.bottom = low.bottom;  // the lower is done
            pending_.bottom = up.bottom;
            pending_.fused = true;
        } catch (py::error_already_set&) {
            flush();
            throw;
        }
        return kDeferred;
    }

    // The name of the held layer's soil; layers share few soil objects, so each one's is read once.
    PyObject* name_of(Held& h) {
        if (!h.name) {
            PyObject* soil = h.soil.ptr();
            for (const auto& [known, name] : names_)
                if (known.ptr() == soil) {
                    h.name = name;
                    return name.ptr();
                }
            h.name = kt::steal(PyObject_GetAttr(soil, kt::interned<"name">()));
            if (names_.size() < kKnownSoils) names_.emplace_back(h.soil, h.name);
        }
        return h.name.ptr();
    }

    // A key of the upper record with both values, held for the fusion.
    struct Entry {
        py::object key, v1, v2;
    };

    // Fuses the pair writing as it goes. False, with nothing written, when a record is not a plain
    // dictionary with text keys, a value not an int, float, text or truth value or a level not an
    // int or float: the step-by-step fusion, which reads everything again after each call that may
    // run code of the caller's, takes the pair then.
    bool fuse(Held& up, Held& low) {
        PyObject* old_bottom = up.peek(up.bottom, names.bottom);
        PyObject* new_bottom = low.peek(low.bottom, names.bottom);
        if ((old_bottom && !exact_number(old_bottom)) || (new_bottom && !exact_number(new_bottom))) return false;
        py::object& props = up.get(up.props, names.properties);
        if (!props.is_none()) {
            py::object& other = low.get(low.props, names.properties);
            if (!is_plain_dict(props.ptr()) || !is_plain_dict(other.ptr())) return false;
            if (PyDict_Size(other.ptr()) != PyDict_Size(props.ptr())) raise_unshared(props, other);
            entries_.clear();
            // Records made alike list their keys alike: the lower value is then the one at the same
            // place, found without a lookup.
            Py_ssize_t pos = 0, other_pos = 0;
            bool aligned = true, looked_up = false, numbers = false;
            PyObject *name = nullptr, *mine = nullptr;
            while (PyDict_Next(props.ptr(), &pos, &name, &mine)) {
                if (!PyUnicode_CheckExact(name)) return false;
                PyObject *other_name = nullptr, *theirs = nullptr;
                aligned = aligned && PyDict_Next(other.ptr(), &other_pos, &other_name, &theirs) && other_name == name;
                if (!aligned) {
                    if (!looked_up && !text_keys(other.ptr())) return false;
                    looked_up = true;
                    theirs = PyDict_GetItemWithError(other.ptr(), name);
                    if (!theirs) {
                        if (PyErr_Occurred()) throw py::error_already_set();
                        raise_unshared(props, other);
                    }
                }
                if (!builtin_value(mine) || !builtin_value(theirs)) return false;
                numbers = numbers || !(PyBool_Check(mine) || PyUnicode_Check(mine));
                entries_.push_back({py::reinterpret_borrow<py::object>(name), py::reinterpret_borrow<py::object>(mine),
                                    py::reinterpret_borrow<py::object>(theirs)});
            }
            PairThickness thickness;
            if (numbers && !thickness.read(up, low, names)) return false;
            for (const Entry& e : entries_) {
                if (PyBool_Check(e.v1.ptr()) || PyUnicode_Check(e.v1.ptr())) {
                    if (e.v1.ptr() == e.v2.ptr()) continue;  // the record keeps its own value
                    if (compare(e.v1, e.v2, Py_NE)) raise_mismatch(e.key, e.v1, e.v2);
                } else {
                    py::object merged = thickness.mean(e.v1, e.v2);
                    kt::check(PyDict_SetItem(props.ptr(), e.key.ptr(), merged.ptr()));
                }
            }
            entries_.clear();
        }
        py::object bottom = low.get(low.bottom, names.bottom);  // the walk's error when there is none
        kt::check(PyObject_SetAttr(up.layer, names.bottom, bottom.ptr()));
        up.bottom = std::move(bottom);
        return true;
    }

    static constexpr size_t kKnownSoils = 64;
    std::vector<Entry> entries_;
    std::vector<std::pair<py::object, py::object>> names_;  // soil, its name
};

// The levels met at each boundary of the merged layout, gathered by a merge that ran none of the
// caller's code, so that the bottoms can be re-synchronised without walking the layers again.
struct Boundaries {
    bool complete = true;
    py::list layers;                               // the merged layout's layers
    py::object held;  // the layers as they were, dropped only once the bottoms are set
    std::vector<std::pair<py::object, py::object>> levels;  // (upper bottom, lower top) of each boundary

    // The level `attr` of `h`, when it exists and is an exact int or float; null otherwise.
    static py::object level(Held& h, py::object& slot, PyObject* attr) {
        if (!slot) {
            PyObject* v = h.read(attr);
            if (!v) {
                PyErr_Clear();
                return py::object();
            }
            slot = kt::steal(v);
        }
        if (!PyFloat_CheckExact(slot.ptr()) && !PyLong_CheckExact(slot.ptr())) return py::object();
        return slot;
    }
    void add(Held& up, Held& low, const FieldNames& names) {
        if (!complete) return;
        py::object bottom = level(up, up.bottom, names.bottom);
        py::object top = bottom ? level(low, low.top, names.top) : py::object();
        if (!top) complete = false;
        else levels.emplace_back(std::move(bottom), std::move(top));
    }
};

// The walk as written over `layers` from position `i`: the count, the pair and its fields read again
// at every step, since each step may run code of the caller's that changes any of them.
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

// One compacting pass over plain pairs, whose fusions are stored into the list at the end. At the
// first pair that may run code of the caller's the list is brought to the state the walk has by
// then, and the walk as written goes on from there. On a failure the list is left as the walk
// leaves it: the fusions before the failing pair done, that pair unmerged. `gather`, when given,
// receives the boundaries.
void merge_walk(py::handle self, Boundaries* gather) {
    py::object layers = kt::get<"layers">(self);
    if (!PyList_CheckExact(layers.ptr())) {  // its item access may be the caller's own
        if (gather) gather->complete = false;
        live_walk(layers, 0);
        return;
    }
    py::list all = kt::steal(PySequence_List(layers.ptr()));
    const Py_ssize_t n = PyList_GET_SIZE(all.ptr());
    if (n < 2) {
        if (gather) gather->complete = false;
        return;
    }
    py::list kept;
    PlainMerge plain;
    Held first, second;
    Held* up = &first;
    Held* low = &second;
    // layers[:] = the kept layers, the survivor and the rest from `j`, when fusions were made.
    auto store_state = [&](Py_ssize_t j) {
        if (PyList_GET_SIZE(kept.ptr()) + 1 == j) return;
        kt::check(PyList_Append(kept.ptr(), up->layer));
        py::object rest = kt::steal(PyList_GetSlice(all.ptr(), j, n));
        py::list state = kt::steal(PySequence_InPlaceConcat(kept.ptr(), rest.ptr()));
        store_all(layers, state);
    };
    up->reset(item(all, 0).ptr(), plain.types.layer(Py_TYPE(item(all, 0).ptr())));
    for (Py_ssize_t j = 1; j < n; ++j) {
        PyObject* next = item(all, j).ptr();
        PlainMerge::Step step;
        try {
            low->reset(next, plain.types.layer(Py_TYPE(next)));
            step = plain.step(*up, *low);
            if (step == PlainMerge::kGeneric) plain.flush();
        } catch (py::error_already_set&) {
            plain.flush();
            store_state(j);
            throw;
        }
        if (step == PlainMerge::kGeneric) {
            if (gather) gather->complete = false;
            const Py_ssize_t i = PyList_GET_SIZE(kept.ptr());
            store_state(j);
            first.forget();
            second.forget();
            all = py::list();  // the list holds every layer from here on
            live_walk(layers, i);
            return;
        }
        if (step == PlainMerge::kApart) {
            plain.flush();
            if (gather) gather->add(*up, *low, plain.names);
            kt::check(PyList_Append(kept.ptr(), up->layer));
            std::swap(up, low);
        }
    }
    plain.flush();
    kt::check(PyList_Append(kept.ptr(), up->layer));
    if (PyList_GET_SIZE(kept.ptr()) != n) store_all(layers, kept);
    if (gather && gather->complete) {
        gather->layers = kept;
        gather->held = std::move(all);  // a layer merged away is released after the bottoms are set
    }
}

void merge_adjacent(py::handle self) { merge_walk(self, nullptr); }

// A layout whose `layers` is its own attribute: reading it runs no code.
bool plain_layout(py::handle self) {
    PyTypeObject* t = Py_TYPE(self.ptr());
    return t->tp_getattro == PyObject_GenericGetAttr && kt::find_in_mro(t, kt::interned<"layers">()) == nullptr;
}

// An exact int or float level as float() converts it.
double level_value(const py::object& level) {
    return PyFloat_CheckExact(level.ptr()) ? PyFloat_AS_DOUBLE(level.ptr()) : number_value(level);
}

// The bottoms re-synchronised from the merge's boundaries, as update_bottom_depth does over the layers;
// false, with nothing changed, when a tolerance is not a plain number (its conversion may run code, so
// the walk over the layers is left to do it).
bool bottoms_at(const Boundaries& b) {
    double rel = 0, abs = 0;
    for (size_t i = 0; i < b.levels.size(); ++i) {
        const auto& [bottom, top] = b.levels[i];
        const double x = level_value(bottom), y = level_value(top);
        if (i == 0) {
            auto plain = [](const py::object& tol) { return PyFloat_CheckExact(tol.ptr()) || PyLong_CheckExact(tol.ptr()); };
            py::object rel_tol = global<"ISCLOSE_RTOL">();
            if (!plain(rel_tol)) return false;
            rel = number_value(rel_tol);
            py::object abs_tol = global<"ISCLOSE_ATOL">();
            if (!plain(abs_tol)) return false;
            abs = number_value(abs_tol);
            if (rel < 0.0 || abs < 0.0) kt::raise_value_error("tolerances must be non-negative");
        }
        if (!isclose(x, y, rel, abs))
            kt::check(PyObject_SetAttr(item(b.layers, static_cast<Py_ssize_t>(i)).ptr(),
                                       kt::interned<"bottom_of_layer">(), top.ptr()));
    }
    return true;
}

// self._merge_adjacent_same_soil_layers(), then self._update_bottom_depth(); while both are the kit's
// own, the bottoms are set from the boundaries the merge walk met.
void update_layers(py::handle self) {
    if (!kt::finds_own(self, kt::interned<"_merge_adjacent_same_soil_layers">(), g_merge) || !plain_layout(self)) {
        kt::call_own<"_merge_adjacent_same_soil_layers">(self, g_merge, merge_adjacent);
        kt::call_own<"_update_bottom_depth">(self, g_update_bottom_depth, update_bottom_depth);
        return;
    }
    Boundaries b;
    merge_walk(self, &b);
    if (!b.complete || !kt::finds_own(self, kt::interned<"_update_bottom_depth">(), g_update_bottom_depth) ||
        !bottoms_at(b))
        kt::call_own<"_update_bottom_depth">(self, g_update_bottom_depth, update_bottom_depth);
}

// -- thin-layer filter -----------------------------------------------------------------------------

// Blocks decided by the kit's own rule while no code of the caller's has run: the list is then as it
// was when the walk began, so positions come from one identity map of first positions.
struct NativeBlocks {
    py::handle layers;
    py::object all;  // the list as the walk began, holding every layer the map points at
    std::unordered_map<PyObject*, Py_ssize_t> first;
    std::vector<Replacement> records;

    Py_ssize_t position(py::handle layer) {
        if (first.empty()) {
            const Py_ssize_t n = PyList_GET_SIZE(all.ptr());
            first.reserve(static_cast<size_t>(n));
            for (Py_ssize_t i = 0; i < n; ++i) first.emplace(item(all, i).ptr(), i);
        }
        return first.at(layer.ptr());
    }

    // True when deciding `block` runs no code of the caller's: each layer whose record a new layer
    // may copy (the block's, the one below and the one above) has a record munch copies as it is.
    bool quiet(const py::list& block) {
        const Py_ssize_t n = PyList_GET_SIZE(all.ptr());
        const Py_ssize_t start = position(item(block, 0));
        const Py_ssize_t end = position(item(block, PyList_GET_SIZE(block.ptr()) - 1)) + 1;
        auto copies_quietly = [](py::handle layer) {
            PyObject* props = PyObject_GenericGetAttr(layer.ptr(), kt::interned<"properties">());
            if (!props) {
                PyErr_Clear();
                return false;
            }
            py::object held = kt::steal(props);
            return converts_without_app_code(held);
        };
        for (Py_ssize_t i = 0; i < PyList_GET_SIZE(block.ptr()); ++i)
            if (!copies_quietly(item(block, i))) return false;
        if (end < n && !copies_quietly(item(all, end))) return false;
        if (start > 0 && !copies_quietly(item(all, start - 1))) return false;
        if (!records.empty() && !converts_without_app_code(kt::get<"properties">(records.back().new_layer)))
            return false;
        return true;
    }

    void close(const py::list& block, py::handle minimum) {
        const Py_ssize_t start = position(item(block, 0));
        const Py_ssize_t end = position(item(block, PyList_GET_SIZE(block.ptr()) - 1)) + 1;
        auto previous = [this]() -> std::optional<Replacement> {
            if (records.empty()) return std::nullopt;
            return records.back();
        };
        bool takes_over = false;
        Replacement r = decide_block(block, all, start, end, minimum, previous, &takes_over);
        if (takes_over) records.pop_back();
        records.push_back(std::move(r));
    }

    // The records as the module function would have returned them, for the walk that goes on.
    py::list dicts() const {
        py::list out;
        for (const Replacement& r : records) kt::check(PyList_Append(out.ptr(), record_dict(r).ptr()));
        return out;
    }

    // One pass building the new sequence, for records in order that do not overlap; the records as
    // the step-by-step application has them otherwise.
    void apply() {
        if (records.empty()) return;
        const Py_ssize_t n = PyList_GET_SIZE(all.ptr());
        bool ordered = true;
        for (size_t i = 0; i < records.size(); ++i)
            ordered = ordered && records[i].start <= records[i].end && records[i].end <= n &&
                      (i == 0 || records[i - 1].end <= records[i].start);
        if (!ordered) {
            apply_records(layers, dicts());
            return;
        }
        py::list out;
        Py_ssize_t pos = 0;
        for (const Replacement& r : records) {
            for (; pos < r.start; ++pos) kt::check(PyList_Append(out.ptr(), item(all, pos).ptr()));
            kt::check(PyList_Append(out.ptr(), r.new_layer.ptr()));
            pos = r.end;
        }
        for (; pos < n; ++pos) kt::check(PyList_Append(out.ptr(), item(all, pos).ptr()));
        store_all(layers, out);
    }

    // for record in reversed(records): del layers[record["start_index"]:record["end_index"]], then
    // layers.insert(record["start_index"], record["new_layer"]), each item read as written: the
    // records may be the replaced function's own, whose reads may change them or the list.
    static void apply_records(py::handle layers, const py::list& records) {
        for (Py_ssize_t i = PyList_GET_SIZE(records.ptr()) - 1; i >= 0 && i < PyList_GET_SIZE(records.ptr()); --i) {
            py::object record = py::reinterpret_borrow<py::object>(item(records, i));
            py::object start = kt::getitem(record, kt::interned<"start_index">());
            py::object end = kt::getitem(record, kt::interned<"end_index">());
            py::object range = kt::steal(PySlice_New(start.ptr(), end.ptr(), nullptr));
            kt::check(PyObject_DelItem(layers.ptr(), range.ptr()));
            py::object insert = kt::get<"insert">(layers);
            py::object at = kt::getitem(record, kt::interned<"start_index">());
            py::object layer = kt::getitem(record, kt::interned<"new_layer">());
            insert(at, layer);
        }
    }
};

// A layer the filter may read without running code of the caller's: a plain layer type, exact int or
// float levels, a plain soil type with a plain text name (the dominant soil compares names), and the
// identity as its only equality (the list's own search for a position compares the layers before it).
bool quiet_layer(PlainTypes& types, PyObject* layer) {
    if (!types.layer(Py_TYPE(layer)) || Py_TYPE(layer)->tp_richcompare != PyBaseObject_Type.tp_richcompare)
        return false;
    auto field = [layer](PyObject* name) -> py::object {
        PyObject* v = PyObject_GenericGetAttr(layer, name);
        if (!v) PyErr_Clear();
        return py::reinterpret_steal<py::object>(v);
    };
    py::object top = field(kt::interned<"top_of_layer">()), bottom = field(kt::interned<"bottom_of_layer">());
    if (!top || !bottom || !exact_number(top.ptr()) || !exact_number(bottom.ptr())) return false;
    py::object soil = field(kt::interned<"soil">());
    if (!soil || !types.soil(Py_TYPE(soil.ptr()))) return false;
    PyObject* name = PyObject_GenericGetAttr(soil.ptr(), kt::interned<"name">());
    if (!name) {
        PyErr_Clear();
        return false;
    }
    const bool text = PyUnicode_CheckExact(name);
    Py_DECREF(name);
    return text;
}

// abs(block[0].top_of_layer - block[-1].bottom_of_layer) >= minimum, read in that order.
bool extent_reaches(const py::list& block, py::handle minimum) {
    py::object top = kt::get<"top_of_layer">(item(block, 0));
    py::object bottom = kt::get<"bottom_of_layer">(item(block, PyList_GET_SIZE(block.ptr()) - 1));
    py::object extent = kt::steal(PyNumber_Absolute(kt::steal(PyNumber_Subtract(top.ptr(), bottom.ptr())).ptr()));
    return compare(extent, minimum, Py_GE);
}

// The walk as written over the caller's list: `for layer in layers`, each block handed to the module
// function as bound at that call, the records applied last to first. While nothing read can run code
// of the caller's (an exact list of plain layers with int and float levels, a minimum and a SoilLayer
// of the kit's own) the blocks are decided natively; from the first layer, block or record that may
// run such code, the walk goes on as written on the live list, with the records made so far.
py::object filter_layers_on_thickness(py::handle self, py::handle minimum, py::handle merge) {
    if (minimum.is_none()) kt::raise_type_error("'min_layer_thickness' must be a real number, not NoneType");
    py::object layers = kt::get<"layers">(self);
    const bool exact_list = PyList_CheckExact(layers.ptr());
    py::object layer_cls = global<"SoilLayer">();
    bool live = !exact_list || !exact_number(minimum.ptr()) ||
                global<"_get_replacement_dict_from_soil_layer_block">().ptr() != g_replacement ||
                layer_cls.ptr() != own().layer_cls.ptr() ||
                !kt::class_finds_own(layer_cls, kt::interned<"__init__">(), own().layer_init);
    NativeBlocks blocks{layers, live ? py::object() : kt::steal(PySequence_List(layers.ptr())), {}, {}};
    py::list records;  // the module function's records, one list for every call
    PlainTypes types;
    Fields fields;
    auto go_live = [&] {
        live = true;
        records = blocks.dicts();
    };

    py::list block;
    auto close = [&] {
        if (!live && !blocks.quiet(block)) go_live();
        if (live) {
            py::object replace = global<"_get_replacement_dict_from_soil_layer_block">();
            py::object record = replace(block, layers, minimum, records);
            kt::check(PyList_Append(records.ptr(), record.ptr()));
        } else {
            blocks.close(block, minimum);
        }
        block = py::list();
    };
    auto step = [&](py::handle layer) {
        if (!live && !quiet_layer(types, layer.ptr())) go_live();
        if (PyList_GET_SIZE(block.ptr()) > 0 && (live ? extent_reaches(block, minimum) : block_reaches(block, minimum)))
            close();
        py::object thickness = live ? kt::get<"thickness">(layer) : fields.thickness(layer);
        if (compare(thickness, minimum, Py_LT)) kt::check(PyList_Append(block.ptr(), layer.ptr()));
        else if (PyList_GET_SIZE(block.ptr()) > 0) close();
    };
    if (exact_list) {  // as its iterator goes: the item at each position while there is one
        for (Py_ssize_t i = 0; i < PyList_GET_SIZE(layers.ptr()); ++i)
            step(py::reinterpret_borrow<py::object>(item(layers, i)));
    } else {
        py::object it = kt::steal(PyObject_GetIter(layers.ptr()));
        while (PyObject* next = PyIter_Next(it.ptr())) step(py::reinterpret_steal<py::object>(next));
        if (PyErr_Occurred()) throw py::error_already_set();
    }
    if (PyList_GET_SIZE(block.ptr()) > 0) close();

    if (live) NativeBlocks::apply_records(layers, records);
    else blocks.apply();
    if (merge.ptr() == Py_True) kt::call_own<"_merge_adjacent_same_soil_layers">(self, g_merge, merge_adjacent);
    return py::reinterpret_borrow<py::object>(self);
}

// -- soil properties from a table ------------------------------------------------------------------

// row.drop("name").to_dict()
py::object without_name(py::handle row) { return kt::get<"to_dict">(kt::get<"drop">(row)(py::str("name")))(); }

// A cell of an object column that a row's to_dict() hands on as it is: a text, an exact int or float,
// a bool or None. Other cells (numpy scalars, number subclasses, ...) go through pandas' own row.
bool passes_unchanged(PyObject* v) {
    return PyUnicode_Check(v) || PyFloat_CheckExact(v) || PyLong_CheckExact(v) || PyBool_Check(v) || v == Py_None;
}

// The frame's columns but "name" as Python lists, when a row of it reads exactly as these lists give it:
// a plain DataFrame, unique text labels, "name" a column of objects (so `iloc[i]` is an object row of the
// cells as stored) and every other column bool, integer, float up to 64 bits (whose cells to_dict()
// gives as the Python numbers tolist() gives) or objects. Any other frame keeps pandas' row path.
// `names` is the "name" column's cells, when the labels are plain texts and that column holds objects.
struct Columns {
    std::vector<py::object> keys, values;
    std::vector<bool> objects;
    py::object names;
    bool usable = false;

    void read(py::handle df) {
        if (type_of(df).ptr() != pandas_module().get(kt::interned<"DataFrame">()).ptr()) return;
        py::object labels = kt::get<"columns">(df);
        if (type_of(labels).ptr() != pandas_module().get(kt::interned<"Index">()).ptr()) return;
        py::list all = kt::steal(PySequence_List(kt::get<"tolist">(labels)().ptr()));
        // Every label a plain text before any is looked up: the lookup compares labels.
        for (Py_ssize_t j = 0; j < PyList_GET_SIZE(all.ptr()); ++j)
            if (!PyUnicode_CheckExact(item(all, j).ptr())) return;
        if (!kt::truthy(kt::get<"is_unique">(labels))) return;
        py::object np_dtype = numpy_module().get(kt::interned<"dtype">());
        bool simple = true;
        for (Py_ssize_t j = 0; j < PyList_GET_SIZE(all.ptr()); ++j) {
            py::handle label = item(all, j);
            py::object column = kt::getitem(df, label);
            py::object dtype = kt::get<"dtype">(column);
            if (!kt::isinstance(dtype, np_dtype)) {
                simple = false;
                continue;
            }
            const std::string kind = py::str(kt::get<"kind">(dtype));
            const Py_ssize_t size = PyLong_AsSsize_t(kt::get<"itemsize">(dtype).ptr());
            if (size == -1 && PyErr_Occurred()) throw py::error_already_set();
            if (PyUnicode_CompareWithASCIIString(label.ptr(), "name") == 0) {
                if (kind == "O" && type_of(column).ptr() == pandas_module().get(kt::interned<"Series">()).ptr())
                    names = kt::steal(PySequence_List(kt::get<"tolist">(column)().ptr()));
                continue;
            }
            if (!(kind == "O" || kind == "b" || kind == "i" || kind == "u" || (kind == "f" && size <= 8))) {
                simple = false;
                continue;
            }
            py::object cells = kt::steal(PySequence_List(kt::get<"tolist">(column)().ptr()));
            keys.push_back(py::reinterpret_borrow<py::object>(label));
            values.push_back(std::move(cells));
            objects.push_back(kind == "O");
        }
        usable = simple && names;
    }

    // Row `i` without "name", or null when one of its cells needs pandas' own conversion.
    py::object row(Py_ssize_t i) const {
        py::dict out;
        for (std::size_t j = 0; j < keys.size(); ++j) {
            PyObject* v = PyList_GET_ITEM(values[j].ptr(), i);
            if (objects[j] && !passes_unchanged(v)) return py::object();
            kt::check(PyDict_SetItem(out.ptr(), keys[j].ptr(), v));
        }
        return out;
    }
};

// A cell that equals a plain text only when it is that same text, comparing as str compares: an
// exact text, int, float or truth value, or None. Any other cell's own __eq__ decides.
bool plain_name_cell(PyObject* v) {
    return PyUnicode_CheckExact(v) || PyFloat_CheckExact(v) || PyLong_CheckExact(v) || PyBool_Check(v) ||
           v == Py_None;
}

// The properties of the soil names as the frame selects them. While the frame's names are plain cells
// and the name a plain text, the first row of each name is found by hash and each row read once; any
// other name or frame takes the frame's own selection. What was read holds only while no code of the
// caller's has run: forget() drops it, and the frame is read again when next needed.
class RowsByName {
public:
    explicit RowsByName(py::handle frame) : df_(frame) {}

    // The properties for soil `name`, or null when no row has it; `*ran_code` is set when code of the
    // caller's may have run (a cell's or the name's __eq__, a cell's conversion).
    py::object properties(py::handle name, bool* ran_code) {
        if (PyUnicode_CheckExact(name.ptr())) {
            if (!read_) index();
            if (indexed_) {
                PyObject* pos = PyDict_GetItemWithError(first_.ptr(), name.ptr());
                if (!pos) {
                    if (PyErr_Occurred()) throw py::error_already_set();
                    return py::object();
                }
                return row(PyLong_AsSsize_t(pos), ran_code);
            }
        }
        // The frame's own element-wise selection: df[df["name"] == name].iloc[0]
        *ran_code = true;
        py::object column = kt::getitem(df_, kt::interned<"name">());
        py::object mask = kt::steal(PyObject_RichCompare(column.ptr(), name.ptr(), Py_EQ));
        py::object selected = kt::getitem(df_, mask);
        if (kt::truthy(kt::get<"empty">(selected))) return py::object();
        return without_name(kt::get<"iloc">(selected)[py::int_(0)]);
    }

    void forget() {
        if (!indexed_) return;  // a frame found unfit stays on the frame's own selection
        read_ = indexed_ = false;
        first_ = py::dict();
        rows_.clear();
        columns_ = Columns();
    }

private:
    void index() {
        read_ = true;
        columns_.read(df_);
        if (!columns_.names) return;
        const Py_ssize_t n = PyList_GET_SIZE(columns_.names.ptr());
        for (Py_ssize_t i = 0; i < n; ++i) {
            PyObject* v = PyList_GET_ITEM(columns_.names.ptr(), i);
            if (!plain_name_cell(v)) {
                first_ = py::dict();
                return;
            }
            if (!PyUnicode_CheckExact(v)) continue;  // never equal to a text
            py::object pos = py::int_(i);
            if (!PyDict_SetDefault(first_.ptr(), v, pos.ptr())) throw py::error_already_set();
        }
        indexed_ = true;
    }

    // df.iloc[i].drop("name").to_dict(); rows read from the lists are kept for the next layer of the name.
    py::object row(Py_ssize_t i, bool* ran_code) {
        auto it = rows_.find(i);
        if (it != rows_.end()) return it->second;
        py::object r = columns_.usable ? columns_.row(i) : py::object();
        if (!r) {  // pandas' row, whose conversion of a cell may run its code
            *ran_code = true;
            return without_name(kt::get<"iloc">(df_)[py::int_(i)]);
        }
        return rows_.emplace(i, std::move(r)).first->second;
    }

    py::handle df_;
    bool read_ = false, indexed_ = false;
    py::dict first_;  // text name -> first row position
    std::unordered_map<Py_ssize_t, py::object> rows_;
    Columns columns_;
};

// layer.update_soil_properties(props) with a dict of its own, as a row's to_dict() gives one; the kit's
// bodies run directly while the layer and its soil find them.
void hand_on(py::handle layer, const py::object& props) {
    py::object own_props = kt::steal(PyDict_Copy(props.ptr()));
    kt::call_own<"update_soil_properties">(layer, own().layer_update_soil, layer_update_soil_properties, own_props);
}

// A kit class whose instances read and write `names` as plain instance attributes: no app code runs.
bool plain_fields(py::handle cls, std::initializer_list<PyObject*> names) {
    auto* t = reinterpret_cast<PyTypeObject*>(cls.ptr());
    if (t->tp_getattro != PyObject_GenericGetAttr || t->tp_setattro != PyObject_GenericSetAttr) return false;
    for (PyObject* name : names)
        if (kt::find_in_mro(t, name)) return false;
    return true;
}

// Layers and soils of the kit's own classes, whose reads and update run the kit's own bodies and
// munch's own conversion: nothing but the soil's properties changes, so a soil shared by many layers
// is given its row once while no code of the caller's runs.
class SharedSoils {
public:
    SharedSoils()
        : plain_classes_(plain_fields(own().layer_cls, {kt::interned<"soil">()}) &&
                         plain_fields(own().soil_cls, {kt::interned<"name">(), kt::interned<"properties">()})) {}

    bool kit_layer(py::handle layer) const {
        return plain_classes_ && Py_TYPE(layer.ptr()) == reinterpret_cast<PyTypeObject*>(own().layer_cls.ptr()) &&
               kt::finds_own(layer, kt::interned<"update_soil_properties">(), own().layer_update_soil);
    }
    bool kit_soil(py::handle soil) const {
        return plain_classes_ && Py_TYPE(soil.ptr()) == reinterpret_cast<PyTypeObject*>(own().soil_cls.ptr()) &&
               kt::finds_own(soil, kt::interned<"update_properties">(), own().soil_update);
    }
    // True when `soil` was given its row since code of the caller's last ran; remembered otherwise.
    bool repeats(py::handle soil) { return !updated_.insert(soil.ptr()).second; }
    void forget() { updated_.clear(); }

private:
    bool plain_classes_;
    std::unordered_set<PyObject*> updated_;  // soils given their row, each held by a layer of the list
};

void update_soil_properties(py::handle self, py::handle df) {
    py::object layers = kt::get<"layers">(self);
    py::object it = kt::steal(PyObject_GetIter(layers.ptr()));  // the list as it is at each step
    RowsByName rows(df);
    SharedSoils soils;
    auto app_code_ran = [&] {
        soils.forget();
        rows.forget();
    };
    while (PyObject* next = PyIter_Next(it.ptr())) {
        py::object layer = py::reinterpret_steal<py::object>(next);
        const bool kit_layer = soils.kit_layer(layer);
        py::object soil = kt::get<"soil">(layer);
        const bool kit = kit_layer && soils.kit_soil(soil);
        if (!kit) app_code_ran();  // reading the soil or its name may run the caller's code
        bool ran_code = false;
        py::object props = rows.properties(kt::get<"name">(soil), &ran_code);
        if (ran_code) app_code_ran();
        if (!props) continue;
        if (kit && converts_without_app_code(props)) {
            if (soils.repeats(soil)) continue;
            PyObject* before = PyObject_GetAttr(soil.ptr(), kt::interned<"properties">());
            if (!before) PyErr_Clear();  // the update sets them without reading them
            py::object old = py::reinterpret_steal<py::object>(before ? before : Py_NewRef(Py_None));
            hand_on(layer, props);
            const bool quiet = converts_without_app_code(old);  // dropping it runs no code
            old = py::object();
            if (!quiet) app_code_ran();
        } else {
            hand_on(layer, props);
            app_code_ran();
        }
    }
    if (PyErr_Occurred()) throw py::error_already_set();
}

}  // namespace

void add_layout_cleaning_ops(kt::ClassBuilder& b) {
    b.method("update_soil_properties", {kt::arg("self"), kt::arg("df").ann("pd.DataFrame")}, update_soil_properties,
             {"None"})
        .method("update_layers", {kt::arg("self")}, update_layers, {"None"});
    g_update_bottom_depth = add_own(b, "_update_bottom_depth",
                                    b.function("_update_bottom_depth", {kt::arg("self")}, update_bottom_depth, {"None"}));
    g_merge = add_own(b, "_merge_adjacent_same_soil_layers",
                      b.function("_merge_adjacent_same_soil_layers", {kt::arg("self")}, merge_adjacent, {"None"}));
    b.method("filter_layers_on_thickness",
             {kt::arg("self"), kt::arg("min_layer_thickness").ann("float"),
              kt::arg("merge_adjacent_same_soil_layers", py::bool_(false)).ann("bool")},
             filter_layers_on_thickness, {"SoilLayout"});
}

}  // namespace kalvos::geo
