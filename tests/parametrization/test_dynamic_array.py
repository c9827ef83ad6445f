"""DynamicArray: declaration, static and runtime descriptions, row-count bounds."""
import decimal
import fractions
import logging
import warnings

import numpy as np
import pytest
from munch import Munch

import kalvos.parametrization as p
from kalvos.core import Color
from kalvos.errors import UserError

from fields_testing import raising, returning

CTX = {"entity_id": 1, "entity_name": "e", "workspace_id": 2}
KEYS = ["ui_name", "name", "description", "row_label", "parametrization_path", "type", "dynamic", "options",
        "arrayItems", "default", "visible", "callback_exceptions"]


def generate(array, name="t.layers", params=None):
    return array._generate(name, Munch(params if params is not None else {"t": {"layers": []}}), **CTX)


def layers(**kwargs):
    array = p.DynamicArray("Layers", **kwargs)
    array.depth = p.NumberField("Depth", min=p.RowLookup("top"))
    array.top = p.NumberField("Top")
    return array


@pytest.mark.parametrize("kwargs, text", [
    ({"row_label": "x" * 31}, "The 'row_label' in DynamicArray 'L' exceeds the maximum number of characters (31 / 30)"),
    ({"description": "x" * 201},
     "The 'description' in DynamicArray 'L' exceeds the maximum number of characters (201 / 200)"),
])
def test_length_limits(kwargs, text):
    with pytest.raises(ValueError) as raised:
        p.DynamicArray("L", **kwargs)
    assert str(raised.value) == text
    p.DynamicArray("L", row_label="x" * 30, description="x" * 200)


def test_callbacks_need_kwargs():
    p.DynamicArray("L", visible=lambda **kwargs: True, min=2)
    with pytest.raises(TypeError) as raised:
        p.DynamicArray("L", max=lambda params, **kw: 1)
    assert str(raised.value) == ("Signature of callback function '<lambda>' in field 'L' should be of format "
                                 "func(..., **kwargs)")


def test_static_description():
    array = layers(copylast=False, default=[{"c": Color(1, 2, 3)}], name="layers_v2", row_label="Layer")
    described = array._generate_entity_type("t.layers")
    assert list(described) == KEYS
    assert described["name"] == "layers_v2" and described["parametrization_path"] == "t.layers"
    assert described["options"] == {"copylast": False}
    assert described["default"] == [{"c": {"r": 1, "g": 2, "b": 3}}]
    assert [item["parametrization_path"] for item in described["arrayItems"]] == ["depth", "top"]
    assert described["visible"] is None and described["callback_exceptions"] == []
    assert p.DynamicArray("L")._generate_entity_type("x")["options"] == {}


@pytest.mark.parametrize("child, text", [
    (lambda: p.DownloadButton("D", "m"), "Action buttons are not allowed in a dynamic array."),
    (lambda: p.HiddenField("H"), "A HiddenField is not allowed in a dynamic array."),
    (lambda: p.Text("T"), "A Text is not allowed in a dynamic array."),
    (lambda: p.ChildEntityManager("R"), "A ChildEntityManager is not allowed in a dynamic array."),
    (lambda: p.Image(path="a.png"), "An Image is not allowed in a dynamic array."),
    (lambda: p.NumberField("N", name="a.depth"),
     "Setting 'name' using dot-notation of a field within a dynamic array is not supported."),
])
def test_refused_children(child, text):
    array = p.DynamicArray("L")
    array.ok = p.NumberField("N")
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        array.bad = child()
    with pytest.raises(ValueError) as raised:
        array._generate_entity_type("t.arr")
    verb = "fix" if "dot-notation" in text else "remove"
    assert str(raised.value) == f"{text} Please {verb} field 't.arr.bad'."


def test_runtime_description_per_row():
    array = layers(min=1, max=p.Lookup("n"), name="rows")
    params = {"rows": [{"top": 1, "depth": 2}, {"top": 5, "depth": 6}], "n": 4}
    out = generate(array, "t.layers", params)
    description = out["parametrization"]
    assert list(description) == KEYS
    assert description["options"] == {"min": 1, "max": 4}
    assert description["visible"] is True
    depth = description["arrayItems"][0]
    assert depth["options"]["min"] == [1, 5]  # each row's own top
    assert out["callback_exceptions"] == []


def test_callback_errors_are_relabelled_with_the_array():
    array = p.DynamicArray("Layers", min=raising(UserError("few")), visible=raising(KeyError("v")))
    array.depth = p.NumberField("Depth", visible=raising(UserError("hidden")))
    out = generate(array, "t.layers", {"t": {"layers": [{}]}})
    description = out["parametrization"]
    assert description["callback_exceptions"] == [
        {"label": "Layers", "parametrization_path": "t.layers", "message": "hidden"},
        {"origin": "min", "message": "few"},
        {"origin": "visible", "message": None},
    ]
    assert out["callback_exceptions"] == [
        {"label": "Layers", "parametrization_path": "t.layers", "message": m} for m in ("hidden", "few", None)]
    assert "min" not in description["options"] and description["visible"] is None


@pytest.mark.parametrize("kwargs, rows, warned", [
    ({"min": 3}, 2, "There are not enough default values provided for dynamic array `Layers`. Default values: 2, "
                    "minimum length 3."),
    ({"min": 3}, 0, None), ({"min": 3}, 3, None),
    ({"max": 2}, 3, "There are too many default values provided for dynamic array `Layers`. Default values: 3, "
                    "maximum length 2."),
    ({"max": 2}, 2, None), ({"max": 0}, 0, None),
    ({"max": returning([1])}, 2, None),  # a bound that is no number is passed on without the check
])
def test_default_row_warnings(kwargs, rows, warned):
    array = p.DynamicArray("Layers", default=[{"a": i} for i in range(rows)], **kwargs)
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        out = generate(array)
    assert [str(w.message) for w in caught] == ([warned] if warned else [])
    options = out["parametrization"]["options"]
    assert options == {k: v({}) if callable(v) else v for k, v in kwargs.items()}


class Answering:
    """A bound whose comparisons, either way round, answer `answer` (raised when it is an exception)."""

    def __init__(self, answer):
        self.answer = answer

    def _compare(self, other):
        if isinstance(self.answer, BaseException):
            raise self.answer
        return self.answer

    __lt__ = __gt__ = _compare

    def __str__(self):
        return "answering"


@pytest.mark.parametrize("which, bound, rows, shown", [
    ("max", np.False_, 1, "False"),
    ("max", np.int64(0), 1, "0"),
    ("max", decimal.Decimal("2.5"), 3, "2.5"),
    ("max", fractions.Fraction(1, 2), 1, "1/2"),
    ("max", np.array([1]), 2, "[1]"),
    ("max", Answering("yes"), 1, "answering"),
    ("max", Answering(0), 1, None),  # a falsy answer
    ("min", np.True_, 0, None),  # the minimum needs a default row
    ("min", decimal.Decimal("3"), 2, "3"),
    ("min", np.array([3.5]), 1, "[3.5]"),
    ("min", Answering([1]), 2, "answering"),
    ("min", np.float64(2.0), 2, None),
    # where the comparison fails the bound is kept as it came, without a warning
    ("max", "1", 3, None),
    ("min", [5], 2, None),
    ("max", Answering(TypeError("unordered")), 2, None),
    ("max", Answering(ValueError("no order here")), 2, None),
    ("max", np.array([0, 1]), 2, None),  # no truth
    ("min", decimal.Decimal("NaN"), 2, None),  # InvalidOperation
])
def test_default_row_warnings_compare_the_bounds_themselves(which, bound, rows, shown):
    array = p.DynamicArray("L", default=[{}] * rows, **{which: bound})
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        out = generate(array)
    assert out["parametrization"]["options"][which] is bound
    if shown is None:
        assert caught == []
    else:
        assert [str(w.message) for w in caught] == [
            (f"There are too many default values provided for dynamic array `L`. Default values: {rows}, maximum "
             if which == "max" else
             f"There are not enough default values provided for dynamic array `L`. Default values: {rows}, minimum "
             ) + f"length {shown}."]


def test_an_interrupt_in_a_bound_comparison_is_not_taken_for_a_failed_check():
    with pytest.raises(KeyboardInterrupt):
        generate(p.DynamicArray("L", default=[{}], max=Answering(KeyboardInterrupt())))


def test_bound_handlers():
    array = p.DynamicArray("L", min=0, max=raising(KeyError("x")))
    assert array._handle_min_constraint({}, **CTX) == (0, None)
    with pytest.raises(ValueError, match="^'origin' should be 'min' or 'max'$"):
        array._handle_min_max_constraint({}, origin="mid", **CTX)
    logging.getLogger("kalvos.parametrization").disabled = True
    try:
        assert array._handle_max_constraint({}, **CTX) == (None, {"origin": "max", "message": None})
    finally:
        logging.getLogger("kalvos.parametrization").disabled = False


def test_an_array_in_a_form():
    class Form(p.Parametrization):
        rows = p.DynamicArray("Rows")
        rows.flag = p.BooleanField("Flag")
        rows.n = p.NumberField("N", visible=p.DynamicArrayConstraint("rows", p.IsTrue(p.Lookup("$row.flag"))))

    params = Munch(rows=[{"flag": True, "n": 1}, {"flag": False, "n": 2}])
    out = Form()._generate(params, **CTX)
    form = out["parametrization"] if isinstance(out, dict) else out
    assert "[True, False]" in repr(form)
