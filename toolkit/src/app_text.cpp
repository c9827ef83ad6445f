/*
 * Moves text between Python strs and UTF-8 or raw code units for native code, and checks values
 * meant for pattern functions. The conversions from a str refuse anything else with TypeError
 * before touching its storage. Utf8Text and str_from_utf8 both use surrogatepass, so lone
 * surrogates survive the round trip, while utf8_encoded is strict.
 */
#include "kt/app_text.hpp"

#include "kt/buffer.hpp"
#include "kt/capi.hpp"
#include "kt/classes.hpp"

#include <string>

namespace kt {

namespace {

void require_str(py::handle value) {
    if (!PyUnicode_Check(value.ptr())) raise_type_error("expected str, got " + std::string(Py_TYPE(value.ptr())->tp_name));
}

}  // namespace

Utf8Text::Utf8Text(py::handle str) {
    require_str(str);
    str_ = py::reinterpret_borrow<py::object>(str);
    PyObject* o = str_.ptr();
    // An ASCII str already stores its UTF-8 bytes, so the view points straight into it and str_
    // keeps that storage alive; any other str is viewed through the encoded bytes in copy_.
    if (PyUnicode_IS_ASCII(o)) {
        view_ = {static_cast<const char*>(PyUnicode_DATA(o)), static_cast<size_t>(PyUnicode_GET_LENGTH(o))};
        return;
    }
    ascii_ = false;
    copy_ = steal(PyUnicode_AsEncodedString(o, "utf-8", "surrogatepass"));
    view_ = {PyBytes_AS_STRING(copy_.ptr()), static_cast<size_t>(PyBytes_GET_SIZE(copy_.ptr()))};
}

py::object Utf8Text::slice(std::string_view part) const {
    if (!ascii_) return str_from_utf8(part);
    // In ASCII a byte offset is also a character index: in abcdef the part cd gives begin 2 and
    // end 4. The part must point into view_.
    const auto begin = static_cast<Py_ssize_t>(part.data() - view_.data());
    return steal(PyUnicode_Substring(str_.ptr(), begin, begin + static_cast<Py_ssize_t>(part.size())));
}

py::object str_from_utf8(std::string_view text) {
    return steal(PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "surrogatepass"));
}

std::string utf8_encoded(py::handle str) {
    require_str(str);
    // Strict encoding: a lone surrogate raises UnicodeEncodeError here.
    py::object encoded = steal(PyUnicode_AsUTF8String(str.ptr()));
    return {PyBytes_AS_STRING(encoded.ptr()), static_cast<std::size_t>(PyBytes_GET_SIZE(encoded.ptr()))};
}

CodeUnitText code_units(py::handle str) {
    require_str(str);
    PyObject* o = str.ptr();
    // The size counts code points, not bytes, and the pointer is the str's own storage, with no
    // reference taken here.
    return {PyUnicode_DATA(o), static_cast<int>(PyUnicode_KIND(o)), static_cast<size_t>(PyUnicode_GET_LENGTH(o))};
}

py::object str_from_units(int kind, const void* data, size_t size) {
    return steal(PyUnicode_FromKindAndData(kind, data, static_cast<Py_ssize_t>(size)));
}

void require_searchable(py::handle value) {
    PyObject* o = value.ptr();
    if (PyUnicode_Check(o)) return;
    if (exports_buffer(value)) raise_type_error("cannot use a string pattern on a bytes-like object");
    raise_type_error("expected string or bytes-like object, got '" + std::string(Py_TYPE(o)->tp_name).substr(0, 200) +
                     "'");
}

bool same_pattern(py::handle pattern, py::handle original) {
    if (pattern.is(original)) return true;
    // re's compiled patterns cannot be subclassed; their text and flags are plain members. A text of a
    // str subclass may compile otherwise than it reads (its own indexing), so only an exact str counts.
    if (Py_TYPE(pattern.ptr()) != Py_TYPE(original.ptr())) return false;
    py::object text = steal(PyObject_GetAttrString(pattern.ptr(), "pattern"));
    py::object own_text = steal(PyObject_GetAttrString(original.ptr(), "pattern"));
    if (!PyUnicode_CheckExact(text.ptr()) || !PyUnicode_CheckExact(own_text.ptr())) return false;
    if (PyUnicode_Compare(text.ptr(), own_text.ptr()) != 0) return false;
    // Equal text is not enough: the pattern a compiled with and without re.IGNORECASE reads the
    // same but has flags 34 and 32.
    py::object flags = steal(PyObject_GetAttrString(pattern.ptr(), "flags"));
    py::object own_flags = steal(PyObject_GetAttrString(original.ptr(), "flags"));
    if (!PyLong_CheckExact(flags.ptr()) || !PyLong_CheckExact(own_flags.ptr())) return false;
    return check(PyObject_RichCompareBool(flags.ptr(), own_flags.ptr(), Py_EQ)) == 1;
}

}  // namespace kt
