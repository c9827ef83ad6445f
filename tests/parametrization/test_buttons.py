import inspect
import logging
import warnings

import pytest

import kalvos.parametrization as p
from kalvos.errors import UserError

from fields_testing import CTX, raising, returning

BUTTONS = [
    (p.DownloadButton, "download-button", False),
    (p.ActionButton, "analyse-button", True),
    (p.OptimizationButton, "optimise-button", True),
    (p.SetParamsButton, "set-params-button", True),
]
KEYS = ["name", "parametrization_path", "ui_name", "description", "method", "longpoll", "type", "alwaysAvailable",
        "flex", "visible", "callback_exceptions"]


def generate(button, name="s.b", params=None):
    return button._generate(name, {} if params is None else params, **CTX)


@pytest.mark.parametrize("cls, button_type, longpoll", BUTTONS)
def test_static_description(cls, button_type, longpoll):
    description = cls("Run", "method_name")._generate_entity_type("s.b")
    assert list(description) == KEYS
    assert description == dict(
        zip(KEYS, ["s.b", "s.b", "Run", None, "method_name", longpoll, button_type, False, None, None, []]))


@pytest.mark.parametrize("cls, button_type, longpoll", BUTTONS)
def test_description_with_settings_and_interaction(cls, button_type, longpoll):
    interaction = p.MapSelectInteraction("map_view", selection=["points"], max_select=3)
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", DeprecationWarning)
        button = cls("Run", "go", not longpoll, always_available=True, flex=40, description="tip",
                     interaction=interaction)
    description = button._generate_entity_type("b")
    assert list(description) == KEYS + ["interaction"]
    assert description["longpoll"] is (not longpoll)
    assert (description["flex"], description["description"], description["alwaysAvailable"]) == (40, "tip", False)
    assert description["interaction"] == {"type": "map_select", "view": "map_view", "include": ["points"],
                                          "min_select": 1, "max_select": 3}


@pytest.mark.parametrize("cls", [b[0] for b in BUTTONS])
def test_runtime_visibility(cls):
    shown = generate(cls("Run", "go"))
    assert list(shown) == ["parametrization", "callback_exceptions"]
    assert shown["parametrization"]["visible"] is True and shown["callback_exceptions"] == []
    seen = []
    hidden = generate(cls("Run", "go", visible=returning(False, seen)), params={"a": 1})
    assert hidden["parametrization"]["visible"] is False
    assert seen == [{"params": {"a": 1}, **CTX}]


@pytest.mark.parametrize("error, message", [(UserError("not now"), "not now"), (KeyError("k"), None)])
def test_failing_visibility_callback(error, message, caplog):
    with caplog.at_level(logging.ERROR, logger="kalvos.parametrization"):
        out = generate(p.ActionButton("Run", "go", visible=raising(error)), "s.b")
    assert out["parametrization"]["visible"] is None
    assert out["parametrization"]["callback_exceptions"] == [{"origin": "visible", "message": message}]
    assert out["callback_exceptions"] == [{"label": "Run", "parametrization_path": "s.b", "message": message}]
    assert len(caplog.records) == 1


def no_kwargs(params):
    return True


@pytest.mark.parametrize(
    "call, error, message",
    [
        (lambda: p.ActionButton("Run", "go", visible=no_kwargs), TypeError,
         "Signature of callback function 'no_kwargs' in field 'Run' should be of format func(..., **kwargs)"),
        (lambda: p.DownloadButton("Run", "go", description="ä" * 201), ValueError,
         "The 'description' in button 'Run' exceeds the maximum number of characters (201 / 200)"),
        (lambda: p.ActionButton("Run", "go", visible=no_kwargs, description="d" * 201), TypeError,
         "Signature of callback function 'no_kwargs' in field 'Run' should be of format func(..., **kwargs)"),
        (lambda: p.ActionButton("Run", "go", True, True), TypeError, None),
        (lambda: p.ActionButton("Run"), TypeError, None),
        (lambda: p.SetParamsButton(method="go"), TypeError, None),
        (lambda: p._ActionButton("Run", "go", True, True, False, None, None), TypeError, None),
    ],
)
def test_constructor_refusals(call, error, message):
    with pytest.raises(error) as info:
        call()
    if message is not None:
        assert str(info.value) == message


@pytest.mark.parametrize("description", ["d" * 200, "ä" * 200, None])
def test_description_up_to_the_limit_is_accepted(description):
    assert p.OptimizationButton("Opt", "go", description=description)._description == description


def test_declarations():
    assert p.AnalyseButton is p.ActionButton and p.OptimiseButton is p.OptimizationButton
    assert type(p.AnalyseButton("A", "m")).__name__ == "ActionButton"
    for cls, _, _ in BUTTONS:
        assert cls.__init__.__doc__ == p._ActionButton.__init__.__doc__
        params = inspect.signature(cls.__init__).parameters
        assert list(params)[5] == "always_available"
        assert cls.__name__ in p.__all__
    for name in ("_ActionButton", "AnalyseButton", "OptimiseButton"):
        assert name not in p.__all__
    assert not isinstance(p.ActionButton("A", "m"), p.Field)
