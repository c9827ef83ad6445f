"""Steps: their settings, descriptions and the resolution of `enabled`."""
import logging
import warnings

import pytest

from form_testing import CTX, Leaf, Operand, address_free_id, missing, raising, returning, user_error
from kalvos.parametrization import Step


def gen(step, name="step_1", params=None):
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        out = step._generate(name, {} if params is None else params, **CTX)
    return out, [str(w.message) for w in caught if issubclass(w.category, UserWarning)]


def test_static_description():
    step = Step("Step 1")
    desc = step._generate_entity_type("step_1")
    assert desc == {
        "title": "Step 1", "type": "step", "name": "step_1", "description": None, "parametrization_path": "step_1",
        "content": [], "views": [], "width": None, "previous_label": None, "next_label": None,
        "has_on_next": False, "enabled": None,
    }
    assert list(desc)[-4:] == ["previous_label", "next_label", "has_on_next", "enabled"]
    assert step._visible is True


def test_stored_settings_in_order():
    def on_next(params, **kwargs):
        return None

    step = Step("S", views=["a"], enabled=False, previous_label="Back", next_label="On", on_next=on_next, width=30)
    assert list(step._attrs) == ["_title", "_description", "_visible", "_width", "_views", "_previous_label",
                                 "_next_label", "_on_next", "_enabled"]
    desc = step._generate_entity_type("s")
    assert (desc["previous_label"], desc["next_label"], desc["has_on_next"], desc["width"]) == ("Back", "On", True, 30)


def test_runtime_description_replaces_visible_by_enabled():
    step = Step("Step 1")
    step.f = Leaf("F")
    out, warned = gen(step)
    desc = out["parametrization"]
    assert list(desc) == ["title", "type", "name", "description", "parametrization_path", "content", "views",
                          "width", "previous_label", "next_label", "has_on_next", "enabled"]
    assert desc["enabled"] is True and desc["content"][0]["name"] == "step_1.f"
    assert (out["callback_exceptions"], warned) == ([], [])


NOT_BOOL = ("Operand '{}' that is used to set step enabled property does not evaluate to a boolean, please check "
            "your logic. Step will be enabled.")
NOT_FOUND = ("Operand 'Lookup({})' that is used to set set step enabled property points to a target which cannot "
             "be found in the parametrization, please check your logic. Step will be enabled.")
cb_one, cb_zero, cb_none, cb_type = returning(1), returning(0), returning(None), raising(TypeError("t"))
op_missing = Operand(missing("step_1.missing"))


@pytest.mark.parametrize(
    "enabled, expected, warning",
    [
        (False, False, None),
        (returning(False), False, None),
        (returning(True), True, None),
        (cb_one, True, NOT_BOOL.format(cb_one)),
        (cb_zero, True, NOT_BOOL.format(cb_zero)),
        (cb_none, True, NOT_BOOL.format(cb_none)),
        (cb_type, True, NOT_BOOL.format(cb_type)),
        (op_missing, True, NOT_FOUND.format("step_1.missing")),
        (Operand(lambda params: params["go"]), False, None),
    ],
    ids=address_free_id,
)
def test_enabled_resolution(enabled, expected, warning):
    out, warned = gen(Step("Step 1", enabled=enabled), params={"go": False})
    assert out["parametrization"]["enabled"] is expected
    assert out["callback_exceptions"] == []
    assert warned == ([] if warning is None else [warning])


def test_enabled_callback_gets_the_tree_and_context_by_keyword():
    seen = []
    tree = {"a": 1}
    gen(Step("S", enabled=returning(True, seen)), params=tree)
    assert seen == [{"params": tree, **CTX}]


@pytest.mark.parametrize(
    "enabled, message",
    [(user_error("Finish step 1 first"), "Finish step 1 first"), (raising(ValueError("v")), None), (None, None), (3, None)],
)
def test_enabled_failure_is_an_entry_after_the_childrens(enabled, message, caplog):
    step = Step("Step 1", enabled=enabled)
    step.f = Leaf("F", visible=user_error("child"))
    with caplog.at_level(logging.ERROR, logger="kalvos.parametrization"):
        out, warned = gen(step)
    assert out["parametrization"]["enabled"] is None
    assert "callback_exceptions" not in out["parametrization"]
    assert out["callback_exceptions"] == [
        {"label": "F", "parametrization_path": "step_1.f", "message": "child"},
        {"label": "Step 1", "parametrization_path": "step_1", "message": message},
    ]
    assert warned == [] and len(caplog.records) == 2


def test_keyboard_interrupt_in_the_enabled_handler_passes_through(caplog):
    with pytest.raises(KeyboardInterrupt):
        gen(Step("S", enabled=raising(KeyboardInterrupt())))
    with pytest.raises(KeyboardInterrupt):
        Step._handle_step_enabled_constraint(raising(KeyboardInterrupt()), {}, **CTX)
    assert caplog.records == []


def test_handler_is_a_class_method_and_the_evaluator_static():
    args = (returning(True), {})
    assert Step._handle_step_enabled_constraint(*args, **CTX) == (True, None)
    assert Step("S")._handle_step_enabled_constraint(*args, **CTX) == (True, None)
    assert Step._get_step_enabled(False, {}, **CTX) is False
    with pytest.raises(TypeError):
        Step._get_step_enabled(True, {}, entity_id=1, entity_name="e")
    with pytest.raises(TypeError):
        Step._handle_step_enabled_constraint(True, {})


def test_an_override_of_the_step_class_resolution_is_used_for_subclasses_too(monkeypatch):
    class MyStep(Step):
        @classmethod
        def _handle_step_enabled_constraint(cls, *a, **k):
            raise AssertionError("the walk calls Step's own handler")

    monkeypatch.setattr(Step, "_get_step_enabled", staticmethod(lambda operand, params, **ctx: False))
    out, _ = gen(MyStep("S"))
    assert out["parametrization"]["enabled"] is False


def kw(params, **kwargs):
    return None


def kw_short(params, **kw):
    return None


def plain(params):
    return None


@pytest.mark.parametrize(
    "kwargs, error, message",
    [
        ({"previous_label": "p" * 31}, ValueError,
         "The 'previous_label' in step 'S' exceeds the maximum number of characters (31 / 30)"),
        ({"next_label": "n" * 40}, ValueError,
         "The 'next_label' in step 'S' exceeds the maximum number of characters (40 / 30)"),
        ({"on_next": plain}, TypeError,
         "Signature of `on_next` callback 'plain' in Step 'S' should be of format func(..., **kwargs)"),
        ({"on_next": kw_short}, TypeError,
         "Signature of `on_next` callback 'kw_short' in Step 'S' should be of format func(..., **kwargs)"),
        ({"enabled": plain}, TypeError,
         "Signature of `enabled` callback 'plain' in Step 'S' should be of format func(..., **kwargs)"),
        ({"width": 5, "on_next": plain}, ValueError, "Page/Step input argument 'width' should be between 20 and 80."),
        ({"previous_label": "p" * 31, "on_next": plain}, ValueError, "(31 / 30)"),
        ({"on_next": plain, "enabled": plain}, TypeError, "`on_next`"),
    ],
)
def test_constructor_refusals_in_order(kwargs, error, message):
    with pytest.raises(error) as info:
        Step("S", **kwargs)
    assert message in str(info.value)


def test_accepted_step_settings():
    assert Step("S", previous_label="p" * 30, next_label="n" * 30)._previous_label == "p" * 30
    assert Step("S", on_next=0)._generate_entity_type("s")["has_on_next"] is False  # falsy: not checked
    assert Step("S", on_next=kw, enabled=kw)._generate_entity_type("s")["has_on_next"] is True
    assert Step("S", enabled=None)._enabled is None


def test_app_step_subclass_overriding_generate_uses_super():
    class Tracked(Step):
        def _generate(self, name, params, **ctx):
            out = super()._generate(name, params, **ctx)
            out["parametrization"]["tracked"] = True
            return out

    out, _ = gen(Tracked("S"))
    assert out["parametrization"]["tracked"] is True and out["parametrization"]["enabled"] is True
