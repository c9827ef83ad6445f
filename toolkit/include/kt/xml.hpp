// What the kit's XML readers need of the interpreter, once for all of them: the encodings that expat
// does not know, read through the interpreter's codecs, and expat's report of a malformed document
// raised as the standard element tree raises it. Every reader passes xml_codec_map to its
// kalvos::xml::ExpatReader, so each reads every encoding the element tree reads.
#pragma once

#include "kalvos/xml/expat_reader.hpp"
#include "kt/api.hpp"

#include <pybind11/pybind11.h>

namespace kt {
namespace py = pybind11;

// The map of a single-byte encoding as the element tree makes it: the codec `name` decodes the 256
// bytes with "replace", and a byte it cannot decode is no character. The codec's own error (a
// LookupError for a name no codec has) and, for a codec that is not single-byte, ValueError
// "multi-byte encodings are not supported" are thrown as the element tree raises them. Takes the
// GIL itself: a reader may run with it released. Converts to kalvos::xml::ExpatReader::UnknownEncoding.
KT_API bool xml_codec_map(const char* name, int (&map)[256]);

// Raises `error_class(failure.message)` (the element tree's ParseError, as the reader's module
// reaches it) with the failure's `code` and `position` set, as the element tree sets them.
[[noreturn]] KT_API void raise_xml_parse_error(py::handle error_class, const kalvos::xml::ParseFailure& failure);

}  // namespace kt
