// The 2D soil layouts of kalvos.geo: piezometric lines, 2D layers, 2D layouts and the module
// functions that check, combine and trace them. Every polyline operation goes through the objects'
// own methods and every module-level name is read when the call runs.
#pragma once

#include "geo_module.hpp"

namespace kalvos::geo {

void declare_piezo_line(py::module_& m);     // 11 PiezoLine
void declare_soil_layer_2d(py::module_& m);  // 13 SoilLayer2D
void declare_soil_layout_2d(py::module_& m);  // 17 SoilLayout2D
void declare_layout_2d_steps(py::module_& m);  // 18-25 the loops, the followers, _check_soil_layouts

// Pieces shared by the files of the 2D layouts.
namespace layout2d {

double number(py::handle v);
// The closeness test with the module's ISCLOSE_RTOL and ISCLOSE_ATOL as bound now.
bool close(py::handle a, py::handle b);
// a < b, a > b and a == b as Python compares them.
bool less(py::handle a, py::handle b);
bool greater(py::handle a, py::handle b);
bool equal(py::handle a, py::handle b);
// Polyline(points) and Polyline([]) through the module's Polyline.
py::object polyline(py::handle points);
// Polyline.get_lowest_or_highest_profile_x(a, b, lowest=lowest) through the module's Polyline.
py::object envelope(py::handle a, py::handle b, bool lowest);
// a.combine_with(b)
py::object combine(py::handle a, py::handle b);
py::object reversed(py::handle a);
// SoilLayer2D(soil, top, bottom, properties, piezo_top, piezo_bottom) through the module's name.
py::object new_layer(py::handle layer, py::handle top, py::handle bottom);

}  // namespace layout2d
}  // namespace kalvos::geo
