/*
 * Turns a parameter list written as Python text into the toolkit's declaration rows, in two steps.
 * parse_signature first cuts the text into records that hold only strings and a flag, so no Python
 * object is made there. to_params then builds one row per record in the same order, handing each
 * default's text to the caller's resolver, a role that literal fits. Because the order is kept,
 * the index slot_of finds in the records also fits the rows.
 */
#include "signature.hpp"

#include <stdexcept>

namespace kalvos::forsa {

namespace {

// Blank text must return before substr, which throws when its start is npos.
std::string trim(const std::string& s) {
    size_t b = s.find_first_not_of(" \n\t"), e = s.find_last_not_of(" \n\t");
    return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

}  // namespace

// For example "a: int, *, b: Tuple[int, str] = (0, 1)" gives two records: a is required, and b is
// keyword-only with annotation "Tuple[int, str]" and default "(0, 1)". The commas inside brackets
// stay because depth is 1 there.
std::vector<ParsedParam> parse_signature(const std::string& text) {
    std::vector<std::string> pieces;
    int depth = 0;
    std::string cur;
    for (char c : text) {
        if (c == '[' || c == '(') ++depth;
        if (c == ']' || c == ')') --depth;
        if (c == ',' && depth == 0) {
            pieces.push_back(trim(cur));
            cur.clear();
        } else {
            cur += c;
        }
    }
    // The last piece has no comma after it. Skipping a blank one lets empty text give no records
    // and permits a trailing comma.
    if (!trim(cur).empty()) pieces.push_back(trim(cur));
    std::vector<ParsedParam> out;
    bool kwonly = false;
    for (const std::string& piece : pieces) {
        if (piece == "*") {
            kwonly = true;
            continue;
        }
        ParsedParam p;
        p.keyword_only = kwonly;
        std::string head = piece;
        // The separator includes its spaces. The default is cut off before the colon search, so a
        // colon inside a default is not taken for an annotation.
        size_t eq = piece.find(" = ");
        if (eq != std::string::npos) {
            head = piece.substr(0, eq);
            p.default_text = trim(piece.substr(eq + 3));
        }
        size_t colon = head.find(':');
        p.name = trim(head.substr(0, colon));
        if (colon != std::string::npos) p.annotation = trim(head.substr(colon + 1));
        out.push_back(std::move(p));
    }
    return out;
}

py::object literal(const std::string& text) {
    static PyObject* eval = py::object(py::module_::import("ast").attr("literal_eval")).release().ptr();  // kept for the process
    return py::reinterpret_borrow<py::object>(eval)(text);
}

std::vector<kt::Param> to_params(const std::vector<ParsedParam>& parsed,
                                 const std::function<py::object(const std::string&)>& resolve) {
    std::vector<kt::Param> out;
    for (const ParsedParam& p : parsed) {
        // An empty default text means required, so resolve is not called for it; a default of None
        // arrives as the text "None" and is resolved.
        kt::Param row = p.default_text.empty()
                            ? (p.keyword_only ? kt::kwonly(p.name) : kt::arg(p.name))
                            : (p.keyword_only ? kt::kwonly(p.name, resolve(p.default_text))
                                              : kt::arg(p.name, resolve(p.default_text)));
        if (!p.annotation.empty()) row = std::move(row).ann(p.annotation);
        out.push_back(std::move(row));
    }
    return out;
}

PyObject* intern(const std::string& text) {
    PyObject* t = PyUnicode_InternFromString(text.c_str());
    if (!t) throw py::error_already_set();
    return t;
}

// The index counts records, so a lone "*" takes no slot.
size_t slot_of(const std::vector<ParsedParam>& parsed, const std::string& name, const std::string& where) {
    for (size_t i = 0; i < parsed.size(); ++i)
        if (parsed[i].name == name) return i;
    throw std::logic_error(where + ": no parameter named " + name);
}

}  // namespace kalvos::forsa
