/*
 * Measures vectors, scales them to unit length and compares them component by component; a length
 * not above kIscloseAtol, NaN included, throws before the division.
 */
#include "kalvos/geometry/vector.hpp"

#include <cmath>

namespace kalvos::geometry {

double norm(const Vec3& v) { return std::hypot(v.x, v.y, v.z); }

Vec3 normalized(const Vec3& v) {
    const double n = norm(v);
    if (!(n > kIscloseAtol)) throw std::domain_error("a vector of length zero has no direction");
    return v / n;
}

bool close(const Vec3& a, const Vec3& b, double rtol, double atol) {
    return isclose(a.x, b.x, rtol, atol) && isclose(a.y, b.y, rtol, atol) && isclose(a.z, b.z, rtol, atol);
}

}  // namespace kalvos::geometry
