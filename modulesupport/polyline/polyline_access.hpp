// Access to geometry's polylines for the modules that take them (geo's soil layers): whether every
// point of one polyline lies on another, decided on their native paths where both are the kit's own.
// kalvos.geometry provides the check as it loads.
#pragma once

#include "kt/api.hpp"

#include <Python.h>

namespace kalvos::polyline {

// Whether every point of `candidate` lies on `profile`, as profile.point_is_on_polyline(point) for
// each of candidate.points would tell: 1 or 0. -1 (no error set) when that cannot be decided
// natively: `candidate` is not exactly a kit Polyline, or `profile` does not run the kit's own
// point_is_on_polyline. GIL held; imports kalvos.geometry first when it has not loaded yet (and
// throws what that import raises).
KT_API int all_points_on(PyObject* profile, PyObject* candidate);

// kalvos.geometry's check, handed over as the module loads.
using AllPointsOn = int (*)(PyObject* profile, PyObject* candidate);
KT_API void provide_all_points_on(AllPointsOn check);

}  // namespace kalvos::polyline
