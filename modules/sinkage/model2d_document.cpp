// Model2D's validation and document: the numbered tables of points, curves, boundaries, pl-lines
// and layers. A reference names the first equal element of its list, found through an index built
// once per table from that list.
#include "sinkage_module.hpp"

namespace kalvos::sinkage {

namespace {

// element -> position of its first equal element in `seq`.
py::object first_positions(py::handle seq) {
    py::object positions = new_dict();
    Py_ssize_t i = 0;
    for (py::handle element : as_list(seq)) {
        py::object pos = kt::steal(PyLong_FromSsize_t(i++));
        // SetDefault leaves an existing key alone, so a repeated element keeps its lowest position
        // while the counter still moves on: [A, B, A, C] gives A 0, B 1, C 3. Elements must be
        // hashable, otherwise the Python error is passed on from here.
        if (!PyDict_SetDefault(positions.ptr(), element.ptr(), pos.ptr())) throw py::error_already_set();
    }
    return positions;
}

// The position of `element` in `positions` plus `offset`; ValueError as list.index gives it.
py::object number_of(py::handle positions, py::handle element, long offset) {
    // The lookup returns a borrowed reference, and null both for a missing key and for a failed
    // hash or comparison. Only the error indicator tells the two apart, so it is tested before the
    // ValueError is raised.
    PyObject* pos = PyDict_GetItemWithError(positions.ptr(), element.ptr());
    if (!pos) {
        if (PyErr_Occurred()) throw py::error_already_set();
        kt::raise_value_error(kt::repr_text(element) + " is not in list");
    }
    // The stored integer is borrowed from the dict, so the caller gets its own reference to it.
    if (offset == 0) return py::reinterpret_borrow<py::object>(pos);
    return kt::steal(PyNumber_Add(pos, py::int_(offset).ptr()));
}

// Writes each element of the list attribute named by `lists` as the 1-based numbers of its curves
// in the model's `_curves`. With curves [a, b, c], a boundary made of c and a becomes [3, 1]. A
// curve that equals none in `_curves` ends in number_of's ValueError.
py::object curve_numbers(py::handle self, const char* lists) {
    py::object positions = first_positions(kt::get<"_curves">(self));
    py::list out;
    for (py::handle cl : as_list(kt::get(self, lists))) {
        py::list numbers;
        for (py::handle curve : as_list(kt::get<"_curves">(cl))) numbers.append(number_of(positions, curve, 1));
        out.append(numbers);
    }
    return out;
}

// A `_PlLine` becomes its 1-based number; any other value, such as the interpolation value 99,
// goes into the document unchanged.
py::object pl_reference(py::handle positions, py::handle value) {
    if (kt::isinstance(value, created_classes().defining_class("_PlLine"))) return number_of(positions, value, 1);
    return py::reinterpret_borrow<py::object>(value);
}

}  // namespace

void add_model_2d_document(kt::ClassBuilder& b) {
    b.method("_validate", {kt::arg("self")},
             [](py::handle self) {
                 // The shared checks run first, so their errors are reported ahead of those about
                 // layers.
                 kt::super_attr(created_classes().defining_class("Model2D"), self, "_validate")();
                 py::object layers = kt::get<"_layers">(self);
                 // Has to come before the index -1 below, which an empty list cannot satisfy.
                 if (kt::len(layers) == 0) model_error(py::str("Model should have at least 1 layer."));
                 // The last layer in the list is taken as the top one, so the order of `_layers`
                 // matters.
                 py::object top = kt::get<"pl_line_top">(kt::getitem(layers, py::int_(-1)));
                 if (eq(top, py::int_(99)))
                     model_error(cat({"pl_line_top for top layer cannot have interpolation value (99): ", top}));
                 // Zero stands for "not set"; pl-lines are numbered from 1, so it cannot clash
                 // with a real one.
                 if (eq(kt::get<"_phreatic_line">(self), py::int_(0)))
                     model_error(py::str("No phreatic line is set for the model."));
             },
             {"None"})
        .method("_serialize", {kt::arg("self")},
                [](py::handle self) {
                    // The 2D tables are added to the dict of the base class, and a key used by
                    // both ends up with the value set here.
                    py::object d = as_dict(kt::super_attr(created_classes().defining_class("Model2D"), self, "_serialize")());
                    kt::put<"model_type">(d, py::int_(1));
                    kt::put<"points">(d, kt::get<"_serialize_points">(self)());
                    kt::put<"curves">(d, kt::get<"_serialize_curves">(self)());
                    kt::put<"boundaries">(d, kt::get<"_serialize_boundaries">(self)());
                    kt::put<"pl_lines">(d, kt::get<"_serialize_pl_lines">(self)());
                    kt::put<"layers">(d, kt::get<"_serialize_layers">(self)());
                    // Written as stored, without the lookup that layer references go through.
                    kt::put<"phreatic_line">(d, kt::get<"_phreatic_line">(self));
                    return d;
                },
                {"Dict[str, Any]"})
        .method("_serialize_points", {kt::arg("self")},
                [](py::handle self) {
                    py::list out;
                    py::int_ zero(0);
                    // Equal points are all written, because curve numbers count positions in this
                    // same list and dropping one would shift those after it.
                    for (py::handle p : as_list(kt::get<"_points">(self)))
                        out.append(py::make_tuple(kt::get<"_x">(p), kt::get<"_y">(p), zero));
                    return out;
                },
                {"List[Tuple[float, float, float]]"})
        .method("_serialize_curves", {kt::arg("self")},
                [](py::handle self) {
                    // End points are matched by equality, not identity. If the third point equals
                    // the first, a curve from the third to the second is written as (1, 2).
                    py::object positions = first_positions(kt::get<"_points">(self));
                    py::list out;
                    for (py::handle curve : as_list(kt::get<"_curves">(self)))
                        out.append(py::make_tuple(number_of(positions, kt::get<"_p1">(curve), 1),
                                                  number_of(positions, kt::get<"_p2">(curve), 1)));
                    return out;
                },
                {"List[Tuple[int, int]]"})
        .method("_serialize_boundaries", {kt::arg("self")},
                [](py::handle self) { return curve_numbers(self, "_boundaries"); }, {"List[List[int]]"})
        .method("_serialize_pl_lines", {kt::arg("self")},
                [](py::handle self) { return curve_numbers(self, "_pl_lines"); }, {"List[List[int]]"})
        .method("_serialize_layers", {kt::arg("self")},
                [](py::handle self) {
                    py::object boundaries = first_positions(kt::get<"_boundaries">(self));
                    py::object lines = first_positions(kt::get<"_pl_lines">(self));
                    py::list out;
                    for (py::handle layer : as_list(kt::get<"_layers">(self))) {
                        py::object d = new_dict();
                        kt::put<"material">(d, kt::get<"material">(layer));
                        kt::put<"boundary_top">(d, number_of(boundaries, kt::get<"boundary_top">(layer), 0));
                        kt::put<"boundary_bottom">(d, number_of(boundaries, kt::get<"boundary_bottom">(layer), 0));
                        kt::put<"pl_top">(d, pl_reference(lines, kt::get<"pl_line_top">(layer)));
                        kt::put<"pl_bottom">(d, pl_reference(lines, kt::get<"pl_line_bottom">(layer)));
                        out.append(d);
                    }
                    return out;
                },
                {"List[Dict[str, Any]]"});
}

}  // namespace kalvos::sinkage
