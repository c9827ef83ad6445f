// Parameter trees to plain JSON data and back. Typed values are converted by their field classes'
// _serialize_param / _deserialize_param; everything else is rebuilt container by container.
//
// Both directions take shortcuts for the shapes that dominate real trees (plain JSON data, float and
// integer arrays), each only where it gives exactly what the ordered general tests give; anything
// else, subclasses included, takes the general route.
#include "form_core.hpp"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <unordered_map>

namespace kalvos::parametrization {

namespace {

KT_NAMESPACE(collections_abc_module, "collections.abc")

// `key, value = pair`, as a loop over items() unpacks it: any mapping's items may be other pairs
// than tuples.
struct KeyValue {
    py::object key, value;
};
KeyValue key_value(py::handle pair) {
    Resolved r = unpack_pair(pair);
    return {std::move(r.value), std::move(r.record)};
}

py::object borrow(PyObject* o) { return py::reinterpret_borrow<py::object>(o); }

bool is_json_scalar(PyObject* v) {
    PyTypeObject* t = Py_TYPE(v);
    return v == Py_None || t == &PyUnicode_Type || t == &PyLong_Type || t == &PyFloat_Type || t == &PyBool_Type;
}

// A plain dict walked in order with its iterator's two refusals: what is done with a value may run
// app code that changes the dict. next() is false at the end.
class DictSteps {
public:
    explicit DictSteps(PyObject* dict) : dict_(dict), size_(PyDict_Size(dict)), remaining_(size_) {}
    bool next(PyObject** key, PyObject** value) {
        const char* changed = PyDict_Size(dict_) != size_ ? "dictionary changed size during iteration" : nullptr;
        if (!changed && !PyDict_Next(dict_, &pos_, key, value)) return false;
        if (!changed && remaining_-- == 0) changed = "dictionary keys changed during iteration";
        if (changed) {
            PyErr_SetString(PyExc_RuntimeError, changed);
            throw py::error_already_set();
        }
        return true;
    }

private:
    PyObject* dict_;
    const Py_ssize_t size_;
    Py_ssize_t remaining_, pos_ = 0;
};

// ---- writing out ----------------------------------------------------------------------------------

// The classes and numpy names one serialisation consults, fetched once per call.
struct SerialisationKit {
    py::object color, geo_point, geo_polyline, geo_polygon, entity, file_resource;
    py::object ndarray, floating, integer, isnan;
    py::object datetime_cls, date_cls;
    // None of the typed classes (colour, geographic, entity, file) can claim a value whose type is
    // exactly a builtin scalar, list, tuple, dict or the ndarray: those then skip the class tests.
    bool plain_first = false;
};

// isinstance(x, cls) for an x of the exact builtin type `t` is issubclass(t, cls) while cls's
// metaclass keeps type's __instancecheck__ (a builtin's __class__ is its type).
bool claims_none_of(py::handle cls, std::initializer_list<PyTypeObject*> types) {
    if (!PyType_Check(cls.ptr())) return false;
    static PyObject* const type_check = kt::find_in_mro(&PyType_Type, kt::interned<"__instancecheck__">());
    if (kt::find_in_mro(Py_TYPE(cls.ptr()), kt::interned<"__instancecheck__">()) != type_check) return false;
    auto* c = reinterpret_cast<PyTypeObject*>(cls.ptr());
    for (PyTypeObject* t : types)
        if (t && PyType_IsSubtype(t, c)) return false;
    return true;
}

py::object serialize_value(const SerialisationKit& k, py::handle value);

py::object via_field(const char* field, py::handle value) {
    return module_globals().get(field).attr("_serialize_param")(value);
}

py::object serialize_list(const SerialisationKit& k, py::handle items) {
    py::list out;
    for (py::handle item : items) out.append(serialize_value(k, item));
    return out;
}

// A list read as its iterator reads it (the length checked before each item: a value's conversion
// may change the list).
py::object serialize_exact_list(const SerialisationKit& k, PyObject* list) {
    py::object out = kt::steal(PyList_New(0));
    for (Py_ssize_t i = 0; i < PyList_GET_SIZE(list); ++i) {
        py::object item = borrow(PyList_GET_ITEM(list, i));
        py::object s = serialize_value(k, item);
        kt::check(PyList_Append(out.ptr(), s.ptr()));
    }
    return out;
}

py::object serialize_exact_tuple(const SerialisationKit& k, PyObject* tuple) {
    const Py_ssize_t n = PyTuple_GET_SIZE(tuple);
    py::object out = kt::steal(PyList_New(n));
    for (Py_ssize_t i = 0; i < n; ++i) PyList_SET_ITEM(out.ptr(), i, serialize_value(k, PyTuple_GET_ITEM(tuple, i)).release().ptr());
    return out;
}

// A dict walked as its items() iterator walks it.
py::object serialize_exact_dict(const SerialisationKit& k, PyObject* dict) {
    Py_ssize_t pos = 0;
    PyObject *key, *item;
    bool scalars = true, nan = false;  // all scalars: no app code can run, the dict's own copy is the result
    while (scalars && PyDict_Next(dict, &pos, &key, &item)) {
        scalars = is_json_scalar(item);
        nan = nan || (Py_TYPE(item) == &PyFloat_Type && std::isnan(PyFloat_AS_DOUBLE(item)));
    }
    if (scalars) {
        py::object out = kt::steal(PyDict_Copy(dict));
        if (!nan) return out;
        // a key's __eq__ may run while a NaN's entry is replaced, and may change the dict
        DictSteps steps(dict);
        while (steps.next(&key, &item)) {
            py::object k_ref = borrow(key), v_ref = borrow(item);
            if (Py_TYPE(item) == &PyFloat_Type && std::isnan(PyFloat_AS_DOUBLE(item))) set_item(out, k_ref, Py_None);
        }
        return out;
    }
    py::dict out;
    DictSteps steps(dict);
    while (steps.next(&key, &item)) {
        py::object k_ref = borrow(key), v_ref = borrow(item);
        set_item(out, k_ref, serialize_value(k, v_ref));
    }
    return out;
}

// ---- arrays read from their buffer

// What tolist() and then the serialiser give for a float64 or int64 array in native byte order (any
// shape and strides): nested lists of floats, NaN as None, or of ints. Null (no error set) for an
// array of any other kind.
class ArrayReader {
public:
    explicit ArrayReader(PyObject* array) {
        try {
            held_.emplace(array, PyBUF_RECORDS_RO);
        } catch (py::error_already_set&) {
            return;  // a dtype without a buffer form: tolist() decides
        }
        const Py_buffer& view = held_->buffer();
        const char* f = view.format ? view.format : "B";
        if (view.itemsize == 8 && std::strcmp(f, "d") == 0) kind_ = Kind::Float;
        else if (view.itemsize == 8 && (std::strcmp(f, "l") == 0 || std::strcmp(f, "q") == 0)) kind_ = Kind::Int;
    }

    bool readable() const { return kind_ != Kind::Other; }
    py::object read() const { return kt::steal(level(static_cast<const char*>(held_->data()), 0)); }

private:
    enum class Kind { Other, Float, Int };

    PyObject* scalar(const char* at) const {
        if (kind_ == Kind::Float) {
            double d;
            std::memcpy(&d, at, sizeof d);
            if (std::isnan(d)) return Py_NewRef(Py_None);
            return PyFloat_FromDouble(d);
        }
        std::int64_t i;
        std::memcpy(&i, at, sizeof i);
        return PyLong_FromLongLong(static_cast<long long>(i));
    }
    PyObject* level(const char* at, int dim) const {
        const Py_buffer& view = held_->buffer();
        if (dim == view.ndim) return scalar(at);
        const Py_ssize_t n = view.shape[dim], step = view.strides[dim];
        PyObject* list = PyList_New(n);
        if (!list) return nullptr;
        for (Py_ssize_t i = 0; i < n; ++i) {
            PyObject* item = level(at + i * step, dim + 1);
            if (!item) {
                Py_DECREF(list);
                return nullptr;
            }
            PyList_SET_ITEM(list, i, item);
        }
        return list;
    }

    std::optional<kt::BufferView> held_;
    Kind kind_ = Kind::Other;
};

py::object serialize_value(const SerialisationKit& k, py::handle value) {
    PyObject* v = value.ptr();
    if (k.plain_first) {
        PyTypeObject* t = Py_TYPE(v);
        if (v == Py_None || t == &PyUnicode_Type || t == &PyLong_Type || t == &PyBool_Type) return borrow(v);
        if (t == &PyFloat_Type) return std::isnan(PyFloat_AS_DOUBLE(v)) ? py::none() : borrow(v);
        if (t == &PyDict_Type) {
            const kt::RecursionGuard guard(" while serialising parameters");
            return serialize_exact_dict(k, v);
        }
        if (t == &PyList_Type) {
            const kt::RecursionGuard guard(" while serialising parameters");
            return serialize_exact_list(k, v);
        }
        if (t == &PyTuple_Type) {
            const kt::RecursionGuard guard(" while serialising parameters");
            return serialize_exact_tuple(k, v);
        }
        if (reinterpret_cast<PyObject*>(t) == k.ndarray.ptr()) {
            ArrayReader reader(v);
            if (reader.readable()) return reader.read();
        }
    }

    const kt::RecursionGuard guard(" while serialising parameters");
    if (kt::isinstance(value, k.color)) return serialize_value(k, via_field("ColorField", value));
    if (kt::isinstance(value, k.geo_point)) return serialize_value(k, via_field("GeoPointField", value));
    if (kt::isinstance(value, k.geo_polyline)) return serialize_value(k, via_field("GeoPolylineField", value));
    if (kt::isinstance(value, k.geo_polygon)) return serialize_value(k, via_field("GeoPolygonField", value));
    if (kt::isinstance(value, k.entity)) return via_field("_EntityOptionField", value);
    if (kt::isinstance(value, k.file_resource)) return via_field("FileField", value);
    if (PyList_Check(v)) return serialize_list(k, value);
    if (PyTuple_Check(v)) {
        return serialize_list(k, kt::steal(PySequence_List(v)));
    }
    if (PyDict_Check(v)) {
        py::dict out;
        for (py::handle pair : value.attr("items")()) {
            KeyValue kv = key_value(pair);
            set_item(out, kv.key, serialize_value(k, kv.value));
        }
        return out;
    }
    if (kt::isinstance(value, k.ndarray)) return serialize_value(k, value.attr("tolist")());
    if (kt::isinstance(value, k.floating)) {
        // A NaN is None here too: the result must be data that a strict JSON encoder writes.
        py::object f = kt::steal(PyNumber_Float(v));
        if (PyFloat_Check(f.ptr()) && std::isnan(PyFloat_AS_DOUBLE(f.ptr()))) return py::none();
        return f;
    }
    if (kt::isinstance(value, k.integer)) return kt::steal(PyNumber_Long(v));
    if (kt::isinstance(value, k.datetime_cls) || kt::isinstance(value, k.date_cls)) return value.attr("isoformat")();
    try {
        if (kt::truthy(k.isnan(value).attr("any")())) return py::none();
    } catch (py::error_already_set& e) {
        if (!e.matches(PyExc_TypeError)) throw;
    }
    return borrow(v);
}

py::object serialize_params(py::handle params) {
    py::object np = global<"np">();
    py::object dt = global<"datetime">();
    SerialisationKit k{global<"Color">(),        global<"GeoPoint">(),     global<"GeoPolyline">(), global<"GeoPolygon">(),
                       global<"Entity">(),       global<"FileResource">(), np.attr("ndarray"),    np.attr("floating"),
                       np.attr("integer"),     np.attr("isnan"),       dt.attr("datetime"),   dt.attr("date")};
    PyTypeObject* ndarray =
        PyType_Check(k.ndarray.ptr()) ? reinterpret_cast<PyTypeObject*>(k.ndarray.ptr()) : nullptr;
    k.plain_first = true;
    for (const py::object* cls : {&k.color, &k.geo_point, &k.geo_polyline, &k.geo_polygon, &k.entity, &k.file_resource})
        k.plain_first = k.plain_first &&
                        claims_none_of(*cls, {&PyDict_Type, &PyList_Type, &PyTuple_Type, &PyUnicode_Type, &PyLong_Type,
                                              &PyFloat_Type, &PyBool_Type, Py_TYPE(Py_None), ndarray});
    py::dict out;
    for (py::handle pair : params.attr("items")()) {
        KeyValue kv = key_value(pair);
        set_item(out, kv.key, serialize_value(k, kv.value));
    }
    return out;
}

// ---- reading back ---------------------------------------------------------------------------------

// The objects the module binds at load, kept for the process: while its globals are still these, the
// shortcuts below give what the general route gives.
struct Own {
    PyObject* copy_module = nullptr;
    PyObject* deepcopy = nullptr;
    PyObject* munchify = nullptr;
    PyObject* munch = nullptr;  // bound with munchify from the same import: the class it builds with
    PyObject* get_key = nullptr;
    PyObject* not_found = nullptr;
};
Own g_own;

// Trees deeper than this take the general route (the native walks recurse on the C stack).
constexpr int kMaxNativeDepth = 64;

// The objects one walk has met, each with what it became, as the general route's memo keeps them:
// a container met again (shared, or a cycle) gives the same result again. Both are held until the
// walk ends, so no address met can be reused by a new object meanwhile.
class Met {
public:
    Met() = default;
    Met(const Met&) = delete;
    Met& operator=(const Met&) = delete;
    ~Met() {
        for (auto& [from, to] : map_) {
            Py_DECREF(from);
            Py_DECREF(to);
        }
    }
    // What `obj` became (borrowed), or null when it is new.
    PyObject* find(PyObject* obj) const {
        auto it = map_.find(obj);
        return it == map_.end() ? nullptr : it->second;
    }
    void add(PyObject* obj, PyObject* became) { map_.emplace(Py_NewRef(obj), Py_NewRef(became)); }

private:
    std::unordered_map<PyObject*, PyObject*> map_;
};

bool copy_is_own() {
    PyObject* copy = module_globals().find(kt::interned<"copy">());
    if (copy != g_own.copy_module) return false;
    return kt::get<"deepcopy">(copy).ptr() == g_own.deepcopy;
}

// copy.deepcopy of a tree of plain dicts and lists with texts, numbers, booleans and None for leaves
// and keys: new dicts and lists, the very leaves (deepcopy keeps them). Empty for a tree of any other
// shape.
py::object copy_json(PyObject* obj, Met& met, int depth) {
    if (is_json_scalar(obj)) return borrow(obj);
    PyTypeObject* t = Py_TYPE(obj);
    if ((t != &PyDict_Type && t != &PyList_Type) || depth > kMaxNativeDepth) return py::object();
    if (PyObject* done = met.find(obj)) return borrow(done);
    if (t == &PyList_Type) {
        const Py_ssize_t n = PyList_GET_SIZE(obj);
        py::object out = kt::steal(PyList_New(n));  // no app code runs while its slots fill
        met.add(obj, out.ptr());
        for (Py_ssize_t i = 0; i < n; ++i) {
            py::object c = copy_json(PyList_GET_ITEM(obj, i), met, depth + 1);
            if (!c) return c;
            PyList_SET_ITEM(out.ptr(), i, c.release().ptr());
        }
        return out;
    }
    Py_ssize_t pos = 0;
    PyObject *key, *item;
    while (PyDict_Next(obj, &pos, &key, &item))
        if (!is_json_scalar(key)) return py::object();
    py::object out = kt::steal(PyDict_Copy(obj));
    met.add(obj, out.ptr());
    for (pos = 0; PyDict_Next(obj, &pos, &key, &item);) {
        if (is_json_scalar(item)) continue;
        py::object c = copy_json(item, met, depth + 1);
        if (!c) return c;
        set_item(out, key, c);
    }
    return out;
}

// The deep copy the general route makes with copy.deepcopy.
py::object deep_copy(py::handle params) {
    if (copy_is_own()) {
        Met met;
        if (py::object c = copy_json(params.ptr(), met, 0)) return c;
    }
    return global<"copy">().attr("deepcopy")(params);
}

// What munchify(tree) is rebuilt with while the module's munchify and Munch are the ones it bound:
// Munch, which munchify builds its mappings with, and the Mapping test munchify makes of a value.
struct MunchKit {
    py::object munch, mapping;
};

bool own_munch_kit(MunchKit& kit) {
    if (module_globals().find(kt::interned<"munchify">()) != g_own.munchify ||
        module_globals().find(kt::interned<"Munch">()) != g_own.munch)
        return false;
    py::object mapping = collections_abc_module().get("Mapping");
    // a plain leaf or list is kept or walked only while it is no Mapping
    for (PyTypeObject* t : {&PyUnicode_Type, &PyLong_Type, &PyFloat_Type, &PyBool_Type, Py_TYPE(Py_None), &PyList_Type})
        if (kt::issubclass(reinterpret_cast<PyObject*>(t), mapping)) return false;
    kit.munch = borrow(g_own.munch);
    kit.mapping = std::move(mapping);
    return true;
}

py::object munchify_json(const MunchKit& kit, PyObject* obj, Met& met, int depth);

// A plain dict as munchify makes it: Munch({}) first (a cycle back to the dict finds it), then its
// update() with the keys' values munchified, in the dict's order.
py::object munchify_dict(const MunchKit& kit, PyObject* dict, Met& met, int depth) {
    Py_ssize_t pos = 0;
    PyObject *key, *item;
    while (PyDict_Next(dict, &pos, &key, &item))
        if (!is_json_scalar(key)) return py::object();
    py::object empty = kt::steal(PyDict_New());
    py::object out = kt::steal(PyObject_CallOneArg(kit.munch.ptr(), empty.ptr()));
    met.add(dict, out.ptr());
    py::object pairs = kt::steal(PyList_New(0));
    DictSteps steps(dict);
    while (steps.next(&key, &item)) {
        if (!is_json_scalar(key)) return py::object();
        py::object held_key = borrow(key), held_item = borrow(item);
        py::object m = munchify_json(kit, item, met, depth + 1);
        if (!m) return m;
        py::object pair = kt::steal(PyTuple_Pack(2, key, m.ptr()));
        kt::check(PyList_Append(pairs.ptr(), pair.ptr()));
    }
    kt::steal(PyObject_CallMethodOneArg(out.ptr(), kt::interned<"update">(), pairs.ptr()));
    return out;
}

// munchify(obj) for a tree of plain dicts and lists with texts, numbers, booleans and None for keys,
// and for leaves those or values that munchify keeps as they are (neither a Mapping, a list nor a
// tuple). Empty, without an error set, for any other tree: munchify itself then makes it.
py::object munchify_json(const MunchKit& kit, PyObject* obj, Met& met, int depth) {
    if (is_json_scalar(obj)) return borrow(obj);
    if (PyObject* done = met.find(obj)) return borrow(done);
    PyTypeObject* t = Py_TYPE(obj);
    if (t == &PyDict_Type || t == &PyList_Type) {
        if (depth > kMaxNativeDepth) return py::object();
        if (t == &PyDict_Type) return munchify_dict(kit, obj, met, depth);
        py::object out = kt::steal(PyList_New(0));
        met.add(obj, out.ptr());
        for (Py_ssize_t i = 0; i < PyList_GET_SIZE(obj); ++i) {
            py::object item = borrow(PyList_GET_ITEM(obj, i));
            py::object m = munchify_json(kit, item.ptr(), met, depth + 1);
            if (!m) return m;
            kt::check(PyList_Append(out.ptr(), m.ptr()));
        }
        return out;
    }
    // a converted value: kept unless it is a mapping, a list or a tuple
    if (PyDict_Check(obj) || PyList_Check(obj) || PyTuple_Check(obj)) return py::object();
    for (PyObject* cls : {kit.mapping.ptr(), reinterpret_cast<PyObject*>(&PyList_Type), reinterpret_cast<PyObject*>(&PyTuple_Type)})
        if (kt::isinstance(obj, cls)) return py::object();
    met.add(obj, obj);
    return borrow(obj);
}

py::object munchify_tree(py::handle tree) {
    MunchKit kit;
    if (own_munch_kit(kit)) {
        Met met;
        if (py::object m = munchify_json(kit, tree.ptr(), met, 0)) return m;
    }
    return global<"munchify">()(tree);
}

// The type word of an array class, read on the module's class when the call runs (an app may give
// the class another `_type`), or its known text when the module no longer holds the class.
py::object array_type(const char* cls, const char* fallback) {
    py::object c = borrow(module_globals().find(cls));
    return c ? py::object(c.attr("_type")) : py::object(py::str(fallback));
}

// A missing path is then told without a _ParamNotFoundError made and caught.
bool reader_is_own() {
    return module_globals().find(kt::interned<"_get_key_recursive">()) == g_own.get_key &&
           module_globals().find(kt::interned<"_ParamNotFoundError">()) == g_own.not_found;
}

// The stored value at `path`, or null when the path is missing.
py::object read_at(py::handle tree, py::handle path) {
    if (reader_is_own()) return find_key_path(tree, path);
    try {
        return read_key_path(tree, path);
    } catch (py::error_already_set& e) {
        if (!e.matches(global<"_ParamNotFoundError">())) throw;
        return py::object();
    }
}

// `holder`'s value at `path` replaced by its conversion; a KeyError or AttributeError anywhere in
// the step leaves the stored value. `type` is the row's type record, or the type name itself.
void convert_at(py::handle holder, py::handle path, py::handle value, py::handle type, py::handle workspace_id,
                py::handle api, bool type_is_record) {
    try {
        py::object type_name;
        if (!type_is_record) {
            type_name = py::reinterpret_borrow<py::object>(type);
        } else if (PyDict_CheckExact(type.ptr())) {
            PyObject* t = PyDict_GetItemWithError(type.ptr(), kt::interned<"type">());
            if (!t) {
                if (PyErr_Occurred()) throw py::error_already_set();
                return;  // the KeyError the general route drops
            }
            type_name = borrow(t);
        } else {
            type_name = type[py::handle(kt::interned<"type">())];
        }
        py::object mapping = global<"_FIELD_TYPE_MAPPING">();
        py::object cls;
        if (PyDict_CheckExact(mapping.ptr())) {
            // a type the table lacks is passed over without a KeyError made and dropped per path
            PyObject* c = PyDict_GetItemWithError(mapping.ptr(), type_name.ptr());
            if (!c) {
                if (PyErr_Occurred()) throw py::error_already_set();
                return;
            }
            cls = borrow(c);
        } else {
            cls = mapping[type_name];
        }
        py::object converted = cls.attr("_deserialize_param")(value, workspace_id, api);
        write_key_path(holder, path, converted);
    } catch (py::error_already_set& e) {
        if (!e.matches(PyExc_KeyError) && !e.matches(PyExc_AttributeError)) throw;
    }
}

void convert_row(py::handle row, py::handle row_path, py::handle row_record, py::handle workspace_id, py::handle api) {
    py::object row_value = read_at(row, row_path);
    if (row_value) convert_at(row, row_path, row_value, row_record, workspace_id, api, true);
}

// Whether converting any row's value under this type record does nothing: the record has no
// "type", or the field-type table lacks it. Told without running app code, or false.
bool column_is_idle(py::handle row_record) {
    if (!PyDict_CheckExact(row_record.ptr())) return false;
    PyObject* found = PyDict_GetItemWithError(row_record.ptr(), kt::interned<"type">());
    if (!found) {
        if (PyErr_Occurred()) throw py::error_already_set();
        return true;
    }
    // Held: the lookups below may run a key's __eq__, which may change the record or the table.
    py::object t = borrow(found);
    py::object mapping = borrow(module_globals().find(kt::interned<"_FIELD_TYPE_MAPPING">()));
    if (!mapping || !PyDict_CheckExact(mapping.ptr()) || !PyUnicode_CheckExact(t.ptr())) return false;
    if (PyDict_GetItemWithError(mapping.ptr(), t.ptr())) return false;
    if (PyErr_Occurred()) throw py::error_already_set();
    return true;
}

bool single_level(py::handle path) {
    PyObject* p = path.ptr();
    return PyUnicode_CheckExact(p) && PyUnicode_FindChar(p, '.', 0, PyUnicode_GET_LENGTH(p), 1) == -1;
}

// The rows of an array or table value, column after column. A value stored as None has no rows.
void convert_rows(py::handle value, py::handle sub_types, py::handle workspace_id, py::handle api) {
    for (py::handle sub : sub_types.attr("items")()) {
        auto [row_path, row_record] = key_value(sub);
        if (value.is_none()) continue;
        if (!PyList_CheckExact(value.ptr())) {
            for (py::handle row : value) convert_row(row, row_path, row_record, workspace_id, api);
            continue;
        }
        // In a column that converts nothing, reading a one-level path of a plain dict row has no
        // effect either, so such rows are passed over; the verdict is made again after any row
        // whose step may have run app code.
        const bool single = single_level(row_path);
        bool decided = false, idle = false;
        for (Py_ssize_t i = 0; i < PyList_GET_SIZE(value.ptr()); ++i) {
            py::object row = borrow(PyList_GET_ITEM(value.ptr(), i));
            if (!decided) {
                idle = single && reader_is_own() && column_is_idle(row_record);
                decided = true;
            }
            if (idle && PyDict_CheckExact(row.ptr())) continue;
            decided = false;
            convert_row(row, row_path, row_record, workspace_id, api);
        }
    }
}

py::object deserialize_params(py::handle param_types, py::handle params, py::handle workspace_id, py::handle api) {
    if (param_types.is_none()) return munchify_tree(params);
    py::object tree = deep_copy(params);
    const py::object dynamic_array = array_type("DynamicArray", "DynamicArray");
    const py::object table = array_type("Table", "table");
    for (py::handle pair : param_types.attr("items")()) {
        auto [path, record] = key_value(pair);
        py::object value = read_at(tree, path);
        if (!value) continue;
        py::object type_name = record[py::handle(kt::interned<"type">())];
        if (kt::equals(type_name, dynamic_array) || kt::equals(type_name, table))
            convert_rows(value, record[py::str("sub_types")], workspace_id, api);
        else
            convert_at(tree, path, value, type_name, workspace_id, api, false);
    }
    return munchify_tree(tree);
}

py::object deserialize_summary(py::handle summary) {
    py::dict out;
    py::object value_key = py::str("value");
    for (py::handle pair : summary.attr("items")()) {
        KeyValue kv = key_value(pair);
        py::dict kept;
        for (py::handle inner : kv.value.attr("items")()) {
            KeyValue entry = key_value(inner);
            if (kt::equals(entry.key, value_key)) set_item(kept, entry.key, entry.value);
        }
        set_item(out, kv.key, kept);
    }
    return global<"Munch">()(out);
}

constexpr const char* kDeserializeParamsDoc =
    R"(Goes through the parameter-type description and converts (deserialises into objects) the value of
each described path where that is possible.

:param param_types: The type of each path, for example::

        {
            "tab.section.number": {"type": "number"},
            "tab.section.table": {
                "type": "table",
                "sub_types": {"column_1": {"type": "numeric"}, "column_2": {"type": "checkbox"}},
            },
        }

    keyed by the dotted path of a field, each value holding the field's serialised type under "type";
    a dynamic array or table adds "sub_types", the types of the fields of one row.
:param params: The parameter set.
:param workspace_id: Handed to the field classes that rebuild entity and file values.
:param api: Handed to the field classes that rebuild entity and file values.)";

// The objects bound by the earlier load steps, which the shortcuts compare the globals against.
void capture_own_objects() {
    auto keep = [](PyObject* o) { return o ? Py_NewRef(o) : nullptr; };  // kept for the process
    g_own.copy_module = keep(require_object("copy").ptr());
    g_own.deepcopy = keep(py::getattr(g_own.copy_module, "deepcopy").ptr());
    g_own.munchify = keep(require_object("munchify").ptr());
    g_own.munch = keep(require_object("Munch").ptr());
    g_own.get_key = keep(require_object("_get_key_recursive").ptr());
    g_own.not_found = keep(require_object("_ParamNotFoundError").ptr());
}

}  // namespace

void declare_serialisation(py::module_& m) {
    capture_own_objects();
    using kt::arg;
    auto fn = [](const char* name, std::vector<kt::Param> params, kt::Body body, const char* returns, const char* doc) {
        return kt::make_function(kt::FunctionDecl{kModule, name, std::move(params), std::move(body), returns, doc});
    };
    py::object none = py::none();
    bind_name(m, "_serialize_params",
              fn("_serialize_params", {arg("params").ann("Union[dict, Munch]")},
                 [](py::handle params) { return serialize_params(params); }, "dict",
                 "Converts a parameter tree, recursively, into plain data that can leave the kit (for example as the "
                 "JSON body of a request)."));
    bind_name(m, "_deserialize_params",
              fn("_deserialize_params",
                 {arg("param_types").ann("Optional[dict]"), arg("params").ann("Union[dict, Munch]"),
                  arg("workspace_id", none).ann("int"), arg("api", none).ann("_API")},
                 [](py::handle param_types, py::handle params, py::handle workspace_id, py::handle api) {
                     return deserialize_params(param_types, params, workspace_id, api);
                 }, "Munch",
                 kDeserializeParamsDoc));
    bind_name(m, "_deserialize_summary",
              fn("_deserialize_summary", {arg("summary").ann("dict")},
                 [](py::handle summary) { return deserialize_summary(summary); }, "Munch",
                 "Goes through the items of an entity summary, keeping each item's \"value\", and converts the "
                 "result to a Munch. Open to a later summary-type description like the one of "
                 "_deserialize_params."));
}

}  // namespace kalvos::parametrization
