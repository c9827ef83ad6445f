"""The fields, buttons and static nodes as the form walk meets them, inside groups."""
from munch import munchify

import kalvos.parametrization as p
from kalvos.errors import UserError

from fields_testing import raising


def low_of(params, **kwargs):
    return params.sec.a


class Form(p.Parametrization):
    sec = p.Section("S")
    sec.a = p.NumberField("A", min=0, max=10, step=1)
    sec.b = p.IntegerField("B", min=low_of, max=raising(UserError("no max")))
    sec.line = p.LineBreak()
    sec.out = p.OutputField("Out", value=low_of)
    sec.txt = p.Text("Read me", visible=raising(UserError("hidden text")))
    sec.hide = p.HiddenField("H", name="stored")
    run = p.ActionButton("Run", "go", visible=raising(UserError("no run")))
    day = p.DateField("Day")
    flag = p.BooleanField("Flag")


def test_runtime_walk_resolves_each_node_and_collects_failures():
    out = Form()._generate(munchify({"sec": {"a": 3}}), 1, "entity", 2)
    section, button, day, flag = out["parametrization"]
    content = {item.get("parametrization_path", item["type"]): item for item in section["content"]}
    assert content["sec.a"]["options"] == {"min": 0, "max": 10}
    assert content["sec.b"]["options"] == {"min": 3}
    assert content["lineBreak"] == {"type": "lineBreak"}
    assert content["sec.out"]["value"] == 3
    assert content["sec.txt"]["visible"] is None
    assert content["sec.hide"] == {"name": "stored", "parametrization_path": "sec.hide", "type": "hidden",
                                   "ui_name": "H"}
    assert (button["visible"], day["visible"], flag["default"]) == (None, True, False)
    assert out["callback_exceptions"] == [
        {"label": "B", "parametrization_path": "sec.b", "message": "no max"},
        {"label": "Text ('Read me')", "parametrization_path": "sec.txt", "message": "hidden text"},
        {"label": "Run", "parametrization_path": "run", "message": "no run"},
    ]


def test_static_walk_describes_each_node_once_more_unresolved():
    description = Form()._generate_entity_type()
    section = description[0]
    assert [c["type"] for c in section["content"]] == ["number", "integer", "lineBreak", "output", "text_output",
                                                      "hidden"]
    assert section["content"][1]["options"] == {}
    assert description[1]["type"] == "analyse-button" and description[1]["visible"] is None
