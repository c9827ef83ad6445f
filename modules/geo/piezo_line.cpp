// PiezoLine: a Polyline with the flag that marks the phreatic line, and the shared helpers of the
// 2D layout files.
#include "layout_2d.hpp"

#include <string>

namespace kalvos::geo {

namespace layout2d {

// -1.0 is both a valid result and the error mark of PyFloat_AsDouble, so the pending error
// decides. A value that can't become a float throws.
double number(py::handle v) {
    const double d = PyFloat_AsDouble(v.ptr());
    if (d == -1.0 && PyErr_Occurred()) throw py::error_already_set();
    return d;
}

// The larger of the two tolerances is the bound, not their sum. With a relative one of 0.01 and an
// absolute one of 0.5, 100 and 100.9 are close: 0.9 is within 1.009. NaN is close to nothing.
bool close(py::handle a, py::handle b) {
    const double x = number(a), y = number(b);
    const double rtol = number(global<"ISCLOSE_RTOL">()), atol = number(global<"ISCLOSE_ATOL">());
    // Equal infinities must return here, as their difference is NaN and would fail the test below.
    if (x == y) return true;
    const double diff = std::fabs(x - y);
    return diff <= std::max(rtol * std::max(std::fabs(x), std::fabs(y)), atol);
}

// These three use Python's own comparisons, without the tolerance that close() allows.
bool less(py::handle a, py::handle b) { return kt::rich_compare(a, b, Py_LT); }
bool greater(py::handle a, py::handle b) { return kt::rich_compare(a, b, Py_GT); }
bool equal(py::handle a, py::handle b) { return kt::rich_equals(a, b); }

py::object polyline(py::handle points) { return global<"Polyline">()(points); }

py::object envelope(py::handle a, py::handle b, bool lowest) {
    return kt::get<"get_lowest_or_highest_profile_x">(global<"Polyline">())(a, b, py::arg("lowest") = lowest);
}

py::object combine(py::handle a, py::handle b) { return kt::get<"combine_with">(a)(b); }
py::object reversed(py::handle a) { return kt::get<"get_reversed_polyline">(a)(); }

// Only the top and bottom change; soil, properties and both piezo lines are passed on from the
// given layer. The arguments go by position, so their order must match the SoilLayer2D
// constructor.
py::object new_layer(py::handle layer, py::handle top, py::handle bottom) {
    return global<"SoilLayer2D">()(kt::get<"soil">(layer), top, bottom, kt::get<"properties">(layer),
                                   kt::get<"piezo_line_top">(layer), kt::get<"piezo_line_bottom">(layer));
}

}  // namespace layout2d

void declare_piezo_line(py::module_& m) {
    py::object base = m.attr("Polyline");
    kt::ClassBuilder b(kModule, "PiezoLine");
    b.doc("Class to represent a Piezo line.\n\n"
          "Essentially, this is a polyline with a flag added to mark the phreatic polyline.\n\n"
          ":param points: points of the polyline\n"
          ":param phreatic: mark the phreatic waterline")
        .method("__init__",
                {kt::arg("self"), kt::arg("points").ann("List[Point]"), kt::arg("phreatic", py::bool_(false)).ann("bool")},
                [](py::handle self, py::handle points, py::handle phreatic) {
                    // The flag is stored on the instance before the base constructor runs, which
                    // receives the points alone.
                    kt::set(self, "phreatic", phreatic);
                    // The lookup starts from PiezoLine and not from the type of self, so an
                    // instance of a subclass still reaches the base constructor and does not come
                    // back here.
                    kt::super_attr(created_classes().defining_class("PiezoLine"), self, "__init__")(points);
                },
                {"None"})
        .method("serialize", {kt::arg("self")},
                [](py::handle self) {
                    // The base class supplies the points and this class adds the flag; from_dict
                    // reads the same two keys back.
                    py::dict out;
                    kt::put<"points">(out, kt::super_attr(created_classes().defining_class("PiezoLine"), self, "serialize")());
                    kt::put<"phreatic">(out, kt::get<"phreatic">(self));
                    return out;
                },
                {"dict"})
        .class_method("from_dict", {kt::arg("cls"), kt::arg("piezo_line_dict").ann("Union[dict, Munch]")},
                      [](py::handle cls, py::handle piezo_line_dict) {
                          py::object data = kt::getitem(piezo_line_dict, kt::interned<"points">());
                          // Polyline rebuilds the points, and only these are taken from its
                          // result, since the object returned must be made by cls to carry the
                          // flag.
                          py::object points = kt::get<"points">(kt::get<"_deserialize">(global<"Polyline">())(data));
                          py::object phreatic =
                              kt::getitem(piezo_line_dict, kt::interned<"phreatic">());
                          return cls(points, phreatic);
                      },
                      {"PiezoLine"})
        .class_method("from_lines",
                      {kt::arg("cls"), kt::arg("lines").ann("List[Union[Line, Polyline]]"),
                       kt::arg("phreatic", py::bool_(false)).ann("bool")},
                      [](py::handle cls, py::handle lines, py::handle phreatic) {
                          py::list points;
                          Py_ssize_t i = 0;
                          for (py::handle line : py::iter(lines)) {
                              // The first line gives both its ends and each later one just its end
                              // point, so two joined lines give three points. Later starts must
                              // equal the last point stored.
                              if (i == 0) {
                                  points.append(kt::get<"start_point">(line));
                              } else if (!layout2d::equal(kt::getitem(points, py::int_(-1)),
                                                          kt::get<"start_point">(line))) {
                                  kt::raise_value_error("Start point of line " + std::to_string(i) +
                                                        " does not coincide with end point of previous line.");
                              }
                              points.append(kt::get<"end_point">(line));
                              ++i;
                          }
                          return cls(points, phreatic);
                      },
                      {"PiezoLine", "Create a polyline object from a list of lines; the end of one line must always "
                                    "coincide with the start of the next."});
    // The metaclass is taken from the base, so the new class is of the same kind as Polyline.
    py::object cls = b.build(type_of(base), kt::bases(base));
    // The methods above look the class up by this name when they run, so it must be bound before
    // any of them is called.
    created_classes().bind(m, "PiezoLine", cls);
}

}  // namespace kalvos::geo
