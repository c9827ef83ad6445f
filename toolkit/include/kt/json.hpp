// JSON text to and from Python values with the rules of the json module's defaults, for every
// module of the kit: one writer, so that a document a module sends is the text json.dumps writes.
#pragma once

#include "kt/api.hpp"

#include <pybind11/pybind11.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace kt {
namespace py = pybind11;

// json.dumps(value) at its defaults: ensure_ascii, NaN and Infinity, tuples as arrays, key order kept,
// ", " and ": " separators; with `sort_keys`, as json.dumps(value, sort_keys=True). Raises json's
// TypeError and ValueError texts as Python errors.
KT_API std::string json_dumps(py::handle value, bool sort_keys = false);

// The same text handed to `sink` in pieces of about a megabyte, in order, so a long document need not
// be held whole. The sink is called with the GIL held; it may release it while it works.
using JsonSink = std::function<void(std::string_view)>;
KT_API void json_dump(py::handle value, const JsonSink& sink, bool sort_keys = false);

// json.dumps(value, default=fallback) at json's other defaults, walked as the json module's C encoder
// walks it: `fallback` gives what is written for a value json cannot write itself, the circular check
// marks what json marks (arrays and objects that are not empty, the values handed to the fallback), a
// mapping subclass is read through items(), which must give 2-tuples, its repeats written as given.
// Without a fallback it is json.dumps(value) itself: what json cannot write is refused as it refuses it.
struct JsonDefault {
    std::function<py::object(py::handle)> fallback;
    bool keys_alike = false;  // set when some object's text names one key twice (json.loads keeps one)
};
KT_API void json_dump(py::handle value, const JsonSink& sink, JsonDefault& encoding);

// The bare text of a number in a document written by hand: an int, a bool and a subclass of either
// included, as its decimal digits, a float (or a subclass) as float.__repr__ writes it (25.0, 2.5),
// whatever text form the value's own type gives. NaN and the infinities have no JSON form: ValueError
// "<what> nan has no JSON form: ...". Empty for a value that is no int or float.
KT_API std::optional<std::string> json_number(py::handle value, std::string_view what);

// json.loads(text): `text` is bytes in UTF-8, UTF-16 or UTF-32, told apart as json.loads tells them.
KT_API py::object json_loads(std::string_view text);

}  // namespace kt
