"""The toolkit's object.__setattr__ and object.__delattr__ write as the interpreter's do, and refuse the
selves they refuse: a class object above all, whose dict only type's setter may change (it tells the
method caches)."""
import abc
import threading
import types
import weakref

import pytest

import _toolkit_probe as probe
from kalvos.core import _StepwiseWaitTimes


class Plain:
    pass


class Slotted:
    __slots__ = ("probe_attr",)


class OwnSetattr:
    def __setattr__(self, name, value):
        super().__setattr__(name, value)


class SettingMeta(type):
    def __setattr__(cls, name, value):
        super().__setattr__(name, value)


class LocalWithSetattr(threading.local):
    def __setattr__(self, name, value):
        super().__setattr__(name, value)


def _module():
    return types.ModuleType("m")


def _function():
    def f():
        pass
    return f


# Makers of a fresh self each, so that a write that succeeds lands on an object of its own.
SELVES = {
    "instance": Plain,
    "slotted instance": Slotted,
    "instance with its own __setattr__": OwnSetattr,
    "kit class instance": lambda: probe.Concrete(),
    "class": lambda: type("C", (), {}),
    "abstract class": lambda: abc.ABCMeta("A", (), {}),
    "class of a metaclass with __setattr__": lambda: SettingMeta("M", (), {}),
    "kit class": lambda: probe.Concrete,
    "pybind11 class": lambda: _StepwiseWaitTimes,
    "type": lambda: type,
    "object": lambda: object,
    "int": lambda: int,
    "None": lambda: None,
    "1": lambda: 1,
    "module": _module,
    "function": _function,
    "kit function": lambda: probe.declare("f", []),
    "thread-local": threading.local,
    "thread-local subclass with __setattr__": LocalWithSetattr,
    "weak proxy": lambda: weakref.proxy(_KEPT),
}
_KEPT = Plain()


def outcome(action):
    try:
        action()
    except Exception as exc:  # noqa: BLE001 - the outcome is compared, whatever it is
        return type(exc), str(exc)
    return None


def read_back(obj):
    """What reading the attribute gives (a thread-local's own getter reads elsewhere than it was written)."""
    try:
        return obj.probe_attr
    except Exception as exc:  # noqa: BLE001
        return type(exc), str(exc)


@pytest.mark.parametrize("name", SELVES)
def test_writes_and_refuses_as_object_setattr(name):
    make = SELVES[name]
    ours, theirs = make(), make()
    wrote = outcome(lambda: object.__setattr__(theirs, "probe_attr", 1))
    assert outcome(lambda: probe.object_setattr(ours, "probe_attr", 1)) == wrote
    assert read_back(ours) == read_back(theirs)
    assert outcome(lambda: probe.object_delattr(ours, "probe_attr")) == \
        outcome(lambda: object.__delattr__(theirs, "probe_attr"))
    assert outcome(lambda: probe.object_setattr(ours, 5, 1)) == outcome(lambda: object.__setattr__(theirs, 5, 1))
