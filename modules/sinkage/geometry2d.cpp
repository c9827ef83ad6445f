// The 2D geometry records: points, curves ordered by x, connected curve lists (boundaries and
// pl-lines) and layers. Points, curves and curve lists are values: equal by their coordinates and
// hashed alike, which the 2D model's reuse and numbering rely on.
#include "sinkage_module.hpp"

#include <optional>

namespace kalvos::sinkage {

namespace {

py::object tuple2(py::handle a, py::handle b) { return py::make_tuple(a, b); }

py::object hash_of(py::handle value) {
    const Py_hash_t h = PyObject_Hash(value.ptr());
    if (h == -1 && PyErr_Occurred()) throw py::error_already_set();
    return kt::steal(PyLong_FromSsize_t(h));
}

void bind_point(py::module_& m) {
    kt::ClassBuilder point(kModule, "_Point");
    point
        .method("__init__", {kt::arg("self"), kt::arg("x").ann("float"), kt::arg("y").ann("float")},
                [](py::handle self, py::handle x, py::handle y) {
                    kt::set(self, "_x", x);
                    kt::set(self, "_y", y);
                },
                {"None"})
        .property("x", [](py::handle self) { return kt::get<"_x">(self); }, nullptr, {"float"})
        .property("y", [](py::handle self) { return kt::get<"_y">(self); }, nullptr, {"float"})
        .method("__eq__", {kt::arg("self"), kt::arg("other").ann("Any")},
                [](py::handle self, py::handle other) -> py::object {
                    if (!kt::isinstance(other, created_classes().defining_class("_Point"))) return not_implemented();
                    return py::bool_(eq(kt::get<"_x">(self), kt::get<"_x">(other)) &&
                                     eq(kt::get<"_y">(self), kt::get<"_y">(other)));
                },
                {"bool"})
        .method("__hash__", {kt::arg("self")},
                [](py::handle self) { return hash_of(tuple2(kt::get<"_x">(self), kt::get<"_y">(self))); }, {"int"})
        .method("__repr__", {kt::arg("self")},
                [](py::handle self) { return cat({"_Point(", kt::get<"_x">(self), ", ", kt::get<"_y">(self), ")"}); },
                {"str"});
    created_classes().bind(m, "_Point", point.build_plain());
}

void bind_curve(py::module_& m) {
    kt::ClassBuilder curve(kModule, "_Curve");
    curve
        .method("__init__", {kt::arg("self"), kt::arg("p1").ann("_Point"), kt::arg("p2").ann("_Point")},
                [](py::handle self, py::handle p1, py::handle p2) {
                    if (eq(p1, p2)) model_error(py::str("Curve cannot consist of duplicate points"));
                    // Stable: ends with equal x keep the given order, so a vertical curve keeps its direction.
                    const bool swap = lt(kt::get<"x">(p2), kt::get<"x">(p1));
                    kt::set(self, "_p1", swap ? p2 : p1);
                    kt::set(self, "_p2", swap ? p1 : p2);
                },
                {"None"})
        .property("p1", [](py::handle self) { return kt::get<"_p1">(self); }, nullptr, {"_Point"})
        .property("p2", [](py::handle self) { return kt::get<"_p2">(self); }, nullptr, {"_Point"})
        .method("__eq__", {kt::arg("self"), kt::arg("other").ann("Any")},
                [](py::handle self, py::handle other) -> py::object {
                    if (!kt::isinstance(other, created_classes().defining_class("_Curve"))) return not_implemented();
                    return py::bool_(eq(kt::get<"_p1">(self), kt::get<"_p1">(other)) &&
                                     eq(kt::get<"_p2">(self), kt::get<"_p2">(other)));
                },
                {"bool"})
        .method("__hash__", {kt::arg("self")},
                [](py::handle self) { return hash_of(tuple2(kt::get<"_p1">(self), kt::get<"_p2">(self))); }, {"int"})
        .method("__repr__", {kt::arg("self")},
                [](py::handle self) {
                    return cat({"_Curve(", py::repr(kt::get<"_p1">(self)), ", ", py::repr(kt::get<"_p2">(self)), ")"});
                },
                {"str"});
    created_classes().bind(m, "_Curve", curve.build_plain());
}

bool is_float(PyObject* v) { return PyFloat_CheckExact(v); }
double float_of(PyObject* v) { return PyFloat_AS_DOUBLE(v); }

// True when `name` read from an instance of `type` is the instance's own entry read as it is: no
// descriptor, __getattribute__ or __getattr__ of the class (nor an app's change to it) runs code.
bool plain_read(PyTypeObject* type, PyObject* name) {
    return type->tp_getattro == PyObject_GenericGetAttr && !kt::find_in_mro(type, name);
}

// A chain's right end with its float coordinates, read without running code.
struct ChainEnd {
    py::object point;
    double x = 0.0, y = 0.0;
};

// The next curve of a chain of the kit's own curves and points that starts at `end`: the curve's right
// end becomes `end`, and the width times the mean height above `level` is returned. The left end's
// coordinates are not read again, since reading them runs no code and none ran since `end` was read.
// For any other curve nullopt, and the curve is read again as the expressions read it (the reads made
// here ran no code either).
std::optional<double> chain_step(PyObject* curve, ChainEnd& end, double level, PyTypeObject* point_type) {
    py::object p1 = kt::get<"_p1">(curve);
    if (!p1.is(end.point)) return std::nullopt;
    py::object p2 = kt::get<"_p2">(curve);
    if (Py_TYPE(p2.ptr()) != point_type) return std::nullopt;
    py::object y2 = kt::get<"_y">(p2), x2 = kt::get<"_x">(p2);
    if (!is_float(x2.ptr()) || !is_float(y2.ptr())) return std::nullopt;
    const double part = (float_of(x2.ptr()) - end.x) * ((end.y + float_of(y2.ptr())) / 2.0 - level);
    end = {p2, float_of(x2.ptr()), float_of(y2.ptr())};
    return part;
}

// The trapezoid sum over the curves. While the level and every coordinate are floats the sum is kept as a
// double, which is the interpreter's float arithmetic bit for bit, so the 2D model's sort of its
// boundaries, which asks every boundary's area whenever one is added, allocates nothing; from the first
// other number on, the interpreter's operators take over.
py::object curve_list_area(py::handle self, py::handle y) {
    auto* curve_type = reinterpret_cast<PyTypeObject*>(created_classes().defining_class("_Curve").ptr());
    auto* point_type = reinterpret_cast<PyTypeObject*>(created_classes().defining_class("_Point").ptr());
    py::object curves = kt::get<"_curves">(self);
    const bool plain = (PyList_CheckExact(curves.ptr()) || PyTuple_CheckExact(curves.ptr())) &&
                       plain_read(curve_type, kt::interned<"_p1">()) && plain_read(curve_type, kt::interned<"_p2">()) &&
                       plain_read(point_type, kt::interned<"_x">()) && plain_read(point_type, kt::interned<"_y">());
    const bool float_level = is_float(y.ptr());
    double sum = 0.0;
    py::object area;  // set once the sum leaves the float path
    ChainEnd end;     // the previous curve's right end, while the chain is the kit's own over floats
    py::object two = py::int_(2);
    py::object it = kt::steal(PyObject_GetIter(curves.ptr()));
    while (PyObject* raw = PyIter_Next(it.ptr())) {
        py::object cv = py::reinterpret_steal<py::object>(raw);
        const bool plain_curve = plain && Py_TYPE(cv.ptr()) == curve_type;
        if (end.point && plain_curve) {  // end is set on the float path only
            if (std::optional<double> part = chain_step(cv.ptr(), end, float_of(y.ptr()), point_type)) {
                sum += *part;
                continue;
            }
        }
        end.point = py::object();
        py::object p1 = kt::get<"_p1">(cv), p2 = kt::get<"_p2">(cv);
        // Operands read left to right, as the expressions read them: an attribute may be app code.
        py::object y1 = kt::get<"_y">(p1), y2 = kt::get<"_y">(p2);
        py::object x2 = kt::get<"_x">(p2), x1 = kt::get<"_x">(p1);
        if (!area && float_level && is_float(y1.ptr()) && is_float(y2.ptr()) && is_float(x2.ptr()) &&
            is_float(x1.ptr())) {
            sum += (float_of(x2.ptr()) - float_of(x1.ptr())) *
                   ((float_of(y1.ptr()) + float_of(y2.ptr())) / 2.0 - float_of(y.ptr()));
            if (plain_curve && Py_TYPE(p1.ptr()) == point_type && Py_TYPE(p2.ptr()) == point_type)
                end = {p2, float_of(x2.ptr()), float_of(y2.ptr())};
            continue;
        }
        if (!area) area = py::float_(sum);
        py::object both = kt::steal(PyNumber_Add(y1.ptr(), y2.ptr()));
        py::object half = kt::steal(PyNumber_TrueDivide(both.ptr(), two.ptr()));
        py::object mean = kt::steal(PyNumber_Subtract(half.ptr(), y.ptr()));
        py::object width = kt::steal(PyNumber_Subtract(x2.ptr(), x1.ptr()));
        py::object part = kt::steal(PyNumber_Multiply(width.ptr(), mean.ptr()));
        area = kt::steal(PyNumber_Add(area.ptr(), part.ptr()));
    }
    if (PyErr_Occurred()) throw py::error_already_set();
    return area ? area : py::object(py::float_(sum));
}

// _CurveList with its two kinds, _PlLine and _Boundary.
void bind_curve_lists(py::module_& m) {
    kt::ClassBuilder list(kModule, "_CurveList");
    list.doc(" Boundaries and Pl-lines are curve lists. ")
        .method("__init__", {kt::arg("self"), kt::arg("curves").ann("List[_Curve]")},
                [](py::handle self, py::handle curves) {
                    if (assertions_enabled()) {
                        for (Py_ssize_t i = 0; i + 1 < kt::len(curves); ++i) {
                            py::object left = kt::getitem(curves, py::int_(i));
                            py::object right = kt::getitem(curves, py::int_(i + 1));
                            if (!eq(kt::get<"_p2">(left), kt::get<"_p1">(right)))
                                kt::raise(PyExc_AssertionError, "Curves must be connected");
                        }
                    }
                    kt::set(self, "_curves", curves);
                },
                {"None"})
        .property("curves", [](py::handle self) { return as_list(kt::get<"_curves">(self)); }, nullptr,
                  {"List[_Curve]"})
        .property("points",
                  [](py::handle self) {
                      py::object curves = kt::get<"_curves">(self);
                      py::object last = kt::getitem(curves, py::int_(-1));  // IndexError for a list without curves
                      py::list points;
                      py::object it = kt::steal(PyObject_GetIter(curves.ptr()));
                      while (PyObject* raw = PyIter_Next(it.ptr())) {
                          py::object cv = py::reinterpret_steal<py::object>(raw);
                          points.append(kt::get<"_p1">(cv));
                      }
                      if (PyErr_Occurred()) throw py::error_already_set();
                      points.append(kt::get<"_p2">(last));
                      return points;
                  },
                  nullptr, {"List[_Point]"})
        .method("area_above_horizontal", {kt::arg("self"), kt::arg("y", py::float_(0.0)).ann("float")},
                curve_list_area, {"float", " Area above horizontal line defined by y-coordinate. "})
        .method("__eq__", {kt::arg("self"), kt::arg("other").ann("Any")},
                [](py::handle self, py::handle other) -> py::object {
                    if (!kt::isinstance(other, created_classes().defining_class("_CurveList"))) return not_implemented();
                    py::object mine = kt::steal(PySequence_Tuple(kt::get<"_curves">(self).ptr()));
                    py::object theirs = kt::steal(PySequence_Tuple(kt::get<"_curves">(other).ptr()));
                    return py::bool_(eq(mine, theirs));
                },
                {"bool"})
        .method("__hash__", {kt::arg("self")},
                [](py::handle self) { return hash_of(kt::steal(PySequence_Tuple(kt::get<"_curves">(self).ptr()))); },
                {"int"});
    created_classes().bind(m, "_CurveList", list.build_plain());

    kt::ClassBuilder pl(kModule, "_PlLine");
    pl.doc(" Piezometric level line. ");
    created_classes().bind(m, "_PlLine", pl.build_plain(kt::bases(created_classes().defining_class("_CurveList"))));
    kt::ClassBuilder boundary(kModule, "_Boundary");
    boundary.doc(" Boundary. ");
    created_classes().bind(m, "_Boundary", boundary.build_plain(kt::bases(created_classes().defining_class("_CurveList"))));
}

void bind_layer(py::module_& m) {
    kt::ClassBuilder layer(kModule, "_Layer");
    layer.method("__init__",
                 {kt::arg("self"), kt::arg("boundary_top").ann("_Boundary"), kt::arg("boundary_bottom").ann("_Boundary"),
                  kt::arg("material").ann("str"), kt::arg("pl_line_top").ann("Union[_PlLine, int]"),
                  kt::arg("pl_line_bottom").ann("Union[_PlLine, int]")},
                 [](py::handle self, py::handle boundary_top, py::handle boundary_bottom, py::handle material,
                    py::handle pl_line_top, py::handle pl_line_bottom) {
                     kt::set(self, "_boundary_top", boundary_top);
                     kt::set(self, "_boundary_bottom", boundary_bottom);
                     kt::set(self, "_material", material);
                     kt::set(self, "_pl_line_top", pl_line_top);
                     kt::set(self, "_pl_line_bottom", pl_line_bottom);
                 },
                 {"None"})
        .property("material", [](py::handle self) { return kt::get<"_material">(self); }, nullptr, {"str"})
        .property("boundary_top", [](py::handle self) { return kt::get<"_boundary_top">(self); }, nullptr,
                  {"_Boundary"})
        .property("boundary_bottom", [](py::handle self) { return kt::get<"_boundary_bottom">(self); }, nullptr,
                  {"_Boundary"})
        .property("pl_line_top", [](py::handle self) { return kt::get<"_pl_line_top">(self); }, nullptr,
                  {"Union[_PlLine, int]"})
        .property("pl_line_bottom", [](py::handle self) { return kt::get<"_pl_line_bottom">(self); }, nullptr,
                  {"Union[_PlLine, int]"});
    created_classes().bind(m, "_Layer", layer.build_plain());
}

}  // namespace

bool assertions_enabled() {
    static const bool on = [] {
        py::object flags = kt::get(py::module_::import("sys"), "flags");
        return py::cast<long>(kt::get(flags, "optimize")) == 0;
    }();
    return on;
}

void bind_geometry_2d(py::module_& m) {
    assertions_enabled();  // the interpreter's flag as it is when the module is imported
    bind_point(m);
    bind_curve(m);
    bind_curve_lists(m);
    bind_layer(m);
}

}  // namespace kalvos::sinkage
