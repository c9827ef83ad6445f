"""The form root: width, the two walks over the class attributes, the forbidden names."""
import inspect

import pytest

import kalvos.parametrization as p
from form_testing import CTX, Leaf, returning
from kalvos.parametrization import Page, Parametrization, Section, Step, Tab


def test_declarations():
    assert Parametrization.__bases__ == (object,)
    assert type(Parametrization) is p._OrderedClass
    assert str(inspect.signature(Parametrization.__init__)) == "(self, *, width: 'int' = None)"
    assert str(inspect.signature(Parametrization._generate)) == (
        "(self, params: 'Munch', entity_id: 'int', entity_name: 'str', workspace_id: 'int') "
        "-> 'Dict[str, Union[dict, list]]'")
    assert str(inspect.signature(Parametrization._generate_entity_type)) == "(self) -> 'list'"
    assert str(inspect.signature(Parametrization._validate_field_name)) == "(self, parametrization: 'list') -> 'None'"


@pytest.mark.parametrize("width", [None, 20, 55, 80])
def test_accepted_widths(width):
    form = Parametrization() if width is None else Parametrization(width=width)
    assert form._width == width


@pytest.mark.parametrize(
    "width, error, message",
    [
        (19, ValueError, "Parametrization input argument 'width' should be between 20 and 80."),
        (81, ValueError, "Parametrization input argument 'width' should be between 20 and 80."),
        (40.0, TypeError, "Parametrization input argument 'width' should be of type 'int'."),
        (True, TypeError, "Parametrization input argument 'width' should be of type 'int'."),
    ],
)
def test_refused_widths(width, error, message):
    with pytest.raises(error) as info:
        Parametrization(width=width)
    assert str(info.value) == message


def test_width_is_keyword_only():
    with pytest.raises(TypeError, match="positional"):
        Parametrization(50)


def test_empty_form():
    class Empty(Parametrization):
        pass

    assert Empty()._generate_entity_type() == []
    assert Empty()._generate({}, 1, "e", 2) == {"parametrization": [], "callback_exceptions": []}


def test_declaration_order_and_private_names():
    class Form(Parametrization):
        _options = ["a", "b"]
        field_2 = Leaf("Two")
        field_1 = Leaf("One")

    assert [d["name"] for d in Form()._generate_entity_type()] == ["field_2", "field_1"]
    out = Form()._generate({}, **CTX)
    assert [d["name"] for d in out["parametrization"]] == ["field_2", "field_1"]
    assert list(out) == ["parametrization", "callback_exceptions"]


@pytest.mark.parametrize("word", ["name", "filename"])
def test_forbidden_top_level_attribute(word):
    Form = type(Parametrization)("Form", (Parametrization,), {word: Leaf("X")})
    with pytest.raises(ValueError) as info:
        Form()._generate_entity_type()
    assert str(info.value) == f"Not allowed to use '{word}' as field name."
    assert Form()._generate({}, **CTX)["parametrization"][0]["name"] == word


def test_forbidden_name_setting_inside_a_section_but_not_the_attribute():
    class ByName(Parametrization):
        sec = Section("S")
        sec.f = Leaf("F", name="filename")

    class ByAttribute(Parametrization):
        sec = Section("S")
        sec.filename = Leaf("F")

    with pytest.raises(ValueError, match="^Not allowed to use 'filename' as field name.$"):
        ByName()._generate_entity_type()
    assert ByAttribute()._generate_entity_type()[0]["content"][0]["name"] == "sec.filename"


def test_forbidden_names_are_read_when_the_check_runs(monkeypatch):
    class Form(Parametrization):
        name = Leaf("N")
        size = Leaf("S")

    monkeypatch.setattr(p, "_PARAMS_BLACKLIST", {"size"})
    with pytest.raises(ValueError, match="^Not allowed to use 'size' as field name.$"):
        Form()._generate_entity_type()


def test_nesting_error_comes_before_the_name_check():
    class Form(Parametrization):
        name = Leaf("N")
        sec = Section("S")
        sec.tab = Tab("T")

    with pytest.raises(TypeError, match="Not allowed to add a Tab"):
        Form()._generate_entity_type()


def test_validate_field_name_walks_content_only():
    form = Parametrization()
    assert form._validate_field_name([{"type": "lineBreak"}, {"name": "a", "content": [{"name": "b"}]}]) is None
    assert form._validate_field_name([{"name": "arr", "arrayItems": [{"name": "name"}]}]) is None
    with pytest.raises(ValueError, match="'name'"):
        form._validate_field_name([{"name": "a", "content": [{"name": "x", "content": [{"name": "name"}]}]}])


@pytest.mark.parametrize("args", [({}, 1, "e"), ({}, 1, "e", 2, 3)])
def test_generate_takes_exactly_four_arguments(args):
    with pytest.raises(TypeError, match="takes 5 positional arguments|missing 1 required"):
        Parametrization()._generate(*args)


def test_generate_arguments_by_keyword_and_handed_on():
    seen = []

    class Form(Parametrization):
        f = Leaf("F", visible=returning(True, seen))

    tree = {"x": 1}
    Form()._generate(params=tree, entity_id=5, entity_name="n", workspace_id=6)
    assert seen == [{"params": tree, "entity_id": 5, "entity_name": "n", "workspace_id": 6}]


def test_attribute_that_is_not_a_node_raises():
    class Form(Parametrization):
        size = 5

    with pytest.raises(AttributeError):
        Form()._generate_entity_type()
    with pytest.raises(AttributeError):
        Form()._generate({}, **CTX)


def test_pages_steps_tabs_sections_and_fields_side_by_side():
    class Form(Parametrization):
        page = Page("P")
        step = Step("S")
        tab = Tab("T")
        sec = Section("Sec")
        f = Leaf("F")

    assert [d.get("type") for d in Form()._generate_entity_type()] == ["page", "step", "tab", "section", "leaf"]


def test_subclass_of_an_app_form_overriding_a_walk():
    class Form(Parametrization):
        f = Leaf("F")

        def _generate_entity_type(self):
            return super()._generate_entity_type() + [{"extra": True}]

    assert Form()._generate_entity_type()[-1] == {"extra": True}


def test_consecutive_calls_are_independent():
    class Form(Parametrization):
        f = Leaf("F", visible=lambda params, **kwargs: params["show"])

    form = Form()
    shown = form._generate({"show": True}, **CTX)
    hidden = form._generate({"show": False}, **CTX)
    assert shown["parametrization"][0]["visible"] is True
    assert hidden["parametrization"][0]["visible"] is False
    assert shown["parametrization"][0] is not hidden["parametrization"][0]
