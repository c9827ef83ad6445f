// Declaration rows written as a Python parameter list ("a: int, b: str = None, *, c: float = 0.2"):
// the object classes and the model's create methods each declare dozens of parameters, which read
// best the way their documentation writes them.
#pragma once

#include "kt/kt.hpp"

#include <functional>
#include <string>
#include <vector>

namespace kalvos::forsa {
namespace py = pybind11;

struct ParsedParam {
    std::string name;
    std::string annotation;
    std::string default_text;  // empty: required
    bool keyword_only = false;
};

// Splits `text` at top-level commas; a lone "*" makes the rows after it keyword-only.
std::vector<ParsedParam> parse_signature(const std::string& text);

// The rows as the toolkit declares them; `resolve` turns a default's text into its value.
std::vector<kt::Param> to_params(const std::vector<ParsedParam>& parsed,
                                 const std::function<py::object(const std::string&)>& resolve);

// A literal default ("None", "0", "0.2", "True", "(0.0, 0.0, 1.0)"), through ast.literal_eval.
py::object literal(const std::string& text);

// An interned text made from a name built at run time (kept for the process).
PyObject* intern(const std::string& text);

// The slot of the row named `name`; std::logic_error when there is none (a table mistake).
size_t slot_of(const std::vector<ParsedParam>& parsed, const std::string& name, const std::string& where);

}  // namespace kalvos::forsa
