"""Polyline operations on tables of shapes: shared stretches, reversed operands, vertical sections,
tolerance-close points and outlines with vertical edges."""
import copy
import gc
import json
import subprocess
import sys
import weakref

import pytest
from munch import munchify

from kalvos.core import ISCLOSE_ATOL
from kalvos.geometry import Point, Polygon, Polyline

EPS = ISCLOSE_ATOL / 10


def pl(*pts):
    return Polyline([Point(*p) for p in pts])


def xy(points):
    return [(p.x, p.y) for p in points]


def near(points, expected):
    """The points as pairs, compared within floating-point noise."""
    got = xy(points)
    return len(got) == len(expected) and all(g == pytest.approx(e) for g, e in zip(got, expected))


# A closed outline with vertical edges: bottom, right edge up, top reversed, left edge down.
BOX = pl((0, 0), (10, 0), (10, 5), (10, 10), (0, 10), (0, 5), (0, 0))


@pytest.mark.parametrize("a, b, expected", [
    (pl((0, 0), (10, 10)), pl((0, 10), (10, 0)), [(5, 5)]),                       # crossing
    (pl((0, 0), (5, 5), (10, 0)), pl((0, 5), (10, 5)), [(5, 5)]),                   # touching at a vertex
    (pl((0, 0), (10, 0)), pl((2, 0), (4, 0), (6, 0)), [(2, 0), (6, 0)]),            # shared stretch: its ends
    (pl((0, 0), (10, 0)), pl((6, 0), (2, 0)), [(2, 0), (6, 0)]),                    # reversed operand
    (pl((0, 0), (3, 0), (3, 4), (10, 4)), pl((3, -1), (3, 8)), [(3, 0), (3, 4)]),   # along a vertical section
    (pl((0, 0), (10, 0)), pl((5, EPS), (5, 3)), [(5, EPS)]),                       # tolerance-close touch
    (pl((0, 0), (10, 0)), pl((0, 1), (10, 1)), []),
    (pl((-1, 3), (11, 7)), BOX, [(0, 10 / 3), (10, 20 / 3)]),                       # through the vertical edges
    # a path that leaves a shared stretch and comes back to its end meets that point twice
    (pl((0, 0), (2, 0), (2, 2), (3, 3), (2, 0), (4, 0)), pl((0, 0), (4, 0)), [(0, 0), (2, 0), (2, 0), (4, 0)]),
    (pl((0, 0), (2, 0), (2, 0), (4, 0)), pl((0, 0), (4, 0)), [(0, 0), (4, 0)]),     # a repeated point is one place
    (pl((0, 0), (4, 4), (4, 0), (0, 4)), pl((2, 0), (2, 4)), [(2, 2), (2, 2)]),      # crossing the same point twice
])
def test_intersections_with_polyline(a, b, expected):
    assert near(a.intersections_with_polyline(b), expected)


def test_intersections_keep_the_given_points():
    p = Point(5, 5)
    a = Polyline([Point(0, 0), p, Point(10, 0)])
    assert a.intersections_with_polyline(pl((0, 5), (10, 5)))[0] is p


S30 = 2.0 ** 30


@pytest.mark.parametrize("sloped, level, x, y", [
    (pl((-0.9, 6.1), (0.55, -1.1)), pl((0, -2), (0, 4)), 0.0, None),                     # a boundary at x = 0
    (pl((-0.4 * S30, 7.2 * S30), (5.1 * S30, -2.6 * S30)), pl((S30, 4 * S30), (S30, 5.5 * S30)), S30, None),  # a step
    (pl((-1.2, -2.7), (2.0, 3.4)), pl((-3, 0.2), (4, 0.2)), None, 0.2),                  # a level stretch
    (pl((-0.6, -2.2), (2.8, 3.5)), pl((-3, 0.1), (4, 0.1)), None, 0.1),
])
def test_meeting_a_vertical_or_level_segment_takes_its_coordinate(sloped, level, x, y):
    for a, b in ((sloped, level), (level, sloped)):
        (p,) = a.intersections_with_polyline(b)
        assert (p.x if x is not None else p.y) == (x if x is not None else y)


def test_envelope_crossing_a_level_profile_takes_its_y():
    for sloped, y in [(pl((-0.2, -0.3), (3.0, 3.4)), 0.3), (pl((-1.7, -1.5), (0.5, 3.8)), 0.4)]:
        for a, b in ((sloped, pl((-3, y), (4, y))), (pl((-3, y), (4, y)), sloped)):
            out = Polyline.get_lowest_or_highest_profile_x(a, b, lowest=True).points
            assert out[1].y == y


@pytest.mark.parametrize("line, x, expected", [
    (pl((0, 0), (10, 10)), 4, [(4, 4)]),
    (pl((0, 0), (10, 10)), 11, []),
    (pl((0, 0), (5, 5), (10, 0)), 5, [(5, 5)]),                       # pass-through vertex once
    (pl((0, 0), (5, 5), (0, 10)), 5, [(5, 5), (5, 5)]),               # turn-back vertex twice
    (pl((0, 10), (5, 10), (5, 8), (10, 8)), 5, [(5, 10), (5, 8), (5, 8)]),  # vertical section passed through
    (pl((0, 10), (5, 10), (5, 8), (0, 8)), 5, [(5, 10), (5, 8)]),          # vertical section turned back at
    (pl((0, 0), (10, 0)), 0, [(0, 0)]),                               # open end once
    (BOX, 0, [(0, 0), (0, 10)]),                                       # closed: one run through the joint
    (BOX, 10, [(10, 0), (10, 10)]),
    (BOX, 4, [(4, 0), (4, 10)]),
])
def test_intersections_with_x_location(line, x, expected):
    assert near(line.intersections_with_x_location(x), expected)


def test_parity_at_the_corners_of_a_loop():
    # Points below a point above the loop's left edge: even (outside); inside: odd.
    def below(pt):
        return sum(1 for p in BOX.intersections_with_x_location(pt[0]) if p.y < pt[1])
    assert below((0, 12)) % 2 == 0 and below((5, 12)) % 2 == 0 and below((5, 3)) % 2 == 1 and below((0, -2)) == 0


@pytest.mark.parametrize("a, b, expected", [
    (pl((0, 0), (10, 0)), pl((2, 0), (6, 0)), [[(2, 0), (6, 0)]]),
    (pl((0, 0), (10, 0)), pl((6, 0), (2, 0)), [[(2, 0), (6, 0)]]),                   # in the receiver's direction
    (pl((0, 0), (4, 0), (10, 0)), pl((2, 0), (6, 0), (8, 0)), [[(2, 0), (4, 0), (6, 0), (8, 0)]]),
    (pl((0, 0), (2, 0), (2, 1), (4, 1), (4, 0), (6, 0)), pl((0, 0), (6, 0)), [[(0, 0), (2, 0)], [(4, 0), (6, 0)]]),
    (pl((0, 0), (10, 0)), pl((10, 0), (12, 0)), []),                                   # a point is no stretch
    (pl((3, 0), (3, 5), (15, 5), (15, 0)), pl((0, 10), (0, 5), (10, 5), (10, 10)), [[(3, 5), (10, 5)]]),
    (pl((10, 10), (10, 5)), pl((10, 5), (10, 10), (3, 5)), [[(10, 10), (10, 5)]]),     # two-point guide, vertical
    # stretches that end and begin at one point far apart along the receiver stay apart
    (pl((0, 0), (2, 0), (2, 2), (3, 3), (2, 0), (4, 0)), pl((0, 0), (4, 0)), [[(0, 0), (2, 0)], [(2, 0), (4, 0)]]),
    (pl((-6, 4), (-5, 0), (-5, 0), (-6, 4)), pl((-5.5, 2), (-6, 4), (6, -2), (-5.75, 3)),
     [[(-6, 4), (-5.5, 2)], [(-5.5, 2), (-6, 4)]]),
    (pl((0, 0), (2, 0), (2, 0), (4, 0)), pl((0, 0), (4, 0)), [[(0, 0), (2, 0), (4, 0)]]),  # a repeat joins them
    (pl((0, 0), (4, 0), (1, 0)), pl((0, 0), (4, 0)), [[(0, 0), (4, 0), (1, 0)]]),         # folding back on it
])
def test_find_overlaps(a, b, expected):
    assert [xy(o.points) for o in a.find_overlaps(b)] == expected


@pytest.mark.parametrize("a, b, expected", [
    (pl(), pl((0, 0), (1, 1)), [(0, 0), (1, 1)]),                                   # empty receiver
    (pl((0, 0), (1, 1)), pl((1, 1), (2, 0)), [(0, 0), (1, 1), (2, 0)]),             # joint kept once
    (pl((0, 0), (10, 0)), pl((2, 0), (6, 0)), [(0, 0), (2, 0), (6, 0), (10, 0)]),   # lying on it: taken in
    (pl((0, 0), (1, 1)), pl((5, 5), (6, 6)), [(0, 0), (1, 1), (5, 5), (6, 6)]),
])
def test_combine_with_leaves_operands_unchanged(a, b, expected):
    before_a, before_b = xy(a.points), xy(b.points)
    assert xy(a.combine_with(b).points) == expected
    assert (xy(a.points), xy(b.points)) == (before_a, before_b)


def test_concatenate_and_reverse():
    a, b = pl((0, 0), (1, 0)), pl((1, 0), (1, 1))
    assert xy(Polyline._concatenate(a, b).points) == [(0, 0), (1, 0), (1, 1)]
    assert xy(Polyline._concatenate(a, b).get_reversed_polyline().points) == [(1, 1), (1, 0), (0, 0)]


@pytest.mark.parametrize("point, before, after", [
    ((5, 5), [(0, 0), (5, 5)], [(5, 5), (10, 0)]),
    ((2, 2), [(0, 0), (2, 2)], [(2, 2), (5, 5), (10, 0)]),
    ((0, 0), [(0, 0)], [(0, 0), (5, 5), (10, 0)]),                       # at an end: a one-point side
    ((10, 0), [(0, 0), (5, 5), (10, 0)], [(10, 0)]),
])
def test_split(point, before, after):
    parts = pl((0, 0), (5, 5), (10, 0)).split(Point(*point))
    assert (xy(parts[0].points), xy(parts[1].points)) == (before, after)


def test_split_refuses_a_point_off_the_line():
    with pytest.raises(ValueError, match="does not lie on the polyline"):
        pl((0, 0), (1, 0)).split(Point(0.5, 1))


@pytest.mark.parametrize("p, q, inclusive, expected", [
    ((1, 1), (8, 2), True, [(1, 1), (5, 5), (8, 2)]),
    ((1, 1), (8, 2), False, [(5, 5)]),
    ((0, 0), (0, 0), True, [(0, 0), (0, 0)]),
    ((5, 5), (10, 0), True, [(5, 5), (10, 0)]),
])
def test_get_polyline_between(p, q, inclusive, expected):
    assert xy(pl((0, 0), (5, 5), (10, 0)).get_polyline_between(Point(*p), Point(*q), inclusive).points) == expected


def test_get_polyline_between_keeps_a_return_to_its_start():
    line = pl((0, 0), (4, 0), (4, 2), (2, 0), (2, 0), (2, -2))
    assert xy(line.get_polyline_between(Point(2, 0), Point(2, -2), True).points) == [
        (2, 0), (4, 0), (4, 2), (2, 0), (2, 0), (2, -2)]
    assert xy(line.get_polyline_between(Point(0, 0), Point(2, 0), True).points) == [(0, 0), (2, 0)]


# A shape whose answers are exact at every scale: the coordinates are small integers times a power of
# two, and the crossing at x = 0 is computed between coordinates of up to 5 * 2**30.
WIDE = [(-5, 4), (0, 6), (5, 3), (-2, 5)]


@pytest.mark.parametrize("scale", [2.0 ** -20, 1.0, 2.0 ** 10, 2.0 ** 20, 2.0 ** 30, 2.0 ** 40])
@pytest.mark.parametrize("shift", [0.0, 3.0, -64.0])
def test_points_found_on_a_polyline_stay_on_it_at_every_scale(scale, shift):
    line = pl(*[((x + shift) * scale, (y - shift) * scale) for x, y in WIDE])
    hits = line.intersections_with_x_location(shift * scale)
    got = [c / scale for p in hits for c in (p.x, p.y)]
    assert got == pytest.approx([shift, 6 - shift, shift, 31 / 7 - shift])
    assert all(line.point_is_on_polyline(p) for p in hits)
    assert line.split(hits[1])[1].start_point is hits[1]
    assert not line.point_is_on_polyline(Point(shift * scale, (4.5 - shift) * scale))
    # the crossing lies on the segment's mirror image as well: the test reads the better coordinate
    assert pl(*[((y - shift) * scale, (x + shift) * scale) for x, y in WIDE]).point_is_on_polyline(
        Point(hits[1].y, hits[1].x))


def test_get_polyline_between_refuses_the_wrong_order():
    with pytest.raises(ValueError):
        pl((0, 0), (5, 5), (10, 0)).get_polyline_between(Point(8, 2), Point(1, 1), True)


@pytest.mark.parametrize("a, b, equal", [
    (pl((0, 0), (10, 0)), pl((0, 0), (5, 0), (10, 0)), True),          # a point inside a straight stretch
    (pl((0, 0), (10, 0)), pl((0, 0), (0, 0), (10, 0)), True),          # a repeated point
    (pl((0, 0), (10, 0)), pl((0, EPS), (10, -EPS)), True),             # tolerance-close
    (pl((0, 0), (10, 0)), pl((10, 0), (0, 0)), False),                 # reversed
    (pl((0, 0), (10, 0)), pl((0, 0), (5, 0.1), (10, 0)), False),
    (pl((0, 0), (10, 0)), pl((0, 0), (12, 0), (10, 0)), False),        # runs past and back
])
def test_is_equal_to(a, b, equal):
    assert a.is_equal_to(b) is equal and b.is_equal_to(a) is equal


@pytest.mark.parametrize("point, on", [((5, 0), True), ((10, 0), True), ((5, EPS), True), ((5, 1e-3), False),
                                       ((10, 3), True), ((11, 0), False)])
def test_point_is_on_polyline(point, on):
    assert pl((0, 0), (10, 0), (10, 5)).point_is_on_polyline(Point(*point)) is on


@pytest.mark.parametrize("line, loose, strict", [
    (pl((0, 0), (1, 0), (2, 1)), True, True),
    (pl((0, 0), (1, 0), (1, 5), (2, 1)), True, False),
    (pl((0, 0), (2, 0), (1, 5)), False, False),
])
def test_is_monotonic_ascending_x(line, loose, strict):
    assert (line.is_monotonic_ascending_x(False), line.is_monotonic_ascending_x(True)) == (loose, strict)


@pytest.mark.parametrize("a, b, lowest, expected", [
    (pl((0, 0), (5, 5), (10, 0)), pl((0, 3), (10, 3)), True, [(0, 0), (3, 3), (5, 3), (7, 3), (10, 0)]),
    (pl((0, 0), (5, 5), (10, 0)), pl((0, 3), (10, 3)), False, [(0, 3), (3, 3), (5, 5), (7, 3), (10, 3)]),
    (pl((0, 0), (10, 0)), pl((2, -1), (12, -1)), True, [(2, -1), (10, -1)]),          # the common x range only
    (pl((0, 10), (5, 10), (5, 8), (10, 8)), pl((0, 9), (10, 9)), True,                # a vertical step
     [(0, 9), (5, 9), (5, 8), (10, 8)]),
    (pl((0, 1), (10, 1)), pl((0, 1), (4, 1), (10, 1)), True, [(0, 1), (4, 1), (10, 1)]),  # running together
])
def test_get_lowest_or_highest_profile_x(a, b, lowest, expected):
    out = Polyline.get_lowest_or_highest_profile_x(a, b, lowest=lowest)
    assert near(out.points, expected)


def test_envelope_is_repeatable_bit_for_bit():
    a = pl(*[(i * 0.37, (i * 7919 % 13) * 0.11) for i in range(200)])
    b = pl(*[(i * 0.74, (i * 104729 % 17) * 0.07) for i in range(100)])
    first = Polyline.get_lowest_or_highest_profile_x(a, b, lowest=True).serialize()
    assert Polyline.get_lowest_or_highest_profile_x(a, b, lowest=True).serialize() == first


def test_serialized_form_reads_back_after_json_and_munchify():
    line = Polyline([Point(0, 1), Point(2.5, 3, 4)])
    data = line.serialize()
    assert data == [{"x": 0, "y": 1, "z": 0}, {"x": 2.5, "y": 3, "z": 4}]
    for form in (data, json.loads(json.dumps(data)), munchify(json.loads(json.dumps(data)))):
        back = Polyline._deserialize(form)
        assert back.serialize() == data and type(back.start_point.x) is int


def test_computed_points_are_made_once_and_given_ones_kept():
    p = Point(0, 0)
    out = Polyline.get_lowest_or_highest_profile_x(Polyline([p, Point(10, 10)]), pl((0, 3), (10, 3)), lowest=True)
    assert out.start_point is p and out.points[1] is out.points[1]


@pytest.mark.parametrize("make", [
    lambda: pl((0, 0), (10, 0)),
    lambda: pl((0, 0), (10, 0)).get_reversed_polyline(),
    lambda: pl((0, 0), (10, 0)).split(Point(4, 0))[0],  # a vertex computed, made a Point when read
    lambda: Polyline.get_lowest_or_highest_profile_x(pl((0, 0), (10, 10)), pl((0, 3), (10, 3)), lowest=True),
], ids=["given", "reversed", "split", "envelope"])
def test_points_referring_back_to_their_polyline_are_collected(make):
    line = make()
    for point in line.points:
        point.owner = line
    gone = weakref.ref(line)
    first = line.points[0]
    del line, point
    assert gone() is not None  # a point still held keeps its polyline
    del first
    gc.collect()
    assert gone() is None


def test_copies_share_nothing_mutable():
    line = pl((0, 0), (1, 1))
    for dup in (copy.copy(line), copy.deepcopy(line)):
        assert xy(dup.points) == [(0, 0), (1, 1)]


@pytest.mark.parametrize("call", [
    lambda: Polyline([Point(0, 0), (1, 1)]),
    lambda: pl((0, 0), (1, 1)).combine_with([Point(1, 1)]),
    lambda: pl((0, 0), (1, 1)).split((0, 0)),
    lambda: pl((0, 0), (1, 1)).intersections_with_x_location("1"),
    lambda: Polyline._deserialize([[0, 0, 0]]),
    lambda: Polyline.__new__(Polyline).points,
])
def test_refusals_name_the_value(call):
    with pytest.raises(TypeError):
        call()


@pytest.mark.parametrize("points", [[(0, 0), (1, 1)], [(0, 0), (1, 1), (2, 2)], [(0, 0), (2, 0), (1, 0), (0, 0)]])
def test_polygon_refuses_outlines_without_area(points):
    with pytest.raises(ValueError):
        Polygon([Point(*p) for p in points])


def test_polygon_centroid():
    assert Polygon([Point(0, 0), Point(4, 0), Point(4, 2), Point(0, 2)]).centroid == pytest.approx((2, 1))


# -- app code inside an operation gives the polyline other points ----------------------------------

# Each case runs in a fresh interpreter, where a crash fails the case instead of the suite. The
# operation works on the points the polyline had when it was called, as a Python body reading them
# first would.
REINIT_PRELUDE = """
import numbers

from kalvos.geometry import Point, Polyline

armed = []
spare = []


class Sly:
    # A number and a truth value whose first conversion while armed gives the line other points.
    def __init__(self, value):
        self.value = value

    def fire(self):
        if armed:
            armed.pop().__init__([Point(5, 0), Point(6, 0)])
            spare.extend(Polyline([Point(9, 9), Point(9, 9), Point(9, 9)]) for _ in range(50))  # reuse what it freed
            print("fired")

    def __float__(self):
        self.fire()
        return float(self.value)

    def __bool__(self):
        self.fire()
        return bool(self.value)


numbers.Real.register(Sly)


def shape(v):
    if isinstance(v, Polyline):
        return [(float(p.x), float(p.y)) for p in v.points]
    if isinstance(v, (list, tuple)):
        return [shape(x) for x in v]
    if isinstance(v, Point):
        return (float(v.x), float(v.y))
    return v


def same_as_plain(call):
    line = lambda: Polyline([Point(0, 0), Point(1, 1), Point(2, 2)])
    plain = shape(call(line(), lambda v: v))
    hostile = line()
    def hostile_value(v):
        armed[:] = [hostile]
        return Sly(v)
    print(shape(call(hostile, hostile_value)) == plain)
"""

REINIT_CASES = {
    "split": "lambda line, w: line.split(Point(w(1), w(1)))",
    "get_polyline_between": "lambda line, w: line.get_polyline_between(Point(0, 0), Point(2, 2), w(True))",
    "point_is_on_polyline": "lambda line, w: line.point_is_on_polyline(Point(w(1), w(1)))",
    "intersections_with_x_location": "lambda line, w: line.intersections_with_x_location(w(1))",
    "is_monotonic_ascending_x": "lambda line, w: line.is_monotonic_ascending_x(w(True))",
    "get_lowest_or_highest_profile_x": (
        "lambda line, w: Polyline.get_lowest_or_highest_profile_x(line, Polyline([Point(0, 1), Point(2, 1)]), w(True))"),
}


@pytest.mark.parametrize("call", REINIT_CASES.values(), ids=REINIT_CASES.keys())
def test_operation_keeps_its_points_when_app_code_replaces_them(call):
    code = REINIT_PRELUDE + f"same_as_plain({call})\n"
    run = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, timeout=120)
    assert run.returncode == 0, run.stderr
    assert run.stdout.splitlines() == ["fired", "True"]
