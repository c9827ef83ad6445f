// Model2D's verticals (kept ascending in x, one per x) and its non-uniform loads, whose end points
// must lie on a boundary point or on a point of an earlier load.
#include "sinkage_module.hpp"

namespace kalvos::sinkage {

namespace {

// The points a load may start or end on, built anew for each load (a load keeps its caller's list).
py::object snapping_points(py::handle self) {
    // A set of (x, y) tuples, so a load's end must match exactly, without tolerance. Integers and
    // floats of equal value do match: (0, 5) finds (0.0, 5.0).
    py::object points = kt::steal(PySet_New(nullptr));
    py::object loads = kt::steal(PyMapping_Values(kt::get<"_non_uniform_loads">(self).ptr()));
    // All points of earlier loads count, not just their ends. After a load over (0, 0), (2, 3),
    // (8, 3), (10, 0), a second one may run from (2, 3) to (8, 3).
    for (py::handle load : loads)
        for (py::handle p : as_list(kt::get<"points">(load))) kt::check(PySet_Add(points.ptr(), p.ptr()));
    // Boundary points are objects, so they are reduced to coordinate tuples to compare equal to
    // the points callers pass in.
    for (py::handle boundary : as_list(kt::get<"_boundaries">(self)))
        for (py::handle p : as_list(kt::get<"points">(boundary)))
            kt::check(PySet_Add(points.ptr(), py::make_tuple(kt::get<"x">(p), kt::get<"y">(p)).ptr()));
    return points;
}

}  // namespace

void add_model_2d_loads(kt::ClassBuilder& b) {
    b.method("create_vertical", {kt::arg("self"), kt::arg("x").ann("float")},
             [](py::handle self, py::handle x) -> py::object {
                 py::object limits = kt::get<"_limits">(self);
                 py::object left = kt::getitem(limits, py::int_(0)), right = kt::getitem(limits, py::int_(1));
                 // Both limits are themselves allowed, since only values strictly outside them are
                 // refused.
                 if (lt(x, left))
                     model_error(cat({"Vertical with x-coordinate ", x, " is smaller than left limit of geometry (", left,
                                      ")."}));
                 if (gt(x, right))
                     model_error(cat({"Vertical with x-coordinate ", x, " is greater than right limit of geometry (",
                                      right, ")."}));
                 py::object verticals = kt::get<"_verticals">(self);
                 // Asking again for an x already present hands back the existing vertical instead
                 // of failing or adding a second one, which keeps the x values distinct.
                 for (py::handle v : as_list(verticals))
                     if (eq(kt::get<"x">(v), x)) return py::reinterpret_borrow<py::object>(v);
                 py::object vertical = py::reinterpret_borrow<py::object>(created_classes().defining_class("_Vertical"))(x);
                 // After every vertical not right of it: what appending and a stable sort by x give.
                 Py_ssize_t pos = kt::len(verticals);
                 while (pos > 0 && lt(x, kt::get<"x">(kt::getitem(verticals, py::int_(pos - 1))))) --pos;
                 // Inserting into the model's own list keeps it sorted. With x values 0, 10, 20
                 // and a new 15, pos goes from 3 to 2 and stops because 15 is not below 10, so the
                 // vertical lands between 10 and 20.
                 kt::get(verticals, "insert")(pos, vertical);
                 return vertical;
             },
             {"_Vertical"})
        .method("create_non_uniform_load",
                {kt::arg("self"), kt::arg("name").ann("str"), kt::arg("points").ann("List[Tuple[float, float]]"),
                 kt::arg("time", py::int_(0)).ann("int"), kt::arg("end_time", py::int_(0)).ann("int"),
                 kt::arg("gamma_dry", py::float_(10.0)).ann("float"), kt::arg("gamma_wet", py::float_(10.0)).ann("float"),
                 kt::arg("temporary", py::bool_(false)).ann("bool")},
                [](py::handle self, py::handle name, py::handle points, py::handle time, py::handle end_time,
                   py::handle gamma_dry, py::handle gamma_wet, py::handle temporary) {
                    // A name of 25 characters passes and one of 26 is refused.
                    const Py_ssize_t n = kt::len(name);
                    if (n > 25)
                        model_error(cat({"Name of non-uniform load can be max 25 characters long (is ", py::int_(n),
                                         " for ", name, ")."}));
                    py::object loads = kt::get<"_non_uniform_loads">(self);
                    // The name is the key in the mapping, so without this check a second load
                    // would silently replace the first.
                    if (kt::contains(loads, name))
                        model_error(cat({"Non-uniform load with name '", name, "' already exists."}));
                    // Only the two ends are tested against the snapping points; those in between
                    // are free. An empty list already fails here with an IndexError.
                    py::object first = kt::getitem(points, py::int_(0)), last = kt::getitem(points, py::int_(-1));
                    // Collected before the new load is stored, so its own points cannot justify
                    // its ends.
                    py::object valid = snapping_points(self);
                    if (!kt::contains(valid, first))
                        model_error(cat({"First point of non-uniform load ", first,
                                         " is not in points or in points of non-uniform load."}));
                    if (!kt::contains(valid, last))
                        model_error(cat({"Last point of non-uniform load ", last,
                                         " is not in points or in points of non-uniform load."}));
                    py::object load = py::reinterpret_borrow<py::object>(created_classes().defining_class("_NonUniformLoad"))(
                        name, points, time, end_time, gamma_dry, gamma_wet, temporary);
                    // Stored after every check and after construction, so a refused load leaves
                    // the model unchanged. From here on its points are valid ends for later loads.
                    kt::check(PyObject_SetItem(loads.ptr(), name.ptr(), load.ptr()));
                    return load;
                },
                {"_NonUniformLoad"});
}

}  // namespace kalvos::sinkage
