// The output parser's patterns: compiled from their texts for the class attributes, and searched
// natively while a class holds the kit's own pattern object (or one compiled again from the same text
// and flags); a pattern an app put in its place is searched as it is.
#include "output_parsers.hpp"

#include "kt/app_text.hpp"

namespace kalvos::pilecap::output {

namespace {

// The kit's own compiled patterns: the native pattern each stands for, by identity.
struct OwnPattern {
    PyObject* object;
    FodPattern pattern;
};
std::vector<OwnPattern>& own_patterns() {
    static std::vector<OwnPattern> patterns;
    return patterns;
}

bool space_char(uint32_t c) { return Py_UNICODE_ISSPACE(static_cast<Py_UCS4>(c)); }
bool digit_char(uint32_t c) { return Py_UNICODE_ISDECIMAL(static_cast<Py_UCS4>(c)) != 0; }

}  // namespace

// The pattern as the class attribute holds it: its text compiled with its flag.
py::object compile(const FodPatternText& p) {
    py::object re = module_globals().get("re");
    py::str text(p.text.data(), p.text.size());
    switch (p.flag) {
        case ReFlag::None: return kt::get(re, "compile")(text);
        case ReFlag::DotAll: return kt::get(re, "compile")(text, kt::get(re, "DOTALL"));
        case ReFlag::MultiLine: return kt::get(re, "compile")(text, kt::get(re, "MULTILINE"));
    }
    return {};
}

// The sequence pattern compiled from its text, kept for the process so that no app object can later
// take its address.
py::object own_pattern(FodPattern pattern) {
    py::object compiled = compile(text_of(pattern));
    own_patterns().push_back({py::object(compiled).release().ptr(), pattern});
    return compiled;
}
PyObject* kept(py::handle compiled) { return py::reinterpret_borrow<py::object>(compiled).release().ptr(); }

// The native pattern that finds what `pattern` finds: one of the kit's own, or one compiled again
// from the same text and flags.
std::optional<FodPattern> native_of(py::handle pattern) {
    for (const OwnPattern& p : own_patterns())
        if (pattern.ptr() == p.object) return p.pattern;
    for (const OwnPattern& p : own_patterns())
        if (kt::same_pattern(pattern, p.object)) return p.pattern;
    return std::nullopt;
}

// The text a pattern's search takes, as the interpreter holds it; anything else fails as re fails.
CodeText code_text(py::handle text) {
    kt::require_searchable(text);
    const kt::CodeUnitText units = kt::code_units(text);
    return {units.data, units.kind, units.size, space_char, digit_char};
}

py::object slice(py::handle text, Span span) {
    return kt::steal(PyUnicode_Substring(text.ptr(), static_cast<Py_ssize_t>(span.begin),
                                         static_cast<Py_ssize_t>(span.end)));
}

py::object Found::group(size_t index) const {
    const std::string_view name = text_of(read).groups[index];
    if (match) return kt::get(match, "group")(py::str(name.data(), name.size()));
    return slice(text, spans.groups[index]);
}

// `<owner>.<attribute of pattern>.search(text)`.
Found search(py::handle owner, FodPattern read, py::handle text) {
    const std::string attribute(text_of(read).attribute);
    py::object pattern = kt::get(owner, attribute.c_str());
    Found out{read};
    if (auto native = native_of(pattern)) {
        out.text = py::reinterpret_borrow<py::object>(text);
        const CodeText code = code_text(out.text);
        std::optional<FodMatch> m;
        {
            kt::ReleasedGil nogil;  // `out.text` keeps the text alive
            m = search(*native, code);
        }
        if (m) {
            out.spans = *m;
            out.found = true;
        }
        return out;
    }
    py::object match = kt::get(pattern, "search")(text);
    if (!match.is_none()) {
        out.match = match;
        out.found = true;
    }
    return out;
}

// `<pattern>.sub("", text)`.
py::object remove_all(py::handle pattern, py::handle text) {
    auto native = native_of(pattern);
    if (!native) return kt::get(pattern, "sub")("", text);
    py::object keep = py::reinterpret_borrow<py::object>(text);
    const CodeText code = code_text(keep);
    std::vector<FodMatch> matches;
    {
        kt::ReleasedGil nogil;
        matches = find_all(*native, code);
    }
    py::list pieces;
    size_t from = 0;
    for (const FodMatch& m : matches) {
        pieces.append(slice(keep, {from, m.whole.begin}));
        from = m.whole.end;
    }
    pieces.append(slice(keep, {from, code.size}));
    return kt::steal(PyUnicode_Join(py::str("").ptr(), pieces.ptr()));
}

py::object lines_of(py::handle text) { return kt::get(text, "splitlines")(); }

}  // namespace kalvos::pilecap::output
