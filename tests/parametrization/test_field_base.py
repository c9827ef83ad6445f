"""The Field base: declaration, constructor checks, _default_generate, visibility and min/max
resolution."""
import inspect
import logging
import warnings

import pytest

import kalvos.parametrization as p
from form_testing import CTX, Leaf, Operand, address_free_id, missing, raising, returning, user_error
from kalvos.errors import UserError
from kalvos.parametrization import Field


def gen(field, name="f", params=None, **extra):
    return field._generate(name, {} if params is None else params, **CTX, **extra)


# ---- declaration ----------------------------------------------------------------------------------


def test_field_is_abstract_with_four_members():
    assert Field.__bases__ == (p.ABC,)
    assert type(Field) is type(p.ABC)
    assert Field.__abstractmethods__ == {"_type", "_specific_validation", "_generate_entity_type", "_generate"}
    with pytest.raises(TypeError, match="abstract"):
        Field(ui_name="x")
    assert Field.__doc__ is None


def test_partial_subclass_stays_abstract_and_a_text_type_is_concrete():
    class Partial(Field):
        _type = "partial"

        def _generate(self, name, params, **kw):
            return {}

    with pytest.raises(TypeError, match="abstract"):
        Partial(ui_name="x")
    assert isinstance(Field.__dict__["_type"], property)
    assert Leaf._type == "leaf" and Leaf("L")._type == "leaf"


def test_subclass_built_with_ui_name_alone():
    leaf = Leaf("Length")
    assert vars(leaf) == {
        "_ui_name": "Length", "_name": None, "_description": None, "_prefix": None,
        "_suffix": None, "_default": None, "_flex": None, "_visible": True,
    }


@pytest.mark.parametrize(
    "op, kind, params",
    [
        ("__init__", "function", "(self, *, ui_name: 'str', name: 'str' = None, prefix: 'str' = None, "
         "suffix: 'str' = None, default: 'Any' = None, flex: 'int' = None, visible: 'VisibleType' = True, "
         "description: 'str' = None)"),
        ("_handle_visible_constraint", classmethod, "(constraint: 'VisibleType', params: 'Munch', "
         "dynamic_array_name: 'str' = None, *, entity_id: 'int', entity_name: 'str', workspace_id: 'int') "
         "-> 'Tuple[Optional[Union[bool, List[bool]]], Optional[dict]]'"),
        ("_get_visibility", classmethod, "(visible: 'VisibleType', params: 'Munch', dynamic_array_name: "
         "'Optional[str]', *, entity_id: 'int', entity_name: 'str', workspace_id: 'int') -> 'Union[bool, List[bool]]'"),
        ("_get_valid_visible_evaluation", staticmethod, "(operand: 'VisibleType', params: 'Munch', *, "
         "entity_id: 'int', entity_name: 'str', workspace_id: 'int') -> 'Union[bool, List[bool]]'"),
        ("_get_min_max", classmethod, "(constraint: 'Optional[MinMaxType]', params: 'Munch', "
         "dynamic_array_name: 'str' = None, *, entity_id: 'int', entity_name: 'str', workspace_id: 'int') "
         "-> 'Optional[Union[float, list]]'"),
        ("_get_valid_min_max_evaluation", staticmethod, "(operand: 'Union[Lookup, FunctionLookup, RowLookup, "
         "Callable]', params: 'Munch', *, entity_id: 'int', entity_name: 'str', workspace_id: 'int') "
         "-> 'Optional[float]'"),
        ("_specific_validation", "function", "(self, value: 'Any', params: 'Union[dict, Munch]') -> 'None'"),
        ("_generate_entity_type", "function", "(self, name: 'str') -> 'dict'"),
        ("_generate", "function", "(self, name: 'str', params: 'Munch', *, entity_id: 'int', entity_name: 'str', "
         "workspace_id: 'int', dynamic_array_name: 'str' = None) -> 'Dict[str, Union[dict, list]]'"),
        ("_default_generate", "function", "(self, name: 'str', params: 'Munch', *, entity_id: 'int', "
         "entity_name: 'str', workspace_id: 'int', dynamic_array_name: 'str' = None) -> 'dict'"),
    ],
)
def test_operation_declarations(op, kind, params):
    raw = Field.__dict__[op]
    if kind != "function":
        assert isinstance(raw, kind)
    assert str(inspect.signature(getattr(Field, op))) == params


def test_declared_order_and_annotation_texts():
    ops = [n for n in Field.__dict__ if not n.startswith("__") or n == "__init__"]
    assert ops[:11] == ["__init__", "_type", "_handle_visible_constraint", "_get_visibility",
                        "_get_valid_visible_evaluation", "_get_min_max", "_get_valid_min_max_evaluation",
                        "_specific_validation", "_generate_entity_type", "_generate", "_default_generate"]
    assert Field.__init__.__annotations__["visible"] == "VisibleType"
    assert "return" not in Field.__init__.__annotations__
    assert Field._generate_entity_type.__annotations__["return"] == "dict"


@pytest.mark.parametrize(
    "call",
    [
        lambda: Field.__init__(Leaf("x"), "positional"),
        lambda: Leaf.__mro__[1].__init__(Leaf("x")),  # ui_name missing
        lambda: Field._get_visibility(True, {}, **CTX),  # dynamic_array_name missing
        lambda: Field._handle_visible_constraint(True, {}, entity_id=1, entity_name="e"),
        lambda: Field._get_min_max(1, {}, None, entity_name="e", workspace_id=1),
        lambda: Field._get_valid_visible_evaluation(True, {}, entity_id=1, workspace_id=1),
        lambda: Field._get_valid_min_max_evaluation(1, {}, None, **CTX),
    ],
)
def test_bad_calls_are_refused(call):
    with pytest.raises(TypeError):
        call()


def test_dynamic_array_name_is_optional_where_declared():
    assert Field._handle_visible_constraint(True, {}, **CTX) == (True, None)
    assert Field._get_min_max(4, {}, **CTX) == 4


# ---- constructor checks ---------------------------------------------------------------------------


def good(params, **kwargs):
    return True


def bad_kw(params, **kw):
    return True


def no_kwargs(params):
    return True


@pytest.mark.parametrize("length", [0, 200])
def test_description_up_to_200_characters_is_accepted(length):
    assert Leaf("L", description="d" * length)._description == "d" * length


@pytest.mark.parametrize(
    "kwargs, error, message",
    [
        ({"description": "d" * 201}, ValueError,
         "The 'description' in field 'Span' exceeds the maximum number of characters (201 / 200)"),
        ({"visible": bad_kw}, TypeError,
         "Signature of callback function 'bad_kw' in field 'Span' should be of format func(..., **kwargs)"),
        ({"visible": no_kwargs}, TypeError,
         "Signature of callback function 'no_kwargs' in field 'Span' should be of format func(..., **kwargs)"),
        ({"visible": no_kwargs, "description": "d" * 300}, ValueError, "(300 / 200)"),  # description first
    ],
)
def test_constructor_refusals(kwargs, error, message):
    with pytest.raises(error) as info:
        Leaf("Span", **kwargs)
    assert message in str(info.value)


@pytest.mark.parametrize("visible", [True, False, good, Operand(lambda params: True), None])
def test_visible_settings_stored_unchecked(visible):
    assert Leaf("L", visible=visible)._visible is visible


# ---- _default_generate ----------------------------------------------------------------------------


def test_default_generate_fills_visible_and_callback_exceptions():
    out = gen(Leaf("Length"), "sec.length")
    assert out == {
        "parametrization": {"name": "sec.length", "parametrization_path": "sec.length", "type": "leaf",
                            "ui_name": "Length", "visible": True, "callback_exceptions": []},
        "callback_exceptions": [],
    }
    assert list(out) == ["parametrization", "callback_exceptions"]


@pytest.mark.parametrize(
    "callback, message",
    [(user_error("Fill in the span first"), "Fill in the span first"), (raising(KeyError("k")), None)],
)
def test_failing_visibility_becomes_record_and_entry(callback, message, caplog):
    with caplog.at_level(logging.ERROR, logger="kalvos.parametrization"):
        out = gen(Leaf("Length", visible=callback), "sec.length")
    desc = out["parametrization"]
    assert desc["visible"] is None
    assert desc["callback_exceptions"] == [{"origin": "visible", "message": message}]
    assert out["callback_exceptions"] == [
        {"label": "Length", "parametrization_path": "sec.length", "message": message}]
    assert [(r.levelno, r.getMessage(), r.exc_info is not None) for r in caplog.records] == [(logging.ERROR, "", True)]


def test_inside_a_dynamic_array_the_record_stays_in_the_description():
    out = gen(Leaf("L", visible=user_error("no")), "arr.l", {"arr": [{}, {}]}, dynamic_array_name="arr")
    assert out["parametrization"]["callback_exceptions"] == [{"origin": "visible", "message": "no"}]
    assert out["callback_exceptions"] == []


def test_missing_keys_are_added_at_the_end_and_calls_are_independent():
    class Bare(Leaf):
        def _generate_entity_type(self, name):
            return {"name": name}

    field = Bare("B")
    first, second = gen(field), gen(field)
    assert list(first["parametrization"]) == ["name", "visible", "callback_exceptions"]
    first["parametrization"]["name"] = "changed"
    assert second["parametrization"]["name"] == "f"


def test_app_override_of_the_visibility_handler_runs():
    seen = []

    class Custom(Leaf):
        @classmethod
        def _handle_visible_constraint(cls, constraint, params, dynamic_array_name=None, **ctx):
            seen.append((cls, constraint, dynamic_array_name, ctx))
            return "shown", {"origin": "visible", "message": "custom"}

    out = gen(Custom("C", visible=False), "c")
    assert seen == [(Custom, False, None, CTX)]
    assert out["parametrization"]["visible"] == "shown"
    assert out["callback_exceptions"] == [{"label": "C", "parametrization_path": "c", "message": "custom"}]


def test_visibility_handler_replaced_on_the_instance_runs():
    seen = []

    def handler(constraint, params, dynamic_array_name=None, **ctx):
        seen.append((constraint, dynamic_array_name, ctx))
        return "shown", {"origin": "visible", "message": "custom"}

    field = Leaf("C", visible=False)
    field._handle_visible_constraint = handler
    out = gen(field, "c")
    assert seen == [(False, None, CTX)]
    assert out["parametrization"]["visible"] == "shown"
    assert out["callback_exceptions"] == [{"label": "C", "parametrization_path": "c", "message": "custom"}]


# ---- visibility resolution ------------------------------------------------------------------------


def resolve(visible, params=None, dan=None):
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        result = Field._handle_visible_constraint(visible, {} if params is None else params, dan, **CTX)
    return result, [str(w.message) for w in caught if issubclass(w.category, UserWarning)]


NOT_BOOL = ("Operand '{}' that is used to set visibility of an input field does not evaluate to a boolean, "
            "please check your logic. Visibility will be set to True.")
NOT_BOOL_LIST = ("Operand '{}' that is used to set visibility of an input field does not evaluate to a list of "
                 "booleans, please check your logic. Visibility will be set to True.")
NOT_FOUND = ("Operand 'Lookup({})' that is used to set visibility of an input field points to a target which "
             "cannot be found in the parametrization, please check your logic. Visibility will be set to True.")

cb_none = returning(None)
cb_one = returning(1)
cb_mixed = returning([True, "x"])


@pytest.mark.parametrize(
    "visible, expected, warning",
    [
        (False, False, None),
        (returning(True), True, None),
        (returning([]), [], None),
        (returning([True, False]), [True, False], None),
        (cb_none, True, NOT_BOOL.format(cb_none)),
        (cb_one, True, NOT_BOOL.format(cb_one)),
        (cb_mixed, [True, True], NOT_BOOL_LIST.format(cb_mixed)),
        (no_kwargs, True, NOT_BOOL.format(no_kwargs)),  # the context keywords are refused
        (Operand(lambda params: params["a"] > 1), True, None),
        (Operand(missing("tab.x")), True, NOT_FOUND.format("tab.x")),
        (Operand(raising(TypeError("bad"))), True, NOT_BOOL.format("Operand(x)")),
    ],
    ids=address_free_id,
)
def test_visibility_outside_a_dynamic_array(visible, expected, warning):
    (value, record), warned = resolve(visible, {"a": 2})
    assert value == expected and type(value) is type(expected)
    assert record is None
    assert warned == ([] if warning is None else [warning])


def test_callback_receives_the_tree_and_the_context_by_keyword():
    seen = []
    tree = {"a": 1}
    resolve(returning(True, seen), tree)
    assert seen == [{"params": tree, **CTX}] and seen[0]["params"] is tree


@pytest.mark.parametrize(
    "visible, message",
    [(user_error("Not now"), "Not now"), (raising(ValueError("v")), None), (None, None), ("text", None)],
)
def test_visibility_failures_become_records(visible, message, caplog):
    (value, record), warned = resolve(visible)
    assert (value, record, warned) == (None, {"origin": "visible", "message": message}, [])
    assert len(caplog.records) == 1 and caplog.records[0].exc_info


def test_keyboard_interrupt_is_not_swallowed():
    with pytest.raises(KeyboardInterrupt):
        resolve(raising(KeyboardInterrupt()))


ROWS = {"arr": [{"x": 1}, {"x": 2}, {"x": 3}]}
cb_two = returning([True, False])


@pytest.mark.parametrize(
    "visible, params, expected, warning",
    [
        (False, ROWS, [False, False, False], None),
        (returning(True), ROWS, [True, True, True], None),
        (returning([False, True, False]), ROWS, [False, True, False], None),
        (cb_two, ROWS, [True, True, True],
         f"Callback function '{cb_two.__name__}' used to set the visibility of a field within a dynamic array does "
         "not evaluate to the correct amount of rows. Constraint is ignored and will be set to True for each row."),
        (Operand(lambda params: [True]), ROWS, [True, True, True],
         "Operand Operand(x) that is used to set the visibility of a field within a dynamic array does not "
         "evaluate to the correct amount of rows. Constraint is ignored and will be set to True for each row."),
        (returning(False), {"arr": None}, [], None),
    ],
)
def test_visibility_inside_a_dynamic_array(visible, params, expected, warning):
    (value, record), warned = resolve(visible, params, "arr")
    assert (value, record) == (expected, None)
    assert warned == ([] if warning is None else [warning])


def test_missing_dynamic_array_path_is_a_record():
    (value, record), warned = resolve(True, {}, "arr")
    assert (value, record, warned) == (None, {"origin": "visible", "message": None}, [])


def test_resolution_goes_through_the_class_it_is_called_on():
    class Strict(Leaf):
        @staticmethod
        def _get_valid_visible_evaluation(operand, params, *, entity_id, entity_name, workspace_id):
            return [False]

    assert Strict._handle_visible_constraint(True, {}, **CTX) == ([False], None)
    assert Strict._get_visibility(True, {"arr": [{}]}, "arr", **CTX) == [False]


# ---- min / max resolution -------------------------------------------------------------------------


def bound(constraint, params=None, dan=None):
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        value = Field._get_min_max(constraint, {} if params is None else params, dan, **CTX)
    return value, [str(w.message) for w in caught if issubclass(w.category, UserWarning)]


MM_NOT_NUMBER = ("Operand '{}' that is used to set the min / max of an input field does not evaluate to a number, "
                 "please check your logic. Boundary will be set to None.")
MM_NOT_LIST = ("Operand '{}' that is used to set the min / max of an input field does not evaluate to a list of "
               "numbers, please check your logic. Boundary will be set to None.")
MM_NOT_FOUND = ("Operand '{}' that is used to set the min / max of an input field points to a target which cannot "
                "be found in the parametrization, please check your logic. Boundary will be set to None.")

mm_true, mm_text, mm_tuple, mm_mixed = returning(True), returning("5"), returning((1,)), returning([1, True])
mm_two = returning([1, 2])


@pytest.mark.parametrize(
    "constraint, expected, warning",
    [
        (None, None, None),
        (5, 5, None),
        ("text", "text", None),  # anything else is returned unchecked
        (returning(2.5), 2.5, None),
        (returning(None), None, None),
        (returning([]), [], None),
        (mm_true, None, MM_NOT_NUMBER.format(mm_true)),
        (mm_text, None, MM_NOT_NUMBER.format(mm_text)),
        (mm_tuple, None, MM_NOT_NUMBER.format(mm_tuple)),
        (mm_mixed, [None, None], MM_NOT_LIST.format(mm_mixed)),
        (no_kwargs, None, MM_NOT_NUMBER.format(no_kwargs)),
    ],
    ids=address_free_id,
)
def test_min_max_outside_a_dynamic_array(constraint, expected, warning):
    value, warned = bound(constraint)
    assert value == expected
    assert warned == ([] if warning is None else [warning])


@pytest.mark.parametrize("lookup_class", ["Lookup", "FunctionLookup"])
def test_min_max_operand_whose_target_is_not_found(monkeypatch, lookup_class):
    monkeypatch.setattr(p, lookup_class, Operand, raising=False)  # the lookup classes come later
    warning = [MM_NOT_FOUND.format("tab.x")]
    assert bound(Operand(missing("tab.x"))) == (None, warning)
    assert bound(Operand(missing("tab.x")), ROWS, "arr") == (None, warning)
    assert bound(raising(p._ParamNotFoundError("tab.x"))) == (None, warning)  # a callback's target missing


def test_min_max_app_errors_propagate():
    with pytest.raises(ValueError):
        bound(raising(ValueError("x")))
    with pytest.raises(UserError):
        bound(user_error("x"), {"arr": [{}]}, "arr")


@pytest.mark.parametrize(
    "constraint, expected, warning",
    [
        (5, 5, None),
        (None, None, None),
        (returning(5), 5, None),
        (returning([1, 2, 3]), [1, 2, 3], None),
        (mm_two, [None, None, None],
         f"Callback function '{mm_two.__name__}' used to set the min or max of a field within a dynamic array does "
         "not evaluate to the correct amount of rows. Constraint is ignored and will be set to None for each row."),
    ],
)
def test_min_max_inside_a_dynamic_array(constraint, expected, warning):
    value, warned = bound(constraint, ROWS, "arr")
    assert value == expected
    assert warned == ([] if warning is None else [warning])


def test_none_bound_does_not_read_the_array():
    assert bound(None, {}, "missing") == (None, [])
    with pytest.raises(p._ParamNotFoundError):
        bound(5, {}, "missing")
