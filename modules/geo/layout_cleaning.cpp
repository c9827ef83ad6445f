// Cleaning a layout in place: soil properties from a table, the re-synchronised bottoms, the merge of
// adjacent layers of one soil and the thin-layer filter. Each walks the caller's list once and stores
// the result back into that same list object (layers[:] = ...); values stay Python numbers.
#include "geo_module.hpp"

#include <cmath>
#include <unordered_map>
#include <vector>

namespace kalvos::geo {

namespace {

PyObject* g_merge = nullptr;
PyObject* g_update_bottom_depth = nullptr;

bool compare(py::handle a, py::handle b, int op) { return kt::check(PyObject_RichCompareBool(a.ptr(), b.ptr(), op)); }

py::object snapshot(py::handle layout) { return kt::steal(PySequence_List(kt::get<"layers">(layout).ptr())); }

py::handle item(const py::object& list, Py_ssize_t i) { return PyList_GET_ITEM(list.ptr(), i); }

// layers[:] = items
void store_all(py::handle layers, const py::list& items) {
    py::object all = kt::steal(PySlice_New(nullptr, nullptr, nullptr));
    kt::check(PyObject_SetItem(layers.ptr(), all.ptr(), items.ptr()));
}

// self.<name>(), run directly while `self` finds the kit's own `op`.
template <class Direct>
void run_own(py::handle self, PyObject* name, PyObject* op, Direct direct) {
    if (kt::finds_own(self, name, op)) direct(self);
    else kt::steal(PyObject_CallMethodNoArgs(self.ptr(), name));
}

// -- re-synchronised bottoms -----------------------------------------------------------------------

double number(py::handle value) {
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
        const double x = number(fields.get(upper, kt::interned<"bottom_of_layer">())), y = number(top);
        if (i == 0) {
            rel = number(global<"ISCLOSE_RTOL">());
            abs = number(global<"ISCLOSE_ATOL">());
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

// (t1 * v1 + t2 * v2) / (t1 + t2) through the number protocol; for two floats and plain thicknesses
// computed directly, step by step as Python's floats do it.
py::object weighted_mean(py::handle t1, py::handle v1, py::handle t2, py::handle v2) {
    double a = 0, b = 0, x = 0, y = 0;
    if (PyFloat_CheckExact(v1.ptr()) && PyFloat_CheckExact(v2.ptr()) && plain_double(t1, &a) && plain_double(t2, &b)) {
        x = PyFloat_AS_DOUBLE(v1.ptr());
        y = PyFloat_AS_DOUBLE(v2.ptr());
        const double first = a * x;
        const double second = b * y;
        const double sum = first + second;
        const double weight = a + b;
        if (weight == 0.0) raise_message(PyExc_ZeroDivisionError, "float division by zero");
        return kt::steal(PyFloat_FromDouble(sum / weight));
    }
    py::object p = kt::steal(PyNumber_Multiply(t1.ptr(), v1.ptr()));
    py::object q = kt::steal(PyNumber_Multiply(t2.ptr(), v2.ptr()));
    py::object sum = kt::steal(PyNumber_Add(p.ptr(), q.ptr()));
    py::object weight = kt::steal(PyNumber_Add(t1.ptr(), t2.ptr()));
    return kt::steal(PyNumber_TrueDivide(sum.ptr(), weight.ptr()));
}

// Fuses `lower` into `upper`: thickness-weighted means of numbers, equal texts and truth values kept.
// Values are read and written by item, so keys named like mapping methods merge too.
void fuse(Fields& fields, py::handle upper, py::handle lower) {
    py::object props = fields.get(upper, kt::interned<"properties">());
    if (!props.is_none()) {
        py::object other = fields.get(lower, kt::interned<"properties">());
        py::object keys = keys_of(props);
        if (!same_names(props, other, keys))
            raise_message(PyExc_AttributeError,
                          kt::steal(PyUnicode_FromFormat("Cannot merge layers: layers do not share all properties. First "
                                                         "layer properties: \n%S, \n second layer properties: \n%S",
                                                         keys.ptr(), keys_of(other).ptr())));
        py::object t1, t2;  // read once, at the first number: both layers as they were before this fusion
        const Py_ssize_t n = PyList_GET_SIZE(keys.ptr());  // our own list
        for (Py_ssize_t i = 0; i < n; ++i) {
            py::handle key = item(keys, i);
            py::object v1 = kt::steal(PyObject_GetItem(props.ptr(), key.ptr()));
            py::object v2 = kt::steal(PyObject_GetItem(other.ptr(), key.ptr()));
            py::object merged;
            if (PyBool_Check(v1.ptr()) || PyUnicode_Check(v1.ptr())) {
                if (compare(v1, v2, Py_NE))
                    raise_message(PyExc_ValueError,
                                  kt::steal(PyUnicode_FromFormat(
                                      "Cannot merge layers: values for property '%S' do not match ('%S' != '%S').",
                                      key.ptr(), v1.ptr(), v2.ptr())));
                merged = v1;
            } else if (PyLong_Check(v1.ptr()) || PyFloat_Check(v1.ptr())) {
                if (!t1) {
                    t1 = fields.thickness(upper);
                    t2 = fields.thickness(lower);
                }
                merged = weighted_mean(t1, v1, t2, v2);
            } else {
                py::object type_text = kt::steal(PyObject_Str(type_of(v1).ptr()));
                raise_message(PyExc_NotImplementedError,
                              kt::steal(PyUnicode_FromFormat("Cannot merge layers: values of property '%S' are of type "
                                                             "'%S', which is not supported.",
                                                             key.ptr(), type_text.ptr())));
            }
            kt::check(PyObject_SetItem(props.ptr(), key.ptr(), merged.ptr()));
        }
    }
    fields.set(upper, kt::interned<"bottom_of_layer">(), fields.get(lower, kt::interned<"bottom_of_layer">()));
}

bool same_soil(Fields& fields, py::handle upper, py::handle lower) {
    return fields.soils_equal(fields.get(upper, kt::interned<"soil">()), fields.get(lower, kt::interned<"soil">()));
}

// One compacting pass. On a failure the list is left as the step-by-step walk leaves it: the fusions
// before the failing pair done, that pair unmerged.
void merge_adjacent(py::handle self) {
    py::object layers = kt::get<"layers">(self);
    py::list all = kt::steal(PySequence_List(layers.ptr()));
    const Py_ssize_t n = PyList_GET_SIZE(all.ptr());
    if (n < 2) return;
    py::list kept;
    Fields fields;
    py::object survivor = py::reinterpret_borrow<py::object>(item(all, 0));
    for (Py_ssize_t j = 1; j < n; ++j) {
        py::handle next = item(all, j);
        try {
            if (!same_soil(fields, survivor, next)) {
                kt::check(PyList_Append(kept.ptr(), survivor.ptr()));
                survivor = py::reinterpret_borrow<py::object>(next);
                continue;
            }
            fuse(fields, survivor, next);
        } catch (py::error_already_set&) {
            if (PyList_GET_SIZE(kept.ptr()) + 1 < j) {  // some fusion happened before this pair
                kt::check(PyList_Append(kept.ptr(), survivor.ptr()));
                py::object rest = kt::steal(PyList_GetSlice(all.ptr(), j, n));
                py::list state = kt::steal(PySequence_InPlaceConcat(kept.ptr(), rest.ptr()));
                store_all(layers, state);
            }
            throw;
        }
    }
    kt::check(PyList_Append(kept.ptr(), survivor.ptr()));
    if (PyList_GET_SIZE(kept.ptr()) != n) store_all(layers, kept);
}

void update_layers(py::handle self) {
    run_own(self, kt::interned<"_merge_adjacent_same_soil_layers">(), g_merge, merge_adjacent);
    run_own(self, kt::interned<"_update_bottom_depth">(), g_update_bottom_depth, update_bottom_depth);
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

    static void apply_records(py::handle layers, const py::list& records) {
        for (Py_ssize_t i = PyList_GET_SIZE(records.ptr()) - 1; i >= 0; --i) {
            py::handle record = item(records, i);
            py::object start = kt::steal(PyObject_GetItem(record.ptr(), kt::interned<"start_index">()));
            py::object end = kt::steal(PyObject_GetItem(record.ptr(), kt::interned<"end_index">()));
            py::object range = kt::steal(PySlice_New(start.ptr(), end.ptr(), nullptr));
            kt::check(PyObject_DelItem(layers.ptr(), range.ptr()));
            py::object layer = kt::steal(PyObject_GetItem(record.ptr(), kt::interned<"new_layer">()));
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
    if (merge.ptr() == Py_True)
        run_own(self, kt::interned<"_merge_adjacent_same_soil_layers">(), g_merge, merge_adjacent);
    return py::reinterpret_borrow<py::object>(self);
}

// -- soil properties from a table ------------------------------------------------------------------

// row.drop("name").to_dict()
py::object without_name(py::handle row) { return kt::get<"to_dict">(kt::get<"drop">(row)(py::str("name")))(); }

// The rows of `df` by soil name: the first row of each name, read once.
struct RowsByName {
    py::handle df;
    py::dict first;  // str name -> row position
    std::unordered_map<Py_ssize_t, py::object> rows;

    explicit RowsByName(py::handle frame) : df(frame) {
        py::object names = kt::steal(PyObject_GetItem(df.ptr(), kt::interned<"name">()));
        py::list values = kt::steal(PySequence_List(kt::get<"tolist">(names)().ptr()));
        for (Py_ssize_t i = 0; i < PyList_GET_SIZE(values.ptr()); ++i) {
            py::handle v = item(values, i);
            if (!PyUnicode_Check(v.ptr())) continue;  // only a text equals a text name
            py::object pos = py::int_(i);
            kt::steal(PyObject_CallMethodObjArgs(first.ptr(), kt::interned<"setdefault">(), v.ptr(), pos.ptr(), nullptr));
        }
    }

    // df.iloc[i].drop("name").to_dict()
    py::object row(Py_ssize_t i) {
        auto it = rows.find(i);
        if (it == rows.end()) {
            it = rows.emplace(i, without_name(kt::get<"iloc">(df)[py::int_(i)])).first;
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
            return kt::steal(PyDict_Copy(row(PyLong_AsSsize_t(pos)).ptr()));
        }
        // Any other name: the frame's own element-wise selection.
        py::object column = kt::steal(PyObject_GetItem(df.ptr(), kt::interned<"name">()));
        py::object mask = kt::steal(PyObject_RichCompare(column.ptr(), name.ptr(), Py_EQ));
        py::object selected = kt::steal(PyObject_GetItem(df.ptr(), mask.ptr()));
        if (kt::truthy(kt::get<"empty">(selected))) return py::object();
        return without_name(kt::get<"iloc">(selected)[py::int_(0)]);
    }
};

void update_soil_properties(py::handle self, py::handle df) {
    py::object layers = snapshot(self);
    const Py_ssize_t n = PyList_GET_SIZE(layers.ptr());
    if (n == 0) return;
    RowsByName rows(df);
    for (Py_ssize_t i = 0; i < n; ++i) {
        py::handle layer = item(layers, i);
        py::object props = rows.properties(kt::get<"name">(kt::get<"soil">(layer)));
        if (props) kt::get<"update_soil_properties">(layer)(props);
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
