"""The polyline operations against their exact twins (tests/_polyline_twin.py) over generated shapes,
one fixed seed per power-of-two scale from 2**-20 to 2**30, half of the shapes shifted: the kit must give
the twin's answer everywhere, and points it computes on a polyline must lie on it."""
import pytest

import _polyline_twin as tw
from kalvos.geometry import Point, Polyline

CASES = 150


def kit(points):
    return Polyline([Point(float(x), float(y)) for x, y in points])


def pt(p):
    return Point(float(p[0]), float(p[1]))


def mid(p, q):
    return (p[0] + q[0]) / 2, (p[1] + q[1]) / 2


class Diffs:
    def __init__(self):
        self.found = []

    def check(self, ok, what, *shapes):
        if not ok and len(self.found) < 5:
            self.found.append((what,) + tuple([[(float(x), float(y)) for x, y in s] for s in shapes]))


def corner_points(line):
    return [pt(c) for c in tw.corners([(tw.F(p.x), tw.F(p.y)) for p in line.points])]


def probes(rng, a, b):
    """Points on a (vertices, midpoints, points of b that touch it) and points beside it."""
    out = list(a) + list(b) + [mid(p, q) for p, q in zip(a, a[1:])]
    return out + [(tw.grid(rng), tw.grid(rng)) for _ in range(3)]


@pytest.mark.parametrize("exponent", tw.SCALE_EXPONENTS)
def test_path_operations_match_the_exact_twin(exponent):
    rng = tw.rng_for(5701 + exponent)
    d = Diffs()
    for _ in range(CASES):
        where = tw.placement(rng, exponent)
        a0 = tw.walk(rng, rng.randint(1, 7))
        b0 = tw.companion(rng, a0) if len(a0) >= 2 else tw.walk(rng, 3)
        a, b = tw.place(a0, where), tw.place(b0, where)
        ka, kb = kit(a), kit(b)

        for r, o, kr, ko in ((a, b, ka, kb), (b, a, kb, ka)):
            got = kr.intersections_with_polyline(ko)
            d.check(tw.matches(got, tw.meetings(r, o), where), "intersections_with_polyline", r, o)
            d.check(all(kr.point_is_on_polyline(p) and ko.point_is_on_polyline(p) for p in got),
                    "meeting point off a path", r, o)
            want = tw.overlaps(r, o)
            got = kr.find_overlaps(ko)
            # each stretch by its corners: the kit may also list the other's points along it
            d.check(len(got) == len(want) and all(tw.matches(corner_points(g), tw.corners(w), where)
                                                  for g, w in zip(got, want)), "find_overlaps", r, o)

        xs = {p[0] for p in a0} | {mid(p, q)[0] for p, q in zip(a0, a0[1:])} | {tw.grid(rng)}
        for x in sorted(xs):
            xp = tw.place([(x, 0)], where)[0][0]
            got = ka.intersections_with_x_location(float(xp))
            d.check(tw.matches(got, tw.x_meetings(a, xp), where), f"intersections_with_x_location({float(xp)})", a)
            d.check(all(ka.point_is_on_polyline(p) for p in got), "x meeting off the path", a)

        points = tw.place(probes(rng, a0, b0), where)
        on = [p for p in points if tw.point_on(a, p)]
        for p in points:
            d.check(ka.point_is_on_polyline(pt(p)) is tw.point_on(a, p), f"point_is_on_polyline{p}", a)
            want = tw.split(a, p)
            try:
                got = ka.split(pt(p))
            except ValueError:
                got = None
            d.check((got is None) == (want is None) and (got is None or (
                tw.matches(got[0].points, want[0], where) and tw.matches(got[1].points, want[1], where))),
                f"split{p}", a)
        for p, q in zip(on, on[1:] + on[:1]):
            inclusive = rng.random() < 0.5
            want = tw.between(a, p, q, inclusive)
            try:
                got = ka.get_polyline_between(pt(p), pt(q), inclusive).points
            except ValueError:
                got = None
            d.check((got is None) == (want is None) and (got is None or tw.matches(got, want, where)),
                    f"get_polyline_between{p, q, inclusive}", a)

        # the same path with points inside its straight stretches and repeats is equal to it
        grown = []
        for p, q in zip(a, a[1:]):
            grown += [p] + ([mid(p, q)] if rng.random() < 0.5 else []) + ([p] if rng.random() < 0.2 else [])
        grown.append(a[-1])
        for other in (grown, b):
            d.check(ka.is_equal_to(kit(other)) is tw.equal(a, other), "is_equal_to", a, other)
        inner = [mid(p, q) for p, q in zip(a, a[1:]) if rng.random() < 0.6]  # lying on a
        for other in (b, inner, inner[::-1]):
            d.check(tw.matches(ka.combine_with(kit(other)).points, tw.combine(a, other), where), "combine_with", a, other)
        for strict in (False, True):
            d.check(ka.is_monotonic_ascending_x(strict) is tw.ascending_x(a, strict), f"is_monotonic_ascending_x({strict})", a)
    assert not d.found, d.found


@pytest.mark.parametrize("exponent", tw.SCALE_EXPONENTS)
def test_profile_envelopes_match_the_exact_twin(exponent):
    rng = tw.rng_for(5711 + exponent)
    d = Diffs()
    for _ in range(CASES):
        where = tw.placement(rng, exponent)
        p0 = tw.profile(rng, tw.grid(rng, -6, -2), tw.grid(rng, 2, 6), rng.randint(0, 5))
        if rng.random() < 0.4:  # running together over a part, or touching
            q0 = [(x, y + (0 if rng.random() < 0.6 else tw.grid(rng, -1, 1))) for x, y in p0]
        else:
            q0 = tw.profile(rng, tw.grid(rng, -6, 0), tw.grid(rng, 0, 6), rng.randint(0, 5))
        p, q = tw.place(p0, where), tw.place(q0, where)
        for lowest in (True, False):
            got = Polyline.get_lowest_or_highest_profile_x(kit(p), kit(q), lowest=lowest).points
            d.check(tw.matches(got, tw.envelope(p, q, lowest), where), f"envelope lowest={lowest}", p, q)
            d.check(all(kit(p).point_is_on_polyline(g) or kit(q).point_is_on_polyline(g) for g in got),
                    "envelope point on neither profile", p, q)
    assert not d.found, d.found
