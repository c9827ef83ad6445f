"""Geographic point, polyline and polygon fields and their list forms."""
import pytest

import kalvos.parametrization as p
from kalvos.geometry import GeoPoint, GeoPolygon, GeoPolyline

from fields_testing import generate

GEO_KEYS = ["name", "description", "parametrization_path", "type", "ui_name", "default", "visible",
            "callback_exceptions"]
A, B, C = {"lat": 52.0, "lon": 4.5}, {"lat": 52.5, "lon": 4.0}, {"lat": 51.0, "lon": 5.0}


def pt(obj):
    return GeoPoint(obj["lat"], obj["lon"])


def points_of(value):
    return [(q.lat, q.lon) for q in value._points]


@pytest.mark.parametrize("make, type_, default", [
    (lambda: p.GeoPointField("G"), "geo_point", None),
    (lambda: p.GeoPointField("G", default=pt(A)), "geo_point", A),
    (lambda: p.GeoPolygonField("G", default=GeoPolygon(pt(A), pt(B), pt(C))), "geo_polygon", [A, B, C, A]),
    (lambda: p._GeoMultiPointField("G"), "geo_multi_point", []),
    (lambda: p._GeoMultiPolylineField("G", default=[]), "geo_multi_polyline", []),
    (lambda: p._GeoMultiPointField("G", default=[pt(A), pt(B)]), "geo_multi_point", [A, B]),
])
def test_descriptions(make, type_, default):
    described = make()._generate_entity_type("g.f")
    assert list(described.items()) == list(zip(GEO_KEYS, ["g.f", None, "g.f", type_, "G", default, None, []]))
    assert generate(make(), "g.f")["parametrization"]["visible"] is True


def test_own_name_and_keyword_only_settings():
    described = p.GeoPolylineField("G", name="own")._generate_entity_type("g.f")
    assert (described["name"], described["parametrization_path"]) == ("own", "g.f")
    for cls in (p.GeoPointField, p._GeoMultiPolygonField):
        with pytest.raises(TypeError):
            cls("G", "own")
        with pytest.raises(TypeError):
            cls("G", flex=3)


@pytest.mark.parametrize("stored, expected", [
    ({"lat": 52, "lon": 4.5}, (52, 4.5)),
    ({"lat": True, "lon": 4.5}, None),
    ({"lat": "52", "lon": 4.5}, None),
    ({"lat": None, "lon": 4.5}, None),
    ({"lat": 52.0, "lon": "4"}, None),
    ({"lat": "52"}, None),  # the latitude is tested before the longitude is read
    ({"lat": 91.0, "lon": 4.0}, None),  # refused by GeoPoint
    (None, None),
])
def test_point_reader(stored, expected):
    out = p.GeoPointField._deserialize_param(stored, 3, object())
    assert (None if out is None else (out.lat, out.lon)) == expected


@pytest.mark.parametrize("call, error, text", [
    (lambda: p.GeoPointField._deserialize_param({"lat": 52.0}), KeyError, None),
    (lambda: p.GeoPointField._deserialize_param({"lon": 4.5}), KeyError, None),
    (lambda: p.GeoPointField._deserialize_param(5), TypeError, None),
    (lambda: p.GeoPolylineField._deserialize_param(5), TypeError,
     "GeoPolyline must be constructed from a sequence of GeoPoints."),
    (lambda: p.GeoPolygonField._deserialize_param(5), TypeError,
     "GeoPolygon must be constructed from a sequence of GeoPoints."),
    (lambda: p._GeoMultiPointField._deserialize_param(None), TypeError,
     "Could not create a list of GeoPoint objects: value is not a sequence."),
    (lambda: p._GeoMultiPolygonField._deserialize_param(5), TypeError,
     "Could not create a list of GeoPolygon objects: value is not a sequence."),
    (lambda: p._GeoField._serialize_param(1), NotImplementedError, ""),
])
def test_reader_refusals(call, error, text):
    with pytest.raises(error) as raised:
        call()
    if text is not None:
        assert str(raised.value) == text
    if error is TypeError and text:
        assert raised.value.__cause__ is None and raised.value.__context__ is None


def test_polyline_and_polygon_forms():
    line = GeoPolyline(pt(A), pt(B), pt(C))
    assert p.GeoPolylineField._serialize_param(line) == [A, B, C]
    assert points_of(p.GeoPolylineField._deserialize_param([A, B])) == [(52.0, 4.5), (52.5, 4.0)]
    for broken in ([A, None, B], [A, {"lat": "x", "lon": 1.0}], []):
        assert p.GeoPolylineField._deserialize_param(broken) is None
    polygon = GeoPolygon(pt(A), pt(B), pt(C))
    assert p.GeoPolygonField._serialize_param(polygon) == [A, B, C, A]
    assert points_of(p.GeoPolygonField._deserialize_param([A, B, C, A])) == points_of(polygon)
    # the last element is taken to be the closing copy and never read
    assert points_of(p.GeoPolygonField._deserialize_param([A, B, C, A, "junk"])) == points_of(
        GeoPolygon(pt(A), pt(B), pt(C), pt(A)))
    assert p.GeoPolygonField._deserialize_param([A]) is None


def test_list_forms():
    assert p._GeoMultiPointField._deserialize_param([]) == []
    two = p._GeoMultiPointField._deserialize_param([A, B], 1, object())
    assert [(q.lat, q.lon) for q in two] == [(52.0, 4.5), (52.5, 4.0)]
    # one unreadable element drops the whole selection
    assert p._GeoMultiPointField._deserialize_param([A, B, None]) == []
    assert p._GeoMultiPointField._deserialize_param([{"lat": "x", "lon": 1.0}, A]) == []
    triangle = GeoPolygon(pt(A), pt(B), pt(C))
    assert p._GeoMultiPolygonField._serialize_param([triangle]) == [[A, B, C, A]]
    lines = [GeoPolyline(pt(A), pt(B)), GeoPolyline(pt(B), pt(C))]
    assert p._GeoMultiPolylineField._serialize_param(lines) == [[A, B], [B, C]]
    assert p._GeoMultiPolylineField._serialize_param([]) == []
    for value in (1, "x", None):
        assert p._GeoMultiPolygonField("G")._specific_validation(value) is None
