// What kalvos.geometry offers other extension modules of the kit, as the capsule
// kalvos.geometry._polyline_api.
#pragma once

#include <Python.h>

namespace kalvos::geometry_module {

inline constexpr const char* kPolylineApiName = "kalvos.geometry._polyline_api";

struct PolylineApi {
    int version;  // 1
    // Whether every point of `candidate` lies on `profile`, as profile.point_is_on_polyline(point)
    // for each of candidate.points would tell: 1 or 0. -1 (no error set) when that cannot be
    // decided natively: `candidate` is not exactly a kit Polyline, or `profile` does not run the
    // kit's own point_is_on_polyline.
    int (*all_points_on)(PyObject* profile, PyObject* candidate);
};

}  // namespace kalvos::geometry_module
