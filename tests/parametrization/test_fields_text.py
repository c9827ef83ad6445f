import logging

import pytest

import kalvos.parametrization as p
from kalvos.errors import UserError

from fields_testing import generate, raising, returning

TEXT_KEYS = ["name", "description", "parametrization_path", "type", "ui_name", "prefix", "suffix", "options",
             "default", "flex", "visible", "callback_exceptions"]
AREA_KEYS = ["name", "description", "parametrization_path", "type", "ui_name", "default", "flex", "visible",
             "callback_exceptions"]


@pytest.mark.parametrize(
    "make, expected",
    [
        (lambda: p.TextField("Label"),
         dict(zip(TEXT_KEYS, ["s.t", None, "s.t", "text", "Label", None, None, [], "", None, None, []]))),
        (lambda: p.TextField("Label", "stored", "€", suffix="kg", default="abc", flex=40, description="tip"),
         dict(zip(TEXT_KEYS, ["stored", "tip", "s.t", "text", "Label", "€", "kg", [], "abc", 40, None, []]))),
        (lambda: p.TextField("Label", ""),
         dict(zip(TEXT_KEYS, ["s.t", None, "s.t", "text", "Label", None, None, [], "", None, None, []]))),
        (lambda: p.TextField("Label", default=0),
         dict(zip(TEXT_KEYS, ["s.t", None, "s.t", "text", "Label", None, None, [], 0, None, None, []]))),
        (lambda: p.TextAreaField("Area"),
         dict(zip(AREA_KEYS, ["s.t", None, "s.t", "textarea", "Area", "", 100, None, []]))),
        (lambda: p.TextAreaField("Area", "stored", "x", True, 20, description="tip"),
         dict(zip(AREA_KEYS, ["stored", "tip", "s.t", "textarea", "Area", "x", 20, None, []]))),
    ],
    ids=["text-label", "text-all", "text-empty-name", "text-falsy-default", "area-label", "area-all"],
)
def test_static_description(make, expected):
    description = make()._generate_entity_type("s.t")
    assert description == expected
    assert list(description) == list(expected)


@pytest.mark.parametrize("cls", [p.TextField, p.TextAreaField])
def test_runtime_description_resolves_visibility(cls):
    out = generate(cls("L"), "s.t")
    assert list(out) == ["parametrization", "callback_exceptions"]
    assert out["parametrization"]["visible"] is True
    assert out["parametrization"]["callback_exceptions"] == []
    assert out["callback_exceptions"] == []

    hidden = generate(cls("L", visible=returning(False)), "s.t")
    assert hidden["parametrization"]["visible"] is False


@pytest.mark.parametrize("cls", [p.TextField, p.TextAreaField])
def test_failing_visibility_callback_is_reported(cls, caplog):
    with caplog.at_level(logging.ERROR, logger="kalvos.parametrization"):
        out = generate(cls("L", visible=raising(UserError("why"))), "s.t")
    assert out["parametrization"]["visible"] is None
    assert out["parametrization"]["callback_exceptions"] == [{"origin": "visible", "message": "why"}]
    assert out["callback_exceptions"] == [{"label": "L", "parametrization_path": "s.t", "message": "why"}]
    assert len(caplog.records) == 1


def test_visible_none_differs_between_the_two_fields():
    assert p.TextAreaField("A", visible=None)._visible is True
    assert p.TextField("T", visible=None)._visible is None


class Words(str):
    pass


@pytest.mark.parametrize(
    "cls, value, message",
    [
        (p.TextField, "", None),
        (p.TextField, "words", None),
        (p.TextField, 5, "TextField value 5 is not a string but <class 'int'>"),
        (p.TextField, None, "TextField value None is not a string but <class 'NoneType'>"),
        (p.TextField, Words("a subclass of str"), None),
        (p.TextAreaField, "lines\nof text", None),
        (p.TextAreaField, Words("a subclass of str"), None),
        (p.TextAreaField, None, "TextAreaField value None is not a string but <class 'NoneType'>"),
        (p.TextAreaField, ["a"], "TextAreaField value ['a'] is not a string but <class 'list'>"),
    ],
)
def test_specific_validation(cls, value, message):
    field = cls("L")
    if message is None:
        assert field._specific_validation(value) is None
    else:
        with pytest.raises(ValueError) as info:
            field._specific_validation(value, {})
        assert str(info.value) == message


def no_kwargs(params):
    return True


@pytest.mark.parametrize(
    "call, error, message",
    [
        (lambda: p.TextField("L", "n", "p", "s"), TypeError, None),
        (lambda: p.TextAreaField("L", "n", "d", True, 50, "desc"), TypeError, None),
        (lambda: p.TextAreaField("L", prefix="x"), TypeError, None),
        (lambda: p.TextField(), TypeError, None),
        (lambda: p.TextField("L", description="é" * 201), ValueError,
         "The 'description' in field 'L' exceeds the maximum number of characters (201 / 200)"),
        (lambda: p.TextAreaField("L", description="d" * 201), ValueError,
         "The 'description' in field 'L' exceeds the maximum number of characters (201 / 200)"),
        (lambda: p.TextField("L", visible=no_kwargs), TypeError,
         "Signature of callback function 'no_kwargs' in field 'L' should be of format func(..., **kwargs)"),
    ],
)
def test_constructor_refusals(call, error, message):
    with pytest.raises(error) as info:
        call()
    if message is not None:
        assert str(info.value) == message


@pytest.mark.parametrize("description", ["d" * 200, "é" * 200, "🙂" * 200, ""])
def test_description_of_the_limit_is_accepted(description):
    assert p.TextField("L", description=description)._description == description


def test_text_area_alias():
    assert p.TextAreaInput is p.TextAreaField
    assert "TextAreaInput" not in p.__all__
