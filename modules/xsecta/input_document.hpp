// The model document written as the json module writes it and packed as gzip.compress packs it, the
// text compressed piece by piece while it is written instead of going through a text and a bytes object.
#pragma once

#include "xsecta_module.hpp"

#include <cstdint>
#include <functional>
#include <optional>

namespace kalvos::xsecta {

struct WrittenInput {
    py::object encoded;       // the base64 text of the gzip stream, or None when `text` must take the long way
    py::object text;          // the document text, when `encoded` is None
    bool keys_alike = false;  // some object of the text names a key twice
};

// json.dumps(document, default=fallback) at json's other defaults; raises what json.dumps raises. With
// `pack`, the text is compressed as gzip.compress(text, compresslevel=9) compresses it at the time stamp
// `mtime()` gives once the text is written (none: one gzip cannot write), then base64 encoded, unless
// some object names a key twice.
WrittenInput write_input(py::handle document, std::function<py::object(py::handle)> fallback, bool pack,
                         const std::function<std::optional<uint32_t>()>& mtime);

// Whether this process's zlib makes the bytes the zlib module makes (the same library version).
bool same_zlib(py::handle zlib_module);

}  // namespace kalvos::xsecta
