import logging
import warnings

import pytest
from munch import DefaultMunch, Munch

import kalvos.parametrization as p
from kalvos.errors import UserError

from fields_testing import BAD_PAIRS, CTX, calls_of_replaced_operation, generate, raising, returning


def min_cb(params, **kwargs):
    return 1


def base_description(**over):
    out = {
        "name": "sec.n",
        "description": None,
        "parametrization_path": "sec.n",
        "type": "number",
        "ui_name": "N",
        "prefix": None,
        "suffix": None,
        "options": {},
        "default": None,
        "num_decimals": None,
        "flex": None,
        "visible": None,
        "callback_exceptions": [],
    }
    out.update(over)
    return out


@pytest.mark.parametrize(
    "make, expected",
    [
        (lambda: p.NumberField("N"), base_description(variant="standard")),
        (lambda: p.NumberField("N", "stored"), base_description(name="stored", variant="standard")),
        (lambda: p.NumberField("N", ""), base_description(variant="standard")),
        (
            lambda: p.NumberField("N", prefix="€", suffix="m", default=2.5, num_decimals=2, flex=50),
            base_description(prefix="€", suffix="m", default=2.5, num_decimals=2, flex=50, variant="standard"),
        ),
        (
            lambda: p.NumberField("N", min=0, max=10, step=2.5),
            base_description(options={"min": 0, "max": 10}, step=2.5, variant="standard"),
        ),
        (lambda: p.NumberField("N", min=min_cb, max=10.5), base_description(options={"max": 10.5}, variant="standard")),
        (lambda: p.NumberField("N", variant=None), base_description()),
        (
            lambda: p.NumberField("N", min=0, max=5, variant="slider"),
            base_description(options={"min": 0, "max": 5}, variant="slider"),
        ),
        (lambda: p.IntegerField("N"), base_description(type="integer", num_decimals=0)),
        (
            lambda: p.IntegerField("N", min=1, max=9, step=2),
            base_description(type="integer", num_decimals=0, options={"min": 1, "max": 9}, step=2),
        ),
    ],
    ids=["label", "name", "empty-name", "settings", "limits-step", "callback-min", "no-variant", "slider",
         "integer", "integer-limits"],
)
def test_static_description(make, expected):
    description = make()._generate_entity_type("sec.n")
    assert description == expected
    assert list(description) == list(expected)


@pytest.mark.parametrize(
    "settings, error",
    [
        ({"min": 0, "max": 10, "step": 2.5}, None),
        ({"min": 0, "max": 10, "step": 3}, "Provided step not valid"),
        ({"min": 0, "max": 1, "step": 0.1}, None),
        ({"min": 0, "max": 10, "step": -5}, None),
        ({"min": 0, "max": 10, "step": -3}, "Provided step not valid"),
        ({"min": 0, "max": 10, "step": 0}, "Provided step not valid"),
        ({"min": 0.0, "max": 10.0, "step": 0.0}, "Provided step not valid"),
        ({"min": 5, "max": 5, "step": 3}, None),
        ({"min": 6, "max": 5}, "min is larger than max"),
        ({"min": "1"}, "Min or max is of type str!"),
        ({"max": "9", "min": 20}, "Min or max is of type str!"),
        ({"min": min_cb, "max": 10, "step": 3}, None),
        ({"max": 10, "step": 3}, None),
    ],
)
def test_settings_are_checked_whenever_described(settings, error):
    field = p.NumberField("N", **settings)  # never refused at construction
    low = settings.get("min")
    value = low if isinstance(low, (int, float)) else 1
    calls = [
        lambda: field._generate_entity_type("n"),
        lambda: generate(field, "n"),
        lambda: field._specific_validation(value, {}),
    ]
    for call in calls:
        if error is None:
            call()
        else:
            with pytest.raises(ValueError) as info:
                call()
            assert str(info.value) == error


def kw_callback(params, **kw):
    return 1


def no_kwargs(params):
    return 1


@pytest.mark.parametrize(
    "kwargs, error, message",
    [
        ({"variant": "dial"}, ValueError, "NumberField 'dial' is not a valid variant."),
        ({"variant": "slider", "min": 0}, ValueError, "Both 'min' and 'max' need to be defined if variant is 'slider'"),
        ({"variant": "slider", "max": 0}, ValueError, "Both 'min' and 'max' need to be defined if variant is 'slider'"),
        ({"variant": "slider", "min": 0, "max": min_cb}, TypeError,
         "Both 'min' and 'max' need to be static if variant is 'slider'"),
        ({"variant": "slider", "min": "1", "max": 5}, TypeError,
         "Both 'min' and 'max' need to be static if variant is 'slider'"),
        ({"min": kw_callback}, TypeError,
         "Signature of callback function 'kw_callback' in field 'N' should be of format func(..., **kwargs)"),
        ({"max": no_kwargs}, TypeError,
         "Signature of callback function 'no_kwargs' in field 'N' should be of format func(..., **kwargs)"),
        ({"visible": no_kwargs, "min": no_kwargs}, TypeError,
         "Signature of callback function 'no_kwargs' in field 'N' should be of format func(..., **kwargs)"),
        ({"description": "d" * 201, "min": no_kwargs}, ValueError,
         "The 'description' in field 'N' exceeds the maximum number of characters (201 / 200)"),
    ],
)
def test_constructor_refusals(kwargs, error, message):
    with pytest.raises(error) as info:
        p.NumberField("N", **kwargs)
    assert str(info.value) == message


@pytest.mark.parametrize(
    "kwargs, options, variant",
    [
        ({"variant": "slider", "min": True, "max": 10}, {"min": True, "max": 10}, "slider"),
        ({"variant": None}, {}, None),
        ({"min": min_cb, "max": min_cb}, {}, "standard"),
    ],
    ids=["slider-bool-min", "no-variant", "callback-limits"],
)
def test_constructor_accepts(kwargs, options, variant):
    field = p.NumberField("N", **kwargs)
    # settings are kept as given, a bool limit stays a bool
    assert field._min is kwargs.get("min") and field._max is kwargs.get("max") and field._variant == variant
    description = field._generate_entity_type("n")
    assert description["options"] == options
    assert [type(v) for v in description["options"].values()] == [type(v) for v in options.values()]
    assert ("variant" in description, description.get("variant")) == (variant is not None, variant)


@pytest.mark.parametrize(
    "call",
    [
        lambda: p.NumberField("N", "n", "p", "s"),
        lambda: p.IntegerField("N", "n", "p", "s"),
        lambda: p.IntegerField("N", num_decimals=2),
        lambda: p.IntegerField("N", variant="slider"),
        lambda: p.NumberField(),
    ],
)
def test_call_refusals(call):
    with pytest.raises(TypeError):
        call()


def test_integer_field_shares_number_operations():
    assert issubclass(p.IntegerField, p.NumberField)
    assert p.IntegerField._generate is p.NumberField._generate
    assert p.IntegerField._type == "integer" and p.NumberField._type == "number"
    field = p.IntegerField("I", step=2)
    assert (field._num_decimals, field._variant, field._step) == (0, None, 2)


@pytest.mark.parametrize(
    "op, make, result",
    [
        ("_validate_parameters", 'p.NumberField("N", min=5, max=1)', "None"),
        ("_handle_min_max_constraint", 'p.NumberField("N", min=1, max=2)', "(None, None)"),
        ("_handle_min_constraint", 'p.NumberField("N", min=1)', "(None, None)"),
        ("_handle_max_constraint", 'p.NumberField("N", max=1)', "(None, None)"),
    ],
)
def test_replaced_operation_runs_even_where_the_original_lived(op, make, result):
    assert calls_of_replaced_operation("NumberField", op, make, result) >= 1


@pytest.mark.parametrize("op", ["_handle_visible_constraint", "_handle_min_constraint", "_handle_max_constraint"])
@pytest.mark.parametrize("pair, error, message", BAD_PAIRS)
def test_overridden_handler_must_return_a_pair(op, pair, error, message):
    def handler(*args, **kwargs):
        return pair

    field = type("AppField", (p.NumberField,), {op: handler})("N", min=1, max=2)
    with pytest.raises(error) as info:
        generate(field, "n")
    assert str(info.value) == message


class TestRuntimeLimits:
    def test_static_and_callback_limits_are_resolved(self):
        seen = []
        field = p.NumberField("N", min=returning(2, seen), max=8)
        out = generate(field, "sec.n", {"a": 1})
        assert out["parametrization"]["options"] == {"min": 2, "max": 8}
        assert out["parametrization"]["visible"] is True
        assert out["callback_exceptions"] == []
        assert seen == [{"params": {"a": 1}, **CTX}]

    @pytest.mark.parametrize(
        "error, message",
        [(UserError("too small"), "too small"), (KeyError("x"), None), (ValueError("bad"), None)],
    )
    def test_failing_limit_callback_becomes_a_record(self, error, message, caplog):
        field = p.NumberField("N", min=raising(error), max=10)
        with caplog.at_level(logging.ERROR, logger="kalvos.parametrization"):
            out = generate(field, "sec.n")
        description = out["parametrization"]
        assert description["options"] == {"max": 10}
        assert description["callback_exceptions"] == [{"origin": "min", "message": message}]
        assert out["callback_exceptions"] == [{"label": "N", "parametrization_path": "sec.n", "message": message}]
        records = [r for r in caplog.records if r.name == "kalvos.parametrization"]
        assert len(records) == 1
        assert records[0].levelno == logging.ERROR and records[0].getMessage() == ""
        assert records[0].exc_info[1] is error

    def test_records_follow_visibility_then_min_then_max(self):
        field = p.NumberField("N", min=raising(UserError("lo")), max=raising(UserError("hi")))
        out = generate(field, "n")
        assert [r["origin"] for r in out["parametrization"]["callback_exceptions"]] == ["min", "max"]
        assert [e["message"] for e in out["callback_exceptions"]] == ["lo", "hi"]

    @pytest.mark.parametrize("visible", [False, returning(False)])
    def test_hidden_field_resolves_no_limits(self, visible):
        seen = []
        field = p.NumberField("N", min=returning(1, seen), max=10, visible=visible)
        out = generate(field, "n")
        assert out["parametrization"]["options"] == {}
        assert out["parametrization"]["visible"] is False
        assert seen == []

    def test_failed_visibility_resolves_no_limits(self):
        field = p.NumberField("N", min=0, max=10, visible=raising(UserError("no")))
        out = generate(field, "n")
        assert out["parametrization"]["visible"] is None
        assert out["parametrization"]["options"] == {}
        assert out["parametrization"]["callback_exceptions"] == [{"origin": "visible", "message": "no"}]

    @pytest.mark.parametrize("result", [True, "3", (1,), None])
    def test_limit_that_is_not_a_number_is_dropped(self, result):
        field = p.NumberField("N", min=returning(result), max=10)
        with warnings.catch_warnings(record=True) as caught:
            warnings.simplefilter("always")
            out = generate(field, "n")
        assert out["parametrization"]["options"] == {"max": 10}
        assert out["callback_exceptions"] == []
        assert len(caught) == (0 if result is None else 1)

    def test_inside_dynamic_array_records_stay_in_the_description(self):
        field = p.NumberField("N", min=raising(UserError("row")), max=returning([1, 2, 3]))
        params = {"arr": [{}, {}, {}]}
        out = generate(field, "arr.n", params, dynamic_array_name="arr")
        assert out["parametrization"]["visible"] == [True, True, True]
        assert out["parametrization"]["options"] == {"max": [1, 2, 3]}
        assert out["parametrization"]["callback_exceptions"] == [{"origin": "min", "message": "row"}]
        assert out["callback_exceptions"] == []

    def test_every_call_builds_new_descriptions(self):
        field = p.NumberField("N", min=0, max=10)
        first = field._generate_entity_type("n")
        out = generate(field, "n")
        assert first["visible"] is None and out["parametrization"] is not first
        out["parametrization"]["options"]["min"] = 99
        assert generate(field, "n")["parametrization"]["options"] == {"min": 0, "max": 10}

    def test_handler_refuses_an_unknown_origin(self):
        field = p.NumberField("N", min=0)
        with pytest.raises(ValueError, match="^'origin' should be 'min' or 'max'$"):
            field._handle_min_max_constraint({}, origin="step", **CTX)
        assert field._handle_min_constraint({}, **CTX) == (0, None)
        assert field._handle_max_constraint({}, **CTX) == (None, None)


class TestLookupLimits:
    def test_lookup_limits_follow_other_fields(self):
        field = p.NumberField("N", min=p.Lookup("sec.low"), max=p.FunctionLookup(lambda x: x * 2, p.Lookup("sec.low")))
        out = generate(field, "sec.n", {"sec": {"low": 4}})
        assert out["parametrization"]["options"] == {"min": 4, "max": 8}
        assert field._generate_entity_type("sec.n")["options"] == {}

    def test_missing_lookup_target_drops_the_limit_with_a_warning(self):
        field = p.NumberField("N", min=p.Lookup("sec.low"), max=10)
        with pytest.warns(UserWarning, match="sec.low"):
            out = generate(field, "sec.n", {"sec": {}})
        assert out["parametrization"]["options"] == {"max": 10}
        assert out["callback_exceptions"] == []

    def test_row_lookup_gives_one_limit_per_row(self):
        field = p.NumberField("N", min=p.RowLookup("low"))
        params = {"arr": [{"low": 1}, {}, {"low": 3}]}
        with pytest.warns(UserWarning):
            out = generate(field, "arr.n", params, dynamic_array_name="arr")
        assert out["parametrization"]["options"] == {"min": [1, None, 3]}

    def test_row_lookup_values_row_by_row(self):
        field = p.NumberField("N", min=p.RowLookup("low"), max=p.RowLookup("a.b"), visible=p.RowLookup("on"))
        rows = [{"low": 2.5, "a": {"b": 1}, "on": True}, {"low": True, "a": 1, "on": 1}, {"low": "1", "on": False},
                Munch({"low": None, "a.b": 4, "on": True}), DefaultMunch(False, {"low": 5, "a": {"b": 6}}),
                {"low": [1], "a": {}, "on": True}]
        with warnings.catch_warnings(record=True) as caught:
            warnings.simplefilter("always")
            out = generate(field, "arr.n", {"arr": rows}, dynamic_array_name="arr")
        assert out["parametrization"]["options"] == {"min": [2.5, None, None, None, 5, [1]],
                                                     "max": [1, None, None, 4, 6, None]}
        assert out["parametrization"]["visible"] == [True, True, False, True, False, True]
        texts = [str(w.message) for w in caught]
        assert len(texts) == 6
        assert sum("does not evaluate to a number" in t for t in texts) == 3  # True, 1.b, "1"
        assert sum("cannot be found" in t for t in texts) == 2
        assert sum("does not evaluate to a boolean" in t for t in texts) == 1  # 1

    def test_row_lookup_of_an_app_is_evaluated_for_each_row(self):
        seen = []

        class Logged(p.RowLookup):
            def _evaluate(self, row_params):
                seen.append(row_params["low"])
                return super()._evaluate(row_params)

        rows = [{"low": 1}, {"low": 2}, {"low": 3}]
        out = generate(p.NumberField("N", min=Logged("low")), "arr.n", {"arr": rows}, dynamic_array_name="arr")
        assert out["parametrization"]["options"] == {"min": [1, 2, 3]}
        assert seen == [1, 2, 3]

    def test_row_lookup_outside_a_dynamic_array_is_ignored(self):
        field = p.NumberField("N", min=p.RowLookup("low"), max=5)
        with pytest.warns(UserWarning, match="not part of a dynamic array"):
            out = generate(field, "n", {"low": 1})
        assert out["parametrization"]["options"] == {"max": 5}


@pytest.mark.parametrize(
    "make, value, message",
    [
        (lambda: p.NumberField("N"), 2.5, None),
        (lambda: p.NumberField("N"), None, "NumberField value None is not a number but <class 'NoneType'>"),
        (lambda: p.NumberField("N"), "3", "NumberField value 3 is not a number but <class 'str'>"),
        (lambda: p.IntegerField("I"), 2.0, "IntegerField value 2.0 is not an integer but <class 'float'>"),
        (lambda: p.IntegerField("I"), True, None),
        (lambda: p.IntegerField("I"), 3, None),
        (lambda: p.NumberField("N", max=10), 10, None),
        (lambda: p.NumberField("N", max=10), 11, "NumberField value 11 is higher than maximum 10"),
        (lambda: p.IntegerField("I", max=10), 11, "NumberField value 11 is higher than maximum 10"),
        (lambda: p.NumberField("N", min=1.5), 1.5, None),
        (lambda: p.NumberField("N", min=1.5), 1, "NumberField value 1 is lower than minimum 1.5"),
        (lambda: p.NumberField("N", min=min_cb), 0, "NumberField value 0 is lower than minimum 1"),
        (lambda: p.NumberField("N", min=6, max=5), 5, "min is larger than max"),
    ],
)
def test_specific_validation(make, value, message):
    field = make()
    if message is None:
        assert field._specific_validation(value) is None
    else:
        with pytest.raises(ValueError) as info:
            field._specific_validation(value, {})
        assert str(info.value) == message


def test_validation_callbacks_get_fixed_context_and_their_errors_propagate():
    seen = []
    field = p.NumberField("N", min=returning(0, seen))
    field._specific_validation(3, {"a": 1})
    assert seen == [{"params": {"a": 1}, "entity_id": 1, "entity_name": "entity", "workspace_id": 1}]
    failing = p.NumberField("N", max=raising(UserError("stop")))
    with pytest.raises(UserError, match="stop"):
        failing._specific_validation(3, {})
