/*
 * Forwards the check through one process-wide function pointer; while it is null, a call imports
 * kalvos.geometry to get it filled, and answers -1 if it stays null.
 */
#include "polyline/polyline_access.hpp"

#include <pybind11/pybind11.h>

namespace kalvos::polyline {

namespace {

AllPointsOn g_all_points_on = nullptr;  // GIL held

}  // namespace

void provide_all_points_on(AllPointsOn check) { g_all_points_on = check; }

int all_points_on(PyObject* profile, PyObject* candidate) {
    if (!g_all_points_on) pybind11::module_::import("kalvos.geometry");
    return g_all_points_on ? g_all_points_on(profile, candidate) : -1;
}

}  // namespace kalvos::polyline
