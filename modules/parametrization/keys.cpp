// Dotted key paths into nested parameter trees (_get_key_recursive, _set_key_recursive,
// _add_key_recursive): read, replace, and add with missing levels created.
#include "form_core.hpp"

namespace kalvos::parametrization {

namespace {

// The components of a dotted key, as a new list that only this walk holds: an app's parts (or the
// keys' __eq__ / __hash__) can then not shrink it under the walk.
// The split of the last few text keys, kept with the key itself: the per-row walks resolve the same
// handful of paths thousands of times. The cached lists are only read, never handed out.
struct SplitCache {
    static constexpr int kSize = 8;
    PyObject* keys[kSize] = {};
    PyObject* parts[kSize] = {};
    int next = 0;
};

py::object split_path(py::handle key) {
    if (PyUnicode_CheckExact(key.ptr())) {
        static SplitCache cache;
        for (int i = 0; i < SplitCache::kSize; ++i)
            if (cache.keys[i] == key.ptr()) return py::reinterpret_borrow<py::object>(cache.parts[i]);
        py::object parts = kt::steal(PyUnicode_Split(key.ptr(), kt::interned<".">(), -1));
        const int slot = cache.next;
        cache.next = (cache.next + 1) % SplitCache::kSize;
        Py_XDECREF(cache.keys[slot]);
        Py_XDECREF(cache.parts[slot]);
        cache.keys[slot] = py::reinterpret_borrow<py::object>(key).release().ptr();
        cache.parts[slot] = py::object(parts).release().ptr();
        return parts;
    }
    if (PyUnicode_Check(key.ptr())) return kt::steal(PyUnicode_Split(key.ptr(), kt::interned<".">(), -1));
    py::object parts = kt::get<"split">(key)(".");
    return kt::steal(PySequence_List(parts.ptr()));
}

// Walks the first `count` components of `parts` from `root`; null (with the KeyError cleared) when a
// mapping lacks one, any other error propagates.
py::object walk(py::handle root, py::handle parts, Py_ssize_t count) {
    py::object node = py::reinterpret_borrow<py::object>(root);
    for (Py_ssize_t i = 0; i < count && i < PyList_GET_SIZE(parts.ptr()); ++i) {
        py::object part = py::reinterpret_borrow<py::object>(PyList_GET_ITEM(parts.ptr(), i));
        if (PyDict_CheckExact(node.ptr())) {
            // a plain dict answers without a KeyError made and dropped for every missing key
            node = kt::dict_get(node, part);
            if (!node) return node;
            continue;
        }
        PyObject* next = PyObject_GetItem(node.ptr(), part.ptr());
        if (!next) {
            if (PyErr_ExceptionMatches(PyExc_KeyError)) {
                PyErr_Clear();
                return py::object();
            }
            throw py::error_already_set();
        }
        node = py::reinterpret_steal<py::object>(next);
    }
    return node;
}

[[noreturn]] void raise_not_found(py::handle key) {
    // the failed lookup stays hidden
    kt::raise_from_none(kt::steal(PyObject_CallOneArg(global<"_ParamNotFoundError">().ptr(), key.ptr())));
}

// A mapping that reads keys as dict does: a dict, or a subclass that keeps dict's own __getitem__
// and __contains__ (the slots of a subclass point elsewhere even then, so the class is asked).
bool reads_as_dict(PyObject* node, DictTypes& known) {
    if (PyDict_CheckExact(node)) return true;
    if (!PyDict_Check(node)) return false;
    PyTypeObject* type = Py_TYPE(node);
    if (type == known.type) return true;
    static PyObject* const getitem = kt::find_in_mro(&PyDict_Type, kt::interned<"__getitem__">());
    static PyObject* const contains = kt::find_in_mro(&PyDict_Type, kt::interned<"__contains__">());
    if (kt::find_in_mro(type, kt::interned<"__getitem__">()) != getitem ||
        kt::find_in_mro(type, kt::interned<"__contains__">()) != contains)
        return false;
    known.type = type;
    return true;
}

PyObject* g_get_key = nullptr;  // the kit's own functions, registered (alive for the process)
PyObject* g_set_key = nullptr;

}  // namespace

py::object find_key_path(py::handle params, py::handle key) {
    py::object parts = split_path(key);
    py::object found = walk(params, parts, PyList_GET_SIZE(parts.ptr()));
    if (found) return found;
    if (kt::contains(params, key)) return kt::getitem(params, key);
    return py::object();
}

KeyPath key_path(py::handle key) {
    if (!PyUnicode_CheckExact(key.ptr())) return {};
    return {py::reinterpret_borrow<py::object>(key), kt::steal(PyUnicode_Split(key.ptr(), kt::interned<".">(), -1))};
}

Peek peek_key_path(py::handle params, const KeyPath& path, py::object& value, DictTypes& known) {
    // Each node is held from when it is found: a lookup may run the __eq__ of a key of the node (one
    // that hashes as the text does), which may drop the node from its parent.
    PyObject* node = params.ptr();
    py::object held;
    const Py_ssize_t n = PyList_GET_SIZE(path.parts.ptr());
    bool missing = false;
    for (Py_ssize_t i = 0; i < n; ++i) {
        if (!reads_as_dict(node, known)) return Peek::Unsure;
        PyObject* next = PyDict_GetItemWithError(node, PyList_GET_ITEM(path.parts.ptr(), i));
        if (!next) {
            if (PyErr_Occurred()) {
                PyErr_Clear();
                return Peek::Unsure;
            }
            // a subclass may answer a missing key through __missing__
            if (!PyDict_CheckExact(node)) return Peek::Unsure;
            missing = true;
            break;
        }
        held = py::reinterpret_borrow<py::object>(next);
        node = next;
    }
    if (!missing) {
        value = held ? held : py::reinterpret_borrow<py::object>(node);
        return Peek::Found;
    }
    // the whole path as a key of the top level (the walk's first step found params to read as dict)
    PyObject* whole = PyDict_GetItemWithError(params.ptr(), path.key.ptr());
    if (whole) {
        value = py::reinterpret_borrow<py::object>(whole);
        return Peek::Found;
    }
    if (PyErr_Occurred()) {
        PyErr_Clear();
        return Peek::Unsure;
    }
    return Peek::Missing;
}

py::object get_key_recursive(py::handle params, py::handle key) {
    py::object found = find_key_path(params, key);
    if (found) return found;
    raise_not_found(key);
}

void set_key_recursive(py::handle params, py::handle key, py::handle value) {
    py::object parts = split_path(key);
    const Py_ssize_t n = PyList_GET_SIZE(parts.ptr());
    py::object last = kt::steal(PySequence_GetItem(parts.ptr(), n - 1));
    py::object node = walk(params, parts, n - 1);
    if (!node) {
        if (kt::contains(params, key)) kt::check(PyObject_SetItem(params.ptr(), key.ptr(), value.ptr()));
        return;
    }
    kt::check(PyObject_SetItem(node.ptr(), last.ptr(), value.ptr()));
}

py::object add_key_recursive(py::handle dictionary, py::handle keys, py::handle value) {
    py::object parts = PyUnicode_Check(keys.ptr()) ? split_path(keys) : py::reinterpret_borrow<py::object>(keys);
    const Py_ssize_t n = kt::len(parts);
    py::object first = parts[py::int_(0)];
    if (n >= 2) {
        py::object child = kt::get<"get">(dictionary)(first, py::dict());
        py::object rest = parts[py::slice(1, n, 1)];
        // recursion through the module name, as the function's own body names itself
        py::object updated = global<"_add_key_recursive">()(child, rest, value);
        kt::check(PyObject_SetItem(dictionary.ptr(), first.ptr(), updated.ptr()));
    } else {
        kt::check(PyObject_SetItem(dictionary.ptr(), first.ptr(), value.ptr()));
    }
    return py::reinterpret_borrow<py::object>(dictionary);
}

py::object read_key_path(py::handle params, py::handle key) {
    py::object fn = global<"_get_key_recursive">();
    if (fn.ptr() == g_get_key) return get_key_recursive(params, key);
    return fn(params, key);
}

void write_key_path(py::handle params, py::handle key, py::handle value) {
    py::object fn = global<"_set_key_recursive">();
    if (fn.ptr() == g_set_key) return set_key_recursive(params, key, value);
    fn(params, key, value);
}

void declare_key_functions(py::module_& m) {
    using kt::arg;
    auto fn = [](const char* name, std::vector<kt::Param> params, kt::Body body, const char* returns, const char* doc) {
        return kt::make_function(kt::FunctionDecl{kModule, name, std::move(params), std::move(body), returns, doc});
    };
    py::object get_key =
        fn("_get_key_recursive", {arg("params").ann("Union[dict, Munch]"), arg("key").ann("str")},
           [](py::handle params, py::handle key) { return get_key_recursive(params, key); }, "Any",
           "Gives the value that a dotted key path names in a nested parameter tree: for the path \"this.key\" "
           "and the tree {\"this\": {\"key\": \"a value\"}} the result is \"a value\". Raises "
           "_ParamNotFoundError when the path is not found in the tree.");
    py::object set_key =
        fn("_set_key_recursive", {arg("params").ann("Union[dict, Munch]"), arg("key").ann("str"), arg("value").ann("Any")},
           [](py::handle params, py::handle key, py::handle value) { set_key_recursive(params, key, value); }, "None",
           "Puts `value` into the tree at the place the dotted key path names, updating the tree in place and "
           "replacing whatever was stored under the last key. The levels above the last must exist; when one is "
           "missing the tree is left unchanged (_add_key_recursive creates them).");
    g_get_key = kt::register_own(get_key);
    g_set_key = kt::register_own(set_key);
    bind_name(m, "_get_key_recursive", get_key);
    bind_name(m, "_set_key_recursive", set_key);
    bind_name(m, "_add_key_recursive",
              fn("_add_key_recursive",
                 {arg("dictionary").ann("dict"), arg("keys").ann("Union[str, List[str]]"), arg("value").ann("Any")},
                 [](py::handle dictionary, py::handle keys, py::handle value) {
                     return add_key_recursive(dictionary, keys, value);
                 },
                 "dict",
                 "Puts `value` into `dictionary` at the place the key path names, given as a dotted text or as the "
                 "list of its levels; levels that do not exist are added and content already stored under a key "
                 "stays. Gives the updated dictionary."));
}

}  // namespace kalvos::parametrization
