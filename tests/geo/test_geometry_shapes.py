"""The geometry shapes that geo binds: construction and stored values, and a Polyline subclass."""
import pytest

from kalvos.core import Color
from kalvos.geometry import CircularExtrusion, Group, Line, Material, Point, Polygon, Polyline, TransformableObject


def test_polyline_keeps_a_copy_and_hands_out_new_lists():
    given = [Point(0, 0), Point(1, 1), Point(2, 0)]
    line = Polyline(given)
    given.append(Point(9, 9))
    points = line.points
    points.append(Point(5, 5))
    assert len(line.points) == 3 and line.points is not line.points
    assert line.start_point == Point(0, 0) and line.end_point == Point(2, 0)
    assert Polyline([]).points == []
    with pytest.raises(IndexError):
        Polyline([]).start_point


def test_polyline_subclass_may_set_attributes_before_the_base_constructor():
    class Piezo(Polyline):
        def __init__(self, points, phreatic=False):
            self.phreatic = phreatic
            super().__init__(points)

    piezo = Piezo([Point(0, 0), Point(1, 0)], phreatic=True)
    assert piezo.phreatic and piezo.end_point == Point(1, 0) and isinstance(piezo, TransformableObject)
    assert type(Piezo) is type(Polyline)


@pytest.mark.parametrize("make, error", [
    (lambda: Polyline([Point(0, 0), (1, 1)]), TypeError),
    (lambda: Polyline(5), TypeError),
    (lambda: Line(Point(0, 0), "end"), TypeError),
    (lambda: Polygon([Point(0, 0), Point(1, 1)]), ValueError),
    (lambda: Polygon([Point(0, 0), Point(1, 1), None]), TypeError),
])
def test_bad_points_are_refused(make, error):
    with pytest.raises(error):
        make()


def test_stored_values():
    a, b = Point(0, 0), Point(1, 2)
    line = Line(a, b)
    assert line.start_point is a and line.end_point is b
    polygon = Polygon([a, b, Point(2, 0)])
    assert polygon.material is None and len(polygon.points) == 3
    material = Material("soil", color=Color(1, 2, 3), opacity=0.3)
    polygon.material = material
    assert (material.name, material.color, material.opacity) == ("soil", Color(1, 2, 3), 0.3) and material
    tube = CircularExtrusion(0.05, line, material=material)
    assert (tube.diameter, tube.line, tube.material) == (0.05, line, material)
    group = Group([polygon, tube])
    assert group.objects == [polygon, tube]
