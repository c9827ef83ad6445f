// Point and Vector. Points keep their coordinates as given (an int stays an int); vectors hold
// floats. Both compare with the kit's closeness test and are therefore unhashable.
#include "geometry_module.hpp"

#include "kalvos/geometry/vector.hpp"
#include "kt/kt.hpp"
#include "kt/text.hpp"

#include <stdexcept>
#include <string>

namespace kalvos::geometry_module {
namespace {

namespace g = kalvos::geometry;

py::handle g_point;
py::handle g_vector;

bool instance_of(py::handle obj, py::handle cls) {
    const int is = PyObject_IsInstance(obj.ptr(), cls.ptr());
    if (is < 0) throw py::error_already_set();
    return is != 0;
}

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

g::Vec3 coords(py::handle obj) { return {number(obj.attr("x")), number(obj.attr("y")), number(obj.attr("z"))}; }

py::object make_vector(const g::Vec3& v) { return g_vector(py::float_(v.x), py::float_(v.y), py::float_(v.z)); }

py::object not_implemented() { return py::reinterpret_borrow<py::object>(Py_NotImplemented); }

py::object coordinates_repr(const char* cls, py::handle self) {
    return py::str("{}(x={!r}, y={!r}, z={!r})").format(cls, self.attr("x"), self.attr("y"), self.attr("z"));
}

py::object scaled(const kt::Args& a) {
    if (!is_real_number(a[1])) return not_implemented();
    return make_vector(coords(a[0]) * number(a[1]));
}

void bind_point(py::module_& m) {
    kt::ClassBuilder b(kModule, "Point");
    b.doc("A point in space; a 2D point has z = 0.")
        .method("__init__",
                {kt::arg("self"), kt::arg("x").ann("float"), kt::arg("y").ann("float"),
                 kt::arg("z", py::int_(0)).ann("float")},
                [](const kt::Args& a) -> py::object {
                    check_coordinate("Point", "x", a[1]);
                    check_coordinate("Point", "y", a[2]);
                    check_coordinate("Point", "z", a[3]);
                    a[0].attr("x") = a[1];
                    a[0].attr("y") = a[2];
                    a[0].attr("z") = a[3];
                    return py::none();
                })
        .method("__eq__", {kt::arg("self"), kt::arg("other")},
                [](const kt::Args& a) -> py::object {
                    if (!instance_of(a[1], g_point)) return not_implemented();
                    return py::bool_(g::close(coords(a[0]), coords(a[1])));
                })
        .attr("__hash__", py::none())
        .method("__repr__", {kt::arg("self")}, [](const kt::Args& a) { return coordinates_repr("Point", a[0]); });
    py::object cls = b.build_plain();
    g_point = cls.inc_ref();
    m.attr("Point") = cls;
}

void bind_vector(py::module_& m) {
    kt::ClassBuilder b(kModule, "Vector");
    b.doc("A vector in space.")
        .method("__init__",
                {kt::arg("self"), kt::arg("x").ann("float"), kt::arg("y").ann("float"), kt::arg("z").ann("float")},
                [](const kt::Args& a) -> py::object {
                    check_coordinate("Vector", "x", a[1]);
                    check_coordinate("Vector", "y", a[2]);
                    check_coordinate("Vector", "z", a[3]);
                    a[0].attr("x") = py::float_(number(a[1]));
                    a[0].attr("y") = py::float_(number(a[2]));
                    a[0].attr("z") = py::float_(number(a[3]));
                    return py::none();
                })
        .method("cross", {kt::arg("self"), kt::arg("other").ann("Vector")},
                [](const kt::Args& a) -> py::object {
                    if (!instance_of(a[1], g_vector)) {
                        kt::raise_type_error("Vector.cross expects a Vector, not " + kt::type_name(a[1]) + " (" +
                                             kt::repr_text(a[1]) + ")");
                    }
                    return make_vector(g::cross(coords(a[0]), coords(a[1])));
                },
                {"Vector", "The right-handed cross product self x other."})
        .method("normalize", {kt::arg("self")},
                [](const kt::Args& a) -> py::object {
                    try {
                        return make_vector(g::normalized(coords(a[0])));
                    } catch (const std::domain_error&) {
                        kt::raise_value_error("Cannot normalize " + kt::repr_text(a[0]) + ": its length is zero");
                    }
                },
                {"Vector", "The unit vector of the same direction."})
        .method("__mul__", {kt::arg("self"), kt::arg("other")}, scaled)
        .method("__rmul__", {kt::arg("self"), kt::arg("other")}, scaled)
        .method("__eq__", {kt::arg("self"), kt::arg("other")},
                [](const kt::Args& a) -> py::object {
                    if (!instance_of(a[1], g_vector)) return not_implemented();
                    return py::bool_(g::close(coords(a[0]), coords(a[1])));
                })
        .attr("__hash__", py::none())
        .method("__repr__", {kt::arg("self")}, [](const kt::Args& a) { return coordinates_repr("Vector", a[0]); });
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
