// The model document written as the json module writes it, and packed as gzip.compress packs it, without
// a text object in between: the writer hands the text over in pieces, each compressed on a thread of its
// own while the next is written.
#pragma once

#include "xsecta_module.hpp"

#include <cstdint>
#include <functional>
#include <optional>

namespace kalvos::xsecta {

// An encoder's default(o): what the writer writes for an object the json module cannot write itself.
using JsonFallback = std::function<py::object(py::handle)>;

struct WrittenInput {
    py::object encoded;       // the base64 text of the gzip stream, or None when `text` must take the long way
    py::object text;          // the document text, when `encoded` is None
    bool keys_alike = false;  // some object of the text names a key twice
};

// json.dumps(document, cls=E) for an encoder class E with json's own methods and separators, whose
// default is `fallback`; raises what json.dumps raises. With `pack`, the text is compressed as
// gzip.compress(text, compresslevel=9) compresses it at the time stamp `mtime()` gives once the text
// is written (none: one gzip cannot write), then base64 encoded, unless some object names a key twice.
WrittenInput write_input(py::handle document, const JsonFallback& fallback, bool pack,
                         const std::function<std::optional<uint32_t>()>& mtime);

// Whether this process's zlib makes the bytes the zlib module makes (the same library version).
bool same_zlib(py::handle zlib_module);

}  // namespace kalvos::xsecta
