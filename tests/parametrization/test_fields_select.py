import logging
import warnings

import pytest

import kalvos.parametrization as p
from kalvos.errors import UserError

from fields_testing import CTX, generate, raising, returning

SELECT_KEYS = ["name", "description", "parametrization_path", "type", "ui_name", "prefix", "suffix", "options",
               "default", "multiple", "flex", "visible", "callback_exceptions"]


def option(value, label=None, visible=True):
    return {"label": str(value) if label is None else label, "value": value, "visible": visible}


def quietly(make):
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        return make()


# ---- option elements --------------------------------------------------------------------------------

@pytest.mark.parametrize("value, label, expected_label", [(1, None, "1"), (2.5, None, "2.5"), ("a", None, "a"),
                                                          (0, None, "0"), (0.0, None, "0.0"), ("a", "A", "A")])
def test_element_label_defaults_to_the_value_text(value, label, expected_label):
    element = p.OptionListElement(value, label)
    assert (element.value, element.label) == (value, expected_label)
    with pytest.raises(AttributeError):
        element.value = 3


@pytest.mark.parametrize("value, error, text", [
    ("", ValueError, "Empty string is not allowed as value."),
    (True, TypeError, "You are using an OptionListElement value which is not one of types 'int' | 'float' | 'str'."),
    (None, TypeError, "You are using an OptionListElement value which is not one of types 'int' | 'float' | 'str'."),
    (["a"], TypeError, "You are using an OptionListElement value which is not one of types 'int' | 'float' | 'str'."),
])
def test_element_refuses_values(value, error, text):
    with pytest.raises(error) as raised:
        p.OptionListElement(value)
    assert str(raised.value) == text


def test_element_with_a_label_of_another_type_warns_and_keeps_it():
    with pytest.warns(UserWarning) as caught:
        element = p.OptionListElement("a", 5)
    assert [str(w.message) for w in caught] == [
        "You are using a an OptionListElement label ('5') which is not of type 'str'!"]
    assert element._serialize({}) == {"label": 5, "value": "a", "visible": True}


def test_element_visibility():
    seen = []

    def callback(**kwargs):
        seen.append(kwargs)
        return False

    assert p.OptionListElement("a", visible=False)._serialize({"x": 1}) == option("a", visible=False)
    assert p.OptionListElement("a", visible=callback)._is_visible({"x": 1}) is False
    # the option's callback never sees the real entity
    assert seen == [{"params": {"x": 1}, "entity_id": 1, "entity_name": "entity", "workspace_id": 1}]
    with pytest.warns(UserWarning, match="does not evaluate to a boolean"):
        assert p.OptionListElement("a", visible=lambda params: False)._is_visible({}) is True
    with pytest.raises(AttributeError):
        p.OptionListElement("a", visible=None)._serialize({})


# ---- option list clean-up -----------------------------------------------------------------------------

@pytest.mark.parametrize("options, kept, warned", [
    (["a", "b", "a"], ["a", "b"],
     ["There is a duplicate option in selection field F: a, only the first option is used."]),
    ([1, 1.0, "1"], [1, "1"],
     ["There is a duplicate option in selection field F: 1.0, only the first option is used.",
      "Mixed types are used in selection field F: "]),
    # one warning per dropped element, not per value
    (["a", "a", "b", "a"], ["a", "b"],
     ["There is a duplicate option in selection field F: a, only the first option is used.",
      "There is a duplicate option in selection field F: a, only the first option is used."]),
    ([1, 2.5], [1, 2.5], []),
    ([], [], []),
])
def test_sanitize_keeps_the_first_of_equal_values(options, kept, warned):
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        out = p._SelectField._sanitize_and_check_options(options, "F")
    assert [e.value for e in out] == kept
    assert [type(e.value) for e in out] == [type(v) for v in kept]
    messages = [str(w.message) for w in caught]
    assert len(messages) == len(warned)
    for message, start in zip(messages, warned):
        assert message.startswith(start)
    if warned and warned[-1].startswith("Mixed"):
        assert "<class 'float'>" in messages[-1] and "<class 'str'>" in messages[-1]


def test_sanitize_keeps_given_elements_and_handles_long_lists():
    element = p.OptionListElement("x", "X")
    values = list(range(5000)) + list(range(0, 5000, 2))
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        out = p._SelectField._sanitize_and_check_options([element] + values)
    assert out[0] is element
    assert [e.value for e in out[1:]] == list(range(5000))
    assert sum("duplicate" in str(w.message) for w in caught) == 2500


class _CountedValue:
    """A data descriptor for `_value`: counts the writes of every element made."""

    def __init__(self, seen):
        self.seen = seen

    def __set__(self, element, value):
        self.seen.append(value)
        element.__dict__["_counted_value"] = value

    def __get__(self, element, owner=None):
        return self if element is None else element.__dict__["_counted_value"]


def _count_inits(monkeypatch, seen):
    original = p.OptionListElement.__init__
    monkeypatch.setattr(p.OptionListElement, "__init__",
                        lambda self, value, *a, **k: (seen.append(value), original(self, value, *a, **k))[1])


def _count_finalisers(monkeypatch, seen):
    monkeypatch.setattr(p.OptionListElement, "__del__", lambda self: seen.append(self._value), raising=False)


def _count_writes(monkeypatch, seen):
    def setattr_(self, name, value):
        if name == "_value":
            seen.append(value)
        object.__setattr__(self, name, value)
    monkeypatch.setattr(p.OptionListElement, "__setattr__", setattr_)


def _count_descriptor_writes(monkeypatch, seen):
    monkeypatch.setattr(p.OptionListElement, "_value", _CountedValue(seen), raising=False)


def _count_subclass_inits(monkeypatch, seen):
    class Counted(p.OptionListElement):
        def __init__(self, value, *args, **kwargs):
            seen.append(value)
            super().__init__(value, *args, **kwargs)
    monkeypatch.setattr(p, "OptionListElement", Counted)


@pytest.mark.parametrize("patch", [_count_inits, _count_finalisers, _count_writes,
                                   _count_descriptor_writes, _count_subclass_inits])
def test_every_option_is_wrapped_while_wrapping_runs_app_code(monkeypatch, patch):
    # A repeated plain value may be dropped unwrapped only where wrapping could not be seen.
    options = ["a", 1, "a", 1, 2.5, 1.0, "b", "a"]

    def sanitize():
        with warnings.catch_warnings(record=True) as caught:
            warnings.simplefilter("always")
            out = p._SelectField._sanitize_and_check_options(options, "F")
        return [(type(e.value), e.value, e.label) for e in out], [str(w.message) for w in caught]

    expected = sanitize()
    seen = []
    patch(monkeypatch, seen)
    assert sanitize() == expected
    import gc
    gc.collect()
    assert sorted(map(repr, seen)) == sorted(map(repr, options))


def test_each_dropped_duplicate_warns_at_construction_and_every_description():
    def duplicates(run):
        with warnings.catch_warnings(record=True) as caught:
            warnings.simplefilter("always")
            result = run()
        return result, [str(w.message) for w in caught if "duplicate" in str(w.message)]

    expected = ["There is a duplicate option in selection field F: 1, only the first option is used."] * 2
    field, warned = duplicates(lambda: p.OptionField("F", [1, 1, 1]))
    assert warned == expected
    # a callback's options are cleaned up at each description
    field = p.OptionField("F", returning([1, 1, 1]))
    for _ in range(2):
        out, warned = duplicates(lambda: generate(field, "g.f"))
        assert warned == expected
        assert out["parametrization"]["options"] == [option(1)]


# ---- construction -----------------------------------------------------------------------------------

def test_constructor_refusals():
    with pytest.raises(TypeError, match="^Use explicit option list or function$"):
        p.OptionField("O", ("a", "b"))

    def no_kwargs(params):
        return []

    with pytest.raises(TypeError) as raised:
        p.OptionField("O", no_kwargs)
    assert str(raised.value) == ("Signature of callback function 'no_kwargs' in field 'O' should be of format "
                                 "func(..., **kwargs)")
    for variant, shown in [("Radio", "Radio"), (None, "None")]:
        with pytest.raises(ValueError) as raised:
            p.OptionField("O", ["a"], variant=variant)
        assert str(raised.value) == f"OptionField '{shown}' is not a valid variant."
    with pytest.raises(TypeError):
        p.OptionField("O", ["a"], "n", None, None, "a", True, None, "d")
    with pytest.raises(TypeError):
        p._SelectField(ui_name="O", name=None, prefix=None, suffix=None, options=[], default=None, flex=None,
                       visible=True)


def test_multi_select_defaults_are_new_lists_and_alias():
    first, second = p.MultiSelectField("M", ["a"]), p.MultiSelectField("M", ["a"])
    assert first._default == [] and first._default is not second._default
    given = ["a"]
    assert p.MultiSelectField("M", ["a", "b"], default=given)._default is given
    assert p.MultipleSelectField is p.MultiSelectField
    assert p.OptionField.__init__.__defaults__ == (None, None, None, None, True, None)


@pytest.mark.parametrize("make, extra", [
    (lambda: p.OptionField("O", ["a", "b"], "n", "pre", "suf", "a", flex=30, description="d"),
     {"type": "select", "multiple": False, "default": "a", "variant": "standard",
      "autoselect_single_option": False}),
    (lambda: p.OptionField("O", ["a"], variant="radio-inline", autoselect_single_option=1),
     {"type": "select", "multiple": False, "variant": "radio-inline", "autoselect_single_option": 1}),
    (lambda: p.MultiSelectField("O", ["a"]), {"type": "select", "multiple": True, "default": []}),
    (lambda: p.AutocompleteField("O", returning(["a"])), {"type": "autocomplete", "multiple": False}),
])
def test_static_description(make, extra):
    field = make()
    described = field._generate_entity_type("g.f")
    base = dict(zip(SELECT_KEYS, [field._name or "g.f", field._description, "g.f", None, "O", field._prefix,
                                  field._suffix, [], None, None, field._flex, None, []]))
    expected = {**base, **extra}
    assert described == expected
    assert list(described) == SELECT_KEYS + [k for k in extra if k not in SELECT_KEYS]


# ---- runtime description ------------------------------------------------------------------------------

def test_runtime_options_of_a_fixed_list():
    field = p.OptionField("O", ["a", p.OptionListElement("b", "B", visible=False)])
    out = generate(field, "g.f")
    assert out["parametrization"]["options"] == [option("a"), option("b", "B", False)]
    assert out["parametrization"]["visible"] is True
    assert out["callback_exceptions"] == []
    assert list(out["parametrization"])[-2:] == ["variant", "autoselect_single_option"]


def test_options_callback_gets_the_context():
    seen = []

    def options(**kwargs):
        seen.append(kwargs)
        return ["a", 2]

    with pytest.warns(UserWarning, match="Mixed types"):
        out = generate(p.AutocompleteField("O", options), "g.f", {"x": 1})
    assert out["parametrization"]["options"] == [option("a"), option(2)]
    assert seen == [{"params": {"x": 1}, **CTX}]


@pytest.mark.parametrize("error, message", [(UserError("M"), "M"), (KeyError("k"), None)])
def test_failing_options_callback_becomes_a_record(error, message, caplog):
    field = p.OptionField("O", raising(error), visible=raising(UserError("V")))
    with caplog.at_level(logging.ERROR, logger="kalvos.parametrization"):
        out = generate(field, "g.f")
    description = out["parametrization"]
    assert description["options"] == []
    assert description["visible"] is None
    assert description["callback_exceptions"] == [{"origin": "options", "message": message},
                                                  {"origin": "visible", "message": "V"}]
    assert out["callback_exceptions"] == [
        {"label": "O", "parametrization_path": "g.f", "message": message},
        {"label": "O", "parametrization_path": "g.f", "message": "V"}]
    assert len([r for r in caplog.records if r.exc_info]) == 2
    inside = generate(field, "g.f", {"rows": [{}]}, dynamic_array_name="rows")
    assert inside["callback_exceptions"] == []
    assert len(inside["parametrization"]["callback_exceptions"]) == 2


ROWS = {"rows": [{}, {}, {}]}


@pytest.mark.parametrize("result, options, record, warns", [
    ([["a"], ["b"], ["c"]], [[option("a")], [option("b")], [option("c")]], [], False),
    ([["a"], ["b"]], [option("a")], [{"origin": "options", "message": None}], True),
    (["a", "b"], [option("a"), option("b")], [], False),
])
def test_per_row_options_in_a_dynamic_array(result, options, record, warns):
    field = p.OptionField("O", returning(result))
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        out = generate(field, "g.f", ROWS, dynamic_array_name="rows")
    assert out["parametrization"]["options"] == options
    assert out["parametrization"]["callback_exceptions"] == record
    texts = [str(w.message) for w in caught]
    assert any("does not evaluate to the correct amount of rows" in t for t in texts) == warns


def test_per_row_lists_outside_a_dynamic_array_are_refused_values():
    with pytest.raises(TypeError, match="not one of types"):
        generate(p.OptionField("O", returning([["a"], ["b"]])), "g.f")


def test_per_row_options_need_the_rows():
    with pytest.raises(p._ParamNotFoundError):
        generate(p.OptionField("O", returning([["a"]])), "g.f", {}, dynamic_array_name="rows")


# ---- validation ---------------------------------------------------------------------------------------

@pytest.fixture
def hidden_a():
    return quietly(lambda: p.OptionField("O", [p.OptionListElement("a", visible=False), "b", 1]))


@pytest.mark.parametrize("value, message", [
    ("b", None), (1.0, None), (True, None),
    ("a", "OptionField value a is not a visible option"),
    ("c", "OptionField value c is not a valid option"),
    (["a"], "OptionField value ['a'] is not a string but <class 'list'>"),
])
def test_single_validation(hidden_a, value, message):
    if message is None:
        assert hidden_a._specific_validation(value, {}) is None
    else:
        with pytest.raises(ValueError) as raised:
            hidden_a._specific_validation(value, {})
        assert str(raised.value) == message


@pytest.mark.parametrize("value, message", [
    ([], None), (["b", 1], None),
    (("a",), "Multiple select value ('a',) is not a list but <class 'tuple'>"),
    (["b", "z"], "OptionField value z is not a valid option"),
])
def test_multiple_validation(value, message):
    field = quietly(lambda: p.MultiSelectField("M", ["a", "b", 1]))
    if message is None:
        assert field._specific_validation(value) is None
    else:
        with pytest.raises(ValueError) as raised:
            field._specific_validation(value)
        assert str(raised.value) == message


class Unequal(float):
    """A number that is unequal to everything, itself included."""

    def __eq__(self, other):
        return False

    __hash__ = float.__hash__


NAN, UNEQUAL = float("nan"), Unequal(1.0)


class Holding(p.OptionListElement):
    # an element whose value is an object of the app's own, which the constructor would refuse
    value = property(lambda self: UNEQUAL)


@pytest.mark.parametrize("make", [p.OptionField, p.AutocompleteField, p.MultiSelectField])
@pytest.mark.parametrize("options, value", [([NAN], NAN), ([Holding("x")], UNEQUAL)])
def test_validation_compares_by_equality_without_identity(make, options, value):
    # the very object of the option is checked: `==` decides, not identity
    field = make("O", options)
    checked = [value] if make is p.MultiSelectField else value
    with pytest.raises(ValueError) as raised:
        field._specific_validation(checked, {})
    assert str(raised.value) == f"OptionField value {value} is not a valid option"


def test_callback_options_are_never_valid():
    with pytest.raises(ValueError, match="is not a valid option"):
        p.OptionField("O", returning(["a"]))._specific_validation("a")
