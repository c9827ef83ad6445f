// Geographic values of the map fields: a point in degrees of latitude and longitude, and polylines
// and polygons of such points. GeoPolygon is deliberately not a GeoPolyline: the parameter
// serialiser tells them apart by class.
#include "geometry_module.hpp"

#include "kt/kt.hpp"

#include <cmath>
#include <string>

namespace kalvos::geometry_module {
namespace {

// Both ends of the range are allowed: with limit 90.0, 90 passes and 90.5 raises a ValueError that
// names the bounds and the value. A bool, a string, NaN or an infinity fails in the same way, so
// callers see one kind of error for a bad coordinate.
void check_geo_coordinate(const char* what, py::handle value, double limit) {
    bool ok = is_real_number(value);
    if (ok) {
        const double v = PyFloat_AsDouble(value.ptr());
        // -1.0 is both the error signal of PyFloat_AsDouble and a valid coordinate, so the pending
        // exception decides which one it is.
        if (v == -1.0 && PyErr_Occurred()) {
            // An int too large for a float is out of range like any other; anything else is a real failure.
            if (!PyErr_ExceptionMatches(PyExc_OverflowError)) throw py::error_already_set();
            // The overflow must not stay pending, because the ValueError below is raised in its
            // place.
            PyErr_Clear();
            ok = false;
        } else {
            // NaN and the infinities are refused by isfinite before the range is compared.
            ok = std::isfinite(v) && v >= -limit && v <= limit;
        }
    }
    if (!ok) {
        // The cast gives "90" rather than "90.000000". It suits whole-degree limits, since a
        // fractional one would be cut short in the message.
        const std::string bound = std::to_string(static_cast<int>(limit));
        kt::raise_value_error(std::string("GeoPoint ") + what + " must be a number from -" + bound + " to " + bound +
                              ", not " + kt::repr_text(value));
    }
}

// Checks the count first, then each class, and returns a fresh list in the given order. The first
// bad point stops the loop with its zero-based index in the message, so a wrong third argument is
// reported as point 2.
py::list collect_geo_points(const char* cls, const py::tuple& given, size_t minimum) {
    const size_t count = given.size();  // a tuple: no call below can change it
    if (count < minimum) {
        kt::raise_value_error(std::string(cls) + " needs at least " + std::to_string(minimum) + " points, got " +
                              std::to_string(count));
    }
    py::list points;
    for (size_t i = 0; i < count; ++i) {
        py::object point = given[i];
        // The class comes from the registry at each call, so rebinding the module's GeoPoint
        // attribute does not change what is accepted.
        if (!kt::isinstance(point, created_classes().defining_class("GeoPoint"))) {
            kt::raise_value_error(std::string(cls) + " takes GeoPoint objects; point " + std::to_string(i) + " is " +
                                  kt::type_name(point) + " " + kt::repr_text(point));
        }
        points.append(point);
    }
    return points;
}

// Returns a new reference to the NotImplemented singleton, which tells Python to try the other
// operand's comparison before it falls back to identity.
py::object geo_not_implemented() { return py::reinterpret_borrow<py::object>(Py_NotImplemented); }

// The types must match exactly, so a GeoPolyline and a GeoPolygon over the same points do not
// compare equal, nor does a subclass instance equal one of its base. The lists are then compared
// in order: A, B, C differs from B, C, A even though both polygons trace the same ring.
py::object same_class_points_equal(py::handle self, py::handle other) {
    if (Py_TYPE(self.ptr()) != Py_TYPE(other.ptr())) return geo_not_implemented();
    return py::bool_(kt::get(self, "_points").equal(kt::get(other, "_points")));
}

py::object points_repr(py::handle self) {
    // The owned reference keeps this list alive while the reprs of its points run.
    py::object points = kt::get(self, "_points");
    std::string out = kt::type_name(self) + "(";
    bool first = true;
    for (py::handle p : points) {  // through the iterator: a point's repr may change the list
        if (!first) out += ", ";
        first = false;
        out += kt::repr_text(p);
    }
    return kt::message_str(out + ")");
}

// Makes a class whose instances keep a list of GeoPoints in `_points`. `name` is captured as a
// bare pointer and read at each construction, so it must point to text that outlives the class, as
// the string literals passed below do.
py::object build_point_sequence(const char* name, const char* doc, size_t minimum) {
    kt::ClassBuilder b(kModule, name);
    b.doc(doc)
        .method("__init__", {kt::arg("self"), kt::varargs("points").ann("GeoPoint")},
                [name, minimum](py::handle self, py::tuple points) {
                    // The list is stored after every point has passed, so a failed __init__ sets
                    // no `_points`.
                    kt::set(self, "_points", collect_geo_points(name, points, minimum));
                })
        .property("points",
                  [](py::handle self) { return kt::steal(PySequence_List(kt::get(self, "_points").ptr())); },
                  nullptr, {"List[GeoPoint]", "A new list of the points, in order."})
        .method("__eq__", {kt::arg("self"), kt::arg("other")}, same_class_points_equal)
        .method("__repr__", {kt::arg("self")}, points_repr);
    return b.build_plain();
}

}  // namespace

// The sequence classes look GeoPoint up in the registry when they are constructed, not when they
// are built, so GeoPoint has to be registered before the first GeoPolyline or GeoPolygon is made.
void bind_geographic(py::module_& m) {
    kt::ClassBuilder p(kModule, "GeoPoint");
    p.doc("A geographic location: latitude and longitude in degrees (WGS 84).")
        .method("__init__", {kt::arg("self"), kt::arg("lat").ann("float"), kt::arg("lon").ann("float")},
                [](py::handle self, py::handle lat, py::handle lon) {
                    // Both values are checked before either is stored, so a bad longitude does not
                    // leave a half-filled point.
                    check_geo_coordinate("latitude", lat, 90.0);
                    check_geo_coordinate("longitude", lon, 180.0);
                    // The object is stored as given, not as the double used for the check, so an
                    // int latitude of 52 is still an int when read back.
                    kt::set(self, "_lat", lat);
                    kt::set(self, "_lon", lon);
                })
        .property("lat", [](py::handle self) { return kt::get(self, "_lat"); }, nullptr, {"float"})
        .property("lon", [](py::handle self) { return kt::get(self, "_lon"); }, nullptr, {"float"})
        .method("__eq__", {kt::arg("self"), kt::arg("other")},
                [](py::handle self, py::handle other) -> py::object {
                    // Unlike the point sequences, this accepts instances of subclasses of
                    // GeoPoint.
                    if (!kt::isinstance(other, created_classes().defining_class("GeoPoint"))) return geo_not_implemented();
                    // Equality is exact, without a tolerance, which is what lets equal points
                    // share a hash.
                    return py::bool_(kt::get(self, "_lat").equal(kt::get(other, "_lat")) &&
                                     kt::get(self, "_lon").equal(kt::get(other, "_lon")));
                })
        .method("__hash__", {kt::arg("self")},
                [](py::handle self) {
                    // Hashes the same two values that __eq__ compares. Python gives equal numbers
                    // equal hashes, so a point at 52 and one at 52.0 land in the same dict entry.
                    return py::int_(py::hash(py::make_tuple(kt::get(self, "_lat"), kt::get(self, "_lon"))));
                })
        .method("__repr__", {kt::arg("self")}, [](py::handle self) {
            // The values are formatted by their own repr, so GeoPoint(52, 4.5) prints as
            // GeoPoint(lat=52, lon=4.5).
            return py::str("GeoPoint(lat={!r}, lon={!r})").format(kt::get(self, "_lat"), kt::get(self, "_lon"));
        });
    py::object GeoPoint = p.build_plain();
    // GeoPoint goes through the registry because the type checks above look it up there. The two
    // classes below are set as plain attributes, as no check here asks for them by name.
    created_classes().bind(m, "GeoPoint", GeoPoint);

    m.attr("GeoPolyline") = build_point_sequence("GeoPolyline", "A geographic polyline of two or more GeoPoints.", 2);
    m.attr("GeoPolygon") = build_point_sequence(
        "GeoPolygon", "A geographic polygon of three or more GeoPoints, given without repeating the first.", 3);
}

}  // namespace kalvos::geometry_module
