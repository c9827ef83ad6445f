import enum
import logging
import warnings

import pytest

import kalvos.parametrization as p
from kalvos.errors import UserError

from fields_testing import BAD_PAIRS, CTX, calls_of_replaced_operation, generate, raising, returning

KEYS = ["name", "description", "parametrization_path", "type", "value", "ui_name", "prefix", "suffix", "flex",
        "visible", "callback_exceptions"]


class Level(enum.IntEnum):
    LOW = 1


def test_static_description():
    field = p.OutputField("Out", value=returning(3), prefix="€", suffix="m", flex=20, description="tip")
    description = field._generate_entity_type("s.o")
    assert list(description) == KEYS
    assert description == dict(zip(KEYS, ["s.o", "tip", "s.o", "output", None, "Out", "€", "m", 20, None, []]))


@pytest.mark.parametrize("value", [None, 5, 2.5, "text", True, False])
def test_plain_values_are_shown_unchanged(value):
    out = generate(p.OutputField("Out", value=value), "o")
    assert out["parametrization"]["value"] is value
    assert out["callback_exceptions"] == []


@pytest.mark.parametrize(
    "value",
    [[1, 2], {"a": 1}, Level.LOW, (1,), raising(NotImplementedError("from app"))],
    ids=["list", "dict", "int-enum", "tuple", "callback-raises-it"],
)
def test_unsupported_value_aborts_the_generation(value):
    field = p.OutputField("Out", value=value)  # accepted when built
    with pytest.raises(NotImplementedError):
        generate(field, "o")


def test_callback_gets_the_context_by_keyword():
    seen = []
    out = generate(p.OutputField("Out", value=returning(42, seen)), "o", {"a": 1})
    assert out["parametrization"]["value"] == 42
    assert seen == [{"params": {"a": 1}, **CTX}]


@pytest.mark.parametrize("error, message", [(UserError("oops"), "oops"), (ValueError("bad"), None)])
def test_failing_callback_is_reported(error, message, caplog):
    with caplog.at_level(logging.ERROR, logger="kalvos.parametrization"):
        out = generate(p.OutputField("Out", value=raising(error)), "s.o")
    assert out["parametrization"]["value"] is None
    assert out["parametrization"]["callback_exceptions"] == [{"origin": "value", "message": message}]
    assert out["callback_exceptions"] == [{"label": "Out", "parametrization_path": "s.o", "message": message}]
    assert len(caplog.records) == 1 and caplog.records[0].exc_info[1] is error


@pytest.mark.parametrize("visible", [False, returning(False)])
def test_hidden_field_never_calls_its_callback(visible):
    seen = []
    out = generate(p.OutputField("Out", value=returning(1, seen), visible=visible), "o")
    assert out["parametrization"]["value"] is None and seen == []


def test_failed_visibility_leaves_the_value_unresolved():
    seen = []
    field = p.OutputField("Out", value=returning(1, seen), visible=raising(UserError("vis")))
    out = generate(field, "o")
    assert (out["parametrization"]["visible"], out["parametrization"]["value"], seen) == (None, None, [])
    assert out["callback_exceptions"] == [{"label": "Out", "parametrization_path": "o", "message": "vis"}]


class TestInsideDynamicArray:
    PARAMS = {"arr": [{"x": 1}, {"x": 2}, {"x": 3}]}

    @pytest.mark.parametrize(
        "value, expected, warns",
        [
            (7, [7, 7, 7], False),
            (returning([4, 5, 6]), [4, 5, 6], False),
            (returning([4, 5]), [None, None, None], True),
            (returning("same"), ["same", "same", "same"], False),
            (returning((1, 2, 3)), [(1, 2, 3)] * 3, False),
            (returning(None), [None, None, None], False),
        ],
        ids=["constant", "per-row", "wrong-length", "text", "tuple", "none"],
    )
    def test_values_are_fitted_to_the_rows(self, value, expected, warns):
        with warnings.catch_warnings(record=True) as caught:
            warnings.simplefilter("always")
            out = generate(p.OutputField("Out", value=value), "arr.o", self.PARAMS, dynamic_array_name="arr")
        assert out["parametrization"]["value"] == expected
        messages = [str(w.message) for w in caught]
        assert messages == (["The (evaluated) value of OutputField 'Out' does not have the correct amount of rows "
                             "and will be ignored."] if warns else [])

    def test_every_row_hidden_gives_one_none_per_row(self):
        out = generate(p.OutputField("Out", value=7, visible=False), "arr.o", self.PARAMS, dynamic_array_name="arr")
        assert out["parametrization"]["value"] == [None, None, None]
        assert out["parametrization"]["visible"] == [False, False, False]

    def test_failures_are_labelled_here_too(self):
        out = generate(p.OutputField("Out", value=raising(UserError("row"))), "arr.o", self.PARAMS,
                       dynamic_array_name="arr")
        assert out["parametrization"]["value"] == [None, None, None]
        assert out["callback_exceptions"] == [{"label": "Out", "parametrization_path": "arr.o", "message": "row"}]

    def test_missing_array_aborts(self):
        with pytest.raises(p._ParamNotFoundError):
            p.OutputField("Out", value=1)._handle_value({}, "arr", **CTX)


class TestOperands:
    def test_lookup_shows_another_field(self):
        out = generate(p.OutputField("Out", value=p.Lookup("s.a")), "s.o", {"s": {"a": 12}})
        assert out["parametrization"]["value"] == 12

    def test_missing_lookup_target_shows_nothing_silently(self, caplog):
        with warnings.catch_warnings():
            warnings.simplefilter("error")
            out = generate(p.OutputField("Out", value=p.Lookup("s.a")), "s.o", {"s": {}})
        assert out["parametrization"]["value"] is None
        assert out["callback_exceptions"] == [] and caplog.records == []

    def test_row_lookup(self):
        field = p.OutputField("Out", value=p.RowLookup("x"))
        out = generate(field, "arr.o", {"arr": [{"x": 1}, {"x": 2}]}, dynamic_array_name="arr")
        assert out["parametrization"]["value"] == [1, 2]
        assert generate(field, "o", {"x": 1})["parametrization"]["value"] == []


def kw_only(params, **kw):
    return 1


@pytest.mark.parametrize(
    "kwargs, error, message",
    [
        ({"value": kw_only}, TypeError,
         "Signature of callback function 'kw_only' in field 'Out' should be of format func(..., **kwargs)"),
        ({"visible": kw_only}, TypeError,
         "Signature of callback function 'kw_only' in field 'Out' should be of format func(..., **kwargs)"),
        ({"description": "d" * 201, "value": kw_only}, ValueError,
         "The 'description' in field 'Out' exceeds the maximum number of characters (201 / 200)"),
    ],
)
def test_constructor_refusals(kwargs, error, message):
    with pytest.raises(error) as info:
        p.OutputField("Out", **kwargs)
    assert str(info.value) == message


def test_construction_and_call_shape():
    assert p.OutputField("Out", description="d" * 200)._description == "d" * 200
    with pytest.raises(TypeError):
        p.OutputField("Out", 5)
    assert not isinstance(p.OutputField("Out"), p.Field)
    field = p.OutputField("Out", value=3)
    assert field._handle_value({}, **CTX) == (3, None)


def test_replaced_value_handler_runs_even_where_the_original_lived():
    assert calls_of_replaced_operation("OutputField", "_handle_value", 'p.OutputField("O", value=1)', "(2, None)") == 1


@pytest.mark.parametrize("pair, error, message", BAD_PAIRS)
def test_overridden_value_handler_must_return_a_pair(pair, error, message):
    class AppOutput(p.OutputField):
        def _handle_value(self, params, dynamic_array_name=None, **kwargs):
            return pair

    with pytest.raises(error) as info:
        generate(AppOutput("O", value=1), "o")
    assert str(info.value) == message
