"""A whole form of tabs, sections and steps with failing callbacks: the runtime description and the
callback-exception entries, key by key."""
import logging

import pytest
from munch import Munch

import kalvos.parametrization as p
from form_testing import CTX, Leaf, raising, user_error
from kalvos.parametrization import Parametrization, Section, Step, Tab


def a_is_large(params, **kwargs):
    return params.tab_1.section_1.a > 1


def d_is_x(params, **kwargs):
    return params.step_1.d == "x"


class Form(Parametrization):
    _shared = ["kept out of the form"]
    tab_1 = Tab("Tab 1", visible=user_error("Tab 1 is not available"))
    tab_1.section_1 = Section("Section 1")
    tab_1.section_1.a = Leaf("A")
    tab_1.section_1.b = Leaf("B", visible=user_error("B needs A"))
    tab_1.section_2 = Section("Section 2", visible=raising(ValueError("boom")))
    tab_1.section_2.c = Leaf("C", visible=a_is_large)
    step_1 = Step("Step 1", enabled=user_error("Step 1 is locked"))
    step_1.d = Leaf("D", name="stored_d", visible=raising(KeyError("k")))
    step_2 = Step("Step 2", enabled=d_is_x, views="view_2")
    top = Leaf("Top")


PARAMS = Munch.fromDict({"tab_1": {"section_1": {"a": 2, "b": None}, "section_2": {"c": None}},
                         "step_1": {"d": "x"}, "step_2": {}, "top": None})


def leaf(name, path, visible, records):
    return {"name": name, "parametrization_path": path, "type": "leaf", "ui_name": name_of[path],
            "visible": visible, "callback_exceptions": records}


name_of = {"tab_1.section_1.a": "A", "tab_1.section_1.b": "B", "tab_1.section_2.c": "C", "step_1.d": "D",
           "top": "Top"}

EXPECTED_PARAMETRIZATION = [
    {
        "title": "Tab 1", "type": "tab", "name": "tab_1", "description": None, "parametrization_path": "tab_1",
        "content": [
            {
                "title": "Section 1", "type": "section", "name": "tab_1.section_1", "description": None,
                "parametrization_path": "tab_1.section_1",
                "content": [
                    leaf("tab_1.section_1.a", "tab_1.section_1.a", True, []),
                    leaf("tab_1.section_1.b", "tab_1.section_1.b", None,
                         [{"origin": "visible", "message": "B needs A"}]),
                ],
                "visible": True, "callback_exceptions": [],
            },
            {
                "title": "Section 2", "type": "section", "name": "tab_1.section_2", "description": None,
                "parametrization_path": "tab_1.section_2",
                "content": [leaf("tab_1.section_2.c", "tab_1.section_2.c", True, [])],
                "visible": None, "callback_exceptions": [{"origin": "visible", "message": None}],
            },
        ],
        "visible": None, "callback_exceptions": [{"origin": "visible", "message": "Tab 1 is not available"}],
    },
    {
        "title": "Step 1", "type": "step", "name": "step_1", "description": None, "parametrization_path": "step_1",
        "content": [leaf("stored_d", "step_1.d", None, [{"origin": "visible", "message": None}])],
        "views": [], "width": None, "previous_label": None, "next_label": None, "has_on_next": False,
        "enabled": None,
    },
    {
        "title": "Step 2", "type": "step", "name": "step_2", "description": None, "parametrization_path": "step_2",
        "content": [], "views": ["view_2"], "width": None, "previous_label": None, "next_label": None,
        "has_on_next": False, "enabled": True,
    },
    leaf("top", "top", True, []),
]

EXPECTED_ENTRIES = [
    {"label": "B", "parametrization_path": "tab_1.section_1.b", "message": "B needs A"},
    {"label": "Section 2", "parametrization_path": "tab_1.section_2", "message": None},
    {"label": "Tab 1", "parametrization_path": "tab_1", "message": "Tab 1 is not available"},
    {"label": "D", "parametrization_path": "step_1.d", "message": None},
    {"label": "Step 1", "parametrization_path": "step_1", "message": "Step 1 is locked"},
]


@pytest.fixture
def result(caplog):
    with caplog.at_level(logging.ERROR, logger="kalvos.parametrization"):
        out = Form()._generate(PARAMS, **CTX)
    return out, caplog.records


@pytest.mark.parametrize("index", range(len(EXPECTED_PARAMETRIZATION)))
def test_each_top_level_description(result, index):
    out, _ = result
    assert out["parametrization"][index] == EXPECTED_PARAMETRIZATION[index]
    assert list(out["parametrization"][index]) == list(EXPECTED_PARAMETRIZATION[index])


def test_nested_key_order(result):
    out, _ = result
    tab = out["parametrization"][0]
    assert list(tab) == ["title", "type", "name", "description", "parametrization_path", "content", "visible",
                         "callback_exceptions"]
    assert list(tab["content"][0]["content"][1]) == list(EXPECTED_PARAMETRIZATION[0]["content"][0]["content"][1])


def test_entries_follow_the_form_depth_first(result):
    out, _ = result
    assert out["callback_exceptions"] == EXPECTED_ENTRIES
    assert len(out["parametrization"]) == 4


def test_every_caught_error_is_logged_with_its_traceback(result):
    _, records = result
    assert [(r.levelno, r.getMessage()) for r in records] == [(logging.ERROR, "")] * 5
    assert [type(r.exc_info[1]).__name__ for r in records] == [
        "UserError", "ValueError", "UserError", "KeyError", "UserError"]


def test_static_description_of_the_same_form():
    static = Form()._generate_entity_type()
    assert [d.get("name") for d in static] == ["tab_1", "step_1", "step_2", "top"]
    assert static[0]["visible"] is None and static[1]["enabled"] is None
    assert "callback_exceptions" not in static[0]
    assert static[0]["content"][1]["content"][0]["visible"] is None


def test_nothing_of_the_form_changes_between_calls():
    before = [list(Form.tab_1._attrs.items()), list(Form.step_1._attrs.items())]
    first = Form()._generate(PARAMS, **CTX)
    second = Form()._generate(Munch.fromDict({**PARAMS, "step_1": {"d": "y"}}), **CTX)
    assert first["parametrization"][2]["enabled"] is True
    assert second["parametrization"][2]["enabled"] is False
    assert [list(Form.tab_1._attrs.items()), list(Form.step_1._attrs.items())] == before


def test_errors_are_logged_through_the_module_logger_read_when_logging(monkeypatch):
    class Recorder:
        def __init__(self):
            self.calls = []

        def exception(self, message, **kwargs):
            self.calls.append((message, type(kwargs["exc_info"]).__name__))

    recorder = Recorder()
    monkeypatch.setattr(p, "logger", recorder)
    Form()._generate(PARAMS, **CTX)
    assert recorder.calls == [("", "UserError"), ("", "ValueError"), ("", "UserError"), ("", "KeyError"),
                              ("", "UserError")]
