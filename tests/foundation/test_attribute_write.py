"""The kit's own __setattr__ and __delattr__ write as object.__setattr__ does, and refuse the selves it
refuses: a class object above all, whose dict only type's setter may change (it tells the method
caches), or a method call the interpreter has already specialised runs a freed function."""
import abc
import subprocess
import sys
import textwrap
import threading
import types
import weakref

import pytest

import _toolkit_probe as probe
from kalvos.core import _StepwiseWaitTimes
from kalvos.external.trusso import Line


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
    "kit class instance": lambda: object.__new__(Line),
    "class": lambda: type("C", (), {}),
    "abstract class": lambda: abc.ABCMeta("A", (), {}),
    "class of a metaclass with __setattr__": lambda: SettingMeta("M", (), {}),
    "kit class": lambda: Line,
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


@pytest.mark.parametrize("name", SELVES)
def test_writes_and_refuses_as_object_setattr(name):
    make = SELVES[name]
    ours, theirs = make(), make()
    wrote = outcome(lambda: object.__setattr__(theirs, "probe_attr", 1))
    assert outcome(lambda: probe.object_setattr(ours, "probe_attr", 1)) == wrote
    if wrote is None:
        assert ours.probe_attr == 1
    assert outcome(lambda: probe.object_delattr(ours, "probe_attr")) == \
        outcome(lambda: object.__delattr__(theirs, "probe_attr"))
    assert outcome(lambda: probe.object_setattr(ours, 5, 1)) == outcome(lambda: object.__setattr__(theirs, 5, 1))


# A method specialised by a few calls, then the kit's write applied to its class (it would replace or
# delete the method), then called again with the freed method's memory taken by bytes of its size.
CLASS_WRITES = {
    "Line.__setattr__": ("from kalvos.external.trusso import Line", "Line.__setattr__(C, '_attrs', 5)", "__setattr__"),
    "Member.__setattr__": ("from kalvos.external.trusso import Member", "Member.__setattr__(C, '_attrs', 5)",
                           "__setattr__"),
    "Line.__delattr__": ("from kalvos.external.trusso import Line", "Line.__delattr__(C, '_attrs')", "__delattr__"),
    "Member.__delattr__": ("from kalvos.external.trusso import Member", "Member.__delattr__(C, '_attrs')",
                           "__delattr__"),
    "_AttrGroup.__setattr__": ("from kalvos.parametrization import _AttrGroup",
                               "_AttrGroup.__setattr__(C, '_attrs', 5)", "__setattr__"),
    "_AttrGroup.__init__": ("from kalvos.parametrization import _AttrGroup", "_AttrGroup.__init__(C)", "__setattr__"),
}


@pytest.mark.parametrize("case", CLASS_WRITES)
def test_a_kit_write_refuses_a_class_object(case):
    imports, write, what = CLASS_WRITES[case]
    code = textwrap.dedent(f"""
        {imports}

        class C:
            def _attrs(self):
                return 1

        c = C()
        def call():
            return c._attrs()

        for _ in range(100):
            call()
        try:
            {write}
        except TypeError as exc:
            print(exc)
        junk = []
        for _ in range(1000):
            junk.append(bytes(120))
        for _ in range(100):
            answer = call()
        print(answer, vars(C)["_attrs"].__name__)
    """)
    run = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, timeout=120)
    assert run.returncode == 0, run.stderr[-3000:]
    assert run.stdout.splitlines() == [f"can't apply this {what} to type object", "1 _attrs"]
