"""And, Or and Not against their plain recipe, over operands whose truth or evaluation is app code.

An operator's operands can be replaced after construction, so a plain operand need not be a bool:
its __bool__ (or __len__) runs, and whatever it raises is what the evaluation raises.
"""
import random

import numpy as np
import pytest

from kalvos.parametrization import And, BoolOperator, DynamicArrayConstraint, IsEqual, Lookup, Not, Or, RowLookup

PARAMS = {"t": True, "f": False, "n": 5, "rows": [{"x": True}, {"x": False}, {"x": True}]}


# ---- the recipe -------------------------------------------------------------------------------------

def recipe_value(operand, params):
    """An operand's value: an evaluable one must give a bool, a plain one counts by its truth."""
    if isinstance(operand, (Lookup, BoolOperator)):
        value = recipe(operand, params) if type(operand) in (And, Or, Not) else operand._evaluate(params)
        if not isinstance(value, bool):
            raise TypeError(operand)
        return value
    return bool(operand)


def recipe(operator, params):
    """And / Or / Not: every operand valued in order, no short cut."""
    if type(operator) is Not:
        return not recipe_value(operator._operand, params)
    is_and = type(operator) is And
    result = is_and
    for operand in operator._operands:
        value = recipe_value(operand, params)
        result = (result and value) if is_and else (result or value)
    return result


def recipe_rows(name, operand, params):
    return [recipe(operand, {**params, "$row": row}) for row in params[name]]


def outcome(run, log):
    del log[:]
    try:
        result = ("value", run())
    except Exception as error:  # noqa: BLE001 - the error itself is what is compared
        result = ("error", type(error), error.args)
    return result, list(log)


# ---- operands that run app code ---------------------------------------------------------------------

LOG = []


class Truth:
    """A plain operand whose __bool__ answers `answer`, or raises it when it is an exception."""

    def __init__(self, answer):
        self.answer = answer

    def __bool__(self):
        LOG.append(("bool", id(self)))
        if isinstance(self.answer, BaseException):
            raise self.answer
        return self.answer

    def __repr__(self):
        return f"Truth({self.answer!r})"


class Length:
    """A plain operand without __bool__, so its truth is its __len__."""

    def __init__(self, answer):
        self.answer = answer

    def __len__(self):
        LOG.append(("len", id(self)))
        if isinstance(self.answer, BaseException):
            raise self.answer
        return self.answer


class Gives(BoolOperator):
    """An app operator whose evaluation gives `answer`, or raises it."""

    def __init__(self, answer):
        self.answer = answer

    def _evaluate(self, params):
        LOG.append(("evaluate", id(self)))
        if isinstance(self.answer, BaseException):
            raise self.answer
        return self.answer

    def __repr__(self):
        return f"Gives({self.answer!r})"


class NoClass:
    """isinstance() itself fails on it."""

    @property
    def __class__(self):
        raise RuntimeError("no class for you")


class NumpyTruthLookup(Lookup):
    def _evaluate(self, params):
        return np.bool_(super()._evaluate(params))


HOSTILE = [
    pytest.param(lambda: Truth(ValueError("bad bool")), id="bool-raises"),
    pytest.param(lambda: Truth(1), id="bool-returns-int"),
    pytest.param(lambda: Truth(True), id="bool-true"),
    pytest.param(lambda: np.array([1, 2]), id="ndarray-ambiguous"),
    pytest.param(lambda: np.array([0]), id="ndarray-one-false"),
    pytest.param(lambda: np.bool_(True), id="numpy-bool"),
    pytest.param(lambda: Length(RuntimeError("no length")), id="len-raises"),
    pytest.param(lambda: Length(-1), id="len-negative"),
    pytest.param(lambda: Length(0), id="len-zero"),
    pytest.param(lambda: Length(2 ** 70), id="len-overflows"),
    pytest.param(lambda: NoClass(), id="isinstance-raises"),
    pytest.param(lambda: Gives(KeyError("evaluate")), id="evaluate-raises"),
    pytest.param(lambda: Gives(1), id="evaluate-gives-int"),
    pytest.param(lambda: Gives(np.array([1, 2])), id="evaluate-gives-ndarray"),
    pytest.param(lambda: NumpyTruthLookup("t"), id="lookup-gives-numpy-bool"),
    pytest.param(lambda: Lookup("missing"), id="lookup-missing"),
    pytest.param(lambda: replaced(Not(True), Truth(ZeroDivisionError("inner"))), id="nested-not-raises"),
    pytest.param(lambda: And(True, Gives(OverflowError("deep"))), id="nested-and-raises"),
]


def replaced(operator, *operands):
    """The operator with its operands set after construction, as an app can."""
    if type(operator) is Not:
        (operator._operand,) = operands
    else:
        operator._operands = operands
    return operator


@pytest.mark.parametrize("make", HOSTILE)
@pytest.mark.parametrize("wrap", [
    pytest.param(lambda x: replaced(Not(True), x), id="Not"),
    pytest.param(lambda x: replaced(And(True), x), id="And"),
    pytest.param(lambda x: replaced(Or(True), True, x), id="Or-after-true"),
    pytest.param(lambda x: replaced(And(True), False, x, Lookup("t")), id="And-after-false"),
    pytest.param(lambda x: replaced(Or(True), replaced(Not(True), x), Lookup("f")), id="Or-of-Not"),
    pytest.param(lambda x: IsEqual(replaced(And(True), x), True), id="IsEqual-of-And"),
])
def test_operand_truth_and_errors_are_the_recipes(make, wrap):
    operand = make()
    operator = wrap(operand)
    if isinstance(operator, IsEqual):
        # IsEqual compares its operand's value; the operand's value is And's recipe
        expected = outcome(lambda: recipe(operator._operand1, PARAMS) == True, LOG)  # noqa: E712
        assert outcome(lambda: operator._evaluate(PARAMS), LOG) == expected
        return
    expected = outcome(lambda: recipe(operator, PARAMS), LOG)
    assert outcome(lambda: operator._evaluate(PARAMS), LOG) == expected
    # the error raised is the operand's own, never a SystemError left by an unchecked truth
    assert expected[0][0] == "value" or expected[0][1] is not SystemError


# ---- generated trees ----------------------------------------------------------------------------------

LEAVES = [
    lambda: True, lambda: False, lambda: Lookup("t"), lambda: Lookup("f"), lambda: Lookup("n"),
    lambda: Lookup("missing"), lambda: Lookup("$row.x"), lambda: Truth(True), lambda: Truth(False),
    lambda: Truth(ValueError("bad bool")), lambda: Truth("yes"), lambda: np.array([1, 2]), lambda: np.array([1]),
    lambda: Length(0), lambda: Length(3), lambda: Length(TypeError("no len")), lambda: Gives(True),
    lambda: Gives(False), lambda: Gives(None), lambda: Gives(LookupError("app")), lambda: NumpyTruthLookup("f"),
    lambda: NoClass(), lambda: RowLookup("f"),  # no Lookup: a plain operand, true by its truth
]


def tree(rng, depth):
    if depth == 0 or rng.random() < 0.3:
        return rng.choice(LEAVES)()
    return operator_tree(rng, depth)


def operator_tree(rng, depth=4):
    kind = rng.choice([And, Or, Not])
    if kind is Not:
        return replaced(Not(True), tree(rng, depth - 1))
    return replaced(kind(), *(tree(rng, depth - 1) for _ in range(rng.randrange(4))))


def test_generated_trees_agree_with_the_recipe():
    rng = random.Random(9)
    params = {key: value for key, value in PARAMS.items() if key != "rows"}
    params["$row"] = {"x": True}
    for _ in range(3000):
        root = operator_tree(rng)
        expected = outcome(lambda: recipe(root, params), LOG)
        assert outcome(lambda: root._evaluate(params), LOG) == expected, root


def test_generated_row_constraints_agree_with_the_recipe():
    # the per-row road tries plain trees natively and hands anything else to the ordinary evaluation
    rng = random.Random(19)
    for _ in range(1500):
        root = operator_tree(rng)
        constraint = DynamicArrayConstraint("rows", root)
        expected = outcome(lambda: recipe_rows("rows", root, PARAMS), LOG)
        assert outcome(lambda: constraint._evaluate(PARAMS), LOG) == expected, root
