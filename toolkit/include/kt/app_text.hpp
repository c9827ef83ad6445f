// An app's text as the kit's native readers take it: every code point of the str, a lone surrogate as
// much as any other. Reading a file with errors="surrogateescape" leaves one for every stray byte, and
// the Python a reader stands in for (re, str methods, float()) takes it as an ordinary character: not
// white space, not a digit, not a line break. So does every reader here, and each text it hands back
// is made of exactly the code points it was cut from. One policy for the whole kit: a reader takes its
// text through these views and makes its texts through them, never through a UTF-8 form of its own.
#pragma once

#include "kt/api.hpp"

#include <pybind11/pybind11.h>

#include <cstddef>
#include <string_view>

namespace kt {
namespace py = pybind11;

// The text of a str as UTF-8, a lone surrogate in the three bytes the "surrogatepass" handler writes
// for it (ED A0..BF 80..BF, which no other character takes). An ASCII str is read in place; any other
// is copied for the view's life, so that the str does not keep a UTF-8 form of itself for as long as
// it lives. A str subclass is read as the str it holds: no app code runs.
class KT_API Utf8Text {
public:
    // `str` must be a str (or subclass): refused with TypeError otherwise. The view holds it.
    explicit Utf8Text(py::handle str);

    std::string_view view() const { return view_; }
    bool ascii() const { return ascii_; }
    const py::object& str() const { return str_; }
    // The str of `part`, a view into view(): a slice of the str itself when it is ASCII, else the
    // code points of those bytes.
    py::object slice(std::string_view part) const;

private:
    py::object str_, copy_;
    std::string_view view_;
    bool ascii_ = true;
};

// The str of UTF-8 text as Utf8Text writes it, lone surrogates made again from their three bytes.
KT_API py::object str_from_utf8(std::string_view text);

// What text.encode("utf-8") gives, for texts the kit sends or stores rather than reads: a lone
// surrogate is refused with that call's UnicodeEncodeError. `str` must be a str (or subclass).
KT_API std::string utf8_encoded(py::handle str);

// A str's code units as the interpreter holds them: 1, 2 or 4 bytes each, one per code point, a lone
// surrogate one unit like any other. Valid while the str lives.
struct CodeUnitText {
    const void* data;
    int kind;
    std::size_t size;
};
// `str` must be a str (or subclass); TypeError otherwise.
KT_API CodeUnitText code_units(py::handle str);
// The str of `size` code units of `kind` bytes each.
KT_API py::object str_from_units(int kind, const void* data, std::size_t size);

// For a reader that stands in for a str pattern's search: raises what re raises for `value` when it
// is no str (TypeError, naming a bytes-like object or the type), and returns when it is one.
KT_API void require_searchable(py::handle value);

// Whether `pattern`, which an app may have put in place of the kit's compiled pattern `original`,
// finds what `original` finds: `original` itself, or a compiled pattern of the same type with the
// same text and flags. Runs no app code (nothing of an object of another type is looked at).
KT_API bool same_pattern(py::handle pattern, py::handle original);

}  // namespace kt
