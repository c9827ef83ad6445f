"""Lookups, boolean and comparison operators and the per-row constraint."""
import math
import warnings

import pytest
from munch import DefaultFactoryMunch, DefaultMunch, Munch

import kalvos.parametrization as p
from kalvos.parametrization import (And, DynamicArrayConstraint, FunctionLookup, IsEqual, IsFalse, IsNotEqual,
                                    IsNotNone, IsTrue, Lookup, Not, Or, RowLookup)

PARAMS = Munch(n=5, f=0.1 + 0.2, t=True, z=0, none=None, empty="", text="yes", nan=math.nan, one=1,
               group=Munch(inner=3), arr=[{"x": True}, {"x": False}, {"x": True}], limit=2)
PARAMS["a.b"] = 2


def multiply(a, b=10):
    return a * b


@pytest.mark.parametrize("operand, expected", [
    (Lookup("n"), 5),
    (Lookup("group.inner"), 3),
    (Lookup("a.b"), 2),  # the whole path as a top-level key
    (RowLookup("x"), None),  # evaluated on a row below
    (FunctionLookup(multiply, Lookup("n")), 50),
    (FunctionLookup(multiply, 2, b=5), 20),  # keyword arguments are dropped
    (FunctionLookup(multiply, Lookup("n"), FunctionLookup(multiply, 1, 2)), 10),
    (And(), True), (Or(), False),
    (And(Lookup("t"), True), True), (Or(False, Not(Lookup("t"))), False), (Not(False), True),
    (IsEqual(Lookup("n"), 5), True), (IsEqual(Lookup("n"), 5.0), False), (IsEqual(Lookup("n"), True), False),
    (IsNotEqual(Lookup("n"), 5.0), True),
    (IsEqual(Lookup("f"), 0.3), True), (IsEqual(Lookup("f"), 0.3001), False),
    (IsEqual(Lookup("nan"), math.nan), False), (IsEqual(math.inf, math.inf), True),
    (IsEqual(0.000000001, 0.0), True), (IsEqual([0.1 + 0.2], [0.3]), False),
    (IsTrue(Lookup("one")), False), (IsTrue(Lookup("t")), True), (IsFalse(Lookup("z")), False),
    (IsFalse(Lookup("empty")), False), (IsNotNone(Lookup("z")), True), (IsNotNone(Lookup("none")), False),
    (IsEqual(None, None), True),
    (IsEqual(RowLookup("x"), 5), False), (IsEqual(FunctionLookup(multiply, Lookup("n")), 50), False),
    (FunctionLookup(lambda v: type(v), RowLookup("x")), RowLookup),  # passed on unevaluated
    (DynamicArrayConstraint("arr", FunctionLookup(lambda v: type(v), RowLookup("x"))), [RowLookup] * 3),
    (IsEqual(And(Lookup("t")), False), False),
    (Or(And(Lookup("t"), Not(IsFalse(Lookup("t")))), IsTrue(Lookup("t"))), True),
    (DynamicArrayConstraint("arr", IsTrue(Lookup("$row.x"))), [True, False, True]),
    (DynamicArrayConstraint("arr", IsEqual(Lookup("$row.x"), Lookup("t"))), [True, False, True]),
    (DynamicArrayConstraint("none", Lookup("$row.x")), True),
])
def test_evaluation(operand, expected):
    if isinstance(operand, RowLookup):
        assert operand._evaluate({"x": 3}) == 3
        return
    assert operand._evaluate(PARAMS) == expected
    assert "$row" not in PARAMS


@pytest.mark.parametrize("operand, error", [
    (Lookup("missing"), p._ParamNotFoundError),
    (Lookup("n.deeper"), TypeError),
    (And(False, Lookup("missing")), p._ParamNotFoundError),  # no short cut
    (Or(True, Lookup("n")), TypeError),
    (And(Lookup("one")), TypeError),
    (Not(Lookup("none")), TypeError),
    (IsEqual(Lookup("missing"), Lookup("also_missing")), p._ParamNotFoundError),
    (DynamicArrayConstraint("missing", Lookup("$row.x")), p._ParamNotFoundError),
    (DynamicArrayConstraint("arr", Lookup("$row.y")), p._ParamNotFoundError),
])
def test_evaluation_errors(operand, error):
    with pytest.raises(error) as raised:
        operand._evaluate(PARAMS)
    if isinstance(operand, Or):
        assert raised.value.args == (operand._operands[1],)
    if isinstance(operand, IsEqual):
        assert raised.value._key == "missing"


@pytest.mark.parametrize("make, error, text", [
    (lambda: Lookup(5), NotImplementedError, "Can only lookup string"),
    (lambda: RowLookup(None), NotImplementedError, "Can only lookup string"),
    (lambda: Not(5), TypeError,
     "Operand '5' cannot evaluate to a boolean. Please use types Lookup, BoolOperator, or boolean."),
    (lambda: And(True, "field_1"), TypeError,
     "Operand 'field_1' cannot evaluate to a boolean. Please use types Lookup, BoolOperator, or boolean."),
    (lambda: Or(RowLookup("x")), TypeError,
     "Operand 'RowLookup('x')' cannot evaluate to a boolean. Please use types Lookup, BoolOperator, or boolean."),
    (lambda: FunctionLookup(multiply), TypeError, "Lookup function multiply requires from 1 to 2 arguments (0 given)"),
    (lambda: FunctionLookup(multiply, 1, 2, 3), TypeError,
     "Lookup function multiply requires from 1 to 2 arguments (3 given)"),
    (lambda: DynamicArrayConstraint("arr", RowLookup("x")), NotImplementedError,
     "Can only invert Lookup, BoolOperator, FunctionLookup"),
    (lambda: DynamicArrayConstraint("arr", True), NotImplementedError,
     "Can only invert Lookup, BoolOperator, FunctionLookup"),
    (lambda: p.BoolOperator(), TypeError, None),
])
def test_construction_refusals(make, error, text):
    with pytest.raises(error) as raised:
        make()
    if text is not None:
        assert str(raised.value) == text


def test_bound_methods_count_only_the_arguments_a_call_passes():
    class Scale:
        factor = 3

        def times(self, value, offset=0):
            return value * self.factor + offset

    lookup = FunctionLookup(Scale().times, Lookup("n"))
    assert lookup._evaluate(PARAMS) == 15
    assert FunctionLookup(Scale().times, 1, 2)._evaluate({}) == 5
    with pytest.raises(TypeError, match=r"requires from 1 to 2 arguments \(3 given\)"):
        FunctionLookup(Scale().times, 1, 2, 3)


def test_texts_naming_parameters_warn():
    hint = "Operand 'text' is found in the params. Did you mean to use Lookup('text') instead?"
    with pytest.warns(UserWarning) as caught:
        assert IsEqual("text", "yes")._evaluate(PARAMS) is False
        assert FunctionLookup(lambda v: v, "text")._evaluate(PARAMS) == "text"
    assert [str(w.message) for w in caught] == [hint, hint]
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        p._check_string_in_params(PARAMS, "missing", "text")  # stops at the text that names nothing
        p._check_string_in_params(PARAMS, "text", "missing")
    assert [str(w.message) for w in caught] == [hint]


def test_texts_and_reprs():
    assert [repr(o) for o in (Lookup("a.b"), RowLookup("x"), FunctionLookup(multiply, 1),
                              DynamicArrayConstraint("arr", Lookup("$row.x")))] == [
        "Lookup('a.b')", "RowLookup('x')", "FunctionLookup(multiply, ...)", "DynamicArrayConstraint('arr', ...)"]
    assert issubclass(p.IsNotNone, p.IsNotEqual) and not issubclass(p.Not, p.IsEqual)
    assert p.IsTrue._evaluate is p.IsEqual._evaluate


def test_app_overrides_of_evaluate_are_called():
    class Doubled(Lookup):
        def _evaluate(self, params):
            return super()._evaluate(params) * 2

    assert IsEqual(Doubled("n"), 10)._evaluate(PARAMS) is True
    shadowed = Lookup("n")
    shadowed._evaluate = lambda params: True
    assert And(shadowed)._evaluate(PARAMS) is True


def test_visibility_of_a_field_in_rows():
    field = p.NumberField("N", visible=DynamicArrayConstraint("arr", IsTrue(Lookup("$row.x"))))
    out = field._generate("arr.n", PARAMS, entity_id=1, entity_name="e", workspace_id=1, dynamic_array_name="arr")
    assert out["parametrization"]["visible"] == [True, False, True]


KINDS = [{"kind": "a", "x": 1, "f": 0.1 + 0.2}, Munch(kind="b", x=2, f=0.3), {"kind": "a", "x": 3.0, "f": 0.3001}]


@pytest.mark.parametrize("operand, params, expected", [
    (IsEqual(Lookup("$row.kind"), "a"), Munch(arr=KINDS), [True, False, True]),
    (IsNotEqual(Lookup("$row.kind"), "a"), {"arr": KINDS}, [False, True, False]),
    (IsEqual(Lookup("$row.x"), 3.0), Munch(arr=KINDS), [False, False, True]),  # types stay strict per row
    (IsEqual(Lookup("$row.f"), 0.3), Munch(arr=KINDS), [True, True, False]),  # and floats close
    (IsEqual(Lookup("$row.x"), Lookup("limit")), Munch(arr=KINDS, limit=2), [False, True, False]),
    (Or(And(IsTrue(Lookup("$row.t")), Not(Lookup("$row.u"))), False),
     Munch(arr=[{"t": True, "u": False}, {"t": True, "u": True}, {"t": 1, "u": False}]), [True, False, False]),
    (Lookup("$row.k"), Munch({"arr": [{}, {"k": 1}], "$row.k": 7}), [7, 1]),  # the whole path as a key
    (Lookup("$row"), Munch({"arr": [1, 2], "$row": 0}), [1, 2]),
    # a RowLookup is compared unchanged, never read from the top level or the row
    (IsTrue(RowLookup("x")), Munch(arr=[{"x": False}, {"x": True}], x=True), [False, False]),
    (IsNotEqual(RowLookup("x"), True), Munch(arr=[{"x": True}], x=True), [True]),
    (IsEqual(RowLookup("x"), Lookup("$row.x")), Munch(arr=[{"x": 1}], x=1), [False]),
    (IsFalse(FunctionLookup(multiply, 0)), Munch(arr=[{}]), [False]),
    # a mapping of its own answers for the keys its rows lack
    (IsEqual(Lookup("$row.kind"), "dflt"),
     Munch(arr=[{"kind": "a"}, DefaultMunch("dflt"), DefaultFactoryMunch(lambda: "dflt"), Munch(kind="dflt")]),
     [False, True, True, True]),
])
def test_row_constraint_evaluates_each_row(operand, params, expected):
    assert DynamicArrayConstraint("arr", operand)._evaluate(params) == expected
    assert params.get("$row", None) in (None, 0)


@pytest.mark.parametrize("operand, rows, error, args", [
    (IsEqual(Lookup("$row.q"), 1), [{"q": 1}, {}, {"q": 1}], p._ParamNotFoundError, ("$row.q",)),
    (And(True, Lookup("$row.x")), [{"x": True}, {"x": 1}], TypeError, None),
    (Lookup("$row.x.y"), [{"x": {"y": 1}}, {"x": 2}], TypeError, None),
])
def test_row_constraint_errors_of_a_later_row(operand, rows, error, args):
    with pytest.raises(error) as raised:
        DynamicArrayConstraint("arr", operand)._evaluate(Munch(arr=rows))
    if args is not None:
        assert raised.value.args == args
    if isinstance(operand, And):
        assert raised.value.args == (operand._operands[1],)


def test_row_constraint_warns_for_each_row():
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        out = DynamicArrayConstraint("arr", IsEqual(Lookup("$row.kind"), "limit"))._evaluate(
            Munch(arr=KINDS, limit=1))
    assert out == [False] * 3
    assert [str(w.message) for w in caught] == [
        "Operand 'limit' is found in the params. Did you mean to use Lookup('limit') instead?"] * 3


def test_app_code_run_for_one_row_is_seen_by_the_next():
    class Probe:
        """Compares equal once, and makes the later rows compare with "b"."""
        compared = 0

        def __eq__(self, other):
            Probe.compared += 1
            shared._operand2 = "b"
            return True

    shared = IsEqual(Lookup("$row.kind"), Lookup("probe"))
    rows = [{"kind": "a"}, {"kind": Probe()}, {"kind": "b"}, {"kind": "a"}]
    assert DynamicArrayConstraint("arr", shared)._evaluate(Munch(arr=rows, probe=Probe())) == [False, True, True, False]
    assert Probe.compared == 1
