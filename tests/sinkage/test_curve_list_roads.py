"""create_pl_line and the boundaries of the 2D model against plain walks of the model's lists, as the
lists stand after the app changed them in any way a list allows (or changed a held boundary's points, or
overrode its area): the curve list returned is the first held one equal to the new one, or else the new
one, added; a new boundary is appended and the list sorted by every boundary's area as it is then."""
import inspect
import random

import pytest

from _sinkage_support import flat, model_2d, twin_area  # noqa: F401

from kalvos.external.sinkage import _Boundary, _CurveList

LEVELS = [1.0, 2.0, 3.0]


def first_equal(held_list, new):
    for held in held_list:
        if held == new:
            return held
    return None


def equal_pl_line(level):
    """A pl-line equal to a model's at `level`, made by another model."""
    other = model_2d()
    return other.create_pl_line(flat(other, level))


def equal_boundary(level):
    other = model_2d()
    return other._create_boundary(flat(other, level))


def list_roads(name, make):
    return [
        lambda m, rng: getattr(m, name).clear(),
        lambda m, rng: getattr(m, name).pop(rng.randrange(len(getattr(m, name)))) if getattr(m, name) else None,
        lambda m, rng: getattr(m, name).insert(0, make(rng.choice(LEVELS))),
        lambda m, rng: getattr(m, name).append(make(rng.choice(LEVELS))),
        lambda m, rng: getattr(m, name).reverse(),
        lambda m, rng: vars(m).__setitem__(name, list(getattr(m, name)[1:])),
        lambda m, rng: object.__setattr__(m, name, [make(rng.choice(LEVELS))]),
    ]


def test_create_pl_line_walks_the_list_as_it_stands():
    rng = random.Random(56)
    model = model_2d()
    roads = list_roads("_pl_lines", equal_pl_line)
    for step in range(200):
        if rng.random() < 0.4:
            rng.choice(roads)(model, rng)
        points = flat(model, rng.choice(LEVELS))
        probe = equal_pl_line(points[0].y)
        expected = first_equal(model._pl_lines, probe)
        before = list(model._pl_lines)
        got = model.create_pl_line(points)
        if expected is not None:
            assert got is expected and all(a is b for a, b in zip(model._pl_lines, before, strict=True)), step
        else:
            assert all(got is not held for held in before) and got == probe, step
            assert all(a is b for a, b in zip(model._pl_lines, before + [got], strict=True)), step


OWN_AREA = _CurveList.__dict__["area_above_horizontal"]


def area_key(boundary):
    """What the sort asks of a boundary: the kit's area, or the app's override where there is one."""
    if inspect.getattr_static(boundary, "area_above_horizontal") is OWN_AREA:
        return twin_area(boundary)
    return boundary.area_above_horizontal()


def twin_create_boundary(held, new):
    """The first held boundary equal to `new` with the list unchanged, or `new` with the list it makes:
    appended, then the whole list sorted stably by every boundary's area as it is now."""
    existing = first_equal(held, new)
    if existing is not None:
        return existing, list(held)
    return new, sorted(list(held) + [new], key=area_key)


BOUNDARY_LEVELS = [-1.0, 1.0, 2.0, 2.0, 3.5, 5.0]


def point_of(m, rng):
    boundaries = [b for b in m._boundaries if b._curves]
    return rng.choice(rng.choice(boundaries)._curves)._p2 if boundaries else None


def moved_point(m, rng):
    """A held boundary's point given another height through its __dict__ (it may equal others now)."""
    point = point_of(m, rng)
    if point is not None:
        vars(point)["_y"] = rng.choice([0.5, 2.5, 4.0])


def moved_point_to_int(m, rng):
    point = point_of(m, rng)
    if point is not None:
        object.__setattr__(point, "_y", rng.choice([-3, 4, 6]))


class Weighted(_Boundary):
    """A boundary whose app subclass says its own area."""

    def __init__(self, curves, weight):
        super().__init__(curves)
        self.weight = weight

    def area_above_horizontal(self, y=0.0):
        return self.weight


def with_override(m, rng):
    m._boundaries.insert(rng.randrange(len(m._boundaries) + 1),
                         Weighted(equal_boundary(rng.choice(BOUNDARY_LEVELS))._curves, rng.choice([-50.0, 250.0, 1e3])))


def with_instance_override(m, rng):
    if m._boundaries:
        weight = rng.choice([-50.0, 150.0, 1e3])
        rng.choice(m._boundaries).area_above_horizontal = lambda: weight


def boundary_roads():
    b = "_boundaries"
    return list_roads(b, equal_boundary) + [
        lambda m, rng: rng.shuffle(getattr(m, b)),
        lambda m, rng: getattr(m, b).remove(rng.choice(getattr(m, b))) if getattr(m, b) else None,
        lambda m, rng: getattr(m, b).__delitem__(slice(rng.randrange(3), rng.randrange(1, 4))),
        lambda m, rng: getattr(m, b).sort(key=area_key, reverse=True),
        moved_point, moved_point_to_int, with_override, with_instance_override,
    ]


BOUNDARY_ROADS = dict(zip(
    ["clear", "pop", "insert", "append", "reverse", "vars", "object_setattr", "shuffle", "remove", "del_slice",
     "sort_reversed", "moved_point", "moved_point_to_int", "subclass_override", "instance_override"],
    boundary_roads(), strict=True))


@pytest.mark.parametrize("road", BOUNDARY_ROADS)
def test_boundaries_are_walked_and_sorted_as_they_stand(road):
    rng = random.Random(f"57 {road}")
    write = BOUNDARY_ROADS[road]
    model = model_2d()
    for step in range(80):
        if rng.random() < 0.4:
            write(model, rng)
        level = rng.choice(BOUNDARY_LEVELS)
        probe = equal_boundary(level)
        before = list(model._boundaries)
        expected, order = twin_create_boundary(before, probe)
        got = model._create_boundary(flat(model, level))
        if expected is probe:
            assert got == probe and all(got is not held for held in before), step
            order = [got if b is probe else b for b in order]
        else:
            assert got is expected, step
        assert [id(b) for b in model._boundaries] == [id(b) for b in order], step


def at(level):
    return lambda m: m._create_boundary(flat(m, level))


@pytest.mark.parametrize("write, areas", [
    # reordered by the app: the new one is placed by the areas as they are, not as they were
    (lambda m: m._boundaries.reverse(), [0.0, 500.0, 600.0, 700.0]),
    # a point of the bottom boundary moved up: the whole list is sorted again
    (lambda m: vars(m._boundaries[0]._curves[0]._p2).__setitem__("_y", 16.0), [500.0, 600.0, 700.0, 800.0]),
    # a boundary taken out through the list
    (lambda m: m._boundaries.remove(m._boundaries[1]), [0.0, 600.0, 700.0]),
    (lambda m: m._boundaries.clear(), [600.0]),
    # an app's override is what sorts its boundary
    (lambda m: setattr(m._boundaries[0], "area_above_horizontal", lambda: 650.0), [500.0, 600.0, 650.0, 700.0]),
], ids=["reversed", "moved_point", "removed", "cleared", "override"])
def test_a_new_boundary_is_placed_among_the_boundaries_as_they_stand(write, areas):
    m = model_2d()
    at(5.0)(m), at(7.0)(m)
    write(m)
    at(6.0)(m)
    assert [b.area_above_horizontal() for b in m._boundaries] == areas


def test_the_sort_asks_every_boundary_once():
    log = []

    class Logged(_Boundary):
        def area_above_horizontal(self, y=0.0):
            log.append(self)
            return 100.0 * len(log)

    m = model_2d()
    at(5.0)(m)
    m._boundaries[:] = [Logged(b._curves) for b in [equal_boundary(1.0), equal_boundary(2.0)]] + m._boundaries
    held = list(m._boundaries[:2])
    at(3.0)(m)
    assert log == held
    log.clear()
    at(5.0)(m)  # an equal boundary is held: nothing is sorted
    assert log == []
