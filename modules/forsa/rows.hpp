// The parameter rows of forsa's declaration tables (the object classes and the model's create
// methods), typed: pos("x", "float") declares `x: float`, pos("ez", "float", none) `ez: float = None`,
// kw(...) the same keyword-only.
#pragma once

#include "kt/kt.hpp"
#include "kt/rows.hpp"

#include <string>
#include <vector>

namespace kalvos::forsa {
namespace py = pybind11;

using Params = std::vector<kt::Param>;

inline kt::Param pos(std::string name, std::string ann) { return kt::arg(std::move(name)).ann(std::move(ann)); }
inline kt::Param pos(std::string name, std::string ann, py::object value) {
    return kt::arg(std::move(name), std::move(value)).ann(std::move(ann));
}
inline kt::Param kw(std::string name, std::string ann) { return kt::kwonly(std::move(name)).ann(std::move(ann)); }
inline kt::Param kw(std::string name, std::string ann, py::object value) {
    return kt::kwonly(std::move(name), std::move(value)).ann(std::move(ann));
}

inline const std::vector<const char*> kAxes = {"x", "y", "z", "rx", "ry", "rz"};

// What a support or hinge declares per axis, each defaulting to None: the kind (`<cls>.Freedom`),
// then `stiffness_<axis>`, and with `function` also `function_<axis>` (a non-linear function).
inline Params axis_rows(const std::string& cls, const std::vector<const char*>& axes, bool function, bool keyword) {
    Params out;
    auto add = [&](std::string name, std::string ann) {
        out.push_back(keyword ? kw(std::move(name), std::move(ann), py::none())
                              : pos(std::move(name), std::move(ann), py::none()));
    };
    for (const char* axis : axes) {
        add(axis, cls + ".Freedom");
        add(std::string("stiffness_") + axis, "float");
        if (function) add(std::string("function_") + axis, "NonLinearFunction");
    }
    return out;
}

// An interned text made from a name built at run time (kept for the process).
inline PyObject* intern(const std::string& text) {
    return kt::steal(PyUnicode_InternFromString(text.c_str())).release().ptr();
}

}  // namespace kalvos::forsa
