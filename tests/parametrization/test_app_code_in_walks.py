"""App code that the form walks run while they read a container (a key's __eq__, a value's __class__)
and that changes it, and forms or key paths nested deeper than the interpreter recurses. Each case
runs in a fresh interpreter, where a crash fails the case instead of the suite."""
import subprocess
import sys
import textwrap

import pytest

PRELUDE = """
import kalvos.parametrization as p
from munch import Munch, munchify

CTX = {"entity_id": 1, "entity_name": "e", "workspace_id": 1}
armed = []


class Key:
    # Keys of one hash: once armed, the first comparison empties the dict they were put in. A copy
    # made key by key then still holds every item, as dict() of it would.
    def __init__(self, name, source):
        self.name, self.source = name, source

    def __hash__(self):
        return 7

    def __eq__(self, other):
        if armed:
            armed.clear()
            self.source.clear()
        return self is other

    def __repr__(self):
        return self.name


def emptying_dict():
    d = {}
    d[Key("a", d)] = "".join(["first"] * 2)
    d[Key("b", d)] = "".join(["second"] * 2)
    d[Key("c", d)] = "".join(["third"] * 2)
    armed.append(True)
    return d


def items(d):
    return sorted((repr(k) if isinstance(k, Key) else k, v) for k, v in d.items())


def outcome(fn, detail=True):
    try:
        fn()
        return "ok"
    except Exception as e:
        return f"{type(e).__name__}: {e}" if detail else type(e).__name__


class Box(p._Group):
    _type = "box"

    def _specific_validation(self, name):
        pass


def nested(depth):
    top = group = Box("top")
    for _ in range(depth):
        group.inner = Box("inner")
        group = group.inner
    group.x = p.NumberField("x")
    return top
"""

CASES = {
    "dynamic-array-options-emptied-by-a-key": (
        """
        class Array(p.DynamicArray):
            def _generate_entity_type(self, name):
                d = dict(super()._generate_entity_type(name))
                d["options"] = emptying_dict()
                return d

        out = Array("L")._generate("t.layers", Munch({"t": {"layers": []}}), **CTX)
        print(items(out["parametrization"]["options"]))
        """,
        ["[('a', 'firstfirst'), ('b', 'secondsecond'), ('c', 'thirdthird')]"],
    ),
    "geometry-multi-select-description-emptied-by-a-key": (
        """
        class Described(p._GeometryField):
            def _generate_entity_type(self, name):
                return emptying_dict()

        class Multi(p.GeometryMultiSelectField, Described):
            pass

        print(items(Multi("m")._generate_entity_type("m")))
        """,
        ["[('a', 'firstfirst'), ('b', 'secondsecond'), ('c', 'thirdthird'), ('max_select', None), ('min_select', 1)]"],
    ),
    "stored-tree-grown-by-a-leaf-while-munchified": (
        """
        def tree():
            params = {}

            class Leaf:
                fired = False

                @property
                def __class__(self):  # read by the Mapping test munchify makes of every value
                    if not Leaf.fired:
                        Leaf.fired = True
                        params["late"] = 1
                    return Leaf

            params["a"] = Leaf()
            params["b"] = 2
            return params

        print(outcome(lambda: munchify(tree())))
        print(outcome(lambda: p._deserialize_params(None, tree())))
        """,
        ["RuntimeError: dictionary changed size during iteration"] * 2,
    ),
    # A row's inner record is dropped from the row by a key compared while the record is searched:
    # the search still answers from the record, as row["a"]["b"] in Python does.
    "row-lookup-record-dropped-while-searched": (
        """
        import warnings

        class Dropper:
            def __init__(self, row):
                self.row = row

            def __hash__(self):
                return hash("b")

            def __eq__(self, other):
                if armed:
                    armed.clear()
                    del self.row[0]["a"]
                    spare = [{str(i): i} for i in range(200)]  # takes up what the drop freed
                return False

        rows = []
        for i in range(3):
            holder, inner = [], {}
            inner[Dropper(holder)] = 0
            inner["b"] = float(10 + i)
            holder.append({"a": inner})
            rows.append(holder[0])
        del inner
        armed.append(True)
        field = p.NumberField("N", max=p.RowLookup("a.b"))
        with warnings.catch_warnings():
            warnings.simplefilter("ignore")
            out = field._generate("arr.n", {"arr": rows}, dynamic_array_name="arr", **CTX)
        print(out["parametrization"]["options"])
        """,
        ["{'max': [10.0, 11.0, 12.0]}"],
    ),
    "groups-nested-100000-deep": (
        """
        top = nested(100000)
        print(outcome(lambda: top._generate("top", {}, **CTX), detail=False))
        print(outcome(lambda: top._generate_entity_type("top"), detail=False))
        """,
        ["RecursionError", "RecursionError"],
    ),
    "groups-nested-100-deep": (
        """
        top = nested(100)
        print(outcome(lambda: top._generate("top", {}, **CTX)))
        print(outcome(lambda: top._generate_entity_type("top")))
        """,
        ["ok", "ok"],
    ),
    "key-path-of-100000-parts": (
        """
        print(outcome(lambda: p._add_key_recursive({}, ["k"] * 100000, 1), detail=False))
        """,
        ["RecursionError"],
    ),
}


@pytest.mark.parametrize("body, expected", CASES.values(), ids=CASES.keys())
def test_walk_in_a_child(body, expected):
    code = PRELUDE + textwrap.dedent(body)
    run = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, timeout=120)
    assert run.returncode == 0, run.stderr
    assert run.stdout.splitlines() == expected
