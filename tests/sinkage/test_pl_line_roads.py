"""create_pl_line against a plain walk of the model's pl-line list, as the list stands after the app
changed it in any way a list allows: the pl-line returned is the first held one equal to the new one, or
the new one, appended."""
import random

from _sinkage_support import flat, model_2d  # noqa: F401

LEVELS = [1.0, 2.0, 3.0]


def expected_pl_line(model, new):
    for held in model._pl_lines:
        if held == new:
            return held
    return None  # the new one, appended


def equal_pl_line(level):
    """A pl-line equal to the model's at `level`, made by another model."""
    other = model_2d()
    return other.create_pl_line(flat(other, level))


ROADS = [
    lambda m, rng: m._pl_lines.clear(),
    lambda m, rng: m._pl_lines.pop(rng.randrange(len(m._pl_lines))) if m._pl_lines else None,
    lambda m, rng: m._pl_lines.insert(0, equal_pl_line(rng.choice(LEVELS))),
    lambda m, rng: m._pl_lines.append(equal_pl_line(rng.choice(LEVELS))),
    lambda m, rng: m._pl_lines.reverse(),
    lambda m, rng: vars(m).__setitem__("_pl_lines", list(m._pl_lines[1:])),
    lambda m, rng: object.__setattr__(m, "_pl_lines", [equal_pl_line(rng.choice(LEVELS))]),
]


def test_create_pl_line_walks_the_list_as_it_stands():
    rng = random.Random(56)
    model = model_2d()
    for step in range(200):
        if rng.random() < 0.4:
            rng.choice(ROADS)(model, rng)
        points = flat(model, rng.choice(LEVELS))
        probe = equal_pl_line(points[0].y)
        expected = expected_pl_line(model, probe)
        before = list(model._pl_lines)
        got = model.create_pl_line(points)
        if expected is not None:
            assert got is expected and model._pl_lines == before, step
        else:
            assert all(got is not held for held in before) and got == probe, step
            assert model._pl_lines[:-1] == before and model._pl_lines[-1] is got, step
