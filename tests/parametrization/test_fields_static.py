import pytest

import kalvos.parametrization as p
from kalvos.errors import UserError

from fields_testing import generate, raising


@pytest.mark.parametrize(
    "value, label",
    [
        ("a" * 20, "Text ('" + "a" * 20 + "')"),
        ("a" * 21, "Text ('" + "a" * 20 + "...')"),
        ("", "Text ('')"),
        ("é" * 25, "Text ('" + "é" * 20 + "...')"),
    ],
)
def test_text_label_is_the_shortened_text(value, label):
    assert p.Text(value)._ui_name == label


@pytest.mark.parametrize("value", ["x" * 1800, "ü" * 1800, "🙂" * 1800])
def test_text_of_the_limit_is_accepted(value):
    assert p.Text(value)._value == value


def no_kwargs(params):
    return True


@pytest.mark.parametrize(
    "call, error, message",
    [
        (lambda: p.Text("x" * 1801), ValueError,
         "The 'value' in field 'Text ('" + "x" * 20 + "...')' exceeds the maximum number of characters (1801 / 1800)"),
        (lambda: p.Text("ü" * 1801), ValueError,
         "The 'value' in field 'Text ('" + "ü" * 20 + "...')' exceeds the maximum number of characters (1801 / 1800)"),
        (lambda: p.Text("x" * 1801, visible=no_kwargs), TypeError,
         "Signature of callback function 'no_kwargs' in field 'Text ('" + "x" * 20 +
         "...')' should be of format func(..., **kwargs)"),
        (lambda: p.Image("img/a.png", caption="c" * 201), ValueError,
         "The 'caption' in field 'Image ('img/a.png')' exceeds the maximum number of characters (201 / 200)"),
        (lambda: p.Image("img/a.png", visible=no_kwargs), TypeError,
         "Signature of callback function 'no_kwargs' in field 'Image ('img/a.png')' should be of format "
         "func(..., **kwargs)"),
        (lambda: p.Text("a", True), TypeError, None),
        (lambda: p.Image("a.png", "left"), TypeError, None),
        (lambda: p.Text(), TypeError, None),
        (lambda: p.Image(), TypeError, None),
        (lambda: p.LineBreak(1), TypeError, None),
    ],
)
def test_constructor_refusals(call, error, message):
    with pytest.raises(error) as info:
        call()
    if message is not None:
        assert str(info.value) == message


@pytest.mark.parametrize("caption", ["c" * 200, "ç" * 200, "", None])
def test_caption_up_to_the_limit_is_accepted(caption):
    assert p.Image("a.png", caption=caption)._generate_entity_type("i")["caption"] == caption


@pytest.mark.parametrize(
    "make, expected",
    [
        (lambda: p.Text("Hello"),
         {"type": "text_output", "flex": 100, "visible": None, "parametrization_path": "s.x", "value": "Hello",
          "callback_exceptions": []}),
        (lambda: p.Text("Hello", flex=30),
         {"type": "text_output", "flex": 30, "visible": None, "parametrization_path": "s.x", "value": "Hello",
          "callback_exceptions": []}),
        (lambda: p.Image("a.png"),
         {"type": "image_output", "flex": 100, "visible": None, "parametrization_path": "s.x",
          "callback_exceptions": [], "path": "a.png", "align": "center", "caption": None, "max_width": None}),
        (lambda: p.Image("../deep/b.svg", align="middle", caption="cap", flex=40, max_width=300),
         {"type": "image_output", "flex": 40, "visible": None, "parametrization_path": "s.x",
          "callback_exceptions": [], "path": "../deep/b.svg", "align": "middle", "caption": "cap", "max_width": 300}),
        (lambda: p.HiddenField("Data"),
         {"name": "s.x", "parametrization_path": "s.x", "type": "hidden", "ui_name": "Data"}),
        (lambda: p.HiddenField("Data", "stored.at"),
         {"name": "stored.at", "parametrization_path": "s.x", "type": "hidden", "ui_name": "Data"}),
        (lambda: p.HiddenField("Data", ""),
         {"name": "s.x", "parametrization_path": "s.x", "type": "hidden", "ui_name": "Data"}),
        (lambda: p.LineBreak(), {"type": "lineBreak"}),
    ],
    ids=["text", "text-flex", "image", "image-all", "hidden", "hidden-name", "hidden-empty-name", "line-break"],
)
def test_static_description(make, expected):
    description = make()._generate_entity_type("s.x")
    assert description == expected
    assert list(description) == list(expected)


@pytest.mark.parametrize("make", [lambda: p.HiddenField("Data"), lambda: p.LineBreak()])
@pytest.mark.parametrize("dynamic_array_name", [None, "arr"])
def test_hidden_and_line_break_resolve_nothing(make, dynamic_array_name):
    node = make()
    out = generate(node, "s.x", {"unused": 1}, dynamic_array_name=dynamic_array_name)
    assert out == {"parametrization": node._generate_entity_type("s.x"), "callback_exceptions": []}
    with pytest.raises(TypeError):
        node._generate("s.x", {}, entity_id=1, entity_name="e")


@pytest.mark.parametrize("make", [lambda: p.Text("Hello"), lambda: p.Image("a.png")])
def test_visibility_failures_are_labelled_with_the_generated_name(make):
    node = make()
    node_ok = generate(node, "s.x")
    assert node_ok["parametrization"]["visible"] is True

    failing = type(node)("Hello" if isinstance(node, p.Text) else "a.png", visible=raising(UserError("hidden")))
    out = generate(failing, "s.x")
    assert out["parametrization"]["visible"] is None
    assert out["parametrization"]["callback_exceptions"] == [{"origin": "visible", "message": "hidden"}]
    assert out["callback_exceptions"] == [
        {"label": failing._ui_name, "parametrization_path": "s.x", "message": "hidden"}]


@pytest.mark.parametrize("make", [lambda: p.Text("t"), lambda: p.Image("a.png")])
def test_static_nodes_accept_any_value_but_need_params(make):
    node = make()
    assert node._specific_validation(object(), None) is None
    with pytest.raises(TypeError):
        node._specific_validation(1)


def test_which_nodes_are_fields():
    assert isinstance(p.Text("t"), p.Field) and isinstance(p.Image("a"), p.Field)
    assert not isinstance(p.HiddenField("h"), p.Field)
    assert not isinstance(p.LineBreak(), p.Field)
