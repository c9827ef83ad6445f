// The search for the one member that ends at a node, for a nodal support. The member map is a plain
// dict the app can reach and change in every way a dict and its values allow (its methods, vars(),
// object.__setattr__ on a line or a member), and none of those ways tells anyone: so nothing is kept
// between calls, and every call walks the map as it is, reading what a Python walk reads, in its order.
#include "trusso_module.hpp"

#include "kalvos/interruption.hpp"

namespace kalvos::trusso {

namespace {

[[noreturn]] void not_on_a_member() { model_error("node is not part of a member (line)"); }
[[noreturn]] void on_two_members() {
    model_error("cannot create a nodal support on a node that is part of 2 or more members");
}

// iter(self._lines._members.values()), read afresh.
py::object member_values(py::handle supports) {
    py::object values = kt::get<"values">(kt::get<"_members">(kt::get<"_lines">(supports)))();
    return kt::steal(PyObject_GetIter(values.ptr()));
}

}  // namespace

py::object find_node_member(py::handle supports, py::handle node) {
    // Every member's start and end node, compared as they are read: the list of them is never needed
    // whole, only how often the node is in it and where first. The whole map is walked either way, so
    // a member further on that cannot be read fails the call as it fails the walk.
    Py_ssize_t count = 0, first = -1, position = 0;
    py::object it = member_values(supports);
    // A walk of plain entities runs no Python code, so a map of millions of members asks for Ctrl-C.
    interruption::Pacer pacer;
    while (PyObject* raw = PyIter_Next(it.ptr())) {
        py::object member = py::reinterpret_steal<py::object>(raw);
        for (int end = 0; end < 2; ++end, ++position) {
            py::object line = kt::get<"_line">(member);
            py::object at = end == 0 ? kt::get<"_node1">(line) : kt::get<"_node2">(line);
            if (at.ptr() == node.ptr() && count++ == 0) first = position;
        }
        pacer.at(static_cast<std::size_t>(position));
    }
    if (PyErr_Occurred()) throw py::error_already_set();
    if (count == 0) not_on_a_member();
    if (count > 1) on_two_members();
    // The member at that place among the map's values as they are now.
    const Py_ssize_t index = first / 2;
    it = member_values(supports);
    for (Py_ssize_t i = 0;; ++i) {
        PyObject* raw = PyIter_Next(it.ptr());
        if (!raw) {
            if (PyErr_Occurred()) throw py::error_already_set();
            PyErr_SetString(PyExc_IndexError, "list index out of range");  // the map shrank meanwhile
            throw py::error_already_set();
        }
        py::object member = py::reinterpret_steal<py::object>(raw);
        if (i == index) return member;
    }
}

}  // namespace kalvos::trusso
