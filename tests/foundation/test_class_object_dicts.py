"""Kit methods that read their self's own __dict__, handed a class object as self.

A class's dict slot is its type's own; for a builtin type from 3.12 on it is kept outside the type, so
making a fresh dict there would corrupt the type. Such a self has no instance dict to read."""
import subprocess
import sys
import textwrap

import pytest

CALLS = {
    "Polyline.__getstate__": ("from kalvos.geometry import Polyline", "Polyline.__getstate__({self})"),
    "MeshSetup._serialize": ("from kalvos.external.forsa.forsa import MeshSetup", "MeshSetup._serialize({self})"),
}


@pytest.mark.parametrize("call", sorted(CALLS))
@pytest.mark.parametrize("self_expr", ["int", "type", "object", "Cls"])
def test_a_class_object_as_self_leaves_the_class_as_it_was(call, self_expr):
    setup, expr = CALLS[call]
    script = textwrap.dedent(f"""
        {setup}
        class Cls:
            attribute = 1
        before = dict(vars({self_expr}))
        for _ in range(3):
            result = {expr.format(self=self_expr)}
            assert result == {{}}, result
        assert dict(vars({self_expr})) == before
        assert (5).real == 5 and Cls.attribute == 1
        print("ok")
    """)
    done = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, timeout=60)
    assert (done.returncode, done.stdout.strip()) == (0, "ok"), done.stderr
