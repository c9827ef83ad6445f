// The closeness test shared by the kit's numeric code and exported to Python as ISCLOSE_*.
#pragma once

#include <algorithm>
#include <cmath>

namespace kalvos::geometry {

inline constexpr double kIscloseRtol = 1e-9;
inline constexpr double kIscloseAtol = 1e-9;

// math.isclose: |a - b| <= max(rtol * max(|a|, |b|), atol); infinities are close only to themselves.
inline bool isclose(double a, double b, double rtol = kIscloseRtol, double atol = kIscloseAtol) {
    if (a == b) return true;
    if (std::isinf(a) || std::isinf(b)) return false;
    const double diff = std::fabs(a - b);
    return diff <= std::max(rtol * std::max(std::fabs(a), std::fabs(b)), atol);
}

}  // namespace kalvos::geometry
