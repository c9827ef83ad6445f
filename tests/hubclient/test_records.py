"""The records the client builds from answers: resolved entities and revisions (with the parameter
deserialisers), workspaces, entity types, apps, app versions, labels, users and file resources."""
import datetime

import pytest

import kalvos.parametrization as parametrization
from kalvos import hubclient
from kalvos.core import Color, File
from kalvos.errors import ResourceNotFoundError
from munch import Munch

from _hub_support import entity_json


@pytest.fixture
def deserialisers(monkeypatch):
    """Records the calls of the parametrization's deserialisers (which still do the work)."""
    calls = []
    real_params, real_summary = parametrization._deserialize_params, parametrization._deserialize_summary

    def params(*args, **kwargs):
        calls.append(("params", args, kwargs))
        return real_params(*args, **kwargs)

    def summary(*args):
        calls.append(("summary", args, {}))
        return real_summary(*args)

    monkeypatch.setattr(parametrization, "_deserialize_params", params)
    monkeypatch.setattr(parametrization, "_deserialize_summary", summary)
    return calls


# -- resolved entities -----------------------------------------------------------------------------

NO_PARAMS = "`params` are not present because the entity type has no parametrization, or `include_params` is not set to `True`"
NO_SUMMARY = "`last_saved_summary` is not present"


@pytest.mark.parametrize("answer, params, summary, calls", [
    (entity_json(properties={"a": 1}, param_types={}, summary={"s": {"value": 2, "x": 3}}),
     {"a": 1}, {"s": {"value": 2}}, [("params", ({}, {"a": 1}, 3, "api"), {}), ("summary", ({"s": {"value": 2, "x": 3}},), {})]),
    ({**entity_json(summary=None), "properties": {"a": 1}, "param_types": None},  # no types: values as they are
     {"a": 1}, NO_SUMMARY, [("params", (None, {"a": 1}, 3, "api"), {})]),
    (entity_json(properties={}, summary={}), NO_PARAMS, {}, [("summary", ({},), {})]),
    ({k: v for k, v in entity_json().items() if k not in ("properties", "param_types", "summary")},
     NO_PARAMS, NO_SUMMARY, []),
])
def test_resolved_entity_reader(deserialisers, answer, params, summary, calls):
    api = object()
    record = hubclient._ResolvedEntity.from_json(api, 3, answer)
    assert (record.id, record.name, record.entity_type.id, record.entity_type.name) == (5, "Beam", 11, "BeamType")
    assert record.entity_type == hubclient.EntityType(None, 11, "BeamType") and record._api is api
    for read, expected in (("last_saved_params", params), ("last_saved_summary", summary)):
        if isinstance(expected, str):
            with pytest.raises(AttributeError) as info:
                getattr(record, read)
            assert str(info.value) == expected
        else:
            value = getattr(record, read)
            assert isinstance(value, Munch) and value == expected and getattr(record, read) is value
    assert [(n, tuple("api" if a is api else a for a in args), kw) for n, args, kw in deserialisers] == calls
    assert repr(record) == "Entity(id=5)"


@pytest.mark.parametrize("missing", ["entity_type", "entity_type_name", "name", "id"])
def test_resolved_entity_needs_its_keys(missing):
    answer = entity_json()
    del answer[missing]
    with pytest.raises(KeyError, match=missing):
        hubclient._ResolvedEntity.from_json(None, 3, answer)


def test_params_are_read_before_the_name(monkeypatch):
    def failing(*args):
        raise ValueError("bad params")

    monkeypatch.setattr(parametrization, "_deserialize_params", failing)
    answer = entity_json()
    del answer["name"]
    with pytest.raises(ValueError, match="bad params"):
        hubclient._ResolvedEntity.from_json(None, 3, answer)


# -- revisions -------------------------------------------------------------------------------------

@pytest.mark.parametrize("stamp, date", [
    ("2023-01-02T03:04:05.6Z", datetime.datetime(2023, 1, 2, 3, 4, 5, 600000)),
    ("2023-01-02T03:04:05.123456Z", datetime.datetime(2023, 1, 2, 3, 4, 5, 123456)),
    ("2023-01-02T03:04:05Z", datetime.datetime(2023, 1, 2, 3, 4, 5)),
    ("2023-01-02T03:04:05.6", ValueError),
    ("2023-01-02 03:04:05Z", ValueError),
])
def test_revision_reader(deserialisers, stamp, date):
    answer = {"id": 8, "properties": {}, "created_at": stamp, "extra": 1}
    if date is ValueError:
        with pytest.raises(ValueError):
            hubclient.EntityRevision._from_json("api", 3, answer)
        return
    revision = hubclient.EntityRevision._from_json("api", 3, answer)
    assert (revision.id, revision.params, revision.created_date) == (8, Munch(), date)
    assert revision.created_date.tzinfo is None and isinstance(revision.params, Munch)
    assert deserialisers == [("params", (None, {}, 3), {"api": "api"})]  # called also for no params
    assert repr(revision) == f"EntityRevision(created_date={date})"


def test_revision_needs_its_keys():
    for missing in ("properties", "id", "created_at"):
        answer = {"id": 8, "properties": {}, "created_at": "2023-01-02T03:04:05Z"}
        del answer[missing]
        with pytest.raises(KeyError, match=missing):
            hubclient.EntityRevision._from_json(None, 3, answer)


# -- workspaces ------------------------------------------------------------------------------------

def workspace_json(**changes):
    record = {"id": 12, "name": "Bridges", "description": "d", "visibility": "PRIVATE", "created_at": "c",
              "updated_at": "u", "is_archived": False, "app": None, "app_version": None, "labels": None}
    record.update(changes)
    return record


def test_workspace_record(personal_api):
    record = workspace_json(app={"id": 4, "name": "Beam"}, extra="dropped",
                            app_version={"id": 9, "tag": "v1", "status": "s", "app_type": "t", "sdk_version": "1",
                                         "python_version": "3.11", "created_at": "c"},
                            labels=[{"id": 1, "name": "L", "description": "", "color": "#ff0000"}])
    w = hubclient.Workspace._from_json(personal_api, record)
    assert (w.id, w.name, w.visibility, w.created_at, w.is_archived) == (12, "Bridges", "PRIVATE", "c", False)
    assert w.app == hubclient.App(None, 4, "Beam") and w.app_version.tag == "v1"
    assert [label.name for label in w.labels] == ["L"] and w.labels[0]._api is personal_api
    assert not hasattr(w, "extra") and w._api is personal_api
    assert repr(w) == "Workspace(id=12, name=Bridges)"
    empty = hubclient.Workspace._from_json(personal_api, workspace_json(app={}, labels=[]))
    assert (empty.app, empty.app_version, empty.labels) == (None, None, [])
    with pytest.raises(TypeError, match="labels"):
        hubclient.Workspace._from_json(personal_api, {k: v for k, v in workspace_json().items() if k != "labels"})


def test_archived_workspace(platform, personal_api):
    w = hubclient.Workspace._from_json(personal_api, workspace_json(is_archived=True))
    assert repr(w) == "Workspace(id=12, name=Bridges) [Archived]"
    for call in (lambda: w.get_root_entities(), lambda: w.get_entity(5), lambda: w.get_entity_types(),
                 lambda: w.get_entity_type(11)):
        with pytest.raises(ResourceNotFoundError) as info:
            call()
        assert str(info.value) == "Workspace is archived. Cannot access resources within an archived workspace."
    assert platform.requests == []


def test_workspace_reaches_its_own_entities(platform, personal_api):
    w = hubclient.Workspace._from_json(personal_api, workspace_json())
    entity = w.get_entity(5, True)  # privileged may be passed by position here
    assert (entity._workspace_id, entity._operations) == (12, [("origin", True)])
    roots = w.get_root_entities(include_params=False, entity_type_names=["T"])
    assert (roots._workspace_id, roots._relation, roots._include_params, roots._entity_type_names) == (
        12, "root", False, ["T"])
    assert w.get_entity_types()._workspace_id == 12 and platform.requests == []
    platform.route("GET", "/workspaces/12/entity_types/11/", json={"id": 11, "class_name": "T"})
    assert w.get_entity_type(11) == hubclient.EntityType(None, 11, "T")


# -- entity types, apps, app versions, labels, users -----------------------------------------------

def version(**changes):
    fields = {"id_": 9, "tag": "v1", "status": "published", "app_type": "web", "sdk_version": "1",
              "python_version": "3.11", "created_at": "c"}
    fields.update(changes)
    return hubclient.AppVersion(None, **fields)


def label(**changes):
    fields = {"id_": 1, "name": "L", "description": "d", "color": "ff0000"}
    fields.update(changes)
    return hubclient.Label(None, **fields)


def user(**changes):
    fields = {"id_": 1, "first_name": "Ada", "last_name": "Byron", "email": "a@x", "job_title": "E"}
    fields.update(changes)
    return hubclient.User(None, **fields)


@pytest.mark.parametrize("a, b, equal", [
    (hubclient.EntityType(None, 7, "Beam"), hubclient.EntityType("other client", 7, "Beam"), True),
    (hubclient.EntityType(None, 7, "Beam"), hubclient.EntityType(None, 8, "Beam"), False),
    (hubclient.App(None, 4, "A"), hubclient.App(None, 4, "A", extra=1), True),
    (hubclient.App(None, 4, "A"), hubclient.App(None, 4, "B"), False),
    (version(), version(status="draft", created_at="later"), True),
    (version(), version(tag="v2"), False),
    (label(), label(color="#FF0000"), True),
    (label(), label(description="other"), False),
    (user(), user(), True),
    (user(), user(job_title="other"), False),
    (hubclient.App(None, 9, "v1"), version(), False),  # other kinds never compare equal
    (user(), "Ada Byron", False),
    (hubclient.EntityType(None, 7, "Beam"), 7, False),
])
def test_equality(a, b, equal):
    assert (a == b) is equal and (b == a) is equal and (a != b) is (not equal)


@pytest.mark.parametrize("record", [hubclient.EntityType(None, 7, "Beam"), hubclient.App(None, 4, "A"), version(),
                                    label(), user(), hubclient.Workspace(None, 1, "W", "", "", "", "", False, None,
                                                                         None, [])])
def test_records_with_equality_are_unhashable(record):
    with pytest.raises(TypeError):
        {record}


def test_text_forms():
    assert repr(hubclient.EntityType(None, 7, "Beam")) == "EntityType(id=7, name=Beam)"
    assert repr(hubclient.App(None, 4, "A")) == "App(id=4, name=A)"
    assert repr(version()) == "AppVersion(id=9, tag=v1, status=published, app_type=web)"
    assert repr(label()) == repr(label(description="other")) == f"Label(id=1, name=L, color={Color(255, 0, 0)})"
    assert repr(user()).startswith("<kalvos.hubclient.User object at ")


def test_label_colour_drops_every_hash():
    assert label(color="#ff#00#00").color == Color(255, 0, 0)
    with pytest.raises(AttributeError):
        label(color=None)


def test_user():
    assert user(last_name="").full_name == "Ada "
    with pytest.raises(TypeError):
        hubclient.User(None, 1, "Ada", "Byron", "a@x", "E")


def test_record_reader_takes_the_id_out_of_the_answer():
    answer = {"id": 7, "class_name": "Beam", "label": "Beams", "api_version": 2}
    entity_type = hubclient.EntityType._from_json("api", answer)
    assert (entity_type.id, entity_type.name, entity_type._api) == (7, "Beam", "api")
    assert answer == {"class_name": "Beam", "label": "Beams", "api_version": 2}
    with pytest.raises(KeyError, match="id"):
        hubclient.EntityType._from_json("api", answer)
    assert answer == {"class_name": "Beam", "label": "Beams", "api_version": 2}
    for taken in ("id_", "api"):
        with pytest.raises(TypeError, match=taken):
            hubclient.App._from_json("api", {"id": 1, "name": "A", taken: 2})
    with pytest.raises(TypeError, match="name"):
        hubclient.App._from_json("api", {"id": 1})


# -- file resources --------------------------------------------------------------------------------

def test_file_resource_fetches_only_its_name(platform, api):
    resource = hubclient.FileResource(3, 17, api)
    first, second = resource.file, resource.file
    assert isinstance(first, File) and first is not second and platform.requests == []
    platform.route("GET", "/workspaces/3/files/17/", json={"scope": "workspace", "entity_id": None, "filename": "a.txt"})
    assert resource.filename == resource.filename == "a.txt"
    assert len(platform.requests) == 1  # the second read comes from the memo cache


def test_file_resource_without_a_client_makes_one_per_read(platform, in_app, monkeypatch):
    made = []
    real = hubclient.API

    def counting():
        made.append(1)
        return real()

    monkeypatch.setattr(hubclient, "API", counting)
    resource = hubclient.FileResource(3, 17)
    platform.route("GET", "/workspaces/3/files/17/", status=404)
    resource.file
    with pytest.raises(FileNotFoundError, match="^Could not retrieve file.$"):
        resource.filename
    assert len(made) == 2 and resource._api is None


def test_file_record_reader():
    record = hubclient._FileResource._from_json(17, {"scope": "workspace", "entity_id": None, "filename": "a",
                                                     "id": 99})
    assert (record.source_id, record.scope, record.entity_id, record.filename) == (17, "workspace", None, "a")
    with pytest.raises(KeyError, match="entity_id"):
        hubclient._FileResource._from_json(17, {"scope": "entity", "filename": "a"})
