"""Parameter trees to plain data and back."""
import collections
import datetime
import json
import math

import numpy as np
import pytest
from munch import Munch

import kalvos.parametrization as p
from kalvos.core import Color
from kalvos.parametrization import _deserialize_params, _deserialize_summary, _serialize_params

Pair = collections.namedtuple("Pair", "x y")
a_set = {1, 2}


@pytest.mark.parametrize(
    "value, expected",
    [
        ((1, 2), [1, 2]),
        ([3, (4,)], [3, [4]]),
        (Pair(1, 2), [1, 2]),
        (Munch(x=Munch(y=(1,))), {"x": {"y": [1]}}),
        ({2: "int key"}, {2: "int key"}),
        (Color(255, 0, 0), {"r": 255, "g": 0, "b": 0}),
        (float("nan"), None),
        (complex("nan"), None),
        (float("inf"), float("inf")),
        (np.array([1.0, np.nan]), [1.0, None]),
        (np.array([[1, 2], [3, 4]]), [[1, 2], [3, 4]]),
        (np.int64(3), 3),
        (np.float32(1.5), 1.5),
        (datetime.date(2024, 1, 31), "2024-01-31"),
        (datetime.datetime(2024, 1, 31, 8, 30, tzinfo=datetime.timezone.utc), "2024-01-31T08:30:00+00:00"),
        ("nan", "nan"),
        (None, None),
        (True, True),
        (b"raw", b"raw"),
    ],
)
def test_serialised_forms(value, expected):
    out = _serialize_params({"v": value})["v"]
    assert out == expected
    assert type(out) is type(expected)


@pytest.mark.parametrize("nan", [np.float64("nan"), np.float32("nan"), np.longdouble("nan")],
                         ids=lambda n: type(n).__name__)
def test_numpy_nan_becomes_none_alone_in_lists_and_in_tuples(nan):
    out = _serialize_params({"alone": nan, "listed": [1.0, nan], "paired": (nan, 2), "b": np.bool_(True)})
    assert out == {"alone": None, "listed": [1.0, None], "paired": [None, 2], "b": True}
    assert type(out["b"]) is np.bool_
    json.dumps({k: v for k, v in out.items() if k != "b"}, allow_nan=False)


def test_containers_are_new_and_leaves_are_the_same_objects():
    leaf = object()
    tree = {"g": {"rows": [{"x": leaf}]}, "s": a_set}
    out = _serialize_params(tree)
    assert out == tree and out is not tree
    assert out["g"] is not tree["g"] and out["g"]["rows"] is not tree["g"]["rows"]
    assert out["g"]["rows"][0]["x"] is leaf and out["s"] is a_set
    assert type(_serialize_params(Munch(a=1))) is dict
    assert _serialize_params({}) == {}


class PairsAsLists:
    """A mapping whose items() yields lists, which a loop unpacks like tuples."""

    def items(self):
        return [["a", (1,)], ["b", Munch(c=2)]]


def test_any_mapping_with_items_is_serialised():
    assert _serialize_params(PairsAsLists()) == {"a": [1], "b": {"c": 2}}


def test_serialise_refusals():
    with pytest.raises(AttributeError):
        _serialize_params(None)
    deep = []
    for _ in range(100000):
        deep = [deep]
    with pytest.raises(RecursionError):
        _serialize_params({"deep": deep})


def test_geographic_values():
    a, b, c = p.GeoPoint(52.0, 4.0), p.GeoPoint(51.0, 5.0), p.GeoPoint(50.0, 6.0)
    out = _serialize_params({"p": a, "l": [p.GeoPolyline(a, b)], "g": p.GeoPolygon(a, b, c)})
    A, B, C = ({"lat": q.lat, "lon": q.lon} for q in (a, b, c))
    assert out == {"p": A, "l": [[A, B]], "g": [A, B, C, A]}
    types = {"p": {"type": "geo_point"}, "l": {"type": "geo_multi_polyline"}, "g": {"type": "geo_polygon"}}
    back = _deserialize_params(types, out)
    assert back.p == a and back.g._points == [a, b, c] and back.l[0]._points == [a, b]


# ---- reading back ---------------------------------------------------------------------------------

COLOR = {"r": 1, "g": 2, "b": 3}


def test_without_types_the_tree_is_only_wrapped():
    out = _deserialize_params(None, {"a": COLOR})
    assert type(out) is Munch and type(out.a) is Munch and out.a.r == 1


def test_typed_paths_are_converted_and_the_input_kept():
    stored = {"a": dict(COLOR), "d": "2024-01-31", "n": 5, "g": {"inner": dict(COLOR)}}
    out = _deserialize_params({"a": {"type": "color"}, "d": {"type": "date"}, "n": {"type": "number"},
                               "g.inner": {"type": "color"}, "gone": {"type": "color"}}, stored)
    assert isinstance(out.a, Color) and (out.a.r, out.a.g, out.a.b) == (1, 2, 3)
    assert out.d == datetime.date(2024, 1, 31)
    assert out.n == 5 and isinstance(out.g.inner, Color)
    assert stored["a"] == COLOR and stored["g"]["inner"] == COLOR


@pytest.mark.parametrize("array_type", ["DynamicArray", "table"])
def test_rows_are_converted_column_by_column(array_type):
    stored = {"arr": [{"c": dict(COLOR), "k": "x"}, {"x": 1}]}
    types = {"arr": {"type": array_type, "sub_types": {"c": {"type": "color"}, "k": {"type": "checkbox"}}}}
    out = _deserialize_params(types, stored)
    assert isinstance(out.arr[0].c, Color) and out.arr[0].k == "x"
    assert out.arr[1] == {"x": 1} and type(out.arr[1]) is Munch


@pytest.mark.parametrize(
    "types, error",
    [
        ({"b": {}}, KeyError),
        ({"arr": {"type": "DynamicArray"}}, KeyError),
        ({"arr": {"type": "table", "sub_types": None}}, AttributeError),
        ({"five": {"type": "DynamicArray", "sub_types": {"c": {"type": "color"}}}}, TypeError),
    ],
)
def test_badly_described_types_raise(types, error):
    with pytest.raises(error):
        _deserialize_params(types, {"b": 1, "arr": [], "five": 5})


@pytest.mark.parametrize("array_type", ["DynamicArray", "table"])
def test_an_array_stored_as_none_stays_none(array_type):
    types = {"arr": {"type": array_type, "sub_types": {"c": {"type": "color"}}}, "a": {"type": "color"}}
    out = _deserialize_params(types, {"arr": None, "a": dict(COLOR)})
    assert out.arr is None and isinstance(out.a, Color)


def test_unknown_types_and_failing_conversions_leave_the_stored_value():
    stored = {"a": dict(COLOR), "arr": [{"c": 1}]}
    out = _deserialize_params({"a": {"type": "numeric"}, "arr": {"type": "table", "sub_types": {"c": {}}}}, stored)
    assert out.a == COLOR and out.arr[0].c == 1


def test_workspace_and_client_are_handed_to_the_conversion_by_position(monkeypatch):
    seen = []

    class Probe:
        @staticmethod
        def _deserialize_param(value, workspace_id=None, api=None):
            seen.append((value, workspace_id, api))
            return "converted"

    monkeypatch.setitem(p._FIELD_TYPE_MAPPING, "probe", Probe)
    client = object()
    assert _deserialize_params({"x": {"type": "probe"}}, {"x": 1}, 7, client).x == "converted"
    assert _deserialize_params(param_types={"x": {"type": "probe"}}, params={"x": 2}).x == "converted"
    assert seen == [(1, 7, client), (2, None, None)]


def test_empty_types_give_a_munch_of_a_copy():
    stored = {"a": [1]}
    out = _deserialize_params({}, stored)
    assert out == stored and out.a is not stored["a"]


def test_summary_keeps_only_values():
    out = _deserialize_summary({"max_load": {"value": 5, "label": "Max"}, "empty": {}})
    assert type(out) is Munch and out == {"max_load": {"value": 5}, "empty": {}}
    assert type(out.max_load) is dict
    with pytest.raises(AttributeError):
        _deserialize_summary({"x": 5})


# ---- entities and files, resolved over the wire ---------------------------------------------------

def test_entities_and_files_round_trip_over_the_platform(platform, monkeypatch):
    from kalvos import hubclient
    from kalvos.core import _Context
    from testplatform import Reply

    monkeypatch.setattr(_Context, "job_token", "app-token")
    monkeypatch.setattr(_Context, "workspace_id", None)
    platform.route("GET", "/workspaces/3/entities/7/", Reply(json={
        "id": 7, "name": "Beam", "entity_type": 11, "entity_type_name": "BeamType"}))
    types = {"e": {"type": "generic_entity"}, "many": {"type": "multi_child_entity"}, "f": {"type": "file"},
             "files": {"type": "multi_file"}, "none": {"type": "sibling_entity"}}
    stored = {"e": 7, "many": [7, 8], "f": 21, "files": [21, 22], "none": None}
    out = _deserialize_params(types, stored, 3)
    assert isinstance(out.e, hubclient.Entity) and isinstance(out.f, hubclient.FileResource)
    assert out.none is None and [type(x) for x in out.files] == [hubclient.FileResource] * 2
    assert platform.requests == []  # nothing is fetched while reading parameters
    assert out.e.name == "Beam"
    assert [r.path for r in platform.requests] == ["/workspaces/3/entities/7/"]
    assert _serialize_params(out) == stored
