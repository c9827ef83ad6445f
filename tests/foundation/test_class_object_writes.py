"""A kit __setattr__ or __delattr__ applied to a class object refuses it, as object.__setattr__ does:
the class's dict changed behind type's setter would leave the method cache holding the old method, and
a call the interpreter has already specialised would run it freed."""
import subprocess
import sys
import textwrap

import pytest

from kalvos.external.trusso import Line, Member
from kalvos.parametrization import _AttrGroup

# A method specialised by a few calls, then the kit's write applied to its class (it would replace or
# delete the method), then called again with the freed method's memory taken by bytes of its size.
CLASS_WRITES = {
    "Line.__setattr__": (Line, "Line.__setattr__(C, '_attrs', 5)", "__setattr__"),
    "Member.__setattr__": (Member, "Member.__setattr__(C, '_attrs', 5)", "__setattr__"),
    "Line.__delattr__": (Line, "Line.__delattr__(C, '_attrs')", "__delattr__"),
    "Member.__delattr__": (Member, "Member.__delattr__(C, '_attrs')", "__delattr__"),
    "_AttrGroup.__setattr__": (_AttrGroup, "_AttrGroup.__setattr__(C, '_attrs', 5)", "__setattr__"),
    "_AttrGroup.__init__": (_AttrGroup, "_AttrGroup.__init__(C)", "__setattr__"),
}


@pytest.mark.parametrize("case", CLASS_WRITES)
def test_a_kit_write_refuses_a_class_object(case):
    cls, write, what = CLASS_WRITES[case]
    code = textwrap.dedent(f"""
        from {cls.__module__} import {cls.__name__}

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
