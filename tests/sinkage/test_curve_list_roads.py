"""create_pl_line and the boundaries of the 2D model against plain walks of the model's lists, as the
lists stand after the app changed them in any way a list allows (or changed a held boundary's points):
the curve list returned is the first held one equal to the new one, or else the new one, added."""
import random

from _sinkage_support import flat, model_2d  # noqa: F401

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


def moved_point(m, rng):
    """A held boundary's point given another height through its __dict__: it equals other boundaries now."""
    boundaries = [b for b in m._boundaries if b._curves]
    if boundaries:
        point = rng.choice(rng.choice(boundaries)._curves)._p2
        vars(point)["_y"] = rng.choice([0.5, 2.5, 4.0])


def test_boundaries_are_walked_as_they_stand():
    rng = random.Random(57)
    model = model_2d()
    roads = list_roads("_boundaries", equal_boundary) + [moved_point]
    for step in range(200):
        if rng.random() < 0.4:
            rng.choice(roads)(model, rng)
        points = flat(model, rng.choice(LEVELS))
        probe = equal_boundary(points[0].y)
        expected = first_equal(model._boundaries, probe)
        before = list(model._boundaries)
        got = model._create_boundary(points)
        if expected is not None:
            assert got is expected and all(a is b for a, b in zip(model._boundaries, before, strict=True)), step
            continue
        assert all(got is not held for held in before) and got == probe, step
        others = [b for b in model._boundaries if b is not got]
        assert len(others) == len(model._boundaries) - 1, step
        assert all(a is b for a, b in zip(others, before, strict=True)), step
