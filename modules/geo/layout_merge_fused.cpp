// The merge over plain layers and soils, fused: each field read at most once per layer, property
// records walked as dictionaries and the fusions of a run written once, for as long as nothing it
// reads can run code of the caller's. From the first pair that may, the walk as written
// (layout_merge.cpp) goes on.
#include "layout_cleaning.hpp"

#include <cstring>

namespace kalvos::geo::cleaning {

namespace {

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

// A run of fusions into one survivor, held instead of written as it goes: the survivor's record
// values (a number as a double once it is a float) and its bottom, written once by flush(). Holding
// them is sound only while no code of the caller's runs, so a pair that might run some is handed
// back with the held state written first.
class DeferredRun {
public:
    enum Later { kDeferred, kNow };

    explicit DeferredRun(const FieldNames& field_names) : names(field_names) {}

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
                        if (v.obj.ptr() != theirs && kt::compare(v.obj, theirs, Py_NE)) raise_mismatch(v.key, v.obj, theirs);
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
    const FieldNames& names;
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
        switch (run_.fuse_later(up, low)) {
            case DeferredRun::kDeferred: return kFused;
            case DeferredRun::kNow: break;
        }
        return fuse(up, low) ? kFused : kGeneric;
    }

    // Writes what the run of deferred fusions left pending. Called before the survivor changes, before
    // any code of the caller's runs and before an error leaves the walk.
    void flush() { run_.flush(); }

    PlainTypes types;
    const FieldNames names;

private:
    DeferredRun run_{names};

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
                    if (kt::compare(e.v1, e.v2, Py_NE)) raise_mismatch(e.key, e.v1, e.v2);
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

// The level `attr` of `h`, when it exists and is an exact int or float; null otherwise.
py::object boundary_level(Held& h, py::object& slot, PyObject* attr) {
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
// The levels of the boundary between `up` and `low` into `b`, while every level met so far was one.
void add_boundary(Boundaries& b, Held& up, Held& low, const FieldNames& names) {
    if (!b.complete) return;
    py::object bottom = boundary_level(up, up.bottom, names.bottom);
    py::object top = bottom ? boundary_level(low, low.top, names.top) : py::object();
    if (!top) b.complete = false;
    else b.levels.emplace_back(std::move(bottom), std::move(top));
}

}  // namespace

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
            if (gather) add_boundary(*gather, *up, *low, plain.names);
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

}  // namespace kalvos::geo::cleaning
