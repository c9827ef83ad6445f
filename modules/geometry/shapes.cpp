// The shapes of 3D views and 2D soil layouts: lines, polygons, groups, tubes and their render
// materials, with the values they were given (Polyline is polyline.cpp's). Polyline is subclassed
// from other modules (a subclass may set attributes before the base __init__ runs), so every class
// is a plain Python class with an instance __dict__.
#include "geometry_module.hpp"

#include "kt/kt.hpp"

#include <string>

namespace kalvos::geometry_module {
namespace {

// Creates the Python classes of the geometry shapes and puts each on the module as soon as it is
// built. TransformableObject is built first because its class object is passed on as the base of
// Line, Polygon, Group, CircularExtrusion and the separately bound Polyline; Material stands apart
// with no base. The constructors of Line and Polygon check their points before they set an
// attribute, while the others store their arguments without checks of their own. A polygon keeps
// its points in a private list, from which its properties compute a fresh result on each read.
void require_point(const std::string& what, py::handle value) {
    if (!kt::isinstance(value, created_classes().defining_class("Point")))
        kt::raise_type_error(what + " must be a Point, not " + kt::type_name(value) + " (" + kt::repr_text(value) + ")");
}

// A new list of the points of `points` (any iterable), each checked to be a Point.
py::list collect_points(const char* cls, py::handle points) {
    // PySequence_List takes generators as well as lists and makes a separate list, so later
    // changes to the caller's list do not reach the shape. The Point objects themselves stay
    // shared.
    py::list out = kt::steal(PySequence_List(points.ptr()));
    const Py_ssize_t n = PyList_GET_SIZE(out.ptr());  // our own list: no call below changes it
    // Stops at the first element that is not a Point. The index in the message counts from 0, so
    // "Polygon point 2" is the third one.
    for (Py_ssize_t i = 0; i < n; ++i)
        require_point(std::string(cls) + " point " + std::to_string(i), PyList_GET_ITEM(out.ptr(), i));
    return out;
}

// Keeps the order of the points and does not append the first again, so the ring stays open: four
// corners give four entries.
kalvos::geometry::Path ring_of(py::handle points) {
    kalvos::geometry::Path ring;
    for (py::handle p : points) ring.push_back(point_coordinates(p));
    return ring;
}

// Copies on each read, so appending to the returned list leaves the polygon's own list unchanged.
py::object new_points_list(py::handle self) { return kt::steal(PySequence_List(kt::get<"_points">(self).ptr())); }

// A null `base` handle tests false and gives a class without kit bases. The class is returned so
// that it can serve as the base of later ones.
py::object build(py::module_& m, kt::ClassBuilder& b, py::handle base) {
    py::object cls = base ? b.build_plain(kt::bases(base)) : b.build_plain();
    m.attr(b.qualname().c_str()) = cls;
    return cls;
}

}  // namespace

void bind_shapes(py::module_& m) {
    kt::ClassBuilder t(kModule, "TransformableObject");
    t.doc("Base of the geometry objects that a view can place.");
    py::object base = build(m, t, py::handle());

    kt::ClassBuilder line_b(kModule, "Line");
    line_b.doc("A straight segment from a start point to an end point.")
        .method("__init__",
                {kt::arg("self"), kt::arg("start_point").ann("Point"), kt::arg("end_point").ann("Point")},
                [](py::handle self, py::handle start_point, py::handle end_point) {
                    // Both ends are checked before either is stored, so a failed call sets neither
                    // attribute. With two wrong arguments the error names start_point.
                    require_point("Line start_point", start_point);
                    require_point("Line end_point", end_point);
                    kt::set(self, "start_point", start_point);
                    kt::set(self, "end_point", end_point);
                },
                {"None"});
    build(m, line_b, base);

    // Needs `base`, so it has to come after TransformableObject is built.
    bind_polyline(m, base);

    kt::ClassBuilder polygon_b(kModule, "Polygon");
    polygon_b.doc("A closed planar outline through three or more points, given without repeating the first.")
        .method("__init__",
                {kt::arg("self"), kt::arg("points").ann("List[Point]")},
                [](py::handle self, py::handle points) {
                    py::list pts = collect_points("Polygon", points);
                    // Counts entries, not distinct positions: A, A, B passes here and is left to
                    // the area test below.
                    if (PyList_GET_SIZE(pts.ptr()) < 3)
                        kt::raise_value_error("Polygon needs at least 3 points, got " +
                                              std::to_string(PyList_GET_SIZE(pts.ptr())));
                    // Three points on one straight line satisfy the count but bound nothing.
                    // Refusing them here matters to `centroid`, since the centre of an area is
                    // undefined when that area is zero.
                    if (!kalvos::geometry::has_area(ring_of(pts)))
                        kt::raise_value_error("Polygon points " + kt::repr_text(pts) + " enclose no area");
                    // The list can be stored without another copy because collect_points has just
                    // made it.
                    kt::set(self, "_points", pts);
                    kt::set(self, "material", py::none());  // set by the views that draw it
                },
                {"None"})
        .property("points", new_points_list, nullptr, {"List[Point]", "A new list of the points, in order."})
        .property("centroid",
                  [](py::handle self) {
                      // Worked out from `_points` on each access and not cached, so the cost grows
                      // with the number of points.
                      const auto [x, y] = kalvos::geometry::centroid(ring_of(kt::get<"_points">(self)));
                      return py::make_tuple(x, y);
                  },
                  nullptr, {"Tuple[float, float]", "The centre of the enclosed area, as x and y."});
    build(m, polygon_b, base);

    kt::ClassBuilder group_b(kModule, "Group");
    group_b.doc("A collection of geometry objects shown together.")
        .method("__init__", {kt::arg("self"), kt::arg("objects").ann("List[TransformableObject]")},
                [](py::handle self, py::handle objects) {
                    // The group gets its own list, but `objects` is a plain attribute: unlike
                    // Polygon's `points`, reading it gives the stored list, and appending to that
                    // changes the group.
                    kt::set(self, "objects", kt::steal(PySequence_List(objects.ptr())));
                },
                {"None"});
    build(m, group_b, base);

    kt::ClassBuilder material_b(kModule, "Material");
    material_b.doc("How a geometry object is rendered: colour, opacity, metalness and roughness.")
        .method("__init__",
                {kt::arg("self"), kt::arg("name").ann("str"), kt::kwonly("color", py::none()).ann("Optional[Color]"),
                 kt::kwonly("opacity", py::float_(1.0)).ann("float"),
                 kt::kwonly("metalness", py::float_(0.5)).ann("float"),
                 kt::kwonly("roughness", py::float_(0.5)).ann("float")},
                [](py::handle self, py::handle name, py::handle color, py::handle opacity, py::handle metalness,
                   py::handle roughness) {
                    // The values are kept as passed, with no range check here, so code that reads
                    // them cannot take opacity to lie between 0 and 1.
                    kt::set(self, "name", name);
                    kt::set(self, "color", color);
                    kt::set(self, "opacity", opacity);
                    kt::set(self, "metalness", metalness);
                    kt::set(self, "roughness", roughness);
                },
                {"None"});
    build(m, material_b, py::handle());

    kt::ClassBuilder tube_b(kModule, "CircularExtrusion");
    tube_b.doc("A tube of a given diameter along a line.")
        .method("__init__",
                {kt::arg("self"), kt::arg("diameter").ann("float"), kt::arg("line").ann("Line"),
                 kt::kwonly("material", py::none()).ann("Optional[Material]")},
                [](py::handle self, py::handle diameter, py::handle line, py::handle material) {
                    // The tube refers to the Line it was given instead of copying its ends, so a
                    // new end_point set on that line later shows through the tube.
                    kt::set(self, "diameter", diameter);
                    kt::set(self, "line", line);
                    kt::set(self, "material", material);
                },
                {"None"});
    build(m, tube_b, base);
}

}  // namespace kalvos::geometry_module
