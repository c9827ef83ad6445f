"""Plain trees and numeric arrays take shortcuts through (de)serialisation; every result must equal what
the ordered general tests give. The general route is forced by rebinding the module globals the
shortcuts depend on to equivalent objects that are not the kit's own."""
import collections.abc
import contextlib
import copy
import datetime
import enum
import math
import types

import munch
import numpy as np
import pytest
from munch import Munch

import kalvos.parametrization as p
from kalvos.core import Color
from kalvos.parametrization import _deserialize_params, _serialize_params

Pair = collections.namedtuple("Pair", "x y")
NAN = float("nan")
COLOR = {"r": 1, "g": 2, "b": 3}


class Level(enum.IntEnum):
    LOW = 1


class Text(str):
    pass


class Listed(np.ndarray):
    def tolist(self):
        return ["own tolist"]


def fingerprint(value, memo=None):
    """Types and values at every depth, NaN comparable, and which containers are one object."""
    memo = {} if memo is None else memo
    if isinstance(value, (dict, list, tuple)):
        if id(value) in memo:
            return ("same as", memo[id(value)])
        memo[id(value)] = len(memo)
        if isinstance(value, dict):
            return type(value), [(fingerprint(k, memo), fingerprint(v, memo)) for k, v in value.items()]
        return type(value), [fingerprint(v, memo) for v in value]
    if isinstance(value, float) and math.isnan(value):
        return type(value), "nan"
    if isinstance(value, np.ndarray):
        return type(value), value.dtype, value.tolist()
    return type(value), value


class _AnyColorMeta(type):
    def __instancecheck__(cls, obj):
        return isinstance(obj, Color)


class AnyColor(metaclass=_AnyColorMeta):
    """Claims exactly what Color claims, through an __instancecheck__ of its own."""


class TypeTable(dict):
    pass


@contextlib.contextmanager
def general_route(monkeypatch, serialising):
    get_key = p._get_key_recursive
    with monkeypatch.context() as m:
        if serialising:  # (reading colours back builds them with the module's Color)
            m.setattr(p, "Color", AnyColor)
        m.setattr(p, "copy", types.SimpleNamespace(deepcopy=copy.deepcopy))
        m.setattr(p, "munchify", lambda tree: munch.munchify(tree))
        m.setattr(p, "_FIELD_TYPE_MAPPING", TypeTable(p._FIELD_TYPE_MAPPING))
        m.setattr(p, "_get_key_recursive", lambda params, key: get_key(params, key))
        yield


def outcome(fn, *args):
    try:
        return fingerprint(fn(*args))
    except Exception as e:  # the error is part of the result
        return type(e), str(e)


def assert_same_as_general(monkeypatch, fn, *args):
    fast = outcome(fn, *args)
    with general_route(monkeypatch, serialising=fn is not _deserialize_params):
        assert fast == outcome(fn, *args)
    return fast


# ---- writing out ----------------------------------------------------------------------------------

grid = np.arange(12.0).reshape(3, 4)
grid[1, 2] = np.nan
shared_list = [1.0, NAN]

SERIALISED = {
    "scalars": [None, True, 0, -(2**70), 1.5, -0.0, NAN, float("inf"), "nan", b"raw", {1, 2}],
    "nested": {"a": (1, [2, (3, NAN)]), "b": Pair(1, NAN), 4: {"deep": [[[]]]}},
    "subclasses": [Munch(a=Munch(b=NAN)), collections.OrderedDict(x=1), Level.LOW, Text("t"), np.float64(NAN),
                   np.float32(2.5), np.int64(7), np.bool_(False)],
    "shared": {"one": shared_list, "two": shared_list},
    "typed": [Color(255, 0, 0), p.GeoPoint(52.0, 4.0), datetime.date(2024, 1, 31)],
    "float64 array": np.array([1.0, np.nan, -np.inf, 5e-324]),
    "int64 array": np.array([-(2**63), 0, 2**63 - 1]),
    "2-d array": grid,
    "strided and reversed views": [grid[:, ::2], grid[::-1, ::-3], grid.T, np.asfortranarray(grid)],
    "0-d arrays": [np.array(np.nan), np.array(3)],
    "empty arrays": [np.zeros((0, 3)), np.zeros((3, 0), dtype=np.int64)],
    "other dtypes": [np.array([1.0, np.nan], dtype=">f8"), np.array([1.5, np.nan], dtype=np.float32),
                     np.array([1, 2], dtype=np.int32), np.array([2**64 - 1], dtype=np.uint64),
                     np.array([True, False]), np.array([NAN, Color(1, 2, 3), "x"], dtype=object),
                     np.array(["2024-01-31"], dtype="datetime64[D]")],
    "array subclasses": [np.ma.array([1.0, 2.0, np.nan], mask=[0, 1, 0]), np.zeros(2).view(Listed)],
}


@pytest.mark.parametrize("value", list(SERIALISED.values()), ids=list(SERIALISED))
def test_serialised_like_the_general_route(monkeypatch, value):
    assert_same_as_general(monkeypatch, _serialize_params, {"v": value})


def test_float_and_integer_arrays_read_from_the_buffer_are_plain_data():
    out = _serialize_params({"f": grid, "i": np.array([[1, 2]]), "z": np.array(np.nan)})
    assert out == {"f": [[0.0, 1.0, 2.0, 3.0], [4.0, 5.0, None, 7.0], [8.0, 9.0, 10.0, 11.0]], "i": [[1, 2]],
                   "z": None}
    assert type(out["f"][0][0]) is float and type(out["i"][0][0]) is int


class Mutating(np.ndarray):
    """An array whose tolist() changes the tree that holds it."""

    change = None

    def tolist(self):
        Mutating.change()
        return []


def _grow(tree):
    tree["extra"] = 1


def _swap_keys(tree):
    del tree["a"]
    tree["c"] = 2


@pytest.mark.parametrize(
    "order, change, error",
    [
        (["m", "a"], _grow, "dictionary changed size during iteration"),
        (["a", "m"], _grow, "dictionary changed size during iteration"),
        (["a", "m"], _swap_keys, "dictionary keys changed during iteration"),
    ],
)
def test_a_dict_changed_while_it_is_serialised_fails_as_its_iterator_does(monkeypatch, order, change, error):
    def run():
        tree = {k: (np.zeros(1).view(Mutating) if k == "m" else 1) for k in order}
        Mutating.change = lambda: change(tree)
        return _serialize_params({"tree": tree})

    assert assert_same_as_general(monkeypatch, run) == (RuntimeError, error)


class Colliding(str):
    """A key that hashes as "k" does and, the first time it is compared, grows the dict it is in."""

    tree = None

    def __hash__(self):
        return hash("k")

    def __eq__(self, other):
        tree, Colliding.tree = Colliding.tree, None
        if tree is not None:
            tree["extra"] = 1
        return str.__eq__(self, other)


def test_a_key_that_changes_its_plain_dict_while_a_nan_is_written_fails_as_the_iterator_does(monkeypatch):
    # the values are all plain, so only replacing the NaN compares keys
    def run():
        tree = {Colliding("a"): 1.0, "k": NAN}
        Colliding.tree = tree
        return _serialize_params({"tree": tree})

    assert assert_same_as_general(monkeypatch, run) == (RuntimeError, "dictionary changed size during iteration")


# ---- reading back ---------------------------------------------------------------------------------

class Probe:
    """A conversion that returns one shared object and records what it was given."""

    result = None
    given = []

    @staticmethod
    def _deserialize_param(value, workspace_id=None, api=None):
        Probe.given.append(type(value))
        return Probe.result


def plain_tree():
    return {
        "g": {"c": dict(COLOR), "d": "2024-01-31", "n": 1.5, "points": [{"lat": 1, "lon": 2}], "k": [1, None]},
        "rows": [{"c": dict(COLOR), "x": 1, "s": "a"}, {"x": 2}, {"c": dict(COLOR), "nested": {"c": dict(COLOR)}}],
        "empty": None,
        "probe": {"a": 1},
        "probe2": 2,
    }


ROW_TYPES = {"c": {"type": "color"}, "x": {"type": "numeric"}, "s": {}, "nested.c": {"type": "color"}}
TYPES = {
    "g.c": {"type": "color"}, "g.d": {"type": "date"}, "g.n": {"type": "number"}, "g.k": {"type": "unknown"},
    "g.points": {"type": "geo_multi_point"}, "gone": {"type": "color"}, "g.gone": {"type": "date"},
    "rows": {"type": "table", "sub_types": ROW_TYPES}, "empty": {"type": "DynamicArray", "sub_types": ROW_TYPES},
}


def _shared_inside():
    tree, inner = plain_tree(), {"k": [1]}
    tree["g"]["one"], tree["g"]["two"] = inner, [inner]
    return tree


def _cycle():
    tree = plain_tree()
    tree["g"]["self"] = tree["g"]
    return tree


def _list_cycle():
    tree = plain_tree()
    tree["g"]["k"].append(tree["g"]["k"])
    return tree


def _deep():
    tree, node = plain_tree(), {}
    tree["deep"] = node
    for _ in range(200):
        node["d"] = node = {}
    return tree


def _subclasses():
    tree = plain_tree()
    tree["g"] = Munch(tree["g"])
    tree["rows"][1] = collections.OrderedDict(x=2)
    tree["more"] = [Pair(1, {"a": 2}), (3, [4]), Text("t"), Level.LOW, np.float64(1.0), [], {}]
    return tree


DESERIALISED = {
    "plain": (plain_tree, TYPES),
    "no types": (plain_tree, None),
    "empty types": (plain_tree, {}),
    "shared containers": (_shared_inside, TYPES),
    "a cycle": (_cycle, TYPES),
    "a list cycle": (_list_cycle, TYPES),
    "deeper than the native walk": (_deep, TYPES),
    "subclasses": (_subclasses, TYPES),
    "a munch at the top": (lambda: Munch(plain_tree()), TYPES),
    "rows that are not mappings": (lambda: {"rows": [{"x": 1}, [1]]}, {"rows": TYPES["rows"]}),
    "a row path through a list": (lambda: {"rows": [{"nested": [1]}]}, {"rows": TYPES["rows"]}),
    "an unconverted row path through a list": (lambda: {"rows": [{"deep": [1]}]},
                                               {"rows": {"type": "table", "sub_types": {"deep.x": {"type": "numeric"}}}}),
    "an array that is a text": (lambda: {"rows": "ab"}, {"rows": TYPES["rows"]}),
}


@pytest.mark.parametrize("result", [[1], {"a": [2]}, (3, {"b": 4}), Color(1, 2, 3)],
                         ids=lambda r: type(r).__name__)
@pytest.mark.parametrize("tree, param_types", list(DESERIALISED.values()), ids=list(DESERIALISED))
def test_read_back_like_the_general_route(monkeypatch, tree, param_types, result):
    monkeypatch.setitem(p._FIELD_TYPE_MAPPING, "probe", Probe)
    monkeypatch.setattr(Probe, "result", result)
    monkeypatch.setattr(Probe, "given", [])
    if param_types:
        param_types = dict(param_types, probe={"type": "probe"}, probe2={"type": "probe"})
    assert_same_as_general(monkeypatch, _deserialize_params, param_types, tree())
    half = len(Probe.given) // 2
    assert Probe.given[:half] == Probe.given[half:]  # the conversions were given the same kinds of value


class Registered:
    """A mapping by registration alone: munchify walks it as one."""

    def keys(self):
        return ["k"]

    def __getitem__(self, key):
        return [key]


collections.abc.Mapping.register(Registered)


class PosingAsList:
    """Gives list as its __class__: munchify takes it for a list, which it then cannot extend."""

    __class__ = property(lambda self: list)


class OwnMunch(Munch):
    pass


def _update_upper(self, *args, **kwargs):
    for key, value in dict(*args, **kwargs).items():
        dict.__setitem__(self, key.upper(), value)


def _init_marked(self, *args, **kwargs):
    dict.__setitem__(self, "made", True)
    self.update(*args, **kwargs)


@pytest.mark.parametrize(
    "target, name, value",
    [(Munch, "update", _update_upper), (Munch, "__init__", _init_marked), (p, "Munch", OwnMunch)],
    ids=["an own update", "an own __init__", "the module's Munch rebound"],
)
def test_munchify_builds_with_munch_as_it_is_when_called(monkeypatch, target, name, value):
    monkeypatch.setattr(target, name, value)
    tree = {"a": {"b": [1, {"c": 2}]}, "rows": [{"x": 1}, {"x": 2}]}
    assert_same_as_general(monkeypatch, _deserialize_params, None, tree)
    assert_same_as_general(monkeypatch, _deserialize_params, {"rows": TYPES["rows"]}, tree)


@pytest.mark.parametrize("leaf", [Registered(), PosingAsList(), object()], ids=["registered mapping", "posing as a list", "kept"])
def test_values_munchify_walks_or_keeps_as_munchify_does(monkeypatch, leaf):
    assert_same_as_general(monkeypatch, _deserialize_params, None, {"a": [leaf, {"b": leaf}], "c": 1})


def test_conversions_see_the_copy_before_it_becomes_a_munch(monkeypatch):
    monkeypatch.setitem(p._FIELD_TYPE_MAPPING, "probe", Probe)
    monkeypatch.setattr(Probe, "given", [])
    stored = {"a": {"x": 1}, "rows": [{"c": {"y": 2}}]}
    out = _deserialize_params({"a": {"type": "probe"}, "rows": {"type": "table", "sub_types": {"c": {"type": "probe"}}}},
                              stored)
    assert Probe.given == [dict, dict]
    assert stored == {"a": {"x": 1}, "rows": [{"c": {"y": 2}}]} and type(out.rows[0]) is Munch


def test_replaced_copy_munchify_and_key_reader_are_called(monkeypatch):
    calls = []
    get_key = p._get_key_recursive
    monkeypatch.setattr(p, "copy", types.SimpleNamespace(deepcopy=lambda x: calls.append("deepcopy") or copy.deepcopy(x)))
    monkeypatch.setattr(p, "munchify", lambda x: calls.append("munchify") or munch.munchify(x))
    monkeypatch.setattr(p, "_get_key_recursive", lambda params, key: calls.append(key) or get_key(params, key))
    types_ = {"gone": {"type": "color"}, "rows": {"type": "table", "sub_types": {"x": {"type": "numeric"}}}}
    out = _deserialize_params(types_, {"rows": [{"x": 1}, {"x": 2}]})
    assert calls == ["deepcopy", "gone", "rows", "x", "x", "munchify"]
    assert out == {"rows": [{"x": 1}, {"x": 2}]}
    calls.clear()
    _deserialize_params(None, {"a": 1})
    assert calls == ["munchify"]


def test_a_type_table_that_is_not_a_plain_dict_is_asked_for_every_type(monkeypatch):
    class Defaulting(dict):
        def __missing__(self, key):
            return Probe

    monkeypatch.setattr(p, "_FIELD_TYPE_MAPPING", Defaulting())
    monkeypatch.setattr(Probe, "result", "converted")
    out = _deserialize_params({"n": {"type": "number"}, "rows": {"type": "table", "sub_types": {"x": {"type": "numeric"}}}},
                              {"n": 1, "rows": [{"x": 1}]})
    assert out.n == "converted" and out.rows[0].x == "converted"
