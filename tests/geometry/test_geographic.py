"""GeoPoint, GeoPolyline and GeoPolygon: what the map fields store and read back."""
import math

import pytest

from kalvos.geometry import GeoPoint, GeoPolygon, GeoPolyline


def test_point_keeps_its_numbers_as_given():
    p = GeoPoint(52, 4.25)
    assert (p.lat, p.lon) == (52, 4.25) and type(p.lat) is int and type(p.lon) is float


@pytest.mark.parametrize("lat, lon", [(90, 180), (-90, -180), (0, 0), (0.0, -179.999)])
def test_point_accepts_the_whole_range(lat, lon):
    assert GeoPoint(lat, lon).lat == lat


@pytest.mark.parametrize("lat, lon, fragment", [
    (90.0001, 0, "latitude"),
    (-91, 0, "latitude"),
    (0, 180.5, "longitude"),
    (0, -181, "longitude"),
    (math.nan, 0, "latitude"),
    (0, math.inf, "longitude"),
    ("52", 4, "latitude"),
    (52, None, "longitude"),
    (True, 4, "latitude"),
    (10 ** 400, 0, "latitude"),
    (0, -(10 ** 400), "longitude"),
])
def test_point_refuses_bad_coordinates_with_value_error(lat, lon, fragment):
    with pytest.raises(ValueError) as info:
        GeoPoint(lat, lon)
    bad = lat if fragment == "latitude" else lon
    assert fragment in str(info.value) and repr(bad) in str(info.value)


def test_point_equality_and_hash():
    assert GeoPoint(1, 2) == GeoPoint(1.0, 2.0) and GeoPoint(1, 2) != GeoPoint(2, 1)
    assert len({GeoPoint(1, 2), GeoPoint(1, 2)}) == 1


A, B, C = GeoPoint(52.0, 4.0), GeoPoint(52.1, 4.1), GeoPoint(52.2, 4.0)


@pytest.mark.parametrize("cls, points", [(GeoPolyline, (A, B)), (GeoPolyline, (A, B, C, A)), (GeoPolygon, (A, B, C)),
                                         (GeoPolygon, (A, B, C, A))])
def test_sequences_keep_their_points_in_order(cls, points):
    shape = cls(*points)
    assert list(shape._points) == list(points) and shape._points[0] is points[0]
    assert [p for p in shape._points] == list(points)
    copy = shape.points
    copy.append(A)
    assert len(shape._points) == len(points)


@pytest.mark.parametrize("cls, points, fragment", [
    (GeoPolyline, (), "at least 2 points, got 0"),
    (GeoPolyline, (A,), "at least 2 points, got 1"),
    (GeoPolygon, (), "at least 3 points, got 0"),
    (GeoPolygon, (A, B), "at least 3 points, got 2"),
    (GeoPolyline, (A, (52.0, 4.0)), "point 1 is tuple (52.0, 4.0)"),
    (GeoPolygon, (A, B, None), "point 2 is NoneType None"),
])
def test_sequences_refuse_bad_points_with_value_error(cls, points, fragment):
    with pytest.raises(ValueError) as info:
        cls(*points)
    assert fragment in str(info.value)


def test_polygon_is_not_a_polyline():
    assert not issubclass(GeoPolygon, GeoPolyline) and not isinstance(GeoPolygon(A, B, C), GeoPolyline)


def test_sequence_equality():
    assert GeoPolyline(A, B) == GeoPolyline(A, B) and GeoPolyline(A, B) != GeoPolyline(B, A)
    assert GeoPolygon(A, B, C) != GeoPolyline(A, B, C)
