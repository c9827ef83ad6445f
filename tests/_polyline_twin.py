"""Plain-Python twins of the polyline operations, in exact rational arithmetic followed by the kit's
closeness test, and generated shapes to run them on: paths with vertical steps, repeated points,
fold-backs, and second paths that touch, cross and run along the first, scaled by powers of two and
shifted. Coordinates lie on a grid of quarters before scaling, so every answer of the twins is
clear-cut and must not change with the scale or the shift."""
import random
from fractions import Fraction as F

from kalvos.core import ISCLOSE_ATOL, ISCLOSE_RTOL

RTOL, ATOL = F(ISCLOSE_RTOL), F(ISCLOSE_ATOL)


def close(a, b):
    if a == b:
        return True
    d = abs(a - b)
    return d <= ATOL or d <= RTOL * max(abs(a), abs(b))


def same(p, q):
    return close(p[0], q[0]) and close(p[1], q[1])


def exact(points):
    return [(F(x), F(y)) for x, y in points]


# -- on a segment, where along a path --------------------------------------------------------------

def on_line(p, a, b):
    """The parameter along a-b of the line's point at p's coordinate along the segment's longer
    direction, when that point is close to p; None otherwise."""
    dx, dy = b[0] - a[0], b[1] - a[1]
    if dx == 0 and dy == 0:
        return None
    u = 0 if abs(dx) >= abs(dy) else 1
    t = (p[u] - a[u]) / (b[u] - a[u])
    q = (a[0] + dx * t, a[1] + dy * t)
    return t if same(q, p) else None


def far(p, a, b):
    """p lies outside the box of a-b by far more than any closeness slack (a shortcut, judged in floats)."""
    px, py, ax, ay, bx, by = (float(c) for c in (p[0], p[1], a[0], a[1], b[0], b[1]))
    margin = 1e-6 * max(abs(px), abs(py), abs(ax), abs(ay), abs(bx), abs(by)) + 1e-7
    return (px < min(ax, bx) - margin or px > max(ax, bx) + margin or
            py < min(ay, by) - margin or py > max(ay, by) + margin)


def t_on(p, a, b):
    if far(p, a, b):
        return None
    if same(p, a):
        return F(0)
    if same(p, b):
        return F(1)
    t = on_line(p, a, b)
    return t if t is not None and 0 <= t <= 1 else None


def locate(path, p, start=None):
    """The first position (segment index plus parameter) of p on the path at or after `start`."""
    if len(path) == 1:
        return F(0) if same(path[0], p) and (start is None or start <= 0) else None
    found = [k + t for k in range(len(path) - 1) for t in [t_on(p, path[k], path[k + 1])] if t is not None]
    found = [s for s in found if start is None or s >= start]
    return min(found) if found else None


def point_on(path, p):
    return bool(path) and locate(path, p) is not None


def contiguous(path, s0, p, s1):
    """Positions s0 <= s1 at the point p are one place along the path: every vertex between is p."""
    return all(same(path[k], p) for k in range(int(s0) + 1, len(path)) if k < s1)


def floor(s):
    return s.numerator // s.denominator


# -- shared stretches and meeting points ------------------------------------------------------------

def collinear_piece(a, i, b, j):
    """The stretch of a's segment i that b's segment j runs along: (t0, t1, point0, point1)."""
    a0, a1, b0, b1 = a[i], a[i + 1], b[j], b[j + 1]
    if same(a0, a1) or same(b0, b1):
        return None
    u0, u1 = on_line(b0, a0, a1), on_line(b1, a0, a1)
    if u0 is None or u1 is None:
        return None
    u0 = F(0) if same(b0, a0) else F(1) if same(b0, a1) else u0
    u1 = F(0) if same(b1, a0) else F(1) if same(b1, a1) else u1
    (lo, plo), (hi, phi) = sorted([(u0, b0), (u1, b1)], key=lambda e: e[0])
    t0, p0 = (lo, plo) if lo > 0 and not same(plo, a0) else (F(0), a0)
    t1, p1 = (hi, phi) if hi < 1 and not same(phi, a1) else (F(1), a1)
    if not t0 < t1 or same(p0, p1):
        return None
    return t0, t1, p0, p1


def stretches(a, b):
    """The maximal shared stretches as [s0, s1, point0, point1], in order along a."""
    pieces = []
    for i in range(len(a) - 1):
        for j in range(len(b) - 1):
            piece = collinear_piece(a, i, b, j)
            if piece:
                pieces.append([i + piece[0], i + piece[1], piece[2], piece[3]])
    pieces.sort(key=lambda p: p[0])
    merged = []
    for p in pieces:
        if merged and (p[0] <= merged[-1][1] or (same(p[2], merged[-1][3]) and contiguous(a, merged[-1][1], p[2], p[0]))):
            if p[1] > merged[-1][1]:
                merged[-1][1], merged[-1][3] = p[1], p[3]
        else:
            merged.append(p)
    return merged


def overlaps(a, b):
    """find_overlaps, each stretch as the receiver's path from its start to its end."""
    if len(a) < 2 or len(b) < 2:
        return []
    out = []
    for s0, s1, p0, p1 in stretches(a, b):
        out.append([p0] + [a[k] for k in range(floor(s0) + 1, len(a)) if k < s1] + [p1])
    return out


def crossing(a0, a1, b0, b1):
    rx, ry, sx, sy = a1[0] - a0[0], a1[1] - a0[1], b1[0] - b0[0], b1[1] - b0[1]
    den = rx * sy - ry * sx
    if den == 0:
        return None
    qx, qy = b0[0] - a0[0], b0[1] - a0[1]
    t, u = (qx * sy - qy * sx) / den, (qx * ry - qy * rx) / den
    return t if 0 <= t <= 1 and 0 <= u <= 1 else None


def meetings(a, b):
    """intersections_with_polyline: crossing and touching points once, the ends of shared stretches,
    in order along a; one point at one place along a, a point met again elsewhere again."""
    if not a or not b:
        return []
    if len(a) == 1 or len(b) == 1:
        lone, other = (a, b) if len(a) == 1 else (b, a)
        return [lone[0]] if point_on(other, lone[0]) else []
    events = []
    for i in range(len(a) - 1):
        a0, a1 = a[i], a[i + 1]
        for j in range(len(b) - 1):
            if collinear_piece(a, i, b, j):
                continue
            touched = False
            for bp in (b[j], b[j + 1]):
                t = t_on(bp, a0, a1)
                if t is not None:
                    touched = True
                    events.append((i + t, a0 if t == 0 else a1 if t == 1 else bp))
            for e, ap in enumerate((a0, a1)):
                if t_on(ap, b[j], b[j + 1]) is not None:
                    touched = True
                    events.append((i + e, ap))
            if not touched:
                t = crossing(a0, a1, b[j], b[j + 1])
                if t is not None:
                    events.append((i + t, (a0[0] + (a1[0] - a0[0]) * t, a0[1] + (a1[1] - a0[1]) * t)))
    shared = stretches(a, b)
    for s0, s1, p0, p1 in shared:
        events += [(s0, p0), (s1, p1)]
    events.sort(key=lambda e: e[0])
    out, last = [], None
    for s, p in events:
        if any(s0 < s < s1 and not same(p, p0) and not same(p, p1) for s0, s1, p0, p1 in shared):
            continue
        if out and same(out[-1], p) and contiguous(a, last, p, s):
            last = s
            continue
        out.append(p)
        last = s
    return out


def x_meetings(path, x):
    """intersections_with_x_location by its counting rules: a crossing between two points once; a
    point on the line once where the path passes through, twice where it turns back; a vertical run
    its first and last point, the last again where the path passes through; an open end once; a
    closed path read round its joint."""
    n = len(path)
    if n == 0:
        return []

    def side(p):
        return 0 if close(p[0], x) else (-1 if p[0] < x else 1)

    closed = n >= 3 and same(path[0], path[-1])
    m, start = (n - 1, 0) if closed else (n, 0)
    if closed:
        while start < m and side(path[start]) == 0:
            start += 1
        if start == m:
            m, start = n, 0
    cyclic = closed and m == n - 1
    count = m + 1 if cyclic else m

    def at(k):
        return (start + k) % m if cyclic else k

    found = []
    k = 0
    while k < count:
        s = side(path[at(k)])
        if s != 0:
            if k + 1 < count:
                s1 = side(path[at(k + 1)])
                if s1 != 0 and s1 != s:
                    p, q = path[at(k)], path[at(k + 1)]
                    t = (x - p[0]) / (q[0] - p[0])
                    found.append((at(k) + F(1, 2), (x, p[1] + (q[1] - p[1]) * t)))
            k += 1
            continue
        j = k
        while j + 1 < count and side(path[at(j + 1)]) == 0:
            j += 1
        before = side(path[at(k - 1)]) if k > 0 else 0
        after = side(path[at(j + 1)]) if j + 1 < count else 0
        at_end = before == 0 or after == 0
        through = not at_end and before != after
        first, last = path[at(k)], path[at(j)]
        if k == j:
            found.append((at(k), first))
            if not at_end and not through:
                found.append((at(k), first))
        else:
            found += [(at(k), first), (at(j), last)]
            if through:
                found.append((at(j), last))
        k = j + 1
    if cyclic:
        found.sort(key=lambda f: f[0])
    return [p for _, p in found]


# -- cutting, comparing, envelopes ------------------------------------------------------------------

def split(path, p):
    s = locate(path, p) if path else None
    if s is None:
        return None
    k = floor(s)
    if s == k:
        return path[:k + 1], path[k:]
    return path[:k + 1] + [p], [p] + path[k + 1:]


def between(path, p, q, inclusive):
    sp = locate(path, p) if path else None
    sq = locate(path, q, sp) if sp is not None else None
    if sq is None:
        return None
    ks = [k for k in range(floor(sp) + 1, len(path)) if k < sq]
    while ks and same(path[ks[0]], p):
        ks.pop(0)
    while ks and same(path[ks[-1]], q):
        ks.pop()
    return ([p] if inclusive else []) + [path[k] for k in ks] + ([q] if inclusive else [])


def concatenate(a, b):
    return a + (b[1:] if a and b and same(a[-1], b[0]) else b)


def combine(a, b):
    """combine_with: where every point of b lies on a, a's path with b's points taken in where they lie
    (each at or after the place of the one before, when it is there); else b after a."""
    if not a or not b or same(a[-1], b[0]) or len(a) < 2:
        return concatenate(a, b)
    taken, start = [], F(0)
    for p in b:
        s = locate(a, p, start)
        s = locate(a, p) if s is None else s
        if s is None:
            return concatenate(a, b)
        start = s
        if s != floor(s):
            taken.append((s, p))
    taken.sort(key=lambda e: e[0])
    out = []
    for s, p in sorted([(F(k), v) for k, v in enumerate(a)] + taken, key=lambda e: e[0]):
        if s == floor(s) or not out or not same(out[-1], p):
            out.append(p)
    return out


def corners(path):
    out = []
    for p in path:
        if out and same(out[-1], p):
            continue
        while len(out) >= 2:
            t = t_on(out[-1], out[-2], p)
            if t is not None and 0 < t < 1:
                out.pop()
            else:
                break
        out.append(p)
    return out


def equal(a, b):
    ca, cb = corners(a), corners(b)
    return len(ca) == len(cb) and all(same(p, q) for p, q in zip(ca, cb))


def ascending_x(path, strict):
    for p, q in zip(path, path[1:]):
        eq = close(p[0], q[0])
        if (eq or not q[0] > p[0]) if strict else (not eq and not q[0] > p[0]):
            return False
    return True


def values_at(path, x):
    """Left and right value of an x-ascending path at x (they differ on a vertical run)."""
    on = [p[1] for p in path if p[0] == x]
    if on:
        return on[0], on[-1]
    if x < path[0][0] or x > path[-1][0]:
        end = path[0] if x < path[0][0] else path[-1]
        return end[1], end[1]
    k = next(k for k in range(1, len(path)) if path[k][0] > x)
    a, b = path[k - 1], path[k]
    y = a[1] + (b[1] - a[1]) * (x - a[0]) / (b[0] - a[0])
    return y, y


def envelope(a, b, lowest):
    """get_lowest_or_highest_profile_x: over the common x range, the lower (or higher) of the two at
    every breakpoint, both values at a vertical step, and the crossings between breakpoints."""
    if not a or not b:
        return []
    lo, hi = max(a[0][0], b[0][0]), min(a[-1][0], b[-1][0])
    if not lo <= hi:
        return []
    xs = sorted({lo, hi} | {p[0] for p in a + b if lo < p[0] < hi})
    pick = min if lowest else max
    out, prev = [], None

    def emit(p):
        if not out or out[-1] != p:
            out.append(p)

    for x in xs:
        (al, ar), (bl, br) = values_at(a, x), values_at(b, x)
        if prev is not None:
            x0, pa, pb = prev
            d0, d1 = pa - pb, al - bl
            if d0 * d1 < 0:
                t = d0 / (d0 - d1)
                emit((x0 + (x - x0) * t, pa + (al - pa) * t))
        left, right = pick(al, bl), pick(ar, br)
        emit((x, left))
        if right != left:
            emit((x, right))
        prev = (x, ar, br)
    return out


# -- generated shapes -------------------------------------------------------------------------------

SCALE_EXPONENTS = [-20, -10, 0, 10, 20, 30]


def grid(rng, lo=-6, hi=6):
    return F(rng.randint(lo * 4, hi * 4), 4)


def walk(rng, n):
    """A path of n points with vertical steps, repeated points and fold-backs."""
    pts = [(grid(rng), grid(rng))]
    while len(pts) < n:
        last = pts[-1]
        kind = rng.random()
        if kind < 0.15:
            pts.append(last)                                     # repeated point
        elif kind < 0.3:
            pts.append((last[0], grid(rng)))                      # vertical step
        elif kind < 0.45 and len(pts) >= 2:
            prev = pts[-2]
            f = F(rng.choice([1, 2, 3]), 2)                       # back along the last segment
            pts.append((last[0] + (prev[0] - last[0]) * f, last[1] + (prev[1] - last[1]) * f))
        else:
            pts.append((grid(rng), grid(rng)))
    return pts


def companion(rng, a):
    """A second path that runs along pieces of a (either way), touches it and crosses it."""
    pts = []
    for _ in range(rng.randint(1, 3)):
        kind = rng.random()
        if kind < 0.4 and len(a) >= 2:
            i = rng.randrange(len(a) - 1)
            j = rng.randrange(i + 1, min(len(a), i + 4))
            piece = a[i:j + 1]
            if rng.random() < 0.5:                                 # start or end inside a segment
                p, q = piece[0], piece[1]
                piece[0] = ((p[0] + q[0]) / 2, (p[1] + q[1]) / 2)
            pts += piece[::-1] if rng.random() < 0.4 else piece
        elif kind < 0.7 and len(a) >= 2:
            i = rng.randrange(len(a) - 1)                          # through a point of a segment
            p, q = a[i], a[i + 1]
            f = F(rng.randint(0, 4), 4)
            pts += [(grid(rng), grid(rng)), (p[0] + (q[0] - p[0]) * f, p[1] + (q[1] - p[1]) * f)]
        else:
            pts += [(grid(rng), grid(rng)) for _ in range(rng.randint(1, 3))]
    return pts if len(pts) >= 2 else pts + [(grid(rng), grid(rng))]


def profile(rng, x0, x1, n):
    """An x-ascending path from x0 to x1 with vertical steps and flat stretches, often with a point at
    x = 0, where a value read between large coordinates is near the origin in x."""
    xs = [x0, x1] + [F(rng.randint(int(x0 * 4), int(x1 * 4)), 4) for _ in range(n)]
    if x0 < 0 < x1 and rng.random() < 0.4:
        xs.append(F(0))
    xs.sort()
    pts = []
    for x in xs:
        y = grid(rng, -4, 4)
        pts.append((x, y))
        if rng.random() < 0.2:
            pts.append((x, grid(rng, -4, 4)))
    return pts


def placement(rng, e):
    """A power-of-two scale and a shift that keeps the grid exact: (scale, dx, dy)."""
    s = F(2) ** e
    dx, dy = (0, 0) if rng.random() < 0.5 else (rng.randint(-40, 40), rng.randint(-40, 40))
    return s, dx * s, dy * s


def place(points, where):
    s, dx, dy = where
    return [(x * s + dx, y * s + dy) for x, y in points]


def matches(kit_points, twin_points, where):
    """Kit points (floats) equal to the twin's within rounding of the placed shape's magnitude."""
    s, dx, dy = where
    slack = F(1, 10 ** 9) * (64 * s + abs(dx) + abs(dy))
    got = [(F(p.x), F(p.y)) for p in kit_points]
    return len(got) == len(twin_points) and all(
        abs(g[0] - t[0]) <= slack and abs(g[1] - t[1]) <= slack for g, t in zip(got, twin_points))


def rng_for(seed):
    return random.Random(seed)
