// Point and Vector. Points keep their coordinates as given (an int stays an int); vectors hold
// floats. Both compare with the kit's closeness test and are therefore unhashable.
#include "geometry_module.hpp"

#include "kalvos/geometry/vector.hpp"
#include "kt/kt.hpp"

#include <array>
#include <stdexcept>
#include <string>

namespace kalvos::geometry_module {
namespace {

namespace g = kalvos::geometry;

// Converts to a double and passes on Python's own error, such as the OverflowError for an int too
// large for a float. A real -1.0 gets through because no exception is pending.
double number(py::handle v) {
    const double d = PyFloat_AsDouble(v.ptr());
    if (d == -1.0 && PyErr_Occurred()) throw py::error_already_set();
    return d;
}

// Raises a TypeError that names the class, the axis, and the value's type and repr. It tests the
// kind of number and not its size, so NaN and infinities pass here.
void check_coordinate(const char* cls, const char* axis, py::handle value) {
    if (!is_real_number(value)) {
        kt::raise_type_error(std::string(cls) + " coordinate '" + axis + "' must be a number, not " +
                             kt::type_name(value) + " (" + kt::repr_text(value) + ")");
    }
}

// Reads the coordinates through Python attributes at each call, so a value assigned to x after
// construction is picked up, and one that is no number raises here.
g::Vec3 coords(py::handle obj) {
    return {number(kt::get(obj, "x")), number(kt::get(obj, "y")), number(kt::get(obj, "z"))};
}

// Calls the registered Vector class, so results pass through the same __init__ checks as vectors
// made in Python. The result is a plain Vector even when the operand is an instance of a subclass.
py::object make_vector(const g::Vec3& v) { return created_classes().defining_class("Vector")(py::float_(v.x), py::float_(v.y), py::float_(v.z)); }

// Handing back NotImplemented, rather than raising, leaves Python free to try the other operand.
py::object not_implemented() { return py::reinterpret_borrow<py::object>(Py_NotImplemented); }

// The class name is the one fixed at binding, so a subclass instance also prints as Point(...) or
// Vector(...).
py::object coordinates_repr(const char* cls, py::handle self) {
    return py::str("{}(x={!r}, y={!r}, z={!r})").format(cls, kt::get(self, "x"), kt::get(self, "y"), kt::get(self, "z"));
}

// Serves both __mul__ and __rmul__, since the order of the factors does not matter: Vector(1, 2,
// 3) * 2 and 2 * Vector(1, 2, 3) both give (2.0, 4.0, 6.0). Multiplying two vectors returns
// NotImplemented, which Python turns into a TypeError.
py::object scaled(py::handle self, py::handle other) {
    if (!is_real_number(other)) return not_implemented();
    return make_vector(coords(self) * number(other));
}

// Serves as attribute names and as axis names in error messages. The order must match the x, y, z
// order of the arrays passed to set_coordinates.
constexpr const char* kAxes[] = {"x", "y", "z"};

// Checks all three coordinates before storing any, each as `keep` makes it.
template <class Keep>
void set_coordinates(const char* cls, py::handle self, const std::array<py::handle, 3>& xyz, Keep keep) {
    for (size_t i = 0; i < 3; ++i) check_coordinate(cls, kAxes[i], xyz[i]);
    for (size_t i = 0; i < 3; ++i) kt::set(self, kAxes[i], keep(xyz[i]));
}

// The members Point and Vector share: equality by the kit's closeness test (hence unhashable) and
// the coordinate repr. Builds the class and binds it as the module's `name`.
void finish_coordinates_class(py::module_& m, kt::ClassBuilder& b, const char* name) {
    b.method("__eq__", {kt::arg("self"), kt::arg("other")},
             [name](py::handle self, py::handle other) -> py::object {
                 // The lookup waits until the comparison runs, because the class does not exist
                 // yet when this lambda is created. A Point and a Vector with equal coordinates do
                 // not match here.
                 if (!kt::isinstance(other, created_classes().defining_class(name))) return not_implemented();
                 // Closeness does not carry over from pair to pair: a may be close to b and b to c
                 // without a being close to c. No hash could agree with that, hence the None
                 // below.
                 return py::bool_(g::close(coords(self), coords(other)));
             })
        .attr("__hash__", py::none())
        .method("__repr__", {kt::arg("self")}, [name](py::handle self) { return coordinates_repr(name, self); });
    // Building the class ends the collection of members, so callers add their own methods to the
    // builder first.
    py::object cls = b.build_plain();
    created_classes().bind(m, name, cls);
}

void bind_point(py::module_& m) {
    kt::ClassBuilder b(kModule, "Point");
    b.doc("A point in space; a 2D point has z = 0.")
        .method("__init__",
                {kt::arg("self"), kt::arg("x").ann("float"), kt::arg("y").ann("float"),
                 kt::arg("z", py::int_(0)).ann("float")},
                [](py::handle self, py::handle x, py::handle y, py::handle z) {
                    // Keeps the objects themselves, and the default z is the int 0, so Point(1, 2)
                    // prints as Point(x=1, y=2, z=0).
                    set_coordinates("Point", self, {x, y, z}, [](py::handle v) { return v; });
                });
    finish_coordinates_class(m, b, "Point");
}

void bind_vector(py::module_& m) {
    kt::ClassBuilder b(kModule, "Vector");
    b.doc("A vector in space.")
        .method("__init__",
                {kt::arg("self"), kt::arg("x").ann("float"), kt::arg("y").ann("float"), kt::arg("z").ann("float")},
                [](py::handle self, py::handle x, py::handle y, py::handle z) {
                    // Converts each coordinate, so Vector(1, 2, 3) holds 1.0, 2.0 and 3.0.
                    set_coordinates("Vector", self, {x, y, z}, [](py::handle v) { return py::float_(number(v)); });
                })
        .method("cross", {kt::arg("self"), kt::arg("other").ann("Vector")},
                [](py::handle self, py::handle other) {
                    // A Point has x, y and z as well and would pass through coords unnoticed, so
                    // the class is tested explicitly.
                    if (!kt::isinstance(other, created_classes().defining_class("Vector"))) {
                        kt::raise_type_error("Vector.cross expects a Vector, not " + kt::type_name(other) + " (" +
                                             kt::repr_text(other) + ")");
                    }
                    // The order of the operands sets the sign: (1, 0, 0) cross (0, 1, 0) gives (0,
                    // 0, 1), and swapping them gives (0, 0, -1).
                    return make_vector(g::cross(coords(self), coords(other)));
                },
                {"Vector", "The right-handed cross product self x other."})
        .method("normalize", {kt::arg("self")},
                [](py::handle self) -> py::object {
                    try {
                        // Divides by the length: (0, 3, 4) has length 5 and becomes (0.0, 0.6,
                        // 0.8).
                        return make_vector(g::normalized(coords(self)));
                    } catch (const std::domain_error&) {
                        // The C++ domain error is turned into a ValueError that shows the vector.
                        kt::raise_value_error("Cannot normalize " + kt::repr_text(self) + ": its length is zero");
                    }
                },
                {"Vector", "The unit vector of the same direction."})
        .method("__mul__", {kt::arg("self"), kt::arg("other")}, scaled)
        .method("__rmul__", {kt::arg("self"), kt::arg("other")}, scaled);
    // Must come after the methods above, since it builds the class from what the builder holds by
    // then.
    finish_coordinates_class(m, b, "Vector");
}

}  // namespace

void bind_point_vector(py::module_& m) {
    bind_point(m);
    bind_vector(m);
}

}  // namespace kalvos::geometry_module
