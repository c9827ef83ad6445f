// Dotted key paths into nested parameter trees: read, replace, and add with missing levels created.
#include "field_support.hpp"
#include "form_internal.hpp"

namespace kalvos::parametrization {

namespace {

py::object split_path(py::handle key) {
    if (PyUnicode_Check(key.ptr())) {
        PyObject* parts = PyUnicode_Split(key.ptr(), texts().dot.ptr(), -1);
        if (!parts) throw py::error_already_set();
        return py::reinterpret_steal<py::object>(parts);
    }
    return key.attr("split")(".");
}

bool contains(py::handle mapping, py::handle key) {
    const int r = PySequence_Contains(mapping.ptr(), key.ptr());
    if (r < 0) throw py::error_already_set();
    return r == 1;
}

// Walks `count` components of `parts` from `root`; null (with the KeyError cleared) when a mapping
// lacks one, any other error propagates.
py::object walk(py::handle root, py::handle parts, Py_ssize_t count) {
    py::object node = py::reinterpret_borrow<py::object>(root);
    for (Py_ssize_t i = 0; i < count; ++i) {
        PyObject* next = PyObject_GetItem(node.ptr(), PyList_GET_ITEM(parts.ptr(), i));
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
    PyObject* exc = PyObject_CallOneArg(param_not_found_error().ptr(), key.ptr());
    if (!exc) throw py::error_already_set();
    PyException_SetCause(exc, nullptr);  // as `raise ... from None`: the failed lookup stays hidden
    PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(exc)), exc);
    Py_DECREF(exc);
    throw py::error_already_set();
}

}  // namespace

py::object get_key_recursive(py::handle params, py::handle key) {
    py::object parts = split_path(key);
    py::list list(parts);
    py::object found = walk(params, list, PyList_GET_SIZE(list.ptr()));
    if (found) return found;
    if (contains(params, key)) return params[key];
    raise_not_found(key);
}

void set_key_recursive(py::handle params, py::handle key, py::handle value) {
    py::list parts(split_path(key));
    const Py_ssize_t n = PyList_GET_SIZE(parts.ptr());
    py::object last = parts[n - 1];
    py::object node = walk(params, parts, n - 1);
    if (!node) {
        if (contains(params, key)) {
            if (PyObject_SetItem(params.ptr(), key.ptr(), value.ptr()) < 0) throw py::error_already_set();
        }
        return;
    }
    if (PyObject_SetItem(node.ptr(), last.ptr(), value.ptr()) < 0) throw py::error_already_set();
}

py::object add_key_recursive(py::handle dictionary, py::handle keys, py::handle value) {
    static kt::Namespace module_globals(kModule);  // recursion through the module name
    py::object parts = PyUnicode_Check(keys.ptr()) ? split_path(keys) : py::reinterpret_borrow<py::object>(keys);
    const Py_ssize_t n = PyObject_Length(parts.ptr());
    if (n < 0) throw py::error_already_set();
    py::object first = parts[py::int_(0)];
    if (n >= 2) {
        py::object child = dictionary.attr("get")(first, py::dict());
        py::object rest = parts[py::slice(1, n, 1)];
        py::object updated = module_globals.get("_add_key_recursive")(child, rest, value);
        if (PyObject_SetItem(dictionary.ptr(), first.ptr(), updated.ptr()) < 0) throw py::error_already_set();
    } else {
        if (PyObject_SetItem(dictionary.ptr(), first.ptr(), value.ptr()) < 0) throw py::error_already_set();
    }
    return py::reinterpret_borrow<py::object>(dictionary);
}

namespace {

PyObject* g_get_key = nullptr;  // the kit's own functions, kept for the process
PyObject* g_set_key = nullptr;

py::handle current(const char* name, PyObject*& key) {
    if (!key) key = PyUnicode_InternFromString(name);
    return module_global(key);
}

}  // namespace

py::object read_key_path(py::handle params, py::handle key) {
    static PyObject* name = nullptr;
    py::handle fn = current("_get_key_recursive", name);
    if (fn.ptr() == g_get_key) return get_key_recursive(params, key);
    return fn(params, key);
}

void write_key_path(py::handle params, py::handle key, py::handle value) {
    static PyObject* name = nullptr;
    py::handle fn = current("_set_key_recursive", name);
    if (fn.ptr() == g_set_key) return set_key_recursive(params, key, value);
    fn(params, key, value);
}

void declare_key_functions(py::module_& m) {
    using kt::arg;
    auto fn = [](const char* name, std::vector<kt::Param> params, kt::Body body, const char* returns, const char* doc) {
        return kt::make_function(kt::FunctionDecl{kModule, name, std::move(params), std::move(body), returns, doc});
    };
    bind_name(m, "_get_key_recursive",
              fn("_get_key_recursive", {arg("params").ann("Union[dict, Munch]"), arg("key").ann("str")},
                 [](const kt::Args& a) { return get_key_recursive(a[0], a[1]); }, "Any",
                 "Gives the value that a dotted key path names in a nested parameter tree: for the path \"this.key\" "
                 "and the tree {\"this\": {\"key\": \"a value\"}} the result is \"a value\". Raises "
                 "_ParamNotFoundError when the path is not found in the tree."));
    bind_name(m, "_set_key_recursive",
              fn("_set_key_recursive",
                 {arg("params").ann("Union[dict, Munch]"), arg("key").ann("str"), arg("value").ann("Any")},
                 [](const kt::Args& a) -> py::object {
                     set_key_recursive(a[0], a[1], a[2]);
                     return py::none();
                 },
                 "None",
                 "Puts `value` into the tree at the place the dotted key path names, updating the tree in place and "
                 "replacing whatever was stored under the last key. The levels above the last must exist; when one is "
                 "missing the tree is left unchanged (_add_key_recursive creates them)."));
    bind_name(m, "_add_key_recursive",
              fn("_add_key_recursive",
                 {arg("dictionary").ann("dict"), arg("keys").ann("Union[str, List[str]]"), arg("value").ann("Any")},
                 [](const kt::Args& a) { return add_key_recursive(a[0], a[1], a[2]); }, "dict",
                 "Puts `value` into `dictionary` at the place the key path names, given as a dotted text or as the "
                 "list of its levels; levels that do not exist are added and content already stored under a key "
                 "stays. Gives the updated dictionary."));
    g_get_key = Py_NewRef(module_object("_get_key_recursive").ptr());
    g_set_key = Py_NewRef(module_object("_set_key_recursive").ptr());
}

}  // namespace kalvos::parametrization
