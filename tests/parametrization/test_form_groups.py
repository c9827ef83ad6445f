"""The attribute container, the group base, pages, tabs and sections."""
import inspect
import logging
from collections import OrderedDict

import pytest

import kalvos.parametrization as p
from form_testing import CTX, Leaf, Operand, raising, returning, user_error
from kalvos.parametrization import Page, Section, Step, Tab, _AttrGroup, _Group


def gen(node, name="g", params=None):
    return node._generate(name, {} if params is None else params, **CTX)


# ---- _AttrGroup -----------------------------------------------------------------------------------


def test_attributes_are_entries_in_assignment_order():
    group = Tab("T")
    group.b = Leaf("B")
    group.a = Leaf("A")
    first_b = group.b
    group.b = Leaf("B2")
    assert list(group._attrs) == ["_title", "_description", "_visible", "b", "a"]
    assert isinstance(group._attrs, OrderedDict)
    assert vars(group) == {"_attrs": group._attrs}
    assert group.b is not first_b and group.b._ui_name == "B2"


def test_missing_attribute_raises_with_the_bare_name():
    group = _AttrGroup()
    with pytest.raises(AttributeError) as info:
        group.missing
    assert info.value.args == ("missing",)
    assert info.value.__cause__ is None and info.value.__suppress_context__
    assert getattr(group, "missing", None) is None


def test_before_the_constructor_every_access_fails_without_recursion():
    bare = _AttrGroup.__new__(_AttrGroup)
    with pytest.raises(AttributeError):
        bare.x
    with pytest.raises(AttributeError):
        bare.x = 1


def test_container_declarations():
    assert _AttrGroup.__bases__ == (object,) and type(_AttrGroup) is type
    assert str(inspect.signature(_AttrGroup.__getattr__)) == "(self, name: 'str') -> 'Any'"
    assert str(inspect.signature(_AttrGroup.__setattr__)) == "(self, name: 'str', value: 'Any') -> 'None'"


# ---- group declarations ---------------------------------------------------------------------------


@pytest.mark.parametrize("cls, base, type_text", [(Page, _Group, "page"), (Step, Page, "step"),
                                                  (Tab, _Group, "tab"), (Section, _Group, "section")])
def test_group_classes(cls, base, type_text):
    assert cls.__bases__ == (base,) and type(cls) is type
    assert cls._type == type_text


@pytest.mark.parametrize(
    "cls, signature",
    [
        (_Group, "(self, title: 'str', description: 'str' = None, visible: 'Union[bool, BoolOperator, Lookup, "
         "FunctionLookup, Callable]' = True)"),
        (Page, "(self, title: 'str', *, views: 'Union[str, Sequence[str]]' = None, description: 'str' = None, "
         "visible: 'Union[bool, BoolOperator, Lookup, FunctionLookup, Callable]' = True, width: 'int' = None)"),
        (Tab, "(self, title: 'str', *, description: 'str' = None, visible: 'Union[bool, BoolOperator, Lookup, "
         "FunctionLookup, Callable]' = True)"),
        (Step, "(self, title: 'str', *, views: 'Union[str, Sequence[str]]' = None, description: 'str' = None, "
         "enabled: 'Union[bool, BoolOperator, Lookup, FunctionLookup, Callable]' = True, previous_label: 'str' = "
         "None, next_label: 'str' = None, on_next: 'Callable' = None, width: 'int' = None)"),
    ],
)
def test_constructor_signatures(cls, signature):
    assert str(inspect.signature(cls.__init__)) == signature


CTX_SIG = "*, entity_id: 'int', entity_name: 'str', workspace_id: 'int'"
GROUP_VISIBLE = "'Union[bool, BoolOperator, Lookup, FunctionLookup, Callable]'"


@pytest.mark.parametrize(
    "cls, op, kind, signature",
    [
        (_Group, "_specific_validation", "function", "(self, name: 'str') -> 'None'"),
        (_Group, "_generate_entity_type", "function", "(self, name: 'str') -> 'dict'"),
        (_Group, "_generate", "function",
         f"(self, name: 'str', params: 'Munch', {CTX_SIG}) -> 'Dict[str, Union[dict, list]]'"),
        (Page, "_specific_validation", "function", "(self, name: 'str') -> 'None'"),
        (Page, "_generate_entity_type", "function", "(self, name: 'str') -> 'dict'"),
        (Step, "_generate", "function",
         f"(self, name: 'str', params: 'Munch', {CTX_SIG}) -> 'Dict[str, Union[dict, list]]'"),
        (Step, "_handle_step_enabled_constraint", classmethod,
         f"(constraint: {GROUP_VISIBLE}, params: 'Munch', {CTX_SIG}) -> 'Tuple[Optional[bool], Optional[dict]]'"),
        (Step, "_get_step_enabled", staticmethod, f"(operand: {GROUP_VISIBLE}, params: 'Munch', {CTX_SIG}) -> 'bool'"),
        (Tab, "_specific_validation", "function", "(self, name: 'str') -> 'None'"),
    ],
)
def test_operation_declarations(cls, op, kind, signature):
    raw = cls.__dict__[op]
    if kind != "function":
        assert isinstance(raw, kind)
    assert str(inspect.signature(getattr(cls, op))) == signature


def test_inherited_operations_are_the_same_objects():
    assert Tab._generate is Section._generate is Page._generate is _Group._generate
    assert Step._specific_validation is Page._specific_validation
    assert Tab._generate_entity_type is _Group._generate_entity_type
    assert "_generate" not in Page.__dict__ and "_generate_entity_type" not in Tab.__dict__


def test_group_base_accepts_positional_settings_and_keeps_abstract_markers_unenforced():
    group = _Group("T", "tip", False)
    assert (group._title, group._description, group._visible) == ("T", "tip", False)
    with pytest.raises(NotImplementedError) as info:
        group._type
    assert info.value.args == ()
    with pytest.raises(NotImplementedError):
        group._generate_entity_type("x")  # from _specific_validation
    assert _Group.__dict__["_type"].__isabstractmethod__


@pytest.mark.parametrize(
    "build",
    [lambda: Page("P", "view_data"), lambda: Tab("T", "text"), lambda: Section("S", "d"),
     lambda: Step("S", "view_data"), lambda: Step("S", visible=False)],
)
def test_only_the_title_is_positional(build):
    with pytest.raises(TypeError):
        build()


def test_group_generate_refuses_a_dynamic_array_name_and_needs_the_context():
    with pytest.raises(TypeError, match="unexpected keyword argument 'dynamic_array_name'"):
        Tab("T")._generate("t", {}, dynamic_array_name="x", **CTX)
    with pytest.raises(TypeError):
        Tab("T")._generate("t", {}, entity_id=1, entity_name="e")


def kw(params, **kwargs):
    return True


def kw_short(params, **kw):
    return True


@pytest.mark.parametrize(
    "build, error, message",
    [
        (lambda: Page("P", description="d" * 201), ValueError,
         "The 'description' in page 'P' exceeds the maximum number of characters (201 / 200)"),
        (lambda: Section("S", description="d" * 250), ValueError,
         "The 'description' in section 'S' exceeds the maximum number of characters (250 / 200)"),
        (lambda: Tab("T", visible=kw_short), TypeError,
         "Signature of callback function 'kw_short' in field 'T' should be of format func(..., **kwargs)"),
        (lambda: Page("P", views=5), TypeError,
         "Page/Step input 'views' should be of type 'str' or 'Sequence[str]', got <class 'int'>"),
        (lambda: Page("P", width=19), ValueError, "Page/Step input argument 'width' should be between 20 and 80."),
        (lambda: Page("P", width=81), ValueError, "Page/Step input argument 'width' should be between 20 and 80."),
        (lambda: Page("P", width=50.0), TypeError, "Page/Step input argument 'width' should be of type 'int'."),
        (lambda: Page("P", width=True), TypeError, "Page/Step input argument 'width' should be of type 'int'."),
        (lambda: Page("P", views=5, width=10), ValueError, "should be between 20 and 80."),  # width before views
        (lambda: Page("P", description="d" * 201, width=10), ValueError, "(201 / 200)"),  # description first
    ],
)
def test_constructor_refusals(build, error, message):
    with pytest.raises(error) as info:
        build()
    assert str(info.value) == message or message in str(info.value)


def test_views_type_error_hides_the_iteration_error():
    with pytest.raises(TypeError) as info:
        Page("P", views=5)
    assert info.value.__cause__ is None and info.value.__suppress_context__


@pytest.mark.parametrize(
    "views, stored",
    [(None, []), ("view_data", ["view_data"]), (("view_map", "view_data"), ["view_map", "view_data"]),
     ([1, 2], [1, 2]), ({"a": 1}, ["a"]), (iter(["x"]), ["x"])],
)
def test_views_are_stored_as_a_list(views, stored):
    page = Page("P", views=views, width=20)
    assert page._views == stored and type(page._views) is list
    desc = page._generate_entity_type("p")
    assert desc["views"] is page._views and desc["width"] == 20


def test_accepted_settings():
    assert Page("P", width=80, description="d" * 200)._width == 80
    assert Tab("T", visible=kw)._visible is kw


# ---- nesting rules --------------------------------------------------------------------------------

NESTING = [
    (Page, Page, "Not allowed to add a Page/Step as attribute of a Page/Step ('grp.child')"),
    (Page, Step, "Not allowed to add a Page/Step as attribute of a Page/Step ('grp.child')"),
    (Step, Step, "Not allowed to add a Page/Step as attribute of a Page/Step ('grp.child')"),
    (Tab, Page, "Not allowed to add a Page/Step as attribute of a Tab ('grp.child')"),
    (Tab, Tab, "Not allowed to add a Tab as attribute of a Tab ('grp.child')"),
    (Section, Step, "Not allowed to add a Page/Step as attribute of a Section ('grp.child')"),
    (Section, Tab, "Not allowed to add a Tab as attribute of a Section ('grp.child')"),
    (Section, Section, "Not allowed to add a Section as attribute of a Section ('grp.child')"),
]


@pytest.mark.parametrize("container, child, message", NESTING)
def test_forbidden_nesting_raises_when_described(container, child, message):
    group = container("C")
    group.child = child("X")  # attaching checks nothing
    with pytest.raises(TypeError) as info:
        group._generate_entity_type("grp")
    assert str(info.value) == message
    with pytest.raises(TypeError) as info:
        gen(group, "grp")
    assert str(info.value) == message


@pytest.mark.parametrize("container, child", [(Page, Tab), (Page, Section), (Tab, Section), (Step, Tab)])
def test_allowed_nesting(container, child):
    group = container("C")
    group.child = child("X")
    group._hidden = Page("private entries are never checked")
    assert [d["type"] for d in group._generate_entity_type("grp")["content"]] == [child._type]


class Unclassifiable:
    """A child whose class check raises: isinstance() reads its failing __class__."""

    @property
    def __class__(self):
        raise LookupError("no class")


@pytest.mark.parametrize("container", [Page, Step, Tab, Section])
def test_a_failing_class_check_of_a_child_propagates(container):
    group = container("C")
    group.child = Unclassifiable()
    with pytest.raises(LookupError, match="^no class$"):
        group._generate_entity_type("grp")


def test_nesting_message_names_the_dotted_path():
    class Form(p.Parametrization):
        t = Tab("T")
        t.s = Section("S")
        t.s.tab = Tab("Inner")

    with pytest.raises(TypeError, match=r"^Not allowed to add a Tab as attribute of a Section \('t\.s\.tab'\)$"):
        Form()._generate_entity_type()


def test_runtime_walk_runs_child_callbacks_before_the_nesting_error():
    calls = []
    section = Section("S")
    section.tab = Tab("T")
    section.f = Leaf("F", visible=returning(True, calls))
    with pytest.raises(TypeError):
        section._generate_entity_type("s")
    assert calls == []
    with pytest.raises(TypeError):
        gen(section, "s")
    assert len(calls) == 1


# ---- descriptions ---------------------------------------------------------------------------------


def test_static_description_of_nested_groups():
    tab = Tab("Tab 1", description="tip", visible=False)
    tab.s = Section("Sec")
    tab.s.f = Leaf("F")
    desc = tab._generate_entity_type("t")
    assert desc == {
        "title": "Tab 1", "type": "tab", "name": "t", "description": "tip", "parametrization_path": "t",
        "content": [{
            "title": "Sec", "type": "section", "name": "t.s", "description": None, "parametrization_path": "t.s",
            "content": [{"name": "t.s.f", "parametrization_path": "t.s.f", "type": "leaf", "ui_name": "F",
                         "visible": None, "callback_exceptions": []}],
            "visible": None,
        }],
        "visible": None,
    }
    assert list(desc) == ["title", "type", "name", "description", "parametrization_path", "content", "visible"]


def test_page_description_keys_in_order():
    page = Page("P", views="v")
    assert list(page._generate_entity_type("p")) == [
        "title", "type", "name", "description", "parametrization_path", "content", "visible", "views", "width"]
    assert list(gen(page, "p")["parametrization"]) == [
        "title", "type", "name", "description", "parametrization_path", "content", "visible", "views", "width",
        "callback_exceptions"]


def test_runtime_description_of_a_visible_group():
    sec = Section("S")
    sec.b = Leaf("B")
    sec.a = Leaf("A", visible=False)
    out = gen(sec, "s")
    desc = out["parametrization"]
    assert [c["name"] for c in desc["content"]] == ["s.b", "s.a"]
    assert [c["visible"] for c in desc["content"]] == [True, False]
    assert (desc["visible"], desc["callback_exceptions"], out["callback_exceptions"]) == (True, [], [])


@pytest.mark.parametrize("error, message", [(p.UserError("Hidden for now"), "Hidden for now"), (ValueError("x"), None)])
def test_failing_group_visibility_comes_after_the_children(error, message, caplog):
    sec = Section("Sec", visible=raising(error))
    sec.f = Leaf("F", visible=user_error("child"))
    with caplog.at_level(logging.ERROR, logger="kalvos.parametrization"):
        out = gen(sec, "t.sec")
    desc = out["parametrization"]
    assert desc["visible"] is None
    assert desc["callback_exceptions"] == [{"origin": "visible", "message": message}]
    assert out["callback_exceptions"] == [
        {"label": "F", "parametrization_path": "t.sec.f", "message": "child"},
        {"label": "Sec", "parametrization_path": "t.sec", "message": message},
    ]
    assert len(caplog.records) == 2


def test_hidden_group_still_carries_its_children():
    sec = Section("S", visible=Operand(lambda params: params["show"]))
    sec.f = Leaf("F", visible=user_error("e"))
    out = gen(sec, "s", {"show": False})
    assert out["parametrization"]["visible"] is False
    assert out["parametrization"]["content"][0]["visible"] is None
    assert len(out["callback_exceptions"]) == 1


def test_descriptions_are_new_objects_and_the_group_is_unchanged():
    sec = Section("S")
    sec.f = Leaf("F")
    before = list(sec._attrs.items())
    one, two = gen(sec, "s"), gen(sec, "s")
    one["parametrization"]["content"].append("x")
    assert two["parametrization"]["content"] != one["parametrization"]["content"]
    assert list(sec._attrs.items()) == before


# ---- app subclasses -------------------------------------------------------------------------------


def test_app_subclass_overrides_run_in_both_walks():
    calls = []

    class Box(Section):
        _type = "box"

        def _specific_validation(self, name):
            calls.append(("check", name))

        def _generate_entity_type(self, name):
            desc = super()._generate_entity_type(name)
            desc["extra"] = len(desc["content"])
            return desc

    box = Box("B")
    box.tab = Tab("allowed by the override")
    box.f = Leaf("F")
    static = box._generate_entity_type("b")
    assert (static["type"], static["extra"]) == ("box", 2)
    out = gen(box, "b")
    assert out["parametrization"]["extra"] == 2
    assert list(out["parametrization"])[-1] == "callback_exceptions"
    assert calls == [("check", "b"), ("check", "b")]


def test_children_are_described_again_for_the_group_description():
    counts = []

    class Counting(Leaf):
        def _generate_entity_type(self, name):
            counts.append(name)
            return super()._generate_entity_type(name)

    tab = Tab("T")
    tab.s = Section("S")
    tab.s.f = Counting("F")
    gen(tab, "t")
    # once for its own runtime description, once each for the section's and the tab's description
    assert counts == ["t.s.f", "t.s.f", "t.s.f"]


def test_app_field_overriding_generate_is_called_by_the_group():
    class Custom(Leaf):
        def _generate(self, name, params, *, entity_id, entity_name, workspace_id, dynamic_array_name=None):
            return {"parametrization": {"custom": name, "ctx": (entity_id, entity_name, workspace_id)},
                    "callback_exceptions": [{"label": "x", "parametrization_path": name, "message": None}]}

    sec = Section("S")
    sec.c = Custom("C")
    out = gen(sec, "s")
    assert out["parametrization"]["content"] == [{"custom": "s.c", "ctx": (3, "bridge", 9)}]
    assert out["callback_exceptions"] == [{"label": "x", "parametrization_path": "s.c", "message": None}]


def test_a_child_that_is_not_a_node_fails_with_attribute_error():
    sec = Section("S")
    sec.plain = 5
    with pytest.raises(AttributeError):
        gen(sec, "s")


# ---- the kit's own fields inside groups -----------------------------------------------------------

def test_kit_fields_in_nested_groups_describe_as_on_their_own():
    tab = Tab("T")
    tab.s = Section("S")
    tab.s.f = p.TextField("F", visible=False)
    tab.s.g = p.TextField("G")
    out = gen(tab, "t")
    alone = [p.TextField("F", visible=False), p.TextField("G")]
    expected = [field._generate(path, {}, **CTX)["parametrization"] for field, path in zip(alone, ["t.s.f", "t.s.g"])]
    content = out["parametrization"]["content"][0]["content"]
    assert content == expected
    assert [(d["name"], d["type"], d["visible"], d["callback_exceptions"]) for d in content] == [
        ("t.s.f", "text", False, []), ("t.s.g", "text", True, [])]
    static = tab._generate_entity_type("t")["content"][0]["content"]
    assert static == [field._generate_entity_type(path) for field, path in zip(alone, ["t.s.f", "t.s.g"])]
    assert [(d["name"], d["visible"]) for d in static] == [("t.s.f", None), ("t.s.g", None)]


def test_app_subclass_of_a_kit_field_is_described_again_by_its_groups():
    names = []

    class Noted(p.TextField):
        def _generate_entity_type(self, name):
            names.append(name)
            return super()._generate_entity_type(name)

    tab = Tab("T")
    tab.s = Section("S")
    tab.s.f = Noted("F")
    tab.s.g = p.TextField("G")
    gen(tab, "t")
    assert names == ["t.s.f"] * 3


def test_an_operation_replaced_on_the_instance_runs_too():
    names = []
    field = p.TextField("F")
    kit_describe = field._generate_entity_type

    def noted(name):
        names.append(name)
        return kit_describe(name)

    field._generate_entity_type = noted
    sec = Section("S")
    sec.f = field
    out = gen(sec, "s")
    assert names == ["s.f", "s.f"]
    assert out["parametrization"]["content"][0]["name"] == "s.f"


def test_an_operation_patched_on_a_kit_class_runs(monkeypatch):
    calls = []
    monkeypatch.setattr(Section, "_specific_validation", lambda self, name: calls.append(name))
    sec = Section("S")
    sec.tab = Tab("now allowed")
    gen(sec, "s")
    sec._generate_entity_type("s")
    assert calls == ["s", "s"]


def test_number_field_with_its_own_settings_check_is_described_again_by_its_groups():
    checks = []

    class Checked(p.NumberField):
        def _validate_parameters(self):
            checks.append(self._ui_name)
            return super()._validate_parameters()

    alone = Checked("N", min=0, max=10)
    alone._generate("x", {}, **CTX)
    per_runtime = len(checks)
    checks.clear()
    alone._generate_entity_type("x")
    per_static = len(checks)
    checks.clear()

    tab = Tab("T")
    tab.s = Section("S")
    tab.s.n = Checked("N", min=0, max=10)
    gen(tab, "t")
    assert per_static >= 1 and checks == ["N"] * (per_runtime + 2 * per_static)
