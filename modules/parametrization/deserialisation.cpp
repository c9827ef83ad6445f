// Plain JSON data read back into parameter trees: deep copies, Munch trees and the typed values the
// field classes' _deserialize_param rebuild. Shortcuts as the writing side takes them (serialisation.cpp).
#include "parameter_trees.hpp"

#include <unordered_map>

namespace kalvos::parametrization {

namespace {

KT_NAMESPACE(collections_abc_module, "collections.abc")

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
py::object copy_json(PyObject* tree, Met& met, int depth) {
    if (is_json_scalar(tree)) return obj(tree);
    PyTypeObject* t = Py_TYPE(tree);
    if ((t != &PyDict_Type && t != &PyList_Type) || depth > kMaxNativeDepth) return py::object();
    if (PyObject* done = met.find(tree)) return obj(done);
    if (t == &PyList_Type) {
        const Py_ssize_t n = PyList_GET_SIZE(tree);
        py::object out = kt::steal(PyList_New(n));  // no app code runs while its slots fill
        met.add(tree, out.ptr());
        for (Py_ssize_t i = 0; i < n; ++i) {
            py::object c = copy_json(PyList_GET_ITEM(tree, i), met, depth + 1);
            if (!c) return c;
            PyList_SET_ITEM(out.ptr(), i, c.release().ptr());
        }
        return out;
    }
    Py_ssize_t pos = 0;
    PyObject *key, *item;
    while (PyDict_Next(tree, &pos, &key, &item))
        if (!is_json_scalar(key)) return py::object();
    py::object out = kt::steal(PyDict_Copy(tree));
    met.add(tree, out.ptr());
    for (pos = 0; PyDict_Next(tree, &pos, &key, &item);) {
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
    kit.munch = obj(g_own.munch);
    kit.mapping = std::move(mapping);
    return true;
}

py::object munchify_json(const MunchKit& kit, PyObject* tree, Met& met, int depth);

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
        py::object held_key = obj(key), held_item = obj(item);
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
py::object munchify_json(const MunchKit& kit, PyObject* tree, Met& met, int depth) {
    if (is_json_scalar(tree)) return obj(tree);
    if (PyObject* done = met.find(tree)) return obj(done);
    PyTypeObject* t = Py_TYPE(tree);
    if (t == &PyDict_Type || t == &PyList_Type) {
        if (depth > kMaxNativeDepth) return py::object();
        if (t == &PyDict_Type) return munchify_dict(kit, tree, met, depth);
        py::object out = kt::steal(PyList_New(0));
        met.add(tree, out.ptr());
        for (Py_ssize_t i = 0; i < PyList_GET_SIZE(tree); ++i) {
            py::object item = obj(PyList_GET_ITEM(tree, i));
            py::object m = munchify_json(kit, item.ptr(), met, depth + 1);
            if (!m) return m;
            kt::check(PyList_Append(out.ptr(), m.ptr()));
        }
        return out;
    }
    // a converted value: kept unless it is a mapping, a list or a tuple
    if (PyDict_Check(tree) || PyList_Check(tree) || PyTuple_Check(tree)) return py::object();
    for (PyObject* cls : {kit.mapping.ptr(), reinterpret_cast<PyObject*>(&PyList_Type), reinterpret_cast<PyObject*>(&PyTuple_Type)})
        if (kt::isinstance(tree, cls)) return py::object();
    met.add(tree, tree);
    return obj(tree);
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
    py::object c = obj(module_globals().find(cls));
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
            type_name = kt::dict_get(type, kt::interned<"type">());
            if (!type_name) return;  // the KeyError the general route drops
        } else {
            type_name = type[py::handle(kt::interned<"type">())];
        }
        py::object mapping = global<"_FIELD_TYPE_MAPPING">();
        py::object cls;
        if (PyDict_CheckExact(mapping.ptr())) {
            // a type the table lacks is passed over without a KeyError made and dropped per path
            cls = kt::dict_get(mapping, type_name);
            if (!cls) return;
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
    // Held: the lookups below may run a key's __eq__, which may change the record or the table.
    py::object t = kt::dict_get(row_record, kt::interned<"type">());
    if (!t) return true;
    py::object mapping = obj(module_globals().find(kt::interned<"_FIELD_TYPE_MAPPING">()));
    if (!mapping || !PyDict_CheckExact(mapping.ptr()) || !PyUnicode_CheckExact(t.ptr())) return false;
    return !kt::dict_get(mapping, t);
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
            py::object row = obj(PyList_GET_ITEM(value.ptr(), i));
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

}  // namespace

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

const char* const kDeserializeParamsDoc =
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

void capture_own_objects() {
    auto keep = [](PyObject* o) { return o ? Py_NewRef(o) : nullptr; };  // kept for the process
    g_own.copy_module = keep(require_object("copy").ptr());
    g_own.deepcopy = keep(kt::get<"deepcopy">(g_own.copy_module).ptr());
    g_own.munchify = keep(require_object("munchify").ptr());
    g_own.munch = keep(require_object("Munch").ptr());
    g_own.get_key = keep(require_object("_get_key_recursive").ptr());
    g_own.not_found = keep(require_object("_ParamNotFoundError").ptr());
}


}  // namespace kalvos::parametrization
