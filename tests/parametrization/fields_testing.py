"""Shared bits of the field tests: the generation context and small callbacks."""
import os
import subprocess
import sys

from form_testing import raising, returning  # noqa: F401  (the fields' tests take them from here)

CTX = {"entity_id": 11, "entity_name": "entity-x", "workspace_id": 7}


# What an app override of a (value, record) handler may wrongly return, and what unpacking it raises.
BAD_PAIRS = [
    ((1, None, "extra"), ValueError, "too many values to unpack (expected 2)"),
    ((1,), ValueError, "not enough values to unpack (expected 2, got 1)"),
    (None, TypeError, "cannot unpack non-iterable NoneType object"),
]


def generate(node, name="field", params=None, **extra):
    return node._generate(name, {} if params is None else params, **CTX, **extra)




# Replaces the kit's operation `op` of class `cls` by a bound method of an app object, first letting the
# class drop its own reference, and reports how often the replacement ran. The bound method is taken at
# the address the kit's function had, when the allocator hands it out again: an operation the kit still
# recognised by address would then run in place of the app's. Runs in a fresh interpreter, as it
# changes a module class for good.
_REPLACED_OPERATION = """
import kalvos.parametrization as p

class Stand:
    def __init__(self, result):
        self.result, self.calls = result, 0

    def op(self, *args, **kwargs):
        self.calls += 1
        return self.result

cls = getattr(p, {cls!r})
stand = Stand({result})
held = []
address = id(cls.__dict__[{op!r}])
setattr(cls, {op!r}, None)
for _ in range(100000):
    bound = stand.op
    if id(bound) == address:
        break
    held.append(bound)
setattr(cls, {op!r}, bound)
node = {make}
node._generate("n", {{}}, entity_id=1, entity_name="e", workspace_id=1)
print(stand.calls)
"""


def calls_of_replaced_operation(cls, op, make, result):
    script = _REPLACED_OPERATION.format(cls=cls, op=op, make=make, result=result)
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(entry for entry in sys.path if entry))
    done = subprocess.run([sys.executable, "-c", script], env=env, capture_output=True, text=True, check=False)
    assert done.returncode == 0, done.stderr
    return int(done.stdout)
