/*
 * Replaces a class's `__init__` with a function built from a declared parameter list, which passes
 * its arguments on to the original by keyword.
 */
#include "kt/native.hpp"

#include "kt/capi.hpp"

namespace kt {

void front_pybind11_init(py::handle cls, std::vector<Param> params) {
    py::object original = cls.attr("__init__");
    // Copied out before `params` is moved into the declaration.
    std::vector<py::object> names;
    for (const Param& p : params) names.push_back(py::str(p.name));
    const std::string module = py::str(cls.attr("__module__"));
    const std::string qualname = std::string(py::str(cls.attr("__qualname__"))) + ".__init__";
    cls.attr("__init__") = make_function(FunctionDecl{
        module, qualname, std::move(params),
        [original, names](const Args& a) -> py::object {
            py::dict kwargs;
            // Index 0 is self, passed by position: with params (self, x), only names[1], "x",
            // becomes a keyword.
            for (size_t i = 1; i < a.size(); ++i) check(PyDict_SetItem(kwargs.ptr(), names[i].ptr(), a.value(i).ptr()));
            py::tuple self = py::make_tuple(a.value(0));
            steal(PyObject_Call(original.ptr(), self.ptr(), kwargs.ptr()));
            return py::none();
        }});
}

}  // namespace kt
