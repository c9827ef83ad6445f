"""Entity, file and geometry selection fields and the child entity manager."""
import pytest

import kalvos.parametrization as p
from kalvos import hubclient
from kalvos.core import _Context
from kalvos.errors import UserError

from fields_testing import generate, raising

BASE_ENTITY_KEYS = ["name", "description", "parametrization_path", "ui_name", "flex", "type", "allowed_types",
                    "visible", "callback_exceptions"]
FILE_KEYS = ["name", "description", "parametrization_path", "ui_name", "flex", "type", "allowed_file_extensions",
             "max_size_bytes", "visible", "callback_exceptions"]
GEOMETRY_KEYS = ["name", "description", "parametrization_path", "type", "ui_name", "default", "flex", "view",
                 "visible", "callback_exceptions"]
NO_WORKSPACE = "`workspace_id` is required if API is initiated outside of a KALVOS app."


@pytest.fixture
def no_context(monkeypatch):
    monkeypatch.setattr(_Context, "job_token", None)
    monkeypatch.setattr(_Context, "workspace_id", None)


def entity_description(type_, allowed, last_key, last, name="g.f"):
    return dict(zip(BASE_ENTITY_KEYS + [last_key], [name, None, "g.f", "E", None, type_, allowed, None, [], last]))


@pytest.mark.parametrize("make, expected", [
    (lambda: p.EntityOptionField("E", ["Beam"]),
     entity_description("generic_entity", ["Beam"], "common_ancestor_type", None)),
    (lambda: p.EntityMultiSelectField("E", "T", name="own"),
     entity_description("multi_generic_entity", "T", "common_ancestor_type", None, name="own")),
    (lambda: p.ChildEntityOptionField("E"), entity_description("child_entity", None, "allow_all_types", True)),
    (lambda: p.SiblingEntityOptionField("E", "", entity_type_names=[]),
     entity_description("sibling_entity", [], "allow_all_types", False)),
    (lambda: p.ChildEntityMultiSelectField("E", entity_type_names=["A"]),
     entity_description("multi_child_entity", ["A"], "allow_all_types", False)),
    (lambda: p.SiblingEntityMultiSelectField("E"),
     entity_description("multi_sibling_entity", None, "allow_all_types", True)),
])
def test_entity_descriptions(make, expected):
    described = make()._generate_entity_type("g.f")
    assert described == expected and list(described) == list(expected)
    runtime = generate(make(), "g.f")
    assert runtime["parametrization"] == {**expected, "visible": True}


@pytest.mark.parametrize("cls", [p.EntityOptionField, p.EntityMultiSelectField])
def test_generic_entity_fields_need_a_type(cls):
    with pytest.raises(ValueError) as raised:
        cls("Pick", [])
    assert str(raised.value) == f"{cls.__name__} 'Pick' should specify at least 1 'entity_type_names'."
    with pytest.raises(TypeError):
        cls("Pick", None)
    with pytest.raises(TypeError):
        cls("Pick", ["A"], "name")


@pytest.mark.parametrize("cls", [p._EntityField, p._EntitySelectField, p._EntityOptionField, p._EntityMultiField,
                                 p._EntityMultiSelectField, p._FileField, p._GeometryField, p._GeoField,
                                 p._GeoMultiField, p._SelectField])
def test_abstract_bases_refuse_instances(cls):
    with pytest.raises(TypeError, match="abstract"):
        cls(ui_name="x")
    assert isinstance(cls.__dict__.get("_type"), property)


@pytest.mark.parametrize("cls", [p._SelectField, p._EntityField, p._EntitySelectField, p._EntityOptionField,
                                 p._GeometryField, p._GeoField])
def test_abstract_type_body_gives_none_through_super(cls):
    assert cls.__dict__["_type"].__isabstractmethod__ and "_type" in cls.__abstractmethods__

    def own_type(self):
        return super(Sub, self)._type

    namespace = {name: (lambda self, *args, **kwargs: None) for name in cls.__abstractmethods__}
    namespace["_type"] = property(own_type)
    Sub = type(cls)("Sub", (cls,), namespace)
    assert object.__new__(Sub)._type is None


def test_entity_checks():
    field = p.ChildEntityOptionField("E")
    for ok in (None, 7, True):
        assert field._specific_validation(ok, {}) is None
    with pytest.raises(ValueError) as raised:
        field._specific_validation("7", {})
    assert str(raised.value) == ("EntityOptionField value (7) is of type '<class 'str'>', but should be of type "
                                 "'integer' or None.")
    multi = p.SiblingEntityMultiSelectField("E")
    assert multi._specific_validation([], {}) is None and multi._specific_validation([3, True], {}) is None
    for bad, text in [((3,), "EntityMultiSelectField value ((3,)) is of type '<class 'tuple'>', but should be of "
                             "type 'list'."),
                      ([3, "4"], "EntityMultiSelectField list value (4) is of type '<class 'str'>', but should be "
                                 "of type 'integer'.")]:
        with pytest.raises(ValueError) as raised:
            multi._specific_validation(bad, {})
        assert str(raised.value) == text


def test_entities_are_read_back_lazily_over_the_given_client(platform, no_context):
    api = hubclient.API(token="t")
    entity = p._EntitySelectField._deserialize_param(7, 3, api)
    assert isinstance(entity, hubclient.Entity)
    assert (entity._api, entity._workspace_id, entity._origin_id) == (api, 3, 7)
    assert p._EntitySelectField._serialize_param(entity) == 7
    entities = p._EntityMultiField._deserialize_param((3, 4), 5, api)
    assert [e._origin_id for e in entities] == [3, 4] and all(e._api is api for e in entities)
    assert p._EntityMultiField._serialize_param(entities) == [3, 4]
    assert platform.requests == []


def test_entity_without_a_client_uses_the_app_context(platform, monkeypatch):
    monkeypatch.setattr(_Context, "job_token", "app-token")
    monkeypatch.setattr(_Context, "workspace_id", 9)
    entity = p.EntityOptionField._deserialize_param(7)
    assert isinstance(entity._api, hubclient.API) and entity._workspace_id == 9
    assert platform.requests == []


@pytest.mark.parametrize("value", [True, 7.0, "7", [7]])
def test_entity_ids_must_be_plain_integers(value):
    with pytest.raises(TypeError, match="^Entity cannot be instantiated from a non-integer entity_id.$"):
        p._EntitySelectField._deserialize_param(value, 3, object())


def test_entity_conversion_refusals(platform, no_context):
    assert p._EntitySelectField._deserialize_param(None) is None
    assert p._EntityMultiField._deserialize_param([]) == []
    with pytest.raises(ValueError, match="^" + NO_WORKSPACE + "$"):
        p._EntitySelectField._deserialize_param(7, None, hubclient.API(token="t"))
    with pytest.raises(EnvironmentError):
        p._EntitySelectField._deserialize_param(7, 3)
    with pytest.raises(TypeError) as raised:
        p._EntityMultiField._deserialize_param(None)
    assert str(raised.value) == "Could not create a list of Entity objects: value is not a sequence."
    assert raised.value.__cause__ is None and raised.value.__context__ is None
    with pytest.raises(TypeError, match="array value cannot be None"):
        p._EntityMultiField._deserialize_param([3, None], 5, hubclient.API(token="t"))


def test_child_entity_manager():
    manager = p.ChildEntityManager("Report")
    assert manager._ui_name == "ChildEntityManager ('Report')"
    described = manager._generate_entity_type("g.m")
    assert list(described.items()) == [("type", "child_entity_manager"), ("entity_type_name", "Report"),
                                       ("visible", None), ("parametrization_path", "g.m"),
                                       ("callback_exceptions", [])]
    for value in (None, 1, [], {}):
        assert manager._specific_validation(value, {}) is None
    failing = p.ChildEntityManager("Report", visible=raising(UserError("no")))
    assert generate(failing, "g.m")["callback_exceptions"] == [
        {"label": "ChildEntityManager ('Report')", "parametrization_path": "g.m", "message": "no"}]
    with pytest.raises(TypeError):
        p.ChildEntityManager("Report", True)
    with pytest.raises(TypeError):
        p.ChildEntityManager(entity_type_name="Report", ui_name="x")


# ---- files ------------------------------------------------------------------------------------------

@pytest.mark.parametrize("make, expected", [
    (lambda: p.FileField("F"), ["g.f", None, "g.f", "F", None, "file", None, None, None, []]),
    (lambda: p.MultiFileField("F", (".PNG", ".jpg"), max_size=10000000, name="own", flex=40, description="d"),
     ["own", "d", "g.f", "F", 40, "multi_file", [".PNG", ".jpg"], 10000000, None, []]),
])
def test_file_descriptions(make, expected):
    described = make()._generate_entity_type("g.f")
    assert list(described.items()) == list(zip(FILE_KEYS, expected))
    with pytest.raises(TypeError):
        p.FileField("F", [".png"], 10)


def test_files_are_read_back_as_resources(platform, no_context):
    api = hubclient.API(token="t")
    resource = p.FileField._deserialize_param(7, 3)
    assert isinstance(resource, hubclient.FileResource)
    assert (resource._workspace_id, resource._source_id, resource._api) == (3, 7, None)
    assert p.FileField._serialize_param(resource) == 7
    files = p.MultiFileField._deserialize_param((4, 5), 3, api)
    assert [(f._source_id, f._api) for f in files] == [(4, api), (5, api)]
    assert p.MultiFileField._serialize_param(files) == [4, 5]
    assert p.MultiFileField._serialize_param([]) == []
    assert platform.requests == []


@pytest.mark.parametrize("call, error, text", [
    (lambda: p.FileField._deserialize_param(7), ValueError, NO_WORKSPACE),
    (lambda: p.FileField._deserialize_param(True, 3), TypeError,
     "FileResource cannot be instantiated from a non-integer source id."),
    (lambda: p.FileField._deserialize_param("7", 3), TypeError,
     "FileResource cannot be instantiated from a non-integer source id."),
    (lambda: p.MultiFileField._deserialize_param(None, 3), TypeError,
     "Could not create a list of FileResource objects: value is not a sequence."),
    (lambda: p.MultiFileField._deserialize_param([4, None], 3), TypeError,
     "Could not create a list of FileResource objects: array value cannot be None."),
    (lambda: p.MultiFileField("F")._specific_validation((1,), {}), ValueError,
     "MultiFileField value ((1,)) is of type '<class 'tuple'>', but should be of type 'list'."),
    (lambda: p.MultiFileField("F")._specific_validation([1, "2"], {}), ValueError,
     "MultiFileField list value (2) is of type '<class 'str'>', but should be of type 'integer'."),
    (lambda: p.FileField("F")._specific_validation(1.5, {}), ValueError,
     "FileField value (1.5) is of type '<class 'float'>', but should be of type 'integer' or None."),
])
def test_file_refusals(call, error, text):
    with pytest.raises(error) as raised:
        call()
    assert str(raised.value) == text


def test_file_acceptances():
    assert p.FileField._deserialize_param(None) is None
    assert p.MultiFileField._deserialize_param([]) == []
    assert p.FileField("F")._specific_validation(True, {}) is None
    assert p.MultiFileField("F")._specific_validation([], {}) is None


# ---- geometry selections ----------------------------------------------------------------------------

@pytest.mark.parametrize("make, values, extra", [
    (lambda: p.GeometrySelectField("G"), ["g.f", None, "g.f", "geometry_select", "G", None, None, None, None, []],
     []),
    (lambda: p.GeometrySelectField("G", view="plan", default="x"),
     ["g.f", None, "g.f", "geometry_select", "G", "x", None, "plan", None, []], []),
    (lambda: p.GeometryMultiSelectField("G"),
     ["g.f", None, "g.f", "geometry_multi_select", "G", None, None, None, None, []],
     [("min_select", 1), ("max_select", None)]),
    (lambda: p.GeometryMultiSelectField("G", min_select=2, max_select=2),
     ["g.f", None, "g.f", "geometry_multi_select", "G", None, None, None, None, []],
     [("min_select", 2), ("max_select", 2)]),
])
def test_geometry_descriptions(make, values, extra):
    expected = list(zip(GEOMETRY_KEYS, values)) + extra
    assert list(make()._generate_entity_type("g.f").items()) == expected
    assert list(generate(make(), "g.f")["parametrization"]) == [k for k, _ in expected]


@pytest.mark.parametrize("kwargs, text", [({"min_select": 0}, "min_select must be >= 1"),
                                          ({"min_select": 3, "max_select": 2}, "max_select must be >= min_select"),
                                          ({"min_select": 0, "max_select": 0}, "min_select must be >= 1")])
def test_geometry_limits(kwargs, text):
    with pytest.raises(ValueError, match="^" + text + "$"):
        p.GeometryMultiSelectField("G", **kwargs)


@pytest.mark.parametrize("field, value, text", [
    (p.GeometrySelectField("G"), 12, "GeometrySelectField value 12 is not a string but <class 'int'>"),
    (p.GeometrySelectField("G"), None, "GeometrySelectField value None is not a string but <class 'NoneType'>"),
    (p.GeometryMultiSelectField("G"), ("a",),
     "GeometryMultiSelectField value ('a',) is not a list but <class 'tuple'>"),
    (p.GeometryMultiSelectField("G"), ["a", 3], "GeometryMultiSelectField value 3 is not a string but <class 'int'>"),
    (p.GeometrySelectField("G"), "", None),
    (p.GeometryMultiSelectField("G", max_select=2), list("abcde"), None),
])
def test_geometry_validation(field, value, text):
    if text is None:
        assert field._specific_validation(value) is None
        return
    with pytest.raises(ValueError) as raised:
        field._specific_validation(value)
    assert str(raised.value) == text
