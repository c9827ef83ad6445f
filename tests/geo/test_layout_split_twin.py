"""Splitting 2D layouts by polylines against an exact twin that takes the same steps with the polyline
twins (tests/_polyline_twin.py), over generated layouts with vertical steps and pinching layers and cutting
lines with vertical steps that cross the boundaries, pass the profiles' corners and run along them, at
power-of-two scales from 2**-20 to 2**30, half of them shifted."""
import pytest

import _polyline_twin as tw
from kalvos.core import Color
from kalvos.geo import Soil, SoilLayer2D, SoilLayout2D
from kalvos.geometry import Point, Polyline

CASES = 80
SOIL = Soil("sand", Color(200, 180, 0))


def kit(points):
    return Polyline([Point(float(x), float(y)) for x, y in points])


class Refused(Exception):
    pass


def checked_layer(top, bottom):
    """The layer constructor's checks: the ends (relative 1e-9, no absolute slack), then the top above."""
    for k, name in ((0, "start"), (-1, "end")):
        a, b = top[k][0], bottom[k][0]
        if abs(a - b) > tw.F(1, 10 ** 9) * max(abs(a), abs(b)):
            raise Refused(f"Top and bottom of soil layer 2D do not have identical {name} points")
    if not all(tw.point_on(top, p) for p in tw.envelope(top, bottom, False)):
        raise Refused("Top profile lies (partly) below bottom profile of layer")
    return top, bottom


def checked_layout(layers):
    if not layers:
        raise Refused("soil layers are empty")
    left, right = layers[0][1][0][0], layers[0][1][-1][0]
    for i, (top, bottom) in enumerate(layers):
        if not tw.close(bottom[0][0], left):
            raise Refused("Left boundary of SoilLayer2D does not match with the SoilLayout2D")
        if not tw.close(bottom[-1][0], right):
            raise Refused("Right boundary of SoilLayer2D does not match with the SoilLayout2D")
        if i and not tw.equal(bottom, layers[i - 1][0]):
            raise Refused(f"Bottom profile of layer {i} does not coincide with top profile of previous layer")
    return layers


def edge(layers, k):
    """The vertical boundary polyline at the start (k = 0) or the end (k = -1), bottom to top."""
    points = [layers[0][1][k]]
    for top, _ in layers:
        if not tw.same(top[k], points[-1]):
            points.append(top[k])
    return points


def cut(profile, p, side):
    parts = tw.split(profile, p)
    if parts is None:
        raise Refused("Point")  # the kit's text: "Point <point> does not lie on the polyline"
    return parts[side]


def twin_split(layers, line):
    """_split_into_top_and_bottom step by step on (top, bottom) profile pairs: (bottom layers, top layers)."""
    if not tw.ascending_x(line, False):
        raise Refused("A SoilLayout2D can only be split by a polyline that is monotonic ascending in x direction")
    bottom_profile, top_profile = layers[0][1], layers[-1][0]
    left_edge, right_edge = edge(layers, 0), edge(layers, -1)
    boundary = bottom_profile
    for piece in (right_edge, top_profile[::-1], left_edge[::-1]):
        boundary = tw.concatenate(boundary, piece)
    for end in (line[0], line[-1]):
        if sum(1 for q in tw.x_meetings(boundary, end[0]) if q[1] < end[1]) % 2 == 1:
            raise Refused("Start point or end point of split line lies within the soil_layout to split")
    crossings = tw.meetings(line, boundary)
    if len(crossings) < 2:
        raise Refused("A SoilLayout2D can only be split by a polyline that has at least 2 intersections with its "
                      f"boundary; {len(crossings)} intersections found.")
    split_line = tw.between(line, crossings[0], crossings[-1], True)
    start, end = split_line[0], split_line[-1]
    left, right = bottom_profile[0][0], bottom_profile[-1][0]
    on = tw.point_on
    bottom_cut = top_cut = split_line
    if (on(top_profile, start) or on(left_edge, start)) and (on(bottom_profile, end) or on(right_edge, end)):
        if end[0] < right:
            bottom_cut = tw.combine(split_line, cut(bottom_profile, end, 1))
        if start[0] > left:
            top_cut = tw.combine(cut(top_profile, start, 0), split_line)
    elif (on(top_profile, end) or on(right_edge, end)) and (on(bottom_profile, start) or on(left_edge, start)):
        if start[0] > left:
            bottom_cut = tw.combine(cut(bottom_profile, start, 0), split_line)
        if end[0] < right:
            top_cut = tw.combine(split_line, cut(top_profile, end, 1))
    elif on(top_profile, start) and on(top_profile, end):
        top_cut = tw.combine(tw.combine(cut(top_profile, start, 0), split_line), cut(top_profile, end, 1))
    else:
        bottom_cut = tw.combine(tw.combine(cut(bottom_profile, start, 0), split_line), cut(bottom_profile, end, 1))
    def lower(a, b):
        return tw.envelope(a, b, True)

    def higher(a, b):
        return tw.envelope(a, b, False)

    below, above = [], []
    for top, bottom in layers:
        b_bottom = higher(lower(bottom, top_cut), bottom_profile)
        b_top = higher(lower(top, top_cut), bottom_profile)
        t_bottom = lower(higher(bottom, bottom_cut), top_profile)
        t_top = lower(higher(top, bottom_cut), top_profile)
        if not tw.equal(b_bottom, b_top):
            below.append(checked_layer(b_top, b_bottom))
        if not tw.equal(t_bottom, t_top):
            above.append(checked_layer(t_top, t_bottom))
    return checked_layout(below), checked_layout(above)


def layout_of(rng):
    """(top, bottom) per layer: a bottom profile with vertical steps, often starting or ending at x = 0,
    each layer's top raised over the one below at its points, by nothing at some (pinching, or a layer of
    no thickness at all)."""
    x0, x1 = tw.grid(rng, -6, -1), tw.grid(rng, 1, 6)
    if rng.random() < 0.5:  # a boundary at x = 0, where a crossing computed from far points cancels
        x0, x1 = (0, x1) if rng.random() < 0.5 else (x0, 0)
    bottom = tw.profile(rng, x0, x1, rng.randint(0, 4))
    layers = []
    for _ in range(rng.randint(1, 3)):
        thin = rng.random() < 0.1
        top = [(x, y + (0 if thin or rng.random() < 0.4 else tw.grid(rng, 0, 3))) for x, y in bottom]
        layers.append((top, bottom))
        bottom = top
    return layers


def cutting_line(rng, layers):
    """An x-ascending line from outside the layout, through its corners and vertical steps, now and then
    with a vertical step of its own and a stretch along the top profile, to outside again."""
    top_profile = layers[-1][0]
    x0, x1 = top_profile[0][0], top_profile[-1][0]
    corners = sorted({x for top, bottom in layers for x, _ in top + bottom})
    ys = [y for top, bottom in layers for _, y in top + bottom]
    y0, y1 = min(ys), max(ys)

    step = rng.choice([4, 20])  # quarters, or twentieths that no float holds

    def value(lo, hi):
        return tw.F(rng.randint(int(lo * step), int(hi * step)), step)

    def outside(beyond):
        """Left or right of the layout at any height, above or below it, or on its top or bottom profile
        (a corner or a point between): the inside test takes the top for inside, the bottom for outside."""
        kind = rng.random()
        if kind < 0.15:
            profile = layers[-1][0] if rng.random() < 0.5 else layers[0][1]
            k = rng.randrange(len(profile) - 1)
            f = tw.F(rng.choice([0, 0, 1, 2, 3]), 4)
            (ax, ay), (bx, by) = profile[k], profile[k + 1]
            return ax + (bx - ax) * f, ay + (by - ay) * f
        if kind < 0.65:
            return beyond, value(y0 - 2, y1 + 2)
        return value(x0, x1), y1 + 1 if rng.random() < 0.5 else y0 - 1

    start, end = outside(x0 - value(0, 2)), outside(x1 + value(0, 2))
    xs = sorted(rng.choice(corners) if rng.random() < 0.5 else value(x0, x1) for _ in range(rng.randint(0, 3)))
    points = [start]
    for x in (x for x in xs if start[0] <= x <= end[0]):
        if rng.random() < 0.15:
            points += [p for p in top_profile if points[-1][0] <= p[0] <= x]  # along the top
        points.append((x, value(y0 - 2, y1 + 2)))
        if rng.random() < 0.3:
            points.append((x, value(y0 - 2, y1 + 2)))  # a vertical step
    points.append((max(end[0], points[-1][0]), end[1]))
    return points


def outcome(make):
    try:
        return make(), None
    except (ValueError, Refused) as e:
        return None, str(e)


def same_pieces(got, want, where):
    return len(got.layers) == len(want) and all(
        tw.matches(layer.top_profile.points, top, where) and tw.matches(layer.bottom_profile.points, bottom, where)
        for layer, (top, bottom) in zip(got.layers, want))


@pytest.mark.parametrize("exponent", tw.SCALE_EXPONENTS)
def test_splits_match_the_exact_twin(exponent):
    rng = tw.rng_for(5741 + exponent)
    found = []
    for _ in range(CASES):
        where = tw.placement(rng, exponent)
        layers0 = layout_of(rng)
        layers = [(tw.place(t, where), tw.place(b, where)) for t, b in layers0]
        # the twin reads the line as the kit gets it: rounded to floats
        line = [(tw.F(float(x)), tw.F(float(y))) for x, y in tw.place(cutting_line(rng, layers0), where)]
        layout = SoilLayout2D([SoilLayer2D(SOIL, kit(t), kit(b)) for t, b in layers])
        got, error = outcome(lambda: layout._split_into_top_and_bottom(kit(line)))
        want, want_error = outcome(lambda: twin_split(layers, line))
        same = (error is None) == (want_error is None) and (error is None or error.startswith(want_error))
        if same and got is not None:
            same = all(same_pieces(g, w, where) for g, w in zip(got, want))
        if not same:
            found.append((error, want_error, [[tuple(map(float, p)) for p in t] for t, _ in layers],
                          [tuple(map(float, p)) for p in layers[0][1]], [tuple(map(float, p)) for p in line]))
    assert not found[:3], found[:3]
