// Geographic values of the map fields: a point in degrees of latitude and longitude, and polylines
// and polygons of such points. GeoPolygon is deliberately not a GeoPolyline: the parameter
// serialiser tells them apart by class.
#include "geometry_module.hpp"

#include "kt/kt.hpp"
#include "kt/text.hpp"

#include <cmath>
#include <string>

namespace kalvos::geometry_module {
namespace {

py::handle g_geo_point;

void check_coordinate(const char* what, py::handle value, double limit) {
    bool ok = is_real_number(value);
    if (ok) {
        const double v = PyFloat_AsDouble(value.ptr());
        if (v == -1.0 && PyErr_Occurred()) {
            // An int too large for a float is out of range like any other; anything else is a real failure.
            if (!PyErr_ExceptionMatches(PyExc_OverflowError)) throw py::error_already_set();
            PyErr_Clear();
            ok = false;
        } else {
            ok = std::isfinite(v) && v >= -limit && v <= limit;
        }
    }
    if (!ok) {
        const std::string bound = std::to_string(static_cast<int>(limit));
        kt::raise_value_error(std::string("GeoPoint ") + what + " must be a number from -" + bound + " to " + bound +
                              ", not " + kt::repr_text(value));
    }
}

py::list collect_points(const char* cls, const kt::Args& a, size_t minimum) {
    py::tuple given = a.tuple_at(1);
    if (given.size() < minimum) {
        kt::raise_value_error(std::string(cls) + " needs at least " + std::to_string(minimum) + " points, got " +
                              std::to_string(given.size()));
    }
    py::list points;
    for (size_t i = 0; i < given.size(); ++i) {
        const int is = PyObject_IsInstance(given[i].ptr(), g_geo_point.ptr());
        if (is < 0) throw py::error_already_set();
        if (!is) {
            kt::raise_value_error(std::string(cls) + " takes GeoPoint objects; point " + std::to_string(i) + " is " +
                                  kt::type_name(given[i]) + " " + kt::repr_text(given[i]));
        }
        points.append(given[i]);
    }
    return points;
}

py::object same_class_points_equal(const kt::Args& a) {
    if (Py_TYPE(a[0].ptr()) != Py_TYPE(a[1].ptr())) return py::reinterpret_borrow<py::object>(Py_NotImplemented);
    return py::bool_(a[0].attr("_points").equal(a[1].attr("_points")));
}

py::object points_repr(const kt::Args& a) {
    std::string out = kt::type_name(a[0]) + "(";
    bool first = true;
    for (py::handle p : a[0].attr("_points")) {
        if (!first) out += ", ";
        first = false;
        out += kt::repr_text(p);
    }
    return py::str(out + ")");
}

py::object build_point_sequence(const char* name, const char* doc, size_t minimum) {
    kt::ClassBuilder b(kModule, name);
    b.doc(doc)
        .method("__init__", {kt::arg("self"), kt::varargs("points").ann("GeoPoint")},
                [name, minimum](const kt::Args& a) -> py::object {
                    a[0].attr("_points") = collect_points(name, a, minimum);
                    return py::none();
                })
        .property("points", [](const kt::Args& a) -> py::object {
                      PyObject* copy = PySequence_List(a[0].attr("_points").ptr());
                      if (!copy) throw py::error_already_set();
                      return py::reinterpret_steal<py::object>(copy);
                  }, nullptr,
                  {"List[GeoPoint]", "A new list of the points, in order."})
        .method("__eq__", {kt::arg("self"), kt::arg("other")}, same_class_points_equal)
        .method("__repr__", {kt::arg("self")}, points_repr);
    return b.build_plain();
}

}  // namespace

void bind_geographic(py::module_& m) {
    kt::ClassBuilder p(kModule, "GeoPoint");
    p.doc("A geographic location: latitude and longitude in degrees (WGS 84).")
        .method("__init__", {kt::arg("self"), kt::arg("lat").ann("float"), kt::arg("lon").ann("float")},
                [](const kt::Args& a) -> py::object {
                    check_coordinate("latitude", a[1], 90.0);
                    check_coordinate("longitude", a[2], 180.0);
                    a[0].attr("_lat") = a[1];
                    a[0].attr("_lon") = a[2];
                    return py::none();
                })
        .property("lat", [](const kt::Args& a) -> py::object { return a[0].attr("_lat"); }, nullptr, {"float"})
        .property("lon", [](const kt::Args& a) -> py::object { return a[0].attr("_lon"); }, nullptr, {"float"})
        .method("__eq__", {kt::arg("self"), kt::arg("other")},
                [](const kt::Args& a) -> py::object {
                    const int is = PyObject_IsInstance(a[1].ptr(), g_geo_point.ptr());
                    if (is < 0) throw py::error_already_set();
                    if (!is) return py::reinterpret_borrow<py::object>(Py_NotImplemented);
                    return py::bool_(a[0].attr("_lat").equal(a[1].attr("_lat")) &&
                                     a[0].attr("_lon").equal(a[1].attr("_lon")));
                })
        .method("__hash__", {kt::arg("self")},
                [](const kt::Args& a) -> py::object {
                    return py::int_(py::hash(py::make_tuple(a[0].attr("_lat"), a[0].attr("_lon"))));
                })
        .method("__repr__", {kt::arg("self")},
                [](const kt::Args& a) -> py::object {
                    return py::str("GeoPoint(lat={!r}, lon={!r})").format(a[0].attr("_lat"), a[0].attr("_lon"));
                });
    py::object GeoPoint = p.build_plain();
    g_geo_point = GeoPoint.inc_ref();
    m.attr("GeoPoint") = GeoPoint;

    m.attr("GeoPolyline") = build_point_sequence("GeoPolyline", "A geographic polyline of two or more GeoPoints.", 2);
    m.attr("GeoPolygon") = build_point_sequence(
        "GeoPolygon", "A geographic polygon of three or more GeoPoints, given without repeating the first.", 3);
}

}  // namespace kalvos::geometry_module
