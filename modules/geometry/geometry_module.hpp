// The parts of kalvos.geometry, one binding file each; module.cpp calls them in this order.
#pragma once

#include "kalvos/geometry/polyline.hpp"
#include "kalvos/geometry/vector.hpp"

#include "kt/class_registry.hpp"

#include <pybind11/pybind11.h>

namespace kalvos::geometry_module {
namespace py = pybind11;

inline constexpr const char* kModule = "kalvos.geometry";

// The classes this module created, by the names it bound them under: the type checks and the points
// the kernels hand back use the kit's Point, not whatever the module attribute is rebound to later.
kt::ClassRegistry& created_classes();

void bind_point_vector(py::module_& m);  // Point, Vector
void bind_geographic(py::module_& m);    // GeoPoint, GeoPolyline, GeoPolygon
void bind_shapes(py::module_& m);        // TransformableObject, Line, Polyline, Polygon, Group, Material, CircularExtrusion
void bind_polyline(py::module_& m, py::handle base);  // Polyline, on TransformableObject

// A Point's coordinates as doubles.
kalvos::geometry::Pt point_coordinates(py::handle point);

// A real number as coordinates take it: int, float or a numbers.Real (numpy scalars); never bool.
bool is_real_number(py::handle value);

}  // namespace kalvos::geometry_module
