"""Helpers of the trusso tests: records compared in their JSON form, key order and number types included.
(No conftest.py here: the tests import this module by name.)"""

import json

import pytest

from kalvos.external.trusso import Material, Model


def wire(value):
    """The value as the worker reads it: through the JSON text the job content travels in."""
    return json.loads(json.dumps(value))


def same(actual, expected, path="$"):
    """Equal with the same key order everywhere and no int where a float belongs (or the reverse)."""
    assert type(actual) is type(expected), f"{path}: {actual!r} is not {expected!r}"
    if isinstance(expected, dict):
        assert list(actual) == list(expected), f"{path}: keys {list(actual)} != {list(expected)}"
        for key in expected:
            same(actual[key], expected[key], f"{path}.{key}")
    elif isinstance(expected, list):
        assert len(actual) == len(expected), f"{path}: {actual!r} != {expected!r}"
        for i, (a, e) in enumerate(zip(actual, expected)):
            same(a, e, f"{path}[{i}]")
    else:
        assert actual == expected, f"{path}: {actual!r} != {expected!r}"


def refused(call, error, message):
    """Runs a call that must fail with `error`, whose text is `message` (a part of it for binding errors)."""
    with pytest.raises(error) as err:
        call()
    if message is not None:
        assert message in str(err.value) if error is TypeError else str(err.value) == message


def calls(collection):
    """The recorded calls of a collection in their wire form."""
    return wire(collection._serialize())["Functions"]


def last_call(collection):
    return calls(collection)[-1]


def unchanged(collection):
    """A snapshot to compare after a refused call: the record and the entities."""
    return (wire(collection._serialize()), list(collection))


ZERO = {"x": 0.0, "y": 0.0, "z": 0.0}
INT_ZERO = {"x": 0, "y": 0, "z": 0}


@pytest.fixture
def model():
    return Model()


def beam_model(model, ends):
    """A model with one beam per (start, end) pair of node indices, nodes made as needed."""
    nodes = {}

    def node(i):
        if i not in nodes:
            nodes[i] = model.nodes.create(float(i), 0.0, 0.0)
        return nodes[i]

    material = model.materials.add_from_catalog("C30/37", Material.DesignCode.EURO_CODE)
    css = model.cross_sections.create_circular(0.3)
    members = [model.lines.create(node(a), node(b)).define_as_beam(material, css) for a, b in ends]
    return nodes, members
