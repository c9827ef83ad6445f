// Small checks shared by the kit's modules.
#include "kt/app_text.hpp"
#include "kt/kt.hpp"

#include <string_view>

namespace py = pybind11;

namespace {

constexpr const char* kModule = "kalvos.utils";

bool is_start(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool is_rest(char c) { return is_start(c) || (c >= '0' && c <= '9'); }

// One or more ASCII identifiers joined by single dots, nothing before or after (no trailing newline,
// no blanks): the names a template tag may use.
bool valid_template_identifier(std::string_view s) {
    bool at_start = true;
    for (char c : s) {
        if (at_start) {
            if (!is_start(c)) return false;
            at_start = false;
        } else if (c == '.') {
            at_start = true;
        } else if (!is_rest(c)) {
            return false;
        }
    }
    return !at_start;
}

}  // namespace

PYBIND11_MODULE(utils, m) {
    m.attr("_validate_jinja_identifier") = kt::make_function(kt::FunctionDecl{
        kModule, "_validate_jinja_identifier", {kt::arg("identifier").ann("str")},
        [](py::handle identifier) -> py::object {
            if (!PyUnicode_Check(identifier.ptr())) return py::bool_(false);
            // Only ASCII can name anything.
            if (!PyUnicode_IS_ASCII(identifier.ptr())) return py::bool_(false);
            return py::bool_(valid_template_identifier(kt::Utf8Text(identifier).view()));
        },
        "bool",
        "True when `identifier` is a template identifier: a letter or underscore followed by letters, digits "
        "or underscores, optionally followed by more such names, each after a single dot."});
}
