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

py::object snapshot(py::handle layout) { return kt::steal(PySequence_List(kt::get<"layers">(layout).ptr())); }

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

// Converts and checks as math.isclose does: both levels, then geo's tolerances as bound now.
void update_bottom_depth(py::handle self) {
    py::object layers = snapshot(self);
    const Py_ssize_t n = PyList_GET_SIZE(layers.ptr());
    Fields fields;
    double rel = 0, abs = 0;
    for (Py_ssize_t i = 0; i + 1 < n; ++i) {
        py::handle upper = item(layers, i), lower = item(layers, i + 1);
        py::object top = fields.get(lower, kt::interned<"top_of_layer">());
        const double x = number_value(fields.get(upper, kt::interned<"bottom_of_layer">())), y = number_value(top);
        if (i == 0) {
            rel = number_value(global<"ISCLOSE_RTOL">());
            abs = number_value(global<"ISCLOSE_ATOL">());
            if (rel < 0.0 || abs < 0.0) kt::raise_value_error("tolerances must be non-negative");
        }
        if (!isclose(x, y, rel, abs)) fields.set(upper, kt::interned<"bottom_of_layer">(), top);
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
        py::object t1, t2;  // read once, at the first number: both layers as they were before this fusion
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
                if (!t1) {
                    t1 = fields.thickness(upper);
                    t2 = fields.thickness(lower);
                }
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

// The thicknesses of a fusing pair, read at the first number as the step-by-step walk reads them.
class PairThickness {
public:
    // `fresh`: the caller's code has run, so the levels are read again. The levels stay held by the
    // layers' kept fields for the rest of the fusion.
    void ensure(Held& up, Held& low, bool fresh, const FieldNames& names) {
        if (read_) return;
        read_ = true;
        top1_ = level(up, up.top, names.top, fresh);
        bottom1_ = level(up, up.bottom, names.bottom, fresh);
        top2_ = level(low, low.top, names.top, fresh);
        bottom2_ = level(low, low.bottom, names.bottom, fresh);
        plain_ = plain_thickness(top1_, bottom1_, &a_) && plain_thickness(top2_, bottom2_, &b_);
        exact_ = plain_ || (number_value(top1_) && number_value(bottom1_) && number_value(top2_) && number_value(bottom2_));
    }
    // Levels of exact int and float only: the thicknesses ran no code of the caller's.
    bool exact() const { return exact_; }
    // The mean of the float `x` and `y` into `*out`, when `y` is a float and the thicknesses plain.
    bool mean_of(double x, PyObject* y, double* out) const {
        if (!plain_ || !PyFloat_CheckExact(y)) return false;
        *out = mean_of_floats(a_, x, b_, PyFloat_AS_DOUBLE(y));
        return true;
    }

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
    // After the caller's code, a class may have changed how its fields are read: getattr then.
    static PyObject* level(Held& h, py::object& slot, PyObject* attr, bool fresh) {
        if (fresh) slot = kt::steal(PyObject_GetAttr(h.layer, attr));
        return h.get(slot, attr).ptr();
    }
    static bool number_value(PyObject* v) { return PyLong_CheckExact(v) || PyFloat_CheckExact(v); }

    bool read_ = false, plain_ = false, exact_ = false;
    double a_ = 0, b_ = 0;
    PyObject *top1_ = nullptr, *bottom1_ = nullptr, *top2_ = nullptr, *bottom2_ = nullptr;
    py::object t1_, t2_;
};

// The merge over plain layers and soils: each field read at most once per layer, property records
// walked as dictionaries. What it cannot do without running the caller's code it leaves to the
// step-by-step `same_soil` and `fuse`.
class PlainMerge {
public:
    enum Step { kGeneric, kApart, kFused };

    // The pair's step; kGeneric when nothing has been written and the generic step should decide.
    // `*ran_code` tells that the caller's code may have run (kept fields are stale then).
    Step step(Held& up, Held& low, bool* ran_code) {
        *ran_code = false;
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
        return fuse(up, low, ran_code) ? kFused : kGeneric;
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

    // After code of the caller's ran: classes and soils may have changed.
    void forget() {
        types.forget();
        names_.clear();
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
    // lower layer's kept fields hold and nothing changes while they are used.
    std::vector<PyObject*> lower_;

    // Holds the survivor's record for a run of fusions, when it is a plain dictionary of text keys and
    // int, float, text or truth values (or None).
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
        if (!up.bottom) {  // read here only when it exists: the walk as written may never read it
            PyObject* bottom = up.read(names.bottom);
            if (!bottom) {
                PyErr_Clear();
                return false;
            }
            up.bottom = kt::steal(bottom);
        }
        pending_.props = props;
        pending_.bottom = up.bottom;
        pending_.fused = false;
        pending_.layer = up.layer;
        return true;
    }

    // Fuses `low` into the held survivor without writing, or kNow (the pending state written) when
    // this pair needs the writes as they go: a record shared by both layers, a layer met twice,
    // values other than int, float, text and truth values.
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
                bool aligned = true, looked_up = false;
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
                    lower_.push_back(theirs);
                }
                PairThickness thickness;
                for (size_t i = 0; i < pending_.values.size(); ++i) {
                    PendingValue& v = pending_.values[i];
                    PyObject* theirs = lower_[i];
                    if (v.text) {
                        if (v.obj.ptr() != theirs && compare(v.obj, theirs, Py_NE)) raise_mismatch(v.key, v.obj, theirs);
                        continue;
                    }
                    thickness.ensure(up, low, false, names);
                    if (v.obj || !thickness.mean_of(v.x, theirs, &v.x)) {
                        py::object mine = v.obj ? v.obj : kt::steal(PyFloat_FromDouble(v.x));
                        py::object merged = thickness.mean(mine, theirs);
                        if (PyFloat_CheckExact(merged.ptr())) {
                            v.x = PyFloat_AS_DOUBLE(merged.ptr());
                            v.obj = py::object();
                        } else {
                            v.obj = merged;
                        }
                    }
                    v.changed = true;
                }
            }
            up.bottom = std::move(low.get(low.bottom, names.bottom));  // the lower is done
            pending_.bottom = up.bottom;
            pending_.fused = true;
        } catch (py::error_already_set&) {
            flush();
            throw;
        }
        return kDeferred;
    }

    // A key of the upper record with both values: they are used only while none of the caller's
    // code has run, after which they are read again.
    struct Entry {
        py::object key, v1, v2;
    };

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

    // False when the records are not plain dictionaries with text keys (nothing written then).
    bool fuse(Held& up, Held& low, bool* ran_code) {
        py::object& props = up.get(up.props, names.properties);
        PairThickness thickness;
        if (!props.is_none()) {
            py::object& other = low.get(low.props, names.properties);
            if (!is_plain_dict(props.ptr()) || !is_plain_dict(other.ptr())) return false;
            if (PyDict_Size(other.ptr()) != PyDict_Size(props.ptr())) raise_unshared(props, other);
            entries_.clear();
            // Records made alike list their keys alike: the lower value is then the one at the same
            // place, found without a lookup.
            Py_ssize_t pos = 0, other_pos = 0;
            bool aligned = true, looked_up = false;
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
                entries_.push_back({py::reinterpret_borrow<py::object>(name), py::reinterpret_borrow<py::object>(mine),
                                    py::reinterpret_borrow<py::object>(theirs)});
            }
            for (const Entry& e : entries_) {
                py::handle v1 = e.v1, v2 = e.v2;
                py::object own1, own2;
                if (*ran_code) {  // the records may have changed since they were read
                    own1 = kt::getitem(props, e.key);
                    own2 = kt::getitem(other, e.key);
                    v1 = own1;
                    v2 = own2;
                }
                const bool builtin = builtin_value(v1.ptr()) && builtin_value(v2.ptr());
                if (PyBool_Check(v1.ptr()) || PyUnicode_Check(v1.ptr())) {
                    if (builtin && v1.ptr() == v2.ptr()) continue;  // the record keeps its own value
                    *ran_code = *ran_code || !builtin;
                    if (compare(v1, v2, Py_NE)) raise_mismatch(e.key, v1, v2);
                    if (*ran_code) kt::check(PyDict_SetItem(props.ptr(), e.key.ptr(), v1.ptr()));
                } else if (PyLong_Check(v1.ptr()) || PyFloat_Check(v1.ptr())) {
                    thickness.ensure(up, low, *ran_code, names);
                    *ran_code = *ran_code || !builtin || !thickness.exact();
                    py::object merged = thickness.mean(v1, v2);
                    kt::check(PyDict_SetItem(props.ptr(), e.key.ptr(), merged.ptr()));
                } else {
                    raise_unsupported(e.key, v1);
                }
            }
            entries_.clear();
        }
        py::object bottom = *ran_code ? kt::steal(PyObject_GetAttr(low.layer, names.bottom))
                                      : low.get(low.bottom, names.bottom);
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

// One compacting pass. On a failure the list is left as the step-by-step walk leaves it: the fusions
// before the failing pair done, that pair unmerged. `gather`, when given, receives the boundaries.
void merge_walk(py::handle self, Boundaries* gather) {
    py::object layers = kt::get<"layers">(self);
    py::list all = kt::steal(PySequence_List(layers.ptr()));
    const Py_ssize_t n = PyList_GET_SIZE(all.ptr());
    if (n < 2) {
        if (gather) gather->complete = false;
        return;
    }
    bool gathering = gather && PyList_CheckExact(layers.ptr());
    py::list kept;
    Fields fields;
    PlainMerge plain;
    Held first, second;
    Held* up = &first;
    Held* low = &second;
    up->reset(item(all, 0).ptr(), plain.types.layer(Py_TYPE(item(all, 0).ptr())));
    for (Py_ssize_t j = 1; j < n; ++j) {
        PyObject* next = item(all, j).ptr();
        try {
            low->reset(next, plain.types.layer(Py_TYPE(next)));
            bool ran_code = false;
            PlainMerge::Step step = plain.step(*up, *low, &ran_code);
            if (step == PlainMerge::kGeneric) {
                plain.flush();
                ran_code = true;
                gathering = false;
                if (same_soil(fields, up->layer, next)) fuse(fields, up->layer, next);
                else step = PlainMerge::kApart;
            }
            if (step == PlainMerge::kApart) {
                plain.flush();
                if (gathering && !ran_code) gather->add(*up, *low, plain.names);
                kt::check(PyList_Append(kept.ptr(), up->layer));
                std::swap(up, low);
            }
            if (ran_code) {
                gathering = false;
                up->forget();
                plain.forget();
                up->plain = plain.types.layer(Py_TYPE(up->layer));
            }
        } catch (py::error_already_set&) {
            plain.flush();
            if (PyList_GET_SIZE(kept.ptr()) + 1 < j) {  // some fusion happened before this pair
                kt::check(PyList_Append(kept.ptr(), up->layer));
                py::object rest = kt::steal(PyList_GetSlice(all.ptr(), j, n));
                py::list state = kt::steal(PySequence_InPlaceConcat(kept.ptr(), rest.ptr()));
                store_all(layers, state);
            }
            throw;
        }
    }
    plain.flush();
    kt::check(PyList_Append(kept.ptr(), up->layer));
    if (PyList_GET_SIZE(kept.ptr()) != n) store_all(layers, kept);
    if (gather) {
        gather->complete = gathering && gather->complete;
        if (gather->complete) gather->layers = kept;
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

// Blocks decided by the kit's own rule: positions from one identity map of first positions.
struct NativeBlocks {
    py::handle layers;
    py::object all;  // holds every layer the map points at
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
            py::list dicts;
            for (const Replacement& r : records) dicts.append(record_dict(r));
            apply_records(layers, dicts);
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

    // Last record first, as reversed(records) walks them: the records list was handed to the
    // replaced function, so a record's __getitem__ may change it.
    static void apply_records(py::handle layers, const py::list& records) {
        for (Py_ssize_t i = PyList_GET_SIZE(records.ptr()) - 1; i >= 0 && i < PyList_GET_SIZE(records.ptr()); --i) {
            py::object record = py::reinterpret_borrow<py::object>(item(records, i));
            py::object start = kt::getitem(record, kt::interned<"start_index">());
            py::object end = kt::getitem(record, kt::interned<"end_index">());
            py::object range = kt::steal(PySlice_New(start.ptr(), end.ptr(), nullptr));
            kt::check(PyObject_DelItem(layers.ptr(), range.ptr()));
            py::object layer = kt::getitem(record, kt::interned<"new_layer">());
            kt::get<"insert">(layers)(start, layer);
        }
    }
};

py::object filter_layers_on_thickness(py::handle self, py::handle minimum, py::handle merge) {
    if (minimum.is_none()) kt::raise_type_error("'min_layer_thickness' must be a real number, not NoneType");
    py::object layers = kt::get<"layers">(self);
    py::object all = kt::steal(PySequence_List(layers.ptr()));
    py::object replace = global<"_get_replacement_dict_from_soil_layer_block">();
    const bool native = replace.ptr() == g_replacement;
    NativeBlocks blocks{layers, all, {}, {}};
    py::list records;  // the replaced function's records, one list for every call

    py::list block;
    Fields fields;
    auto close = [&] {
        if (native) blocks.close(block, minimum);
        else kt::check(PyList_Append(records.ptr(), replace(block, layers, minimum, records).ptr()));
        block = py::list();
    };
    const Py_ssize_t n = PyList_GET_SIZE(all.ptr());
    for (Py_ssize_t i = 0; i < n; ++i) {
        py::handle layer = item(all, i);
        if (PyList_GET_SIZE(block.ptr()) > 0 && block_reaches(block, minimum)) close();
        if (compare(fields.thickness(layer), minimum, Py_LT)) kt::check(PyList_Append(block.ptr(), layer.ptr()));
        else if (PyList_GET_SIZE(block.ptr()) > 0) close();
    }
    if (PyList_GET_SIZE(block.ptr()) > 0) close();

    if (native) blocks.apply();
    else NativeBlocks::apply_records(layers, records);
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
struct Columns {
    std::vector<py::object> keys, values;
    std::vector<bool> objects;
    bool usable = false;

    void read(py::handle df) {
        if (type_of(df).ptr() != pandas_module().get(kt::interned<"DataFrame">()).ptr()) return;
        py::object labels = kt::get<"columns">(df);
        if (type_of(labels).ptr() != pandas_module().get(kt::interned<"Index">()).ptr() ||
            !kt::truthy(kt::get<"is_unique">(labels)))
            return;
        py::list all = kt::steal(PySequence_List(kt::get<"tolist">(labels)().ptr()));
        py::object np_dtype = numpy_module().get(kt::interned<"dtype">());
        bool name_seen = false;
        for (Py_ssize_t j = 0; j < PyList_GET_SIZE(all.ptr()); ++j) {
            py::handle label = item(all, j);
            if (!PyUnicode_CheckExact(label.ptr())) return;
            py::object column = kt::getitem(df, label);
            py::object dtype = kt::get<"dtype">(column);
            if (!kt::isinstance(dtype, np_dtype)) return;
            const std::string kind = py::str(kt::get<"kind">(dtype));
            const Py_ssize_t size = PyLong_AsSsize_t(kt::get<"itemsize">(dtype).ptr());
            if (size == -1 && PyErr_Occurred()) throw py::error_already_set();
            const bool is_name = PyUnicode_CompareWithASCIIString(label.ptr(), "name") == 0;
            if (is_name) {
                if (kind != "O") return;
                name_seen = true;
                continue;
            }
            if (!(kind == "O" || kind == "b" || kind == "i" || kind == "u" || (kind == "f" && size <= 8))) return;
            py::object cells = kt::steal(PySequence_List(kt::get<"tolist">(column)().ptr()));
            keys.push_back(py::reinterpret_borrow<py::object>(label));
            values.push_back(std::move(cells));
            objects.push_back(kind == "O");
        }
        usable = name_seen;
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

// The rows of `df` by soil name: the first row of each name, read once.
struct RowsByName {
    py::handle df;
    py::dict first;  // str name -> row position
    std::unordered_map<Py_ssize_t, py::object> rows;
    Columns columns;

    explicit RowsByName(py::handle frame) : df(frame) {
        py::object names = kt::getitem(df, kt::interned<"name">());
        py::list values = kt::steal(PySequence_List(kt::get<"tolist">(names)().ptr()));
        for (Py_ssize_t i = 0; i < PyList_GET_SIZE(values.ptr()); ++i) {
            py::handle v = item(values, i);
            if (!PyUnicode_Check(v.ptr())) continue;  // only a text equals a text name
            py::object pos = py::int_(i);
            kt::steal(PyObject_CallMethodObjArgs(first.ptr(), kt::interned<"setdefault">(), v.ptr(), pos.ptr(), nullptr));
        }
        columns.read(df);
    }

    // df.iloc[i].drop("name").to_dict()
    py::object row(Py_ssize_t i) {
        auto it = rows.find(i);
        if (it == rows.end()) {
            py::object r = columns.usable ? columns.row(i) : py::object();
            if (!r) r = without_name(kt::get<"iloc">(df)[py::int_(i)]);
            it = rows.emplace(i, std::move(r)).first;
        }
        return it->second;
    }

    // The properties for soil `name`, or null when no row has it.
    py::object properties(py::handle name) {
        if (PyUnicode_CheckExact(name.ptr())) {
            PyObject* pos = PyDict_GetItemWithError(first.ptr(), name.ptr());
            if (!pos) {
                if (PyErr_Occurred()) throw py::error_already_set();
                return py::object();
            }
            return row(PyLong_AsSsize_t(pos));
        }
        // Any other name: the frame's own element-wise selection.
        py::object column = kt::getitem(df, kt::interned<"name">());
        py::object mask = kt::steal(PyObject_RichCompare(column.ptr(), name.ptr(), Py_EQ));
        py::object selected = kt::getitem(df, mask);
        if (kt::truthy(kt::get<"empty">(selected))) return py::object();
        return without_name(kt::get<"iloc">(selected)[py::int_(0)]);
    }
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

// Layers of the kit's own classes, whose update runs the kit's own bodies and munch's own conversion:
// nothing but the soil's properties changes, so a soil shared by many layers is given its row once.
struct SharedSoils {
    bool plain_classes;
    std::unordered_set<PyObject*> updated;  // soils given their row since app code last ran

    SharedSoils()
        : plain_classes(plain_fields(own().layer_cls, {kt::interned<"soil">()}) &&
                        plain_fields(own().soil_cls, {kt::interned<"name">(), kt::interned<"properties">()})) {}

    // True when the update of `layer` would repeat one already made; false (and remembered) otherwise.
    bool repeats(py::handle layer, py::handle soil, py::handle props) {
        if (plain_classes && Py_TYPE(layer.ptr()) == reinterpret_cast<PyTypeObject*>(own().layer_cls.ptr()) &&
            Py_TYPE(soil.ptr()) == reinterpret_cast<PyTypeObject*>(own().soil_cls.ptr()) &&
            kt::finds_own(layer, kt::interned<"update_soil_properties">(), own().layer_update_soil) &&
            kt::finds_own(soil, kt::interned<"update_properties">(), own().soil_update) &&
            converts_without_app_code(props))
            return !updated.insert(soil.ptr()).second;
        updated.clear();  // app code may change any soil
        return false;
    }
};

void update_soil_properties(py::handle self, py::handle df) {
    py::object layers = snapshot(self);
    const Py_ssize_t n = PyList_GET_SIZE(layers.ptr());
    if (n == 0) return;
    RowsByName rows(df);
    SharedSoils soils;
    for (Py_ssize_t i = 0; i < n; ++i) {
        py::handle layer = item(layers, i);
        py::object soil = kt::get<"soil">(layer);
        py::object props = rows.properties(kt::get<"name">(soil));
        if (props && !soils.repeats(layer, soil, props)) hand_on(layer, props);
    }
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
