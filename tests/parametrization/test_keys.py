"""Dotted key paths: reading, replacing and adding values in nested parameter trees."""
import subprocess
import sys

import pytest
from munch import Munch

from kalvos.errors import _ParamNotFoundError
from kalvos.parametrization import _add_key_recursive, _get_key_recursive, _set_key_recursive


@pytest.mark.parametrize(
    "tree, key, expected",
    [
        ({"this": {"key": "a value"}}, "this.key", "a value"),
        ({"a.b": 1}, "a.b", 1),  # whole path as a top-level key
        ({"a": {"b": 1}, "a.b": 2}, "a.b", 1),  # the walk wins over the top-level key
        ({"a": {"": {"b": 4}}}, "a..b", 4),  # empty components are keys too
        (Munch(a=Munch(b=[1, 2])), "a.b", [1, 2]),
    ],
)
def test_get_reads_the_value(tree, key, expected):
    assert _get_key_recursive(tree, key) == expected


def test_get_returns_the_stored_object_itself():
    inner = {"key": 1}
    assert _get_key_recursive({"this": inner}, "this") is inner


@pytest.mark.parametrize("tree, key", [({"a": {}}, "a.b"), ({}, ""), ({"x": 1}, "y")])
def test_get_missing_path_raises_param_not_found_without_the_key_error(tree, key):
    with pytest.raises(_ParamNotFoundError) as info:
        _get_key_recursive(tree, key)
    assert str(info.value) == key
    assert info.value._key == key
    assert info.value.__cause__ is None and info.value.__suppress_context__


@pytest.mark.parametrize(
    "tree, key, error",
    [
        ({"rows": [{"x": 1}]}, "rows.0.x", TypeError),  # lists are never indexed by a component
        ({"a": None}, "a.b", TypeError),
        ({"a": 1}, 5, AttributeError),  # a key without split
    ],
)
def test_get_container_errors_propagate(tree, key, error):
    with pytest.raises(error):
        _get_key_recursive(tree, key)


@pytest.mark.parametrize(
    "tree, key, value, after",
    [
        ({"a": {"b": 1}}, "a.b", 2, {"a": {"b": 2}}),
        ({"a": {}}, "a.c", 3, {"a": {"c": 3}}),
        ({"a": {}}, "a.b.c", 3, {"a": {}}),  # missing group: nothing changes, nothing raised
        ({"a.b": 1}, "a.b", 5, {"a.b": 5}),
        ({"a": {"a": {"x": 1}}}, "a.a", 7, {"a": {"a": 7}}),
        ({"a": {"b": {"deep": 1}}}, "a.b", 0, {"a": {"b": 0}}),  # replaced whole
    ],
)
def test_set_replaces_in_place(tree, key, value, after):
    assert _set_key_recursive(tree, key, value) is None
    assert tree == after


@pytest.mark.parametrize(
    "tree, keys, after",
    [
        ({}, "a.b.c", {"a": {"b": {"c": 1}}}),
        ({"a": {"x": 0}}, "a.b", {"a": {"x": 0, "b": 1}}),
        ({}, ["a", "b"], {"a": {"b": 1}}),
        ({}, ["a.b"], {"a.b": 1}),  # list components are not cut again
        ({"a": {"b": 5}}, "a.b", {"a": {"b": 1}}),
    ],
)
def test_add_creates_missing_levels_and_keeps_content(tree, keys, after):
    assert _add_key_recursive(tree, keys, 1) is tree
    assert tree == after


def test_add_creates_plain_dicts_inside_a_munch_and_keeps_existing_groups():
    inner = Munch(x=0)
    tree = Munch(a=inner)
    _add_key_recursive(tree, "a.n.m", 2)
    assert tree.a is inner and type(tree.a.n) is dict and tree.a.n == {"m": 2}


@pytest.mark.parametrize(
    "tree, keys, error",
    [({}, [], IndexError), ({"a": 5}, "a.b", TypeError), ({"a": [1]}, "a.b.c", AttributeError)],
)
def test_add_errors_propagate(tree, keys, error):
    with pytest.raises(error):
        _add_key_recursive(tree, keys, 1)


def test_functions_take_their_arguments_by_keyword_too():
    tree = {"a": {"b": 1}}
    assert _get_key_recursive(params=tree, key="a.b") == 1
    _set_key_recursive(params=tree, key="a.b", value=2)
    assert _add_key_recursive(dictionary=tree, keys="a.c", value=3) == {"a": {"b": 2, "c": 3}}


# A key whose split gives parts that empty their own list while the walk looks them up (the hash of
# a part runs when a mapping is indexed by it). Run in a child interpreter: the walk used to crash.
SHRINKING_PARTS = """
from kalvos.parametrization import _get_key_recursive, _set_key_recursive

class Part(str):
    def __hash__(self):
        self.parts.clear()
        return str.__hash__(self)
    __eq__ = str.__eq__

class Key:
    def split(self, sep):
        parts = [Part(p) for p in ("a", "b", "c")]
        for part in parts:
            part.parts = parts
        return parts

print(_get_key_recursive({"a": {"b": {"c": 1}}}, Key()))
tree = {"a": {"b": {"c": 1}}}
_set_key_recursive(tree, Key(), 2)
print(tree)
"""


def test_parts_that_empty_their_list_during_the_walk():
    result = subprocess.run([sys.executable, "-c", SHRINKING_PARTS], capture_output=True, text=True)
    assert result.returncode == 0, result.stderr
    assert result.stdout.splitlines() == ["1", "{'a': {'b': {'c': 2}}}"]
