import datetime
import warnings

import pytest
from munch import Munch

import kalvos.parametrization as p
from kalvos.core import Color

from fields_testing import generate

DATE_KEYS = ["name", "description", "parametrization_path", "type", "ui_name", "prefix", "suffix", "options",
             "default", "flex", "visible", "callback_exceptions"]
COLOR_KEYS = ["name", "description", "parametrization_path", "type", "ui_name", "default", "flex", "visible",
              "callback_exceptions"]
BOOL_KEYS = ["name", "description", "parametrization_path", "type", "ui_name", "options", "default", "flex",
             "alwaysAvailable", "visible", "callback_exceptions"]


def quiet(make):
    """Builds a field while the removed-argument notice is silenced."""
    def build():
        with warnings.catch_warnings():
            warnings.simplefilter("ignore", DeprecationWarning)
            return make()

    return build


@pytest.mark.parametrize(
    "make, expected",
    [
        (lambda: p.DateField("D"),
         dict(zip(DATE_KEYS, ["g.f", None, "g.f", "date", "D", None, None, [], None, None, None, []]))),
        (lambda: p.DateField("D", "when", default=datetime.date(2024, 1, 31), flex=20, description="tip"),
         dict(zip(DATE_KEYS, ["when", "tip", "g.f", "date", "D", None, None, [], "2024-01-31", 20, None, []]))),
        (lambda: p.DateField("D", default=datetime.datetime(2024, 1, 31, 8, 30)),
         dict(zip(DATE_KEYS, ["g.f", None, "g.f", "date", "D", None, None, [], "2024-01-31T08:30:00", None, None,
                              []]))),
        (lambda: p.ColorField("C"),
         dict(zip(COLOR_KEYS, ["g.f", None, "g.f", "color", "C", None, None, None, []]))),
        (lambda: p.ColorField("C", "", default=Color(255, 0, 0)),
         dict(zip(COLOR_KEYS, ["g.f", None, "g.f", "color", "C", {"r": 255, "g": 0, "b": 0}, None, None, []]))),
        (lambda: p.BooleanField("B"),
         dict(zip(BOOL_KEYS, ["g.f", None, "g.f", "toggle", "B", [], False, None, False, None, []]))),
        (lambda: p.BooleanField("B", "on", default=True, flex=10),
         dict(zip(BOOL_KEYS, ["on", None, "g.f", "toggle", "B", [], True, 10, False, None, []]))),
        (lambda: p.BooleanField("B", default=0),
         dict(zip(BOOL_KEYS, ["g.f", None, "g.f", "toggle", "B", [], 0, None, False, None, []]))),
        (quiet(lambda: p.BooleanField("B", always_available=True)),
         dict(zip(BOOL_KEYS, ["g.f", None, "g.f", "toggle", "B", [], False, None, False, None, []]))),
    ],
    ids=["date", "date-all", "date-datetime", "color", "color-default", "bool", "bool-all", "bool-zero",
         "bool-always-available"],
)
def test_static_description(make, expected):
    description = make()._generate_entity_type("g.f")
    assert description == expected
    assert list(description) == list(expected)


@pytest.mark.parametrize("make", [lambda: p.DateField("D"), lambda: p.ColorField("C"), lambda: p.BooleanField("B")])
def test_runtime_description(make):
    out = generate(make(), "g.f")
    assert list(out) == ["parametrization", "callback_exceptions"]
    assert out["parametrization"]["visible"] is True
    assert out["callback_exceptions"] == []


@pytest.mark.parametrize(
    "default, error",
    [(object(), AttributeError), ("2024-01-31", AttributeError)],
)
def test_unconvertible_default_fails_when_described(default, error):
    with pytest.raises(error):
        p.DateField("D", default=default)._generate_entity_type("d")
    with pytest.raises(error):
        p.ColorField("C", default=default)._generate_entity_type("c")


class TestDateConversion:
    @pytest.mark.parametrize(
        "stored, expected",
        [
            ("2024-01-31", datetime.date(2024, 1, 31)),
            ("2024-1-5", datetime.date(2024, 1, 5)),
            ("31-01-2024", None),
            ("2024-02-30", None),
            ("", None),
            ("2024-01-31T00:00:00", None),
            (None, None),
        ],
    )
    def test_read_back(self, stored, expected):
        assert p.DateField._deserialize_param(stored) == expected
        assert p.DateField._deserialize_param(stored, 3, object()) == expected

    def test_a_value_that_is_not_a_text_is_refused(self):
        with pytest.raises(TypeError):
            p.DateField._deserialize_param(20240131)

    @pytest.mark.parametrize("day", [datetime.date(2024, 1, 31), datetime.date(1, 1, 1), datetime.date(9999, 12, 31)])
    def test_round_trip(self, day):
        stored = p.DateField._serialize_param(day)
        assert stored == day.isoformat()
        assert p.DateField._deserialize_param(stored, workspace_id=None, api=None) == day


class TestColorConversion:
    @pytest.mark.parametrize(
        "stored, channels",
        [
            ({"r": 1, "g": 2, "b": 3}, (1, 2, 3)),
            ({"b": 3, "r": 1, "g": 2}, (1, 2, 3)),
            ({"r": 1, "g": 2}, None),
            ({"r": 1, "g": 2, "b": 3, "a": 4}, None),
            (Munch(r=1, g=2, b=3), None),
            ([1, 2, 3], None),
            (None, None),
            ({"r": 300, "g": 0, "b": 0}, None),
            ({"r": "red", "g": 0, "b": 0}, None),
        ],
    )
    def test_read_back(self, stored, channels):
        colour = p.ColorField._deserialize_param(stored, 5, object())
        if channels is None:
            assert colour is None
        else:
            assert isinstance(colour, Color)
            assert (colour.r, colour.g, colour.b) == channels

    @pytest.mark.parametrize("channels", [(0, 0, 0), (255, 128, 1)])
    def test_round_trip(self, channels):
        stored = p.ColorField._serialize_param(Color(*channels))
        assert stored == dict(zip("rgb", channels)) and list(stored) == ["r", "g", "b"]
        back = p.ColorField._deserialize_param(stored)
        assert (back.r, back.g, back.b) == channels

    def test_reader_uses_the_module_colour_class(self, monkeypatch):
        made = []

        class Recorder:
            def __init__(self, r, g, b):
                made.append((r, g, b))

        monkeypatch.setattr(p, "Color", Recorder)
        assert isinstance(p.ColorField._deserialize_param({"r": 9, "g": 8, "b": 7}), Recorder)
        assert made == [(9, 8, 7)]


def test_field_type_table_holds_the_two_converters():
    assert p._FIELD_TYPE_MAPPING["color"] is p.ColorField
    assert p._FIELD_TYPE_MAPPING["date"] is p.DateField


@pytest.mark.parametrize(
    "value, message",
    [
        (True, None),
        (False, None),
        (1, "Value 1 is not a boolean but <class 'int'>"),
        (0, "Value 0 is not a boolean but <class 'int'>"),
        (None, "Value None is not a boolean but <class 'NoneType'>"),
        ("true", "Value true is not a boolean but <class 'str'>"),
    ],
)
def test_boolean_validation(value, message):
    field = p.BooleanField("B")
    if message is None:
        assert field._specific_validation(value) is None
    else:
        with pytest.raises(ValueError) as info:
            field._specific_validation(value, {})
        assert str(info.value) == message


@pytest.mark.parametrize("cls", [p.DateField, p.ColorField])
def test_date_and_colour_accept_any_value_but_need_params(cls):
    assert cls("F")._specific_validation(object(), {}) is None
    with pytest.raises(TypeError):
        cls("F")._specific_validation(1)


@pytest.mark.parametrize(
    "call",
    [
        lambda: p.ColorField("C", "c", Color(1, 2, 3)),
        lambda: p.ColorField("C", suffix="x"),
        lambda: p.DateField("D", prefix="x"),
        lambda: p.BooleanField("B", "b", True),
    ],
)
def test_call_refusals(call):
    with pytest.raises(TypeError):
        call()


def test_boolean_aliases_and_removed_argument():
    assert p.ToggleButton is p.BooleanField and "ToggleButton" not in p.__all__
    assert type(p.ToggleButton("T")).__name__ == "BooleanField"
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", DeprecationWarning)
        field = p.BooleanField("B", always_available=True)
    assert "_always_available" not in vars(field)
