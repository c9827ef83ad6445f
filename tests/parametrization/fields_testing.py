"""Shared bits of the field tests: the generation context and small callbacks."""
import pytest

import kalvos.parametrization as p

CTX = {"entity_id": 11, "entity_name": "entity-x", "workspace_id": 7}

requires_lookups = pytest.mark.skipif(
    not all(hasattr(p, n) for n in ("Lookup", "RowLookup", "FunctionLookup")),
    reason="lookup operands are not built yet",
)


def generate(node, name="field", params=None, **extra):
    return node._generate(name, {} if params is None else params, **CTX, **extra)


def raising(error):
    def callback(params, **kwargs):
        raise error

    return callback


def returning(value, seen=None):
    def callback(params, **kwargs):
        if seen is not None:
            seen.append({"params": params, **kwargs})
        return value

    return callback
