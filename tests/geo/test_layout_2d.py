"""2D soil layouts: piezometric lines, 2D layers, layouts, building from 1D layouts, combining along a
seam and splitting by polylines."""
import json
import math

import pytest
from munch import Munch, munchify

from kalvos.core import Color, ISCLOSE_ATOL
from kalvos.geo import (PiezoLine, PositionalSoilLayout, Soil, SoilLayer, SoilLayer2D, SoilLayout, SoilLayout2D,
                        _follow_old_layer_profiles, _loop_through_bottom_layout, _loop_through_top_layout)
from kalvos.geometry import CircularExtrusion, Group, Line, Material, Point, Polygon, Polyline
from kalvos.views import Label

SAND, CLAY = Soil("Sand", Color(200, 180, 0)), Soil("Clay", Color(0, 80, 160))


def pl(*pts):
    return Polyline([Point(*p) for p in pts])


def xy(line):
    return [(p.x, p.y) for p in line.points]


def layer(soil, top, bottom, **kw):
    return SoilLayer2D(soil, pl(*top), pl(*bottom), **kw)


def stack():
    """Sand from y = 0 to 5 under clay from 5 to 10, x from 0 to 10."""
    return SoilLayout2D([layer(SAND, [(0, 5), (10, 5)], [(0, 0), (10, 0)]),
                         layer(CLAY, [(0, 10), (10, 10)], [(0, 5), (10, 5)])])


def area(layout):
    return sum(abs(shoelace(p.points)) for l in layout.layers for p in l.polygons())


def shoelace(points):
    return sum(a.x * b.y - b.x * a.y for a, b in zip(points, points[1:] + points[:1])) / 2


# --- piezometric lines ------------------------------------------------------------------------------

def test_piezo_line_form_and_reading_back():
    line = PiezoLine([Point(0, 1), Point(10, 2)], True)
    assert PiezoLine([Point(0, 1)]).phreatic is False
    form = line.serialize()
    assert list(form) == ["points", "phreatic"] and form["phreatic"] is True
    assert form["points"] == Polyline.serialize(line)
    back = PiezoLine.from_dict(json.loads(json.dumps(form)))
    assert xy(back) == [(0, 1), (10, 2)] and back.phreatic is True


@pytest.mark.parametrize("pieces, expected", [
    ([Line(Point(0, 0), Point(1, 1)), Line(Point(1, 1), Point(2, 1)), Line(Point(2, 1), Point(3, 0))],
     [(0, 0), (1, 1), (2, 1), (3, 0)]),
    ([Line(Point(0, 0), Point(1, 1))], [(0, 0), (1, 1)]),
    ([pl((0, 0), (1, 5), (2, 5), (3, 3)), Line(Point(3, 3), Point(4, 0))], [(0, 0), (3, 3), (4, 0)]),
    ([], []),
])
def test_piezo_line_from_lines(pieces, expected):
    assert xy(PiezoLine.from_lines(pieces)) == expected


@pytest.mark.parametrize("pieces, index", [
    ([Line(Point(0, 0), Point(1, 1)), Line(Point(2, 2), Point(3, 3))], 1),
    ([Line(Point(0, 0), Point(1, 1)), Line(Point(1, 1), Point(2, 2)), Line(Point(5, 5), Point(6, 6))], 2),
])
def test_piezo_line_from_lines_refuses_a_gap(pieces, index):
    with pytest.raises(ValueError, match=f"^Start point of line {index} does not coincide with end point of previous line.$"):
        PiezoLine.from_lines(pieces)


def test_piezo_line_class_methods_build_the_subclass():
    class Mine(PiezoLine):
        pass
    assert type(Mine.from_lines([Line(Point(0, 0), Point(1, 0))], True)) is Mine
    made = Mine.from_dict(PiezoLine([Point(0, 0), Point(1, 0)]).serialize())
    assert type(made) is Mine and made.phreatic is False


# --- 2D layers --------------------------------------------------------------------------------------

@pytest.mark.parametrize("top, bottom, boundaries", [
    ([(0, 0), (10, 0)], [(0, 0), (10, 0)], (0, 10)),                               # zero thickness everywhere
    ([(0, 10), (5, 5), (10, 10)], [(0, 0), (5, 5), (10, 0)], (0, 10)),             # touching in a point
    ([(0, 10), (3, 4), (6, 4), (10, 10)], [(0, 0), (3, 4), (6, 4), (10, 0)], (0, 10)),  # together over a stretch
    # ends close relative to 1e-9; the boundaries are the bottom profile's
    ([(1000, 0), (2000, 0)], [(1000.0000001, -1), (2000, -1)], (1000.0000001, 2000)),
])
def test_layers_accepted(top, bottom, boundaries):
    top_line, bottom_line = pl(*top), pl(*bottom)
    made = SoilLayer2D(SAND, top_line, bottom_line)
    assert made.soil is SAND and made.top_profile is top_line and made.bottom_profile is bottom_line
    assert (made.piezo_line_top, made.piezo_line_bottom, made.properties) == (None, None, {})
    assert (made.left_boundary, made.right_boundary) == boundaries


@pytest.mark.parametrize("scale", [2.0 ** -20, 1.0, 2.0 ** 10, 2.0 ** 20, 2.0 ** 30])
def test_layer_checks_alike_at_every_scale(scale):
    # The top is read at the bottom's corner x = 0, between coordinates of up to 6 * scale.
    def made(top, bottom):
        try:
            SoilLayer2D(SAND, pl(*[(x * scale, y * scale) for x, y in top]), pl(*[(x * scale, y * scale) for x, y in bottom]))
            return "ok"
        except ValueError as e:
            return str(e)
    bottom = [(-5, 1), (-3, -3), (0, -2), (2, -1)]
    assert made([(-5, 4), (2, 6)], bottom) == "ok"
    assert made([(-5, 3), (-1, 1), (2, 5)], [(-5, 3), (-1, -2), (0, 1), (2, 3)]) == "ok"  # touching at the start
    assert made([(-5, 4), (2, -2)], bottom) == "Top profile lies (partly) below bottom profile of layer"


@pytest.mark.parametrize("top, bottom, message", [
    ([(0, 10), (5, -1), (10, 10)], [(0, 0), (10, 0)], "Top profile lies (partly) below bottom profile of layer"),
    ([(0, 0), (10, 0)], [(0, 10), (10, 10)], "Top profile lies (partly) below bottom profile of layer"),
    ([(0, 10), (10, 10)], [(1e-12, 0), (10, 0)],
     "Top and bottom of soil layer 2D do not have identical start points. top_profile.start_point.x: 0, "
     "bottom_profile.start_point.x: 1e-12"),
    ([(0, 10), (10, 10)], [(1, 0), (11, 0)],
     "Top and bottom of soil layer 2D do not have identical start points. top_profile.start_point.x: 0, "
     "bottom_profile.start_point.x: 1"),
    ([(0, 10), (12.5, 10)], [(0, 0), (10, 0)],
     "Top and bottom of soil layer 2D do not have identical end points. top_profile.end_point.x: 12.5, "
     "bottom_profile.end_point.x: 10"),
])
def test_layers_refused(top, bottom, message):
    with pytest.raises(ValueError) as e:
        layer(SAND, top, bottom)
    assert str(e.value) == message


def test_layer_fields_form_and_reading_back():
    top_line, bottom_line = PiezoLine([Point(0, 9), Point(10, 9)]), PiezoLine([Point(0, 1), Point(10, 1)], True)
    plain = layer(SAND, [(0, 10), (10, 10)], [(0, 0), (10, 0)])
    assert plain.properties == {} and isinstance(plain.properties, Munch)
    assert list(plain.serialize()) == ["soil", "top_profile", "bottom_profile", "properties"]
    nested = layer(SAND, [(0, 10), (10, 10)], [(0, 0), (10, 0)], properties={"a": {"b": 1}},
                   piezo_line_bottom=bottom_line)
    assert nested.properties.a.b == 1
    form = nested.serialize()
    assert list(form) == ["soil", "top_profile", "bottom_profile", "properties", "piezo_line_bottom"]
    assert type(form["properties"]["a"]) is dict
    full = layer(SAND, [(0, 10), (10, 10)], [(0, 0), (10, 0)], piezo_line_top=top_line, piezo_line_bottom=bottom_line)
    text = json.dumps(full.serialize())
    for data in (json.loads(text), munchify(json.loads(text))):
        back = SoilLayer2D.from_dict(data)
        assert back.serialize() == full.serialize() and back.piezo_line_bottom.phreatic is True


def test_layer_reading_back_needs_little_and_checks_what_is_there():
    form = layer(SAND, [(0, 10), (10, 10)], [(0, 0), (10, 0)]).serialize()
    del form["properties"]
    back = SoilLayer2D.from_dict(form)
    assert back.properties == {} and back.piezo_line_top is None and back.piezo_line_bottom is None
    with pytest.raises(TypeError):
        SoilLayer2D.from_dict(dict(form, piezo_line_top=None))

    class Mine(SoilLayer2D):
        pass
    assert type(Mine.from_dict(form)) is Mine


def test_layer_text_and_property_updates():
    shared = Soil("Clay", Color(1, 2, 3))
    a = layer(shared, [(0, 1), (1, 1)], [(0, 0), (1, 0)], properties={"k": 1})
    b = layer(shared, [(0, 1), (1, 1)], [(0, 0), (1, 0)], properties={"k": 1})
    assert repr(a) == "<SoilLayer type='Clay'>"
    a.update_soil_properties({"gamma": 18})
    a.update_properties({"k": 2})
    assert b.soil.properties == {"gamma": 18} and b.properties == {"k": 1} and a.properties == {"k": 2}


@pytest.mark.parametrize("top, bottom, polygons", [
    ([(0, 10), (10, 10)], [(0, 0), (10, 0)], [[(0, 10), (10, 10), (10, 0), (0, 0)]]),
    ([(0, 10), (5, 5), (10, 10)], [(0, 0), (5, 5), (10, 0)],
     [[(0, 10), (5, 5), (0, 0)], [(5, 5), (10, 10), (10, 0)]]),
    ([(0, 3), (10, 3)], [(0, 3), (10, 3)], []),
    ([(0, 0), (10, 10)], [(0, 0), (10, 0)], [[(0, 0), (10, 10), (10, 0)]]),
    ([(0, 10), (3, 4), (6, 4), (10, 10)], [(0, 0), (3, 4), (6, 4), (10, 0)],
     [[(0, 10), (3, 4), (0, 0)], [(6, 4), (10, 10), (10, 0)]]),
])
def test_polygons(top, bottom, polygons):
    assert [[(p.x, p.y) for p in poly.points] for poly in layer(SAND, top, bottom).polygons()] == polygons


def test_layer_boundaries_and_heights():
    rect = layer(SAND, [(0, 10), (10, 10)], [(0, 0), (10, 0)])
    assert (rect.left_boundary, rect.right_boundary) == (0, 10) and type(rect.left_boundary) is int
    assert rect.height_at_x(5) == 10
    with pytest.raises(IndexError):
        rect.height_at_x(20)
    step = layer(SAND, [(0, 10), (5, 10), (5, 8), (10, 8)], [(0, 0), (5, 0), (5, 2), (10, 2)])
    assert (step.top_y_coordinate(5), step.bottom_y_coordinate(5)) == (10, 2)


def test_layer_view_geometry():
    rect = layer(SAND, [(0, 10), (10, 10)], [(0, 0), (10, 0)])
    group, labels = rect.visualize_geometry()
    (polygon,) = group.objects
    assert isinstance(group, Group) and isinstance(polygon, Polygon) and len(labels) == 1
    assert isinstance(labels[0], Label)
    assert (polygon.material.name, polygon.material.color, polygon.material.opacity) == ("soil_material", SAND.color, 1)
    group, _ = rect.visualize_geometry(True)
    tubes = group.objects[1:]
    assert len(tubes) == 4 and all(isinstance(t, CircularExtrusion) for t in tubes)
    assert [(t.line.start_point.x, t.line.start_point.y, t.line.end_point.x, t.line.end_point.y) for t in tubes] == \
        [(0, 10, 10, 10), (10, 10, 10, 0), (10, 0, 0, 0), (0, 0, 0, 10)]
    assert all(t.diameter == 0.05 and t.line.start_point.z == 1 and t.material.name == "soil_border" for t in tubes)
    assert tubes[0].material.color == Color(255, 0, 0)
    mine = Material("mine")
    pinched = layer(SAND, [(0, 10), (5, 5), (10, 10)], [(0, 0), (5, 5), (10, 0)])
    group, labels = pinched.visualize_geometry(True, 0.3, mine)
    assert [type(o) for o in group.objects] == [Polygon] + [CircularExtrusion] * 3 + [Polygon] + [CircularExtrusion] * 3
    assert group.objects[0].material is mine and group.objects[4].material is mine and len(labels) == 2


# --- 2D layouts -------------------------------------------------------------------------------------

@pytest.mark.parametrize("layers, message", [
    ([], "soil layers are empty"),
    ([layer(SAND, [(0, 5), (10, 5)], [(0, 0), (10, 0)]), layer(CLAY, [(1, 9), (10, 9)], [(1, 6), (10, 6)])],
     "Left boundary of SoilLayer2D does not match with the SoilLayout2D"),
    ([layer(SAND, [(0, 5), (10, 5)], [(0, 0), (10, 0)]), layer(CLAY, [(0, 9), (11, 9)], [(0, 5), (11, 5)])],
     "Right boundary of SoilLayer2D does not match with the SoilLayout2D"),
    ([layer(SAND, [(0, 5), (10, 5)], [(0, 0), (10, 0)]), layer(CLAY, [(0, 9), (10, 9)], [(0, 5), (10, 5)]),
      layer(SAND, [(0, 12), (10, 12)], [(0, 10), (10, 10)])],
     "Bottom profile of layer 2 does not coincide with top profile of previous layer"),
    ([layer(CLAY, [(0, 10), (10, 10)], [(0, 5), (10, 5)]), layer(SAND, [(0, 5), (10, 5)], [(0, 0), (10, 0)])],
     "Bottom profile of layer 1 does not coincide with top profile of previous layer"),
])
def test_layout_refused(layers, message):
    with pytest.raises(ValueError) as e:
        SoilLayout2D(layers)
    assert str(e.value) == message


def test_layout_fields_and_piezo_lines():
    layout = stack()
    assert (layout.left_boundary, layout.right_boundary, layout.piezo_lines) == (0, 10, [])
    assert layout.top_profile is layout.layers[1].top_profile and layout.bottom_profile is layout.layers[0].bottom_profile
    lines = [PiezoLine([Point(0, 3), Point(10, 3)])]
    assert SoilLayout2D(layout.layers, lines).piezo_lines is lines
    with pytest.raises(ValueError, match="^Not all pl lines span the entire soil layout from left to right boundary.$"):
        SoilLayout2D(layout.layers, [PiezoLine([Point(0, 3), Point(9, 3)])])


def test_layout_form_drops_its_own_piezo_lines():
    layout = SoilLayout2D(stack().layers, [PiezoLine([Point(0, 3), Point(10, 3)])])
    form = layout.serialize()
    assert list(form) == ["layers"] and len(form["layers"]) == 2
    back = SoilLayout2D.from_dict(json.loads(json.dumps(form)))
    assert back.piezo_lines == [] and back.serialize() == form


def test_layout_boundary_polylines():
    assert xy(stack().get_left_boundary_polyline()) == [(0, 0), (0, 5), (0, 10)]
    assert xy(stack().get_right_boundary_polyline()) == [(10, 0), (10, 5), (10, 10)]
    wedge = SoilLayout2D([layer(SAND, [(0, 5), (10, 5)], [(0, 0), (10, 0)]),
                          layer(CLAY, [(0, 5), (10, 9)], [(0, 5), (10, 5)])])
    assert xy(wedge.get_left_boundary_polyline()) == [(0, 0), (0, 5)]


def test_layout_view_geometry():
    group, labels = stack().visualize_geometry(True, 0.5)
    assert len(group.objects) == 2 and all(isinstance(g, Group) for g in group.objects) and len(labels) == 2
    assert group.objects[1].objects[0].material.opacity == 0.5 and len(group.objects[1].objects) == 5


# --- building from 1D layouts -----------------------------------------------------------------------

def column(x, levels, soils=(SAND, CLAY), props=None):
    """A positional layout with layers between consecutive levels, bottom first."""
    props = props or [None] * len(soils)
    return PositionalSoilLayout(x, [SoilLayer(s, top, bottom, p)
                                    for s, bottom, top, p in zip(soils, levels, levels[1:], props)])


GROUND = pl((0, 0), (10, 0))


@pytest.mark.parametrize("layouts, ground, message", [
    ([column(0, [-10, -4, 0])], pl((5, 0), (1, 0)), "A SoilLayout2D needs at least 2 positional soil layouts."),
    ([column(0, [-10, -4, 0]), column(10, [-10, -4, 0]), column(5, [-10, -4, 0])], GROUND,
     "X locations of positional soil layouts are not ascending."),
    ([column(0, [-10, -4, 0]), PositionalSoilLayout(10, [SoilLayer(CLAY, 0, -2), SoilLayer(SAND, -2, -5)])], GROUND,
     "SoilLayout is not ordered from bottom to top or not continuous"),
    ([column(0, [-10, -4, 0]), PositionalSoilLayout(10, [SoilLayer(SAND, -4, -10), SoilLayer(CLAY, 0, -3)])], GROUND,
     "SoilLayout is not ordered from bottom to top or not continuous"),
    ([column(0, [-10, -4, 0]), column(10.0, [-10, -4, -2, 0], (SAND, CLAY, SAND))], GROUND,
     "Number of soil layers is not identical in all soil layouts for soil layout at 10.0"),
    ([column(0, [-10, -4, 0]), column(10, [-10, -4, 0], props=[None, {"k": 1}])], GROUND,
     "Soil layer 1 is not identical in all soil layouts"),
    ([column(0, [-10, -4, 0]), column(10, [-10, -4, 0], (CLAY, CLAY))], GROUND,
     "The soil in layer 0 is not identical in all soil layouts"),
    ([column(0, [-10, -4, 0]), column(10, [-10, -4, 0])], pl((0, 0), (6, 0), (4, 0), (10, 0)),
     "X values of top profile points are not ascending"),
    ([PositionalSoilLayout(0, []), PositionalSoilLayout(10, [])], GROUND, "soil layers are empty"),
    ([column(0, [-10, -4, 0]), column(10, [-10, -4, 0])], pl((-1, 0), (10, 0)),
     "Top and bottom of soil layer 2D do not have identical start points. top_profile.start_point.x: -1, "
     "bottom_profile.start_point.x: 0"),
])
def test_from_positional_refusals_in_order(layouts, ground, message):
    with pytest.raises(ValueError) as e:
        SoilLayout2D.from_positional_soil_layouts(layouts, ground)
    assert str(e.value) == message


def test_from_positional_layers_follow_the_levels_and_the_ground():
    layout = SoilLayout2D.from_positional_soil_layouts([column(0, [-10, -4, -1]), column(10, [-10, -4, -1])], GROUND)
    lower, upper = layout.layers
    assert (xy(lower.bottom_profile), xy(lower.top_profile)) == ([(0, -10), (10, -10)], [(0, -4), (10, -4)])
    assert upper.top_profile is GROUND and (layout.left_boundary, layout.right_boundary) == (0, 10)
    assert lower.soil is SAND and upper.soil is CLAY
    dip = SoilLayout2D.from_positional_soil_layouts([column(0, [-10, -4, 0]), column(10, [-10, -4, 0])],
                                                    pl((0, 0), (5, -6), (10, 0)))
    lower, upper = dip.layers
    assert upper.height_at_x(5) == 0 and lower.top_y_coordinate(5) == -6 and lower.top_y_coordinate(1) == -4


def test_from_positional_accepts_levels_the_check_accepts():
    # Bottom of the clay a hair above the top of the sand: close by the closeness test, so one layout.
    hair = ISCLOSE_ATOL / 4
    a = PositionalSoilLayout(0, [SoilLayer(SAND, -4.0, -10), SoilLayer(CLAY, 0, -4.0 + hair)])
    b = PositionalSoilLayout(10, [SoilLayer(SAND, -4.0 - hair, -10), SoilLayer(CLAY, 0, -4.0)])
    ground = pl((0, 0), (3, -5), (7, 1), (10, 0))
    layout = SoilLayout2D.from_positional_soil_layouts([a, b], ground)
    assert len(layout.layers) == 2


def test_from_single_soil_layout():
    one_d = SoilLayout([SoilLayer(SAND, -4, -10), SoilLayer(CLAY, 0, -4)])
    layout = SoilLayout2D.from_single_soil_layout(one_d, 0, 10, pl((0, -2), (10, 1)))
    assert xy(layout.layers[0].top_profile) == [(0, -4), (10, -4)]
    with pytest.raises(ValueError, match="^X locations of positional soil layouts are not ascending.$"):
        SoilLayout2D.from_single_soil_layout(one_d, 10, 0, GROUND)

    class Mine(SoilLayout2D):
        pass
    assert type(Mine.from_single_soil_layout(one_d, 0, 10, GROUND)) is Mine


# --- combining --------------------------------------------------------------------------------------

B = SoilLayout2D([layer(SAND, [(3, 5), (15, 5)], [(3, 0), (15, 0)])], [PiezoLine([Point(3, 1), Point(15, 1)])])
T = SoilLayout2D([layer(CLAY, [(0, 10), (10, 10)], [(0, 5), (10, 5)])])


@pytest.mark.parametrize("order", [(B, T), (T, B)])
def test_combining_the_stacked_example(order):
    combined = SoilLayout2D.combine_soil_layouts_2d(*order)
    sand, clay = combined.layers
    assert (sand.soil, clay.soil, combined.piezo_lines) == (SAND, CLAY, [])
    assert xy(sand.bottom_profile) == [(0, 5), (3, 5), (3, 0), (15, 0)]
    assert sand.top_profile.is_equal_to(pl((0, 5), (15, 5))) and clay.bottom_profile.is_equal_to(pl((0, 5), (15, 5)))
    assert xy(clay.top_profile) == [(0, 10), (10, 10), (10, 5), (15, 5)]
    assert all((l.left_boundary, l.right_boundary) == (0, 15) for l in combined.layers)


def test_combining_side_by_side_puts_the_later_layout_on_top():
    left = SoilLayout2D([layer(SAND, [(0, 5), (10, 5)], [(0, 0), (10, 0)])])
    right = SoilLayout2D([layer(CLAY, [(10, 5), (20, 5)], [(10, 0), (20, 0)])])
    for a, b in [(left, right), (right, left)]:
        combined = SoilLayout2D.combine_soil_layouts_2d(a, b)
        assert [l.soil for l in combined.layers] == [a.layers[0].soil, b.layers[0].soil]
        assert (combined.left_boundary, combined.right_boundary) == (0, 20)

    class Mine(SoilLayout2D):
        pass
    assert type(Mine.combine_soil_layouts_2d(left, right)) is Mine


def test_combining_refusals():
    far = SoilLayout2D([layer(CLAY, [(30, 5), (40, 5)], [(30, 0), (40, 0)])])
    apart = SoilLayout2D([layer(CLAY, [(10, 10), (20, 10)], [(10, 6), (20, 6)])])
    left = SoilLayout2D([layer(SAND, [(0, 5), (10, 5)], [(0, 0), (10, 0)])])
    for args, message in [((), "Combine soil_layouts_2d needs at least 2 SoilLayout2D instances"),
                          ((left,), "Combine soil_layouts_2d needs at least 2 SoilLayout2D instances"),
                          ((left, far), "Combined soil layout 2d's have no intersection"),
                          ((left, apart), "Two soil layouts to combine should have exactly one intersection.")]:
        with pytest.raises(ValueError) as e:
            SoilLayout2D.combine_soil_layouts_2d(*args)
        assert str(e.value) == message


def test_tracing_steps_on_the_stacked_example():
    seem = pl((3, 5), (10, 5))
    (sand,) = _loop_through_bottom_layout(B, T, seem)
    (clay,) = _loop_through_top_layout(B, T, seem)
    assert xy(sand.top_profile)[0] == (0, 5) and xy(sand.top_profile)[-1] == (15, 5)
    assert sand.piezo_line_top is B.layers[0].piezo_line_top and sand.soil is SAND
    bottom, top = _follow_old_layer_profiles(B.layers[0], seem)
    assert xy(bottom) == [(3, 0), (15, 0)] and xy(top) == [(3, 5), (10, 5), (15, 5)]


# --- splitting --------------------------------------------------------------------------------------

def test_split_without_lines_or_without_a_cut():
    layout = stack()
    assert layout.split() == []
    for line in [pl((20, 0), (30, 10)), pl((0, 20), (5, -5), (3, 30)), pl((2, -1), (3, 4))]:
        (same,) = layout.split(line)
        assert same is layout


@pytest.mark.parametrize("line, spans, soils", [
    (pl((2, -1), (8, 11)), [(2.5, 10), (0, 7.5)], [["Sand", "Clay"], ["Sand", "Clay"]]),           # bottom to top
    (pl((-1, 7), (11, 7)), [(0, 10), (0.0, 10.0)], [["Sand", "Clay"], ["Clay"]]),                   # left to right
    (pl((2, 12), (4, 7), (6, 7), (8, 12)), [(0, 10), (2.8, 7.2)], [["Sand", "Clay"], ["Clay"]]),    # a pocket
    (pl((2, -2), (4, 3), (6, 3), (8, -2)), [(2.8, 7.2), (0, 10)], [["Sand"], ["Sand", "Clay"]]),    # a bump
    (pl((-1, 12), (0, 7), (10, 7), (11, 12)), [(0, 10), (0, 10)], [["Sand", "Clay"], ["Clay"]]),    # ends above
    (pl((2, -1), (2, 4), (8, 11)), [(2, 10), (0, 2 + 36 / 7)], [["Sand", "Clay"], ["Sand", "Clay"]]),     # vertical part
])
def test_split_by_one_line(line, spans, soils):
    layout = stack()
    parts = layout.split(line)
    assert [pytest.approx((p.left_boundary, p.right_boundary)) for p in parts] == spans
    assert [[l.soil.name for l in p.layers] for p in parts] == soils
    assert sum(area(p) for p in parts) == pytest.approx(area(layout))
    assert all(p.piezo_lines == [] for p in parts)


def test_split_refusals():
    layout = stack()
    for line, message in [
        (pl((5, -1), (4, 11)), "A SoilLayout2D can only be split by a polyline that is monotonic ascending in x direction"),
        (pl((5, 5), (20, 20)), "Start point or end point of split line lies within the soil_layout to split"),
        (pl((-5, 15), (5, 10), (15, 15)), "A SoilLayout2D can only be split by a polyline that has at least 2 "
                                          "intersections with its boundary; 1 intersections found."),
        (pl((-5, 15), (15, 15)), "A SoilLayout2D can only be split by a polyline that has at least 2 "
                                 "intersections with its boundary; 0 intersections found."),
    ]:
        with pytest.raises(ValueError) as e:
            layout._split_into_top_and_bottom(polyline=line)
        assert str(e.value) == message


def test_split_through_a_boundary_at_x_0():
    # the line comes in through the left boundary and goes out through the top: its crossing with the
    # boundary lies on it, so the left piece keeps the whole left side
    layout = SoilLayout2D([layer(SAND, [(0, 4), (4, 3)], [(0, -2), (4, -2)])])
    parts = layout.split(pl((-0.9, 6.1), (0.55, -1.1), (1.25, 6.1)))
    assert [(p.left_boundary, p.right_boundary) for p in parts] == [(0, 4), (0, pytest.approx(1.02101694))]
    assert sum(area(p) for p in parts) == pytest.approx(area(layout))


def test_split_through_a_vertical_step_of_the_top_at_a_large_scale():
    s = 2.0 ** 30
    layout = SoilLayout2D([layer(SAND, [(0, 4 * s), (s, 4 * s), (s, 5.5 * s), (4 * s, 3 * s)], [(0, -2 * s), (4 * s, -2 * s)])])
    line = pl((-0.4 * s, 7.2 * s), (5.1 * s, -2.6 * s))
    lower, upper = (p.layers[0] for p in layout.split(line))
    # the lower piece rises up the step to the line, then follows the line
    assert [p.x for p in lower.top_profile.points] == [0, s, s, 4 * s]
    assert [p.y / s for p in lower.top_profile.points] == pytest.approx([4, 4, 7.2 - 1.4 * 9.8 / 5.5, -0.64])
    assert upper.left_boundary == s


@pytest.mark.parametrize("x", [1.7, 1.8, 6.8, 7.0, 7.2])
def test_split_line_starting_on_the_bottom_profile_cuts(x):
    # the start lies on the bottom profile, not inside; the boundary's crossing there is computed and
    # may come out a rounding step below it
    layout = SoilLayout2D([layer(SAND, [(0, 4.1), (10, 3.3)], [(0, 0.1), (10, 1.3)])])
    parts = layout.split(pl((x, 0.1 + 1.2 * x / 10), (x + 1, 12)))
    assert len(parts) == 2 and sum(area(p) for p in parts) == pytest.approx(area(layout))


def test_split_by_two_lines_keeps_the_order_of_the_pieces():
    parts = stack().split(pl((2, -1), (8, 11)), pl((-1, 7), (11, 7)))
    assert len(parts) == 4 and sum(area(p) for p in parts) == pytest.approx(100)
    parts = stack().split(pl((2, -1), (8, 11)), pl((-1, 12), (0, 8), (3, 8), (3.5, 12)))
    assert len(parts) == 3 and sum(area(p) for p in parts) == pytest.approx(100)


def test_split_layers_share_soil_and_piezo_lines():
    line = PiezoLine([Point(0, 1), Point(10, 1)])
    layout = SoilLayout2D([layer(SAND, [(0, 10), (10, 10)], [(0, 0), (10, 0)], properties={"k": 1},
                                 piezo_line_top=line)])
    for part in layout.split(pl((2, -1), (8, 11))):
        (piece,) = part.layers
        assert piece.soil is SAND and piece.piezo_line_top is line
        assert piece.properties == {"k": 1} and piece.properties is not layout.layers[0].properties


# --- a layout of realistic size ---------------------------------------------------------------------

def test_realistic_layout_built_stored_and_split():
    soils = [Soil(f"s{k}", Color(k, k, k)) for k in range(12)]
    layouts = []
    for p in range(15):
        x, level, layers = 20.0 * p, -30.0 + math.sin(p), []
        for k in range(12):
            thick = 0.0 if (k + p) % 5 == 0 else 2.0 + math.cos(p + k)
            if k == 11:
                thick = -level + 1.0
            layers.append(SoilLayer(soils[k], level + thick, level))
            level += thick
        layouts.append(PositionalSoilLayout(x, layers))
    ground = pl(*[(280.0 * i / 599, 1.5 * math.sin(i / 11.0) - 0.3) for i in range(600)])
    layout = SoilLayout2D.from_positional_soil_layouts(layouts, ground)
    assert len(layout.layers) == 12 and layout.top_profile is ground
    back = SoilLayout2D.from_dict(json.loads(json.dumps(layout.serialize())))
    assert all(a.is_equal_to(b) for a, b in zip([l.top_profile for l in back.layers], [l.top_profile for l in layout.layers]))
    full = area(layout)
    cut = pl(*[(-5 + 290.0 * i / 199, -40 + 50 * i / 199 + 2 * math.sin(i / 7.0)) for i in range(200)])
    parts = layout.split(cut)
    assert len(parts) == 2 and sum(area(p) for p in parts) == pytest.approx(full, rel=1e-6)
    for part in parts:
        for lower, upper in zip(part.layers, part.layers[1:]):
            assert upper.bottom_profile.is_equal_to(lower.top_profile)


@pytest.mark.parametrize("where", ["subclass", "instance"])
def test_an_app_profile_answers_the_point_test_itself(where):
    asked = []

    def answer(point):
        asked.append((point.x, point.y))
        return point.x < 5

    class Picky(Polyline):
        def point_is_on_polyline(self, point):
            return answer(point)

    if where == "subclass":
        top = Picky([Point(0, 1), Point(10, 1)])
    else:
        top = pl((0, 1), (10, 1))
        top.point_is_on_polyline = answer
    with pytest.raises(ValueError, match="below bottom profile"):
        SoilLayer2D(SAND, top, pl((0, 0), (10, 0)))
    assert asked == [(0, 1), (10, 1)]
