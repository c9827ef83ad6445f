"""The checks of 2D soil layers and the building of 2D layouts from 1D layouts against exact twins made
of the polyline twins (tests/_polyline_twin.py), over generated profiles with vertical steps, touching
and coinciding stretches, at power-of-two scales from 2**-20 to 2**30, half of them shifted."""
import pytest

import _polyline_twin as tw
from kalvos.core import Color
from kalvos.geo import PositionalSoilLayout, Soil, SoilLayer, SoilLayer2D, SoilLayout2D
from kalvos.geometry import Point, Polyline

CASES = 120
SOILS = [Soil(f"soil {k}", Color(40 * k, 90, 200)) for k in range(4)]
BELOW = "Top profile lies (partly) below bottom profile of layer"


def kit(points):
    return Polyline([Point(float(x), float(y)) for x, y in points])


def twin_layer_check(top, bottom):
    """The layer's own check of its profiles: the ends (relative 1e-9, no absolute slack), then every
    point of the upper envelope on the top profile."""
    for k, name in ((0, "start"), (-1, "end")):
        a, b = top[k][0], bottom[k][0]
        if abs(a - b) > tw.F(1, 10 ** 9) * max(abs(a), abs(b)):
            return f"Top and bottom of soil layer 2D do not have identical {name} points"
    if not all(tw.point_on(top, p) for p in tw.envelope(top, bottom, False)):
        return BELOW
    return None


def outcome(make):
    try:
        return make(), None
    except ValueError as e:
        return None, str(e)


def raised(bottom, rng):
    """A top over the bottom's own points: raised at some, on it at others, some inner ones left out
    (so the top is read between its points where the bottom has one)."""
    top = [(x, y + (0 if rng.random() < 0.5 else tw.grid(rng, 0, 2))) for x, y in bottom]
    return [top[0]] + [p for p in top[1:-1] if rng.random() < 0.7] + [top[-1]]


@pytest.mark.parametrize("exponent", tw.SCALE_EXPONENTS)
def test_layer_checks_match_the_exact_twin(exponent):
    rng = tw.rng_for(5721 + exponent)
    found = []
    for _ in range(CASES):
        where = tw.placement(rng, exponent)
        x0, x1 = tw.grid(rng, -6, -1), tw.grid(rng, 1, 6)
        bottom0 = tw.profile(rng, x0, x1, rng.randint(0, 4))
        kind = rng.random()
        if kind < 0.5:
            top0 = raised(bottom0, rng)
        elif kind < 0.6:
            top0 = [(x, y + tw.grid(rng, -1, 1)) for x, y in bottom0]
        else:
            top0 = tw.profile(rng, x0, x1, rng.randint(0, 4))
        top, bottom = tw.place(top0, where), tw.place(bottom0, where)
        _, error = outcome(lambda: SoilLayer2D(SOILS[0], kit(top), kit(bottom)))
        want = twin_layer_check(top, bottom)
        if (error is None) != (want is None) or (error and not error.startswith(want)):
            found.append((error, want, [(float(x), float(y)) for x, y in top], [(float(x), float(y)) for x, y in bottom]))
    assert not found[:5], found[:5]


def twin_build(positions, ground):
    """from_positional_soil_layouts on valid positional layouts: per layer its (top, bottom) profile,
    or the first error text."""
    layers = []
    count = len(positions[0][1])
    for i in range(count):
        tops = [(x, levels[i][0]) for x, levels in positions]
        bottoms = [(x, levels[i][1]) for x, levels in positions]
        top = ground if i == count - 1 else tw.envelope(tops, ground, True)
        bottom = tw.envelope(bottoms, ground, True)
        error = twin_layer_check(top, bottom)
        if error:
            return None, error
        layers.append((top, bottom))
    left, right = layers[0][1][0][0], layers[0][1][-1][0]
    for i, (top, bottom) in enumerate(layers):
        if not tw.close(bottom[0][0], left):
            return None, "Left boundary of SoilLayer2D does not match with the SoilLayout2D"
        if not tw.close(bottom[-1][0], right):
            return None, "Right boundary of SoilLayer2D does not match with the SoilLayout2D"
        if i and not tw.equal(bottom, layers[i - 1][0]):
            return None, f"Bottom profile of layer {i} does not coincide with top profile of previous layer"
    return layers, None


@pytest.mark.parametrize("exponent", tw.SCALE_EXPONENTS)
def test_layouts_from_1d_layouts_match_the_exact_twin(exponent):
    rng = tw.rng_for(5731 + exponent)
    found = []
    for _ in range(CASES // 2):
        where = tw.placement(rng, exponent)
        s, dx, dy = where
        xs = sorted([tw.grid(rng, -6, 6) for _ in range(rng.randint(2, 4))] + ([0] if rng.random() < 0.4 else []))
        if xs[0] == xs[-1]:
            xs[-1] += 1
        count = rng.randint(1, 4)
        positions = []
        for x in xs:
            level, levels = tw.grid(rng, -6, -3), []
            for _ in range(count):
                top = level + (0 if rng.random() < 0.25 else tw.grid(rng, 0, 3))
                levels.append((top, level))
                level = top
            positions.append((x * s + dx, [(t * s + dy, b * s + dy) for t, b in levels]))
        g0, g1 = xs[0], xs[-1]
        if rng.random() < 0.15:  # a ground line beyond the positions: the top layer is refused
            g0, g1 = (g0 - 1, g1) if rng.random() < 0.5 else (g0, g1 + 1)
        ground = tw.place(tw.profile(rng, g0, g1, rng.randint(0, 4)), where)
        layouts = [PositionalSoilLayout(float(x), [SoilLayer(SOILS[k], float(t), float(b)) for k, (t, b) in enumerate(levels)])
                   for x, levels in positions]
        made, error = outcome(lambda: SoilLayout2D.from_positional_soil_layouts(layouts, kit(ground)))
        want, want_error = twin_build(positions, ground)
        same = (error is None) == (want_error is None) and (error is None or error.startswith(want_error))
        if same and made is not None:
            same = all(tw.matches(l.top_profile.points, t, where) and tw.matches(l.bottom_profile.points, b, where)
                       for l, (t, b) in zip(made.layers, want))
        if not same:
            found.append((error, want_error, [(float(x), [tuple(map(float, lv)) for lv in levels]) for x, levels in positions],
                          [(float(x), float(y)) for x, y in ground]))
    assert not found[:5], found[:5]
