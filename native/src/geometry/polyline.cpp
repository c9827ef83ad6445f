// The polyline kernels. Segment searches go through monotone chains: a path is cut into runs whose x
// never decreases or never increases, and each run is searched by bisection, so profiles (one run)
// and layout outlines (a few runs) are met in O((n + m) log(n + m)).
//
// Every result is a pure function of the inputs (no hashing, no parallelism, no contraction: the
// build is ISO C++ and contracts no floating-point expressions), so equal calls give identical bits.
#include "kalvos/geometry/polyline.hpp"

#include <algorithm>
#include <cmath>

namespace kalvos::geometry {

namespace {

double slack(double v) { return std::max(kIscloseRtol * std::fabs(v), kIscloseAtol); }

// A total order on doubles for sorting, NaN last, so that bad coordinates never break a sort.
bool before(double a, double b) {
    if (std::isnan(a)) return false;
    if (std::isnan(b)) return true;
    return a < b;
}

Pt lerp(const Pt& a, const Pt& b, double t) {
    if (t <= 0.0) return a;
    if (t >= 1.0) return b;
    return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t};
}

double magnitude(const Pt& p) { return std::max(std::fabs(p.x), std::fabs(p.y)); }

// The closeness slack of one coordinate judged against a segment: relative to the largest of the
// point's and the segment ends' values, since a value interpolated between large ends carries their
// rounding error wherever the origin lies (near 0 the plain test would leave only the absolute slack).
double seg_slack(double p, double a, double b) {
    return std::max(kIscloseRtol * std::max({std::fabs(p), std::fabs(a), std::fabs(b)}), kIscloseAtol);
}

// Where p lies along the line through a-b, read on the segment's longer coordinate (the one that
// fixes a position well), when some point of the line (of the segment, with `clamp`) is within the
// closeness slack of p in both coordinates; nothing otherwise, and for a segment of no extent.
std::optional<double> line_t(const Pt& p, const Pt& a, const Pt& b, bool clamp) {
    const double dx = b.x - a.x, dy = b.y - a.y;
    if (!(std::fabs(dx) > 0.0) && !(std::fabs(dy) > 0.0)) return std::nullopt;
    const bool by_x = std::fabs(dx) >= std::fabs(dy);
    const double pu = by_x ? p.x : p.y, au = by_x ? a.x : a.y, bu = by_x ? b.x : b.y;
    const double pv = by_x ? p.y : p.x, av = by_x ? a.y : a.x, bv = by_x ? b.y : b.x;
    const double du = bu - au, dv = bv - av;
    const double su = seg_slack(pu, au, bu), sv = seg_slack(pv, av, bv);
    const double t = (pu - au) / du;
    if (!std::isfinite(t)) return std::nullopt;
    if (clamp && (t <= 0.0 || t >= 1.0)) {  // beyond an end: only that end can be close
        const bool at_a = t <= 0.0;
        const double eu = at_a ? au : bu, ev = at_a ? av : bv;
        if (std::fabs(eu - pu) <= su && std::fabs(ev - pv) <= sv) return at_a ? 0.0 : 1.0;
        return std::nullopt;
    }
    // From the nearer end, so the rounding is that of the shorter step.
    const double v = t <= 0.5 ? av + dv * t : bv - dv * (1.0 - t);
    // Along the line the position may move by its own slack, which moves v by the slope's share.
    if (std::fabs(v - pv) <= sv + std::fabs(dv / du) * su) return t;
    return std::nullopt;
}

// The crossing at t along a0-a1 of it with b0-b1. Where either segment is vertical the point takes
// that segment's x, where either is horizontal its y: interpolation would leave it an ulp or two off,
// and a caller that compares it exactly with a boundary or a step must see it where it lies.
Pt on_both(const Pt& a0, const Pt& a1, const Pt& b0, const Pt& b1, double t) {
    Pt p = lerp(a0, a1, t);
    if (a0.x == a1.x) p.x = a0.x;
    else if (b0.x == b1.x) p.x = b0.x;
    if (a0.y == a1.y) p.y = a0.y;
    else if (b0.y == b1.y) p.y = b0.y;
    return p;
}

// Where p lies on segment a-b, snapped to the segment's ends; negative when it does not.
double t_on(const Pt& p, const Pt& a, const Pt& b) {
    if (same_point(p, a)) return 0.0;
    if (same_point(p, b)) return 1.0;
    const std::optional<double> t = line_t(p, a, b, true);
    return t ? *t : -1.0;
}

class Chains {
public:
    explicit Chains(const Path& p) : p_(p) {
        const std::size_t segs = p.size() < 2 ? 0 : p.size() - 1;
        std::size_t first = 0;
        int dir = 0;
        for (std::size_t k = 0; k < segs; ++k) {
            const int d = p[k + 1].x > p[k].x ? 1 : (p[k + 1].x < p[k].x ? -1 : 0);
            if (d != 0 && dir != 0 && d != dir) {
                runs_.push_back({first, k, dir >= 0});
                first = k;
                dir = 0;
            }
            if (d != 0) dir = d;
        }
        if (segs > 0) runs_.push_back({first, segs, dir >= 0});
        for (const Pt& v : p)  // an infinite point would widen every search to the whole path
            if (std::isfinite(magnitude(v))) reach_ = std::max(reach_, magnitude(v));
    }

    // Calls f(k) for every segment k whose x range comes within the closeness slack of [xa, xb],
    // judged against the coordinates of this path and of the query (`m`, its largest magnitude).
    template <class F>
    void visit(double xa, double xb, double m, F&& f) const {
        const double pad = std::max(4.0 * kIscloseRtol * std::max(reach_, m), kIscloseAtol);
        xa -= std::max(slack(xa), pad);
        xb += std::max(slack(xb), pad);
        for (const Run& r : runs_) {
            if (r.ascending) {
                std::size_t lo = r.first, hi = r.last;  // first k with xmax(k) >= xa
                while (lo < hi) {
                    const std::size_t mid = lo + (hi - lo) / 2;
                    if (xmax(mid) < xa) lo = mid + 1;
                    else hi = mid;
                }
                for (std::size_t k = lo; k < r.last && !(xmin(k) > xb); ++k)
                    if (!(xmax(k) < xa)) f(k);
            } else {
                std::size_t lo = r.first, hi = r.last;  // first k with xmin(k) <= xb
                while (lo < hi) {
                    const std::size_t mid = lo + (hi - lo) / 2;
                    if (xmin(mid) > xb) lo = mid + 1;
                    else hi = mid;
                }
                for (std::size_t k = lo; k < r.last && !(xmax(k) < xa); ++k)
                    if (!(xmin(k) > xb)) f(k);
            }
        }
    }

private:
    struct Run {
        std::size_t first, last;  // segments [first, last)
        bool ascending;
    };
    double xmin(std::size_t k) const { return std::min(p_[k].x, p_[k + 1].x); }
    double xmax(std::size_t k) const { return std::max(p_[k].x, p_[k + 1].x); }
    const Path& p_;
    std::vector<Run> runs_;
    double reach_ = 0.0;  // the largest coordinate magnitude on the path
};

// A position along a path: segment index plus parameter; vertex k sits at k.
struct Located {
    double s;
    Pt p;
    int src;
    std::size_t idx;
};

// The first position of p on the path at or after `from`.
std::optional<double> locate(const Path& a, const Chains& chains, const Pt& p, double from = -1.0) {
    if (a.size() == 1) {
        if (same_point(a[0], p) && from <= 0.0) return 0.0;
        return std::nullopt;
    }
    std::optional<double> best;
    chains.visit(p.x, p.x, magnitude(p), [&](std::size_t k) {
        const double t = t_on(p, a[k], a[k + 1]);
        if (t < 0.0) return;
        const double s = static_cast<double>(k) + t;
        if (s < from) return;
        if (!best || s < *best) best = s;
    });
    return best;
}

Vertex vertex_of(const Path& a, std::size_t k, int src = 0) { return {a[k], src, k}; }

void push_unique(Result& out, const Vertex& v) {
    if (out.empty() || !same_point(out.back().p, v.p)) out.push_back(v);
}

// Whether positions s0 <= s1 of `a` at the point p are one place along the path: every vertex between
// them is p. A path that leaves p and returns to it meets it twice.
bool contiguous(const Path& a, double s0, const Pt& p, double s1) {
    for (auto k = static_cast<std::size_t>(std::max(0.0, std::floor(s0))) + 1; static_cast<double>(k) < s1 && k < a.size(); ++k)
        if (!same_point(a[k], p)) return false;
    return true;
}

}  // namespace

bool same_point(const Pt& a, const Pt& b) { return isclose(a.x, b.x) && isclose(a.y, b.y); }

bool on_segment(const Pt& p, const Pt& a, const Pt& b) { return t_on(p, a, b) >= 0.0; }

Result copy_of(const Path& a, int src) {
    Result out;
    out.reserve(a.size());
    for (std::size_t k = 0; k < a.size(); ++k) out.push_back(vertex_of(a, k, src));
    return out;
}

Result reversed(const Path& a) {
    Result out = copy_of(a);
    std::reverse(out.begin(), out.end());
    return out;
}

Result concatenate(const Path& a, const Path& b) {
    Result out = copy_of(a);
    std::size_t from = (!a.empty() && !b.empty() && same_point(a.back(), b.front())) ? 1 : 0;
    for (std::size_t k = from; k < b.size(); ++k) out.push_back(vertex_of(b, k, 1));
    return out;
}

Result combine(const Path& a, const Path& b) {
    if (a.empty() || b.empty() || same_point(a.back(), b.front()) || a.size() < 2) return concatenate(a, b);
    const Chains chains(a);
    std::vector<Located> taken;
    double from = 0.0;
    for (std::size_t k = 0; k < b.size(); ++k) {
        std::optional<double> s = locate(a, chains, b[k], from);
        if (!s) s = locate(a, chains, b[k]);
        if (!s) return concatenate(a, b);  // b does not lie on a: joined as it is
        from = *s;
        const double frac = *s - std::floor(*s);
        if (frac != 0.0) taken.push_back({*s, b[k], 1, k});
    }
    std::stable_sort(taken.begin(), taken.end(), [](const Located& l, const Located& r) { return before(l.s, r.s); });
    Result out;
    out.reserve(a.size() + taken.size());
    std::size_t t = 0;
    for (std::size_t k = 0; k < a.size(); ++k) {
        for (; t < taken.size() && taken[t].s < static_cast<double>(k); ++t) push_unique(out, {taken[t].p, 1, taken[t].idx});
        out.push_back(vertex_of(a, k));
    }
    for (; t < taken.size(); ++t) push_unique(out, {taken[t].p, 1, taken[t].idx});
    return out;
}

namespace {

// The stretch of segment a0-a1 that segment b0-b1 runs along, as parameters on a0-a1, when the two
// are collinear (within the closeness test) and share more than a point.
struct Shared {
    double t0, t1;
    Vertex v0, v1;
};

std::optional<Shared> collinear_overlap(const Path& a, std::size_t i, const Path& b, std::size_t j) {
    const Pt &a0 = a[i], &a1 = a[i + 1], &b0 = b[j], &b1 = b[j + 1];
    if (same_point(a0, a1) || same_point(b0, b1)) return std::nullopt;
    const std::optional<double> t0 = line_t(b0, a0, a1, false), t1 = line_t(b1, a0, a1, false);
    if (!t0 || !t1) return std::nullopt;
    // An end of b close to an end of a sits there, whatever rounding the reading gave it.
    auto snap = [&](const Pt& p, double t) { return same_point(p, a0) ? 0.0 : (same_point(p, a1) ? 1.0 : t); };
    const double u0 = snap(b0, *t0), u1 = snap(b1, *t1);
    const bool forward = u0 <= u1;
    const double lo = forward ? u0 : u1, hi = forward ? u1 : u0;
    const std::size_t jlo = forward ? j : j + 1, jhi = forward ? j + 1 : j;
    Shared s;
    if (lo > 0.0 && !same_point(b[jlo], a0)) s.t0 = lo, s.v0 = {b[jlo], 1, jlo};
    else s.t0 = 0.0, s.v0 = vertex_of(a, i);
    if (hi < 1.0 && !same_point(b[jhi], a1)) s.t1 = hi, s.v1 = {b[jhi], 1, jhi};
    else s.t1 = 1.0, s.v1 = vertex_of(a, i + 1);
    if (!(s.t0 < s.t1) || same_point(s.v0.p, s.v1.p)) return std::nullopt;
    // The ends of b were judged against a's line at their own magnitudes; the stretch's ends must lie
    // on b as well, or a long b that only runs near the line far away would pass.
    if ((s.v0.src == 0 && t_on(a0, b0, b1) < 0.0) || (s.v1.src == 0 && t_on(a1, b0, b1) < 0.0)) return std::nullopt;
    return s;
}

struct Stretch {
    double s0, s1;
    Vertex v0, v1;
};

// The shared pieces of every segment pair, in order along `a`, merged into maximal stretches where
// they meet along `a` (not merely at the same point).
std::vector<Stretch> shared_stretches(const Path& a, const Path& b, const Chains& bc, std::vector<Located>* inner) {
    std::vector<Stretch> pieces;
    for (std::size_t i = 0; i + 1 < a.size(); ++i) {
        bc.visit(std::min(a[i].x, a[i + 1].x), std::max(a[i].x, a[i + 1].x),
                 std::max(magnitude(a[i]), magnitude(a[i + 1])), [&](std::size_t j) {
            if (auto s = collinear_overlap(a, i, b, j))
                pieces.push_back({static_cast<double>(i) + s->t0, static_cast<double>(i) + s->t1, s->v0, s->v1});
        });
    }
    std::stable_sort(pieces.begin(), pieces.end(), [](const Stretch& l, const Stretch& r) { return before(l.s0, r.s0); });
    std::vector<Stretch> merged;
    for (const Stretch& p : pieces) {
        if (!merged.empty() && (p.s0 <= merged.back().s1 ||
                                (same_point(p.v0.p, merged.back().v1.p) && contiguous(a, merged.back().s1, p.v0.p, p.s0)))) {
            Stretch& m = merged.back();
            if (inner) inner->push_back({p.s0, p.v0.p, p.v0.src, p.v0.idx});
            if (p.s1 > m.s1) {
                if (inner) inner->push_back({m.s1, m.v1.p, m.v1.src, m.v1.idx});
                m.s1 = p.s1, m.v1 = p.v1;
            } else if (inner) {
                inner->push_back({p.s1, p.v1.p, p.v1.src, p.v1.idx});
            }
        } else {
            merged.push_back(p);
        }
    }
    return merged;
}

}  // namespace

std::vector<Result> overlaps(const Path& a, const Path& b) {
    std::vector<Result> out;
    if (a.size() < 2 || b.size() < 2) return out;
    const Chains bc(b);
    std::vector<Located> inner;
    const std::vector<Stretch> stretches = shared_stretches(a, b, bc, &inner);
    std::stable_sort(inner.begin(), inner.end(), [](const Located& l, const Located& r) { return before(l.s, r.s); });
    std::size_t in = 0;
    for (const Stretch& st : stretches) {
        Result piece;
        piece.push_back(st.v0);
        std::vector<Located> pts;
        for (auto k = static_cast<std::size_t>(std::floor(st.s0)) + 1; static_cast<double>(k) < st.s1 && k < a.size(); ++k)
            pts.push_back({static_cast<double>(k), a[k], 0, k});
        for (; in < inner.size() && !(inner[in].s > st.s1); ++in)
            if (inner[in].s > st.s0 && inner[in].s < st.s1 && inner[in].src == 1)
                pts.push_back(inner[in]);
        std::stable_sort(pts.begin(), pts.end(), [](const Located& l, const Located& r) { return before(l.s, r.s); });
        for (const Located& l : pts) push_unique(piece, {l.p, l.src, l.idx});
        push_unique(piece, st.v1);
        if (piece.size() >= 2) out.push_back(std::move(piece));
    }
    return out;
}

std::optional<std::pair<Result, Result>> split_at(const Path& a, const Pt& p) {
    if (a.empty()) return std::nullopt;
    const Chains chains(a);
    const std::optional<double> s = locate(a, chains, p);
    if (!s) return std::nullopt;
    const auto k = static_cast<std::size_t>(std::floor(*s));
    Result first, second;
    if (*s == std::floor(*s)) {  // at vertex k
        for (std::size_t i = 0; i <= k; ++i) first.push_back(vertex_of(a, i));
        for (std::size_t i = k; i < a.size(); ++i) second.push_back(vertex_of(a, i));
    } else {
        for (std::size_t i = 0; i <= k; ++i) first.push_back(vertex_of(a, i));
        first.push_back({p, 1, 0});
        second.push_back({p, 1, 0});
        for (std::size_t i = k + 1; i < a.size(); ++i) second.push_back(vertex_of(a, i));
    }
    return std::make_pair(std::move(first), std::move(second));
}

std::optional<Result> between(const Path& a, const Pt& p, const Pt& q, bool inclusive) {
    if (a.empty()) return std::nullopt;
    const Chains chains(a);
    const std::optional<double> sp = locate(a, chains, p);
    if (!sp) return std::nullopt;
    const std::optional<double> sq = locate(a, chains, q, *sp);
    if (!sq) return std::nullopt;
    Result out;
    if (inclusive) out.push_back({p, 1, 0});
    // The vertices between, but for repeats of p just after it and of q just before it: where the
    // path passes p's or q's point elsewhere, that vertex is part of the way.
    auto first = static_cast<std::size_t>(std::floor(*sp)) + 1;
    std::size_t end = first;
    while (static_cast<double>(end) < *sq && end < a.size()) ++end;
    while (first < end && same_point(a[first], p)) ++first;
    while (end > first && same_point(a[end - 1], q)) --end;
    for (std::size_t k = first; k < end; ++k) out.push_back(vertex_of(a, k));
    if (inclusive) out.push_back({q, 1, 1});
    return out;
}

Result meetings(const Path& a, const Path& b) {
    Result out;
    if (a.empty() || b.empty()) return out;
    if (a.size() == 1 || b.size() == 1) {  // a lone point meets what it lies on
        const Path& lone = a.size() == 1 ? a : b;
        const Path& other = a.size() == 1 ? b : a;
        if (point_on(other, lone[0])) out.push_back(vertex_of(lone, 0, a.size() == 1 ? 0 : 1));
        return out;
    }
    const Chains bc(b);
    std::vector<Located> events;
    for (std::size_t i = 0; i + 1 < a.size(); ++i) {
        const Pt &a0 = a[i], &a1 = a[i + 1];
        const auto si = static_cast<double>(i);
        bc.visit(std::min(a0.x, a1.x), std::max(a0.x, a1.x), std::max(magnitude(a0), magnitude(a1)), [&](std::size_t j) {
            if (collinear_overlap(a, i, b, j)) return;  // part of a shared stretch, reported by its ends
            const Pt &b0 = b[j], &b1 = b[j + 1];
            bool touched = false;
            for (int e = 0; e < 2; ++e) {
                const Pt& bp = e == 0 ? b0 : b1;
                const double t = t_on(bp, a0, a1);
                if (t < 0.0) continue;
                touched = true;
                if (t == 0.0) events.push_back({si, a0, 0, i});
                else if (t == 1.0) events.push_back({si + 1.0, a1, 0, i + 1});
                else events.push_back({si + t, bp, 1, j + static_cast<std::size_t>(e)});
            }
            for (int e = 0; e < 2; ++e) {
                const Pt& ap = e == 0 ? a0 : a1;
                if (t_on(ap, b0, b1) >= 0.0) {
                    touched = true;
                    events.push_back({si + e, ap, 0, i + static_cast<std::size_t>(e)});
                }
            }
            if (touched) return;
            const double rx = a1.x - a0.x, ry = a1.y - a0.y, sx = b1.x - b0.x, sy = b1.y - b0.y;
            const double den = rx * sy - ry * sx;
            if (den == 0.0) return;
            const double qx = b0.x - a0.x, qy = b0.y - a0.y;
            const double t = (qx * sy - qy * sx) / den, u = (qx * ry - qy * rx) / den;
            if (t >= 0.0 && t <= 1.0 && u >= 0.0 && u <= 1.0) events.push_back({si + t, on_both(a0, a1, b0, b1, t), kComputed, 0});
        });
    }
    const std::vector<Stretch> stretches = shared_stretches(a, b, bc, nullptr);
    for (const Stretch& st : stretches) {
        events.push_back({st.s0, st.v0.p, st.v0.src, st.v0.idx});
        events.push_back({st.s1, st.v1.p, st.v1.src, st.v1.idx});
    }
    std::stable_sort(events.begin(), events.end(), [](const Located& l, const Located& r) { return before(l.s, r.s); });
    std::size_t st = 0;
    double last_s = 0.0;
    for (const Located& e : events) {
        while (st < stretches.size() && stretches[st].s1 < e.s) ++st;
        if (st < stretches.size() && e.s > stretches[st].s0 && e.s < stretches[st].s1 &&
            !same_point(e.p, stretches[st].v0.p) && !same_point(e.p, stretches[st].v1.p))
            continue;  // inside a shared stretch
        const Vertex v{e.p, e.src, e.idx};
        if (!out.empty() && same_point(out.back().p, v.p) && contiguous(a, last_s, v.p, e.s)) {
            if (out.back().src == kComputed && v.src != kComputed) out.back() = v;  // keep a given vertex
            last_s = e.s;
            continue;
        }
        out.push_back(v);
        last_s = e.s;
    }
    return out;
}

// Counting rules: a segment crossing the line between its ends gives its crossing point once; a
// vertex on the line gives itself once where the path passes through and twice where it turns
// back; a vertical run on the line gives its first and last point, and its last once more where the
// path passes through; an end point of an open path gives itself once. A path whose last point
// equals its first is closed, and the run through that point is judged as one. So the parity of
// the points below a point tells inside from outside, also at the corners of a loop.
Result x_meetings(const Path& a, double x) {
    Result out;
    const std::size_t n = a.size();
    if (n == 0) return out;
    auto side = [&](const Pt& p) { return isclose(p.x, x) ? 0 : (p.x < x ? -1 : 1); };
    auto crossing = [&](std::size_t i, std::size_t j) {
        const Pt &p = a[i], &q = a[j];
        const double t = (x - p.x) / (q.x - p.x);
        return Vertex{{x, p.y + (q.y - p.y) * t, p.z + (q.z - p.z) * t}, kComputed, 0};
    };
    const bool closed = n >= 3 && same_point(a.front(), a.back());
    std::size_t m = closed ? n - 1 : n;
    std::size_t start = 0;
    if (closed) {
        while (start < m && side(a[start]) == 0) ++start;
        if (start == m) m = n, start = 0;  // wholly on the line: read as open
    }
    const bool cyclic = closed && m == n - 1;
    const std::size_t count = cyclic ? m + 1 : m;
    auto at = [&](std::size_t k) { return cyclic ? (start + k) % m : k; };
    struct Keyed {
        double key;
        Vertex v;
    };
    std::vector<Keyed> found;
    auto key_of = [&](std::size_t k, double extra) { return static_cast<double>(at(k)) + extra; };
    for (std::size_t k = 0; k < count;) {
        const int s = side(a[at(k)]);
        if (s != 0) {
            if (k + 1 < count) {
                const int s1 = side(a[at(k + 1)]);
                if (s1 != 0 && s1 != s) found.push_back({key_of(k, 0.5), crossing(at(k), at(k + 1))});
            }
            ++k;
            continue;
        }
        std::size_t j = k;
        while (j + 1 < count && side(a[at(j + 1)]) == 0) ++j;
        const int before_run = k > 0 ? side(a[at(k - 1)]) : 0;
        const int after_run = j + 1 < count ? side(a[at(j + 1)]) : 0;
        const bool at_end = before_run == 0 || after_run == 0;
        const bool through = !at_end && before_run != after_run;
        const Vertex first = vertex_of(a, at(k)), last = vertex_of(a, at(j));
        if (k == j) {
            found.push_back({key_of(k, 0.0), first});
            if (!at_end && !through) found.push_back({key_of(k, 0.0), first});
        } else {
            found.push_back({key_of(k, 0.0), first});
            found.push_back({key_of(j, 0.0), last});
            if (through) found.push_back({key_of(j, 0.0), last});
        }
        k = j + 1;
    }
    if (cyclic)
        std::stable_sort(found.begin(), found.end(), [](const Keyed& l, const Keyed& r) { return before(l.key, r.key); });
    for (const Keyed& f : found) out.push_back(f.v);
    return out;
}

bool point_on(const Path& a, const Pt& p) {
    if (a.empty()) return false;
    const Chains chains(a);
    return locate(a, chains, p).has_value();
}

bool all_on(const Path& a, const Path& points) {
    if (a.empty()) return points.empty();
    const Chains chains(a);
    for (const Pt& p : points)
        if (!locate(a, chains, p)) return false;
    return true;
}

namespace {

Path corners(const Path& a) {
    Path out;
    for (const Pt& p : a) {
        if (!out.empty() && same_point(out.back(), p)) continue;
        while (out.size() >= 2) {
            const Pt& mid = out.back();
            const Pt& from = out[out.size() - 2];
            const double t = t_on(mid, from, p);
            if (t > 0.0 && t < 1.0) out.pop_back();
            else break;
        }
        out.push_back(p);
    }
    return out;
}

}  // namespace

bool equal_paths(const Path& a, const Path& b) {
    const Path ca = corners(a), cb = corners(b);
    if (ca.size() != cb.size()) return false;
    for (std::size_t k = 0; k < ca.size(); ++k)
        if (!same_point(ca[k], cb[k])) return false;
    return true;
}

bool ascending_x(const Path& a, bool strict) {
    for (std::size_t k = 0; k + 1 < a.size(); ++k) {
        const double x0 = a[k].x, x1 = a[k + 1].x;
        const bool equal = isclose(x0, x1);
        if (strict ? (equal || !(x1 > x0)) : (!equal && !(x1 > x0))) return false;
    }
    return true;
}

namespace {

// The value of an x-ascending path at breakpoints visited in ascending order: left and right limits
// (they differ on a vertical run) and the vertices there.
class Walker {
public:
    explicit Walker(const Path& p) : p_(p) {}
    struct At {
        double yl, yr, zl, zr;
        long il = -1, ir = -1;  // vertices holding the left and right values, when x is a vertex's
        double m = 0.0;         // the largest |y| the values were read from
    };
    At at(double x) {
        const std::size_t n = p_.size();
        while (k_ < n && p_[k_].x < x) ++k_;
        At r{};
        if (k_ < n && p_[k_].x == x) {
            std::size_t j = k_;
            while (j + 1 < n && p_[j + 1].x == x) ++j;
            r.yl = p_[k_].y, r.zl = p_[k_].z, r.il = static_cast<long>(k_);
            r.yr = p_[j].y, r.zr = p_[j].z, r.ir = static_cast<long>(j);
            r.m = std::max(std::fabs(r.yl), std::fabs(r.yr));
            return r;
        }
        if (k_ == 0 || k_ >= n) {  // outside (an x-descending input): the nearest end
            const Pt& e = p_[k_ == 0 ? 0 : n - 1];
            r.yl = r.yr = e.y, r.zl = r.zr = e.z;
            r.m = std::fabs(e.y);
            return r;
        }
        const Pt &a = p_[k_ - 1], &b = p_[k_];
        const double t = (x - a.x) / (b.x - a.x);
        r.yl = r.yr = a.y + (b.y - a.y) * t;
        r.zl = r.zr = a.z + (b.z - a.z) * t;
        r.m = std::max(std::fabs(a.y), std::fabs(b.y));
        return r;
    }

private:
    const Path& p_;
    std::size_t k_ = 0;
};

}  // namespace

Result envelope(const Path& a, const Path& b, bool lowest) {
    Result out;
    if (a.empty() || b.empty()) return out;
    const double lo = std::max(a.front().x, b.front().x), hi = std::min(a.back().x, b.back().x);
    if (!(lo <= hi)) return out;
    std::vector<double> xs{lo, hi};
    for (const Path* p : {&a, &b})
        for (const Pt& v : *p)
            if (v.x > lo && v.x < hi) xs.push_back(v.x);
    std::sort(xs.begin(), xs.end());
    xs.erase(std::unique(xs.begin(), xs.end()), xs.end());
    auto better = [lowest](double u, double v) { return lowest ? u < v : u > v; };
    // Two values at one x are level when within the closeness slack of the segments they were read
    // from: interpolated values carry those segments' rounding, also where y is near 0.
    auto level = [](double u, double v, const Walker::At& p, const Walker::At& q) {
        return u == v || std::fabs(u - v) <= std::max(kIscloseRtol * std::max({std::fabs(u), std::fabs(v), p.m, q.m}),
                                                      kIscloseAtol);
    };
    Walker wa(a), wb(b);
    Walker::At pa{}, pb{};
    auto emit = [&](double x, double y, double z, int src, long idx) {
        Vertex v{{x, y, z}, kComputed, 0};
        if (src >= 0 && idx >= 0) v = vertex_of(src == 0 ? a : b, static_cast<std::size_t>(idx), src);
        if (out.empty() || out.back().p.x != v.p.x || out.back().p.y != v.p.y) out.push_back(v);
    };
    for (std::size_t k = 0; k < xs.size(); ++k) {
        const double x = xs[k];
        const Walker::At ea = wa.at(x), eb = wb.at(x);
        if (k > 0) {  // a crossing inside the open interval before x
            const double d0 = pa.yr - pb.yr, d1 = ea.yl - eb.yl;
            const bool apart = !level(pa.yr, pb.yr, pa, pb) && !level(ea.yl, eb.yl, ea, eb);
            if (apart && ((d0 < 0.0 && d1 > 0.0) || (d0 > 0.0 && d1 < 0.0))) {
                const double t = d0 / (d0 - d1), x0 = xs[k - 1];
                // Both are straight here; a level one gives the crossing its y.
                const double y = pb.yr == eb.yl ? pb.yr : pa.yr + (ea.yl - pa.yr) * t;
                emit(x0 + (x - x0) * t, y, pa.zr + (ea.zl - pa.zr) * t, -1, -1);
            }
        }
        // Left and right values with the operand that gives them (a on a tie).
        const int ol = better(eb.yl, ea.yl) ? 1 : 0, orr = better(eb.yr, ea.yr) ? 1 : 0;
        const Walker::At& wl = ol == 0 ? ea : eb;
        const Walker::At& wr = orr == 0 ? ea : eb;
        // A point at every breakpoint, also where the other operand has the vertex: an envelope then
        // shows which operand it follows between crossings, point by point.
        long il = wl.il;
        int sl = ol;
        if (il < 0) {  // the other operand's vertex at the same place
            const Walker::At& other = ol == 0 ? eb : ea;
            if (other.il >= 0 && level(other.yl, wl.yl, ea, eb)) il = other.il, sl = 1 - ol;
        }
        emit(x, wl.yl, wl.zl, sl, il);
        if (!level(wr.yr, wl.yl, ea, eb)) emit(x, wr.yr, wr.zr, orr, wr.ir);
        pa = ea, pb = eb;
    }
    return out;
}

namespace {

// Twice the signed area about the first point, and the sum of the magnitudes of its terms.
std::pair<double, double> shoelace(const Path& r) {
    double a2 = 0.0, mag = 0.0;
    const Pt& o = r[0];
    for (std::size_t k = 0; k < r.size(); ++k) {
        const Pt& p = r[k];
        const Pt& q = r[(k + 1) % r.size()];
        const double u = (p.x - o.x) * (q.y - o.y), v = (q.x - o.x) * (p.y - o.y);
        a2 += u - v;
        mag += std::fabs(u) + std::fabs(v);
    }
    return {a2, mag};
}

}  // namespace

bool has_area(const Path& ring) {
    if (ring.size() < 3) return false;
    const auto [a2, mag] = shoelace(ring);
    return std::fabs(a2) > kIscloseRtol * mag && mag > 0.0;
}

std::pair<double, double> centroid(const Path& ring) {
    const Pt& o = ring[0];
    double a2 = 0.0, cx = 0.0, cy = 0.0;
    for (std::size_t k = 0; k < ring.size(); ++k) {
        const double px = ring[k].x - o.x, py = ring[k].y - o.y;
        const Pt& q = ring[(k + 1) % ring.size()];
        const double qx = q.x - o.x, qy = q.y - o.y;
        const double c = px * qy - qx * py;
        a2 += c;
        cx += (px + qx) * c;
        cy += (py + qy) * c;
    }
    return {o.x + cx / (3.0 * a2), o.y + cy / (3.0 * a2)};
}

}  // namespace kalvos::geometry
