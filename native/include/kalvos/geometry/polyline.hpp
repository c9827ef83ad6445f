// Polyline kernels in the (x, y) plane on plain coordinate arrays: meeting points, shared stretches,
// envelopes, cutting and point location. Points are compared with the closeness test of
// tolerance.hpp; z is carried along and never compared.
//
// A kernel that builds a path returns its vertices with their origin (a vertex of operand 0 or 1, or
// a point the kernel computed), so that callers can hand out the objects they were given.
#pragma once

#include "kalvos/geometry/tolerance.hpp"

#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

namespace kalvos::geometry {

struct Pt {
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
};
using Path = std::vector<Pt>;

inline constexpr int kComputed = -1;

struct Vertex {
    Pt p;
    int src = kComputed;  // 0 or 1: the operand whose vertex `idx` this is
    std::size_t idx = 0;
};
using Result = std::vector<Vertex>;

// Both coordinates close.
bool same_point(const Pt& a, const Pt& b);
// `p` within the closeness test of the segment from `a` to `b`, read on the segment's longer coordinate
// with the slack taken against the segment's coordinates as well as p's.
bool on_segment(const Pt& p, const Pt& a, const Pt& b);

Result copy_of(const Path& a, int src = 0);
Result reversed(const Path& a);
// `b` after `a`, their joint kept once when `b` starts where `a` ends.
Result concatenate(const Path& a, const Path& b);
// As concatenate; where `b` lies on `a`, `a`'s path with `b`'s points taken in.
Result combine(const Path& a, const Path& b);
// The maximal stretches of positive length that both share, in `a`'s direction; pieces join only where
// they meet along `a`, not where `a` merely returns to the same point.
std::vector<Result> overlaps(const Path& a, const Path& b);
// Before and after `p` (operand 1, index 0), or nothing when `p` is not on `a`.
std::optional<std::pair<Result, Result>> split_at(const Path& a, const Pt& p);
// From `p` to the first `q` after it (operand 1, indices 0 and 1); nothing when either is not on `a`.
std::optional<Result> between(const Path& a, const Pt& p, const Pt& q, bool inclusive);
// Where `a` and `b` meet, ordered along `a`: crossing and touching points once, the two ends of a
// shared stretch; a point that `a` meets again further along is listed again.
Result meetings(const Path& a, const Path& b);
// Where the vertical line at `x` meets `a`, in point order (see the counting rules in the source).
Result x_meetings(const Path& a, double x);
bool point_on(const Path& a, const Pt& p);
// Every point of `points` on `a`.
bool all_on(const Path& a, const Path& points);
// The same corners in order, once repeated points and points inside straight stretches are dropped.
bool equal_paths(const Path& a, const Path& b);
bool ascending_x(const Path& a, bool strict);
// Over the x range common to `a` and `b`, the lower (or higher) of the two, crossing points included.
Result envelope(const Path& a, const Path& b, bool lowest);

// Polygon outline (without the closing repeat): whether it encloses an area, and its centroid.
bool has_area(const Path& ring);
std::pair<double, double> centroid(const Path& ring);

}  // namespace kalvos::geometry
