// JSON text to and from Python values with the rules of the json module's defaults, for every
// module of the kit: one writer, so that a document a module sends is the text json.dumps writes.
#pragma once

#include <pybind11/pybind11.h>

#include <string>
#include <string_view>

namespace kt {
namespace py = pybind11;

// json.dumps(value) at its defaults: ensure_ascii, NaN and Infinity, tuples as arrays, key order kept,
// ", " and ": " separators; with `sort_keys`, as json.dumps(value, sort_keys=True). Raises json's
// TypeError and ValueError texts as Python errors.
std::string json_dumps(py::handle value, bool sort_keys = false);

// json.loads(text): `text` is bytes in UTF-8, UTF-16 or UTF-32, told apart as json.loads tells them.
py::object json_loads(std::string_view text);

}  // namespace kt
