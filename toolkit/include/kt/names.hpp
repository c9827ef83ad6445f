// Attribute and item access by a name written as a string literal, through an interned text made on
// first use and kept for the process: hot bodies read attributes and fill dicts without re-creating
// their key strings, and every failure throws the pending error.
#pragma once

#include "kt/api.hpp"
#include "kt/capi.hpp"

#include <pybind11/pybind11.h>

namespace kt {
namespace py = pybind11;

// The interned text of `literal` (borrowed, alive for the process); found again by its text.
KT_API PyObject* interned(const char* literal);

// A string literal as a template argument: kt::interned<"name">() fetches the interned text once per
// use site, for hot bodies that name attributes and keys for every node they walk.
template <size_t N>
struct Literal {
    char text[N];
    constexpr Literal(const char (&s)[N]) {  // NOLINT: implicit, for kt::interned<"...">()
        for (size_t i = 0; i < N; ++i) text[i] = s[i];
    }
};
template <Literal L>
PyObject* interned() {
    static PyObject* const text = interned(L.text);
    return text;
}

// obj.<name>
KT_API py::object get(py::handle obj, const char* name);
// obj.<name> = value
KT_API void set(py::handle obj, const char* name, py::handle value);
// dict[key] = value; TypeError when `dict` is not a dict
KT_API void put(py::handle dict, const char* key, py::handle value);
// The same through a name fetched once per use site: kt::get<"attr">(obj), kt::put<"key">(dict, value).
template <Literal L>
py::object get(py::handle obj) {
    return steal(PyObject_GetAttr(obj.ptr(), interned<L>()));
}
KT_API void put_interned(py::handle dict, PyObject* key, py::handle value);
template <Literal L>
void put(py::handle dict, py::handle value) {
    put_interned(dict, interned<L>(), value);
}
// Attribute lookup as the builtins do it: only AttributeError means "absent"; any other error an
// attribute raises (an app property's ValueError, a MemoryError) is thrown, as getattr and hasattr
// pass it on. py::hasattr and py::getattr(obj, name, default) swallow every error instead.
// obj.<name>, or an empty object when it raises AttributeError.
KT_API py::object get_optional(py::handle obj, const char* name);
KT_API py::object get_optional(py::handle obj, py::handle name);
// getattr(obj, name, fallback)
KT_API py::object get_or(py::handle obj, const char* name, py::handle fallback);
// hasattr(obj, name)
KT_API bool has(py::handle obj, const char* name);
// dict.get(key) without raising for a missing key: borrowed, or null; TypeError when not a dict.
KT_API PyObject* item(py::handle dict, const char* key);

}  // namespace kt
