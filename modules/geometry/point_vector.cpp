// Point and Vector. Points keep their coordinates as given (an int stays an int); vectors hold
// floats. Both compare with the kit's closeness test and are therefore unhashable.
#include "geometry_module.hpp"

#include "kalvos/geometry/vector.hpp"
#include "kt/kt.hpp"

#include <stdexcept>
#include <string>

namespace kalvos::geometry_module {
namespace {

namespace g = kalvos::geometry;

py::handle g_point;
py::handle g_vector;

double number(py::handle v) {
    const double d = PyFloat_AsDouble(v.ptr());
    if (d == -1.0 && PyErr_Occurred()) throw py::error_already_set();
    return d;
}

void check_coordinate(const char* cls, const char* axis, py::handle value) {
    if (!is_real_number(value)) {
        kt::raise_type_error(std::string(cls) + " coordinate '" + axis + "' must be a number, not " +
                             kt::type_name(value) + " (" + kt::repr_text(value) + ")");
    }
}

g::Vec3 coords(py::handle obj) {
    return {number(kt::get(obj, "x")), number(kt::get(obj, "y")), number(kt::get(obj, "z"))};
}

py::object make_vector(const g::Vec3& v) { return g_vector(py::float_(v.x), py::float_(v.y), py::float_(v.z)); }

py::object not_implemented() { return py::reinterpret_borrow<py::object>(Py_NotImplemented); }

py::object coordinates_repr(const char* cls, py::handle self) {
    return py::str("{}(x={!r}, y={!r}, z={!r})").format(cls, kt::get(self, "x"), kt::get(self, "y"), kt::get(self, "z"));
}

py::object scaled(py::handle self, py::handle other) {
    if (!is_real_number(other)) return not_implemented();
    return make_vector(coords(self) * number(other));
}

// __eq__ of a class whose instances compare their coordinates with the kit's closeness test. `cls`
// is the global that holds the class once it is built, so it is read when the call runs.
kt::Body close_to_same_class(const py::handle& cls) {
    return [&cls](py::handle self, py::handle other) -> py::object {
        if (!kt::isinstance(other, cls)) return not_implemented();
        return py::bool_(g::close(coords(self), coords(other)));
    };
}

void bind_point(py::module_& m) {
    kt::ClassBuilder b(kModule, "Point");
    b.doc("A point in space; a 2D point has z = 0.")
        .method("__init__",
                {kt::arg("self"), kt::arg("x").ann("float"), kt::arg("y").ann("float"),
                 kt::arg("z", py::int_(0)).ann("float")},
                [](py::handle self, py::handle x, py::handle y, py::handle z) {
                    check_coordinate("Point", "x", x);
                    check_coordinate("Point", "y", y);
                    check_coordinate("Point", "z", z);
                    kt::set(self, "x", x);
                    kt::set(self, "y", y);
                    kt::set(self, "z", z);
                })
        .method("__eq__", {kt::arg("self"), kt::arg("other")}, close_to_same_class(g_point))
        .attr("__hash__", py::none())
        .method("__repr__", {kt::arg("self")}, [](py::handle self) { return coordinates_repr("Point", self); });
    py::object cls = b.build_plain();
    g_point = cls.inc_ref();
    m.attr("Point") = cls;
}

void bind_vector(py::module_& m) {
    kt::ClassBuilder b(kModule, "Vector");
    b.doc("A vector in space.")
        .method("__init__",
                {kt::arg("self"), kt::arg("x").ann("float"), kt::arg("y").ann("float"), kt::arg("z").ann("float")},
                [](py::handle self, py::handle x, py::handle y, py::handle z) {
                    check_coordinate("Vector", "x", x);
                    check_coordinate("Vector", "y", y);
                    check_coordinate("Vector", "z", z);
                    kt::set(self, "x", py::float_(number(x)));
                    kt::set(self, "y", py::float_(number(y)));
                    kt::set(self, "z", py::float_(number(z)));
                })
        .method("cross", {kt::arg("self"), kt::arg("other").ann("Vector")},
                [](py::handle self, py::handle other) {
                    if (!kt::isinstance(other, g_vector)) {
                        kt::raise_type_error("Vector.cross expects a Vector, not " + kt::type_name(other) + " (" +
                                             kt::repr_text(other) + ")");
                    }
                    return make_vector(g::cross(coords(self), coords(other)));
                },
                {"Vector", "The right-handed cross product self x other."})
        .method("normalize", {kt::arg("self")},
                [](py::handle self) -> py::object {
                    try {
                        return make_vector(g::normalized(coords(self)));
                    } catch (const std::domain_error&) {
                        kt::raise_value_error("Cannot normalize " + kt::repr_text(self) + ": its length is zero");
                    }
                },
                {"Vector", "The unit vector of the same direction."})
        .method("__mul__", {kt::arg("self"), kt::arg("other")}, scaled)
        .method("__rmul__", {kt::arg("self"), kt::arg("other")}, scaled)
        .method("__eq__", {kt::arg("self"), kt::arg("other")}, close_to_same_class(g_vector))
        .attr("__hash__", py::none())
        .method("__repr__", {kt::arg("self")}, [](py::handle self) { return coordinates_repr("Vector", self); });
    py::object cls = b.build_plain();
    g_vector = cls.inc_ref();
    m.attr("Vector") = cls;
}

}  // namespace

void bind_point_vector(py::module_& m) {
    bind_point(m);
    bind_vector(m);
}

}  // namespace kalvos::geometry_module
