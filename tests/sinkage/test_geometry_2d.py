"""The 2D geometry records: value equality and hashing, curve ends ordered by x, connected curve lists and
their area above a level."""
import math
import random

import pytest

from _sinkage_support import twin_area

from kalvos.errors import ModelError
from kalvos.external.sinkage import _Boundary, _Curve, _CurveList, _Layer, _PlLine, _Point


def chain(*xy):
    pts = [_Point(*p) for p in xy]
    return [_Curve(a, b) for a, b in zip(pts, pts[1:])]


def test_points_are_values():
    assert _Point(1, 2) == _Point(1.0, 2.0) and hash(_Point(1, 2)) == hash(_Point(1.0, 2.0))
    assert _Point(1, 2) != (1, 2) and _Point(1.0, 2.0) != _Point(1.0, 2.0000001)
    assert repr(_Point(0, -2.5)) == "_Point(0, -2.5)"
    assert _Point.__eq__(_Point(0, 0), (0, 0)) is NotImplemented


def test_curves_order_their_ends_by_x():
    a, b = _Point(0, 0), _Point(5, 0)
    back = _Curve(b, a)
    assert back.p1 is a and back.p2 is b and back == _Curve(a, b) and hash(back) == hash(_Curve(a, b))
    assert repr(back) == "_Curve(_Point(0, 0), _Point(5, 0))"
    c, d = _Point(5, 0), _Point(5, 3)
    assert _Curve(c, d).p1 is c and _Curve(d, c).p1 is d and _Curve(c, d) != _Curve(d, c)
    with pytest.raises(ModelError, match="^Curve cannot consist of duplicate points$"):
        _Curve(a, _Point(0, 0))


def test_curve_lists():
    steps = chain((0, 0), (5, 0), (5, 3), (10, 3))
    line = _CurveList(steps)
    assert line.points == [_Point(0, 0), _Point(5, 0), _Point(5, 3), _Point(10, 3)]
    assert line.area_above_horizontal() == 15.0 and line.area_above_horizontal(1.0) == 5.0
    assert isinstance(line.area_above_horizontal(), float)
    _CurveList(chain((0, 3), (5, 3), (5, 0), (10, 0)))  # a downward step is connected too
    assert _CurveList(chain((0, -1), (2, 1))).area_above_horizontal() == 0.0
    assert _CurveList(chain((0, 0), (10, 0))).area_above_horizontal(y=1.0) == -10.0
    empty = _CurveList([])
    assert empty.curves == [] and empty.area_above_horizontal() == 0.0
    with pytest.raises(IndexError):
        empty.points
    line.curves.pop()
    assert len(line.curves) == 3


def test_unconnected_curves_fail_the_assertion():
    with pytest.raises(AssertionError, match="^Curves must be connected$"):
        _Boundary(chain((0, 0), (5, 0), (3, 0)))


def test_curve_list_equality_ignores_the_kind_but_not_the_order():
    curves = chain((0, 0), (5, 1), (10, 0))
    assert _Boundary(curves) == _PlLine(list(curves)) and hash(_Boundary(curves)) == hash(_PlLine(curves))
    a, b = chain((0, 0), (5, 0)), chain((5, 0), (10, 0))
    assert _PlLine([a[0]]) != _PlLine([b[0]]) and _PlLine(curves) != curves


def test_layers_keep_what_they_are_given():
    top, bottom = _Boundary(chain((0, 1), (1, 1))), _Boundary(chain((0, 0), (1, 0)))
    layer = _Layer(top, bottom, "Sand", 99, 0)
    assert (layer.boundary_top, layer.boundary_bottom, layer.material, layer.pl_line_top, layer.pl_line_bottom) == (
        top, bottom, "Sand", 99, 0)


class LoggedPoint(_Point):
    """A point whose coordinates are app code: each read is logged."""

    log = []

    def _get(name):
        return property(lambda p: LoggedPoint.log.append((name, id(p))) or vars(p)[name + "_"],
                        lambda p, v: vars(p).__setitem__(name + "_", v))

    _x, _y = _get("_x"), _get("_y")


def same(a, b):
    return type(a) is type(b) and (a == b and math.copysign(1, a) == math.copysign(1, b) or a != a and b != b)


COORDS = [0.0, -0.0, 1.5, -2.25, 1e308, 3, -4, True, 0.1, 7.0, math.inf]
MOVED = COORDS + [math.nan, -math.inf]  # a point built at NaN would fail the connection check


def generated_chain(rng):
    """A curve list through 1..8 points ascending in x, a few of its curves changed after."""
    kinds = [_Point] * 6 + [LoggedPoint]
    points, x = [], 0.0
    for _ in range(rng.randint(1, 8)):
        x = x if rng.random() < 0.2 else x + rng.choice([0.5, 2, 3.25])
        p = rng.choice(kinds)(x, rng.choice(COORDS))
        if not points or p != points[-1]:
            points.append(p)
    curves = [_Curve(a, b) for a, b in zip(points, points[1:])]
    line = _CurveList(curves)
    for _ in range(rng.randint(0, 2)):
        if curves:
            curve = rng.choice(curves)
            change = rng.randrange(3)
            if change == 0:  # a point moved through its __dict__
                vars(curve._p2)["_y_" if type(curve._p2) is LoggedPoint else "_y"] = rng.choice(MOVED)
            elif change == 1:  # an equal point that is not the previous curve's end
                vars(curve)["_p1"] = _Point(curve._p1.x, curve._p1.y)
            else:
                vars(curve)["_p2"] = LoggedPoint(curve._p2.x, curve._p2.y)
    return line


@pytest.mark.parametrize("seed", range(4))
def test_area_is_the_trapezoid_sum_over_generated_chains(seed):
    rng = random.Random(seed)
    for case in range(300):
        line = generated_chain(rng)
        level = rng.choice([0.0, 0, 1.5, -2, math.nan])
        LoggedPoint.log.clear()
        try:
            expected = twin_area(line, level)
        except Exception as e:  # noqa: BLE001
            expected = type(e)
        reads = list(LoggedPoint.log)
        LoggedPoint.log.clear()
        try:
            got = line.area_above_horizontal(level)
        except Exception as e:  # noqa: BLE001
            got = type(e)
        assert (got is expected) if isinstance(expected, type) else same(got, expected), (seed, case)
        assert LoggedPoint.log == reads, (seed, case)


def test_area_reads_what_the_point_class_says(monkeypatch):
    line = _CurveList(chain((0.0, 1.0), (2.0, 3.0), (4.0, 1.0)))
    monkeypatch.setattr(_Point, "_y", property(lambda p: 2 * vars(p)["_y"]), raising=False)
    assert line.area_above_horizontal() == twin_area(line) == 16.0
