/*
 * Builds a byte-to-character table from a Python codec, and raises a parse failure as a Python
 * exception carrying its code and (line, column) position.
 */
#include "kt/xml.hpp"

#include "kt/capi.hpp"
#include "kt/gil.hpp"
#include "kt/names.hpp"
#include "kt/ops.hpp"

namespace kt {

bool xml_codec_map(const char* name, int (&map)[256]) {
    HeldGil held;
    char bytes[256];
    for (int b = 0; b < 256; ++b) bytes[b] = static_cast<char>(b);
    py::object text = steal(PyUnicode_Decode(bytes, 256, name, "replace"));
    // The loop below reads character b as the decoding of byte b, so the two lengths must agree.
    if (PyUnicode_GET_LENGTH(text.ptr()) != 256) {
        PyErr_SetString(PyExc_ValueError, "multi-byte encodings are not supported");
        throw py::error_already_set();
    }
    for (Py_ssize_t b = 0; b < 256; ++b) {
        Py_UCS4 ch = PyUnicode_READ_CHAR(text.ptr(), b);
        // The "replace" handler gives U+FFFD for an undecodable byte, stored as -1; under latin-1,
        // byte 0xE9 gives 233.
        map[b] = ch == 0xFFFD ? -1 : static_cast<int>(ch);
    }
    return true;
}

void raise_xml_parse_error(py::handle error_class, const kalvos::xml::ParseFailure& failure) {
    py::object error = steal(PyObject_CallOneArg(error_class.ptr(), py::str(failure.message).ptr()));
    set(error, "code", py::int_(failure.code));
    set(error, "position", py::make_tuple(failure.line, failure.column));
    raise_instance(error);
}

}  // namespace kt
