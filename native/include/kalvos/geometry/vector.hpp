// Three-component vectors and points: the kernel under kalvos.geometry's Point and Vector.
#pragma once

#include "kalvos/geometry/tolerance.hpp"

#include <stdexcept>

namespace kalvos::geometry {

struct Vec3 {
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;

    constexpr Vec3 operator+(const Vec3& o) const { return {x + o.x, y + o.y, z + o.z}; }
    constexpr Vec3 operator-(const Vec3& o) const { return {x - o.x, y - o.y, z - o.z}; }
    constexpr Vec3 operator-() const { return {-x, -y, -z}; }
    constexpr Vec3 operator*(double k) const { return {x * k, y * k, z * k}; }
    constexpr Vec3 operator/(double k) const { return {x / k, y / k, z / k}; }
};

constexpr double dot(const Vec3& a, const Vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// Right-handed: cross({1,0,0}, {0,1,0}) == {0,0,1}.
constexpr Vec3 cross(const Vec3& a, const Vec3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

double norm(const Vec3& v);

// Throws std::domain_error for a vector whose length is within the absolute tolerance of zero:
// its direction is not defined.
Vec3 normalized(const Vec3& v);

// Component-wise closeness by `isclose`.
bool close(const Vec3& a, const Vec3& b, double rtol = kIscloseRtol, double atol = kIscloseAtol);

}  // namespace kalvos::geometry
