"""Shared bits of the form-core tests: a field written the way an app writes one, stand-in operands
and the generation context."""
import re

import kalvos.parametrization as p
from kalvos.errors import UserError, _ParamNotFoundError

CTX = {"entity_id": 3, "entity_name": "bridge", "workspace_id": 9}


class Leaf(p.Field):
    """A minimal concrete field, as an app subclass of Field would be written."""

    _type = "leaf"

    def __init__(self, ui_name, **kwargs):
        super().__init__(ui_name=ui_name, **kwargs)

    def _specific_validation(self, value, params):
        return None

    def _generate_entity_type(self, name):
        return {
            "name": self._name or name,
            "parametrization_path": name,
            "type": self._type,
            "ui_name": self._ui_name,
            "visible": None,
            "callback_exceptions": [],
        }

    def _generate(self, name, params, *, entity_id, entity_name, workspace_id, dynamic_array_name=None):
        return self._default_generate(
            name,
            params,
            entity_id=entity_id,
            entity_name=entity_name,
            workspace_id=workspace_id,
            dynamic_array_name=dynamic_array_name,
        )


class Operand:
    """Stands for a lookup or boolean operator: evaluated with `_evaluate(params)`."""

    def __init__(self, fn, text="Operand(x)"):
        self._fn = fn
        self._text = text

    def _evaluate(self, params):
        return self._fn(params)

    def __repr__(self):
        return self._text


def missing(key):
    def fn(params):
        raise _ParamNotFoundError(key)

    return fn


def raising(error):
    def callback(params, **kwargs):
        raise error

    return callback


def address_free_id(value):
    """A test id without the addresses that function reprs carry, so that every collection names a case alike."""
    return re.sub(r" at 0x[0-9a-f]+", "", value) if isinstance(value, str) else None


def returning(value, seen=None):
    def callback(params, **kwargs):
        if seen is not None:
            seen.append({"params": params, **kwargs})
        return value

    return callback


def user_error(text):
    return raising(UserError(text))
