#include "kt/names.hpp"

#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace kt {

namespace {

struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
};

}  // namespace

PyObject* interned(const char* literal) {
    // Keyed by the text, not by its address: a name built at run time may reuse the storage of
    // another one, and must not be handed that other name.
    static auto* texts = new std::unordered_map<std::string, PyObject*, TextHash, std::equal_to<>>();  // kept
    std::string_view key(literal);
    auto it = texts->find(key);
    if (it != texts->end()) return it->second;
    PyObject* text = PyUnicode_InternFromString(literal);
    if (!text) throw py::error_already_set();
    texts->emplace(std::string(key), text);
    return text;
}

py::object get(py::handle obj, const char* name) {
    return steal(PyObject_GetAttr(obj.ptr(), interned(name)));
}

py::object get_optional(py::handle obj, py::handle name) {
    PyObject* r = PyObject_GetAttr(obj.ptr(), name.ptr());
    if (r) return py::reinterpret_steal<py::object>(r);
    if (!PyErr_ExceptionMatches(PyExc_AttributeError)) throw py::error_already_set();
    PyErr_Clear();
    return py::object();
}

py::object get_optional(py::handle obj, const char* name) { return get_optional(obj, py::handle(interned(name))); }

py::object get_or(py::handle obj, const char* name, py::handle fallback) {
    py::object r = get_optional(obj, name);
    return r ? r : py::reinterpret_borrow<py::object>(fallback);
}

bool has(py::handle obj, const char* name) { return static_cast<bool>(get_optional(obj, name)); }

void set(py::handle obj, const char* name, py::handle value) {
    if (PyObject_SetAttr(obj.ptr(), interned(name), value.ptr()) < 0) throw py::error_already_set();
}

namespace {

// The dict calls refuse other mappings with SystemError; an object app code handed in (an instance's
// __dict__ that is a mappingproxy, say) gets a TypeError instead.
void require_dict(py::handle dict, PyObject* key) {
    if (PyDict_Check(dict.ptr())) return;
    PyErr_Format(PyExc_TypeError, "a dict was needed to hold '%U', not %.200s", key, Py_TYPE(dict.ptr())->tp_name);
    throw py::error_already_set();
}

}  // namespace

void put(py::handle dict, const char* key, py::handle value) { put_interned(dict, interned(key), value); }

void put_interned(py::handle dict, PyObject* key, py::handle value) {
    require_dict(dict, key);
    if (PyDict_SetItem(dict.ptr(), key, value.ptr()) < 0) throw py::error_already_set();
}

PyObject* item(py::handle dict, const char* key) {
    require_dict(dict, interned(key));
    PyObject* v = PyDict_GetItemWithError(dict.ptr(), interned(key));
    if (!v && PyErr_Occurred()) throw py::error_already_set();
    return v;
}

}  // namespace kt
