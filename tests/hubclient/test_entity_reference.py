"""The lazy entity reference over the wire: how many requests a chain costs, what it keeps, its
text form, and the operations that hand its client, workspace and id on."""
import pytest

from kalvos import hubclient
from kalvos.errors import EntityNotFoundError

from _hub_support import entity_answer, entity_json, page

PARENT = "/workspaces/3/entities/{}/parent/"


@pytest.fixture
def family(platform):
    """12 -> parent 4 -> parent 1, in workspace 3."""
    platform.route("GET", "/workspaces/3/entities/12/", entity_answer(12, "Deck"))
    platform.route("GET", PARENT.format(12), entity_answer(4, "Bridge"))
    platform.route("GET", PARENT.format(4), entity_answer(1, "Project"))
    return platform


def sent(platform):
    """(path, properties flag, privileged flag) of every request."""
    return [(r.path, r.query.get("properties", [None])[0], r.query.get("privileged", [None])[0])
            for r in platform.requests]


@pytest.mark.parametrize("read, requests", [
    (lambda a: a.get_entity(12).id, []),
    (lambda a: a.get_entity(12).parent().id, [(PARENT.format(12), "false", "false")]),
    (lambda a: a.get_entity(12).parent(privileged=True).name, [(PARENT.format(12), "false", "true")]),
    (lambda a: a.get_entity(12).parent().parent().name,
     [(PARENT.format(12), "false", "false"), (PARENT.format(4), "false", "false")]),
    # The origin's flag is never used in a longer chain.
    (lambda a: hubclient.Entity(a, 3, 12, [("origin", True), ("parent", False)]).name,
     [(PARENT.format(12), "false", "false")]),
    (lambda a: a.get_entity(12, privileged=True).last_saved_params,
     [("/workspaces/3/entities/12/", "true", "true")]),
])
def test_requests_per_chain(family, api, read, requests):
    read(api)
    assert sent(family) == requests


def test_params_after_a_plain_read_walk_the_chain_again(family, api):
    entity = api.get_entity(12).parent().parent()
    assert entity.name == "Project"
    assert dict(entity.last_saved_params) == {"length": 2}
    # The first step comes from the memo cache; only the last one asks again, with params.
    assert sent(family) == [(PARENT.format(12), "false", "false"), (PARENT.format(4), "false", "false"),
                            (PARENT.format(4), "true", "false")]
    assert entity.name == "Project" and len(family.requests) == 3


@pytest.mark.parametrize("reads, requests", [
    (["name", "last_saved_params"], ["false", "true"]),
    (["last_saved_params", "name", "entity_type", "last_saved_summary", "id"], ["true"]),
])
def test_kept_data(family, api, reads, requests):
    entity = api.get_entity(12)
    for name in reads:
        getattr(entity, name)
    assert [flag for _, flag, _ in sent(family)] == requests


def test_a_failed_step_keeps_nothing(platform, api):
    platform.route("GET", PARENT.format(12), json=entity_json(4, "Bridge"))
    platform.route("GET", PARENT.format(4), status=404)
    entity = api.get_entity(12).parent().parent()
    with pytest.raises(EntityNotFoundError, match="^Entity 4 not found$"):
        entity.name
    assert entity._resolved is None and repr(entity) == "Entity()"


def test_text_forms_send_nothing(family, api):
    class Sub(hubclient.Entity):
        pass

    assert repr(api.get_entity(12)) == "Entity(id=12)"
    assert repr(api.get_entity(12).parent()) == "Entity()"
    assert repr(Sub(api, 3, 12, [("origin", False)])) == "Sub(id=12)"
    assert family.requests == []
    parent = api.get_entity(12).parent()
    parent.name
    assert repr(parent) == "Entity(id=4, name=Bridge)"


def test_references_from_fetched_data(platform, api):
    platform.route("GET", "/workspaces/3/entities/7/entities/",
                   json=page([entity_json(8, "A"), {**entity_json(9, "B"), "properties": {}}]))
    with_params, without = list(api.get_entity(7).children())
    requests = len(platform.requests)
    assert (with_params.id, with_params.name, with_params.entity_type.name) == (8, "A", "BeamType")
    assert with_params._operations == [("origin", False)] and dict(with_params.last_saved_params) == {"length": 2}
    assert dict(with_params.last_saved_summary) == {}
    assert len(platform.requests) == requests
    platform.route("GET", "/workspaces/3/entities/9/", json={**entity_json(9, "B"), "properties": {}})
    with pytest.raises(AttributeError, match="`params` are not present"):
        without.last_saved_params  # held without params: asked again, and still none
    assert len(platform.requests) == requests + 1


@pytest.mark.parametrize("origin_id, shown", [("12", "12"), (12.0, "12.0"), (True, "True"), ("1\udc80", "1\udc80")])
def test_origin_must_be_exactly_an_int(api, origin_id, shown):
    with pytest.raises(TypeError) as info:
        hubclient.Entity(api, 3, origin_id, [("origin", False)])
    assert str(info.value) == f"Incorrect entity id '{shown}' (must be integer)"


def test_unknown_step_and_identity(platform, api):
    with pytest.raises(NotImplementedError) as info:
        hubclient.Entity(api, 3, 12, [("origin", False), ("sideways", False)])._resolve(include_params=False)
    assert str(info.value) == "" and platform.requests == []
    assert api.get_entity(12) != api.get_entity(12)


# -- operations ------------------------------------------------------------------------------------

def test_parent_extends_a_copy_of_the_chain(family, api):
    entity = api.get_entity(12)
    entity.name
    parent = entity.parent()
    assert parent._operations == [("origin", False), ("parent", False)] and parent._resolved is None
    assert entity._operations == [("origin", False)] and entity._resolved is not None


def test_lists_send_nothing_until_used(platform, api):
    children = api.get_entity(12).children(include_params=False, entity_type_names=["T"], privileged=True)
    siblings = api.get_entity(12).siblings()
    assert platform.requests == []
    assert (children._relation, children._include_params, children._entity_type_names, children._privileged) == (
        "children", False, ["T"], True)
    assert siblings._relation == "siblings"
    assert len(siblings) == 0 and sent(platform) == [("/workspaces/3/entities/12/siblings/", "false", "false")]


@pytest.mark.parametrize("make, privileged", [
    (lambda a: a.get_entity(12, privileged=True), "true"),
    (lambda a: a.get_entity(12, privileged=False), "false"),
    (lambda a: a.get_entity(7).children()[0], "false"),  # made from fetched data
])
def test_revisions_and_file_take_the_flag_of_the_last_step(platform, api, make, privileged):
    platform.route("GET", "/workspaces/3/entities/7/entities/", json=page([entity_json(12)]))
    platform.route("GET", "/workspaces/3/entities/12/download/", json={"temporary_download_url": "http://f/x"})
    entity = make(api)
    platform.requests.clear()
    len(entity.revisions())
    entity.get_file()
    assert [(r.path, r.query["privileged"]) for r in platform.requests] == [
        ("/workspaces/3/entities/12/revisions/", [privileged]), ("/workspaces/3/entities/12/download/", [privileged])]


def test_writes_go_to_the_id_reached_through_the_chain(family, api):
    family.route("DELETE", "/workspaces/3/entities/4/", status=204)
    family.route("POST", "/workspaces/3/entities/4/rename/", json=entity_json(4, "Renamed"))
    family.route("PATCH", "/workspaces/3/entities/4/", json=entity_json(4, "Bridge", properties={"a": 9}))
    parent = api.get_entity(12).parent()
    assert parent.delete() is None
    assert [(r.method, r.path) for r in family.requests] == [("GET", PARENT.format(12)),
                                                              ("DELETE", "/workspaces/3/entities/4/")]
    renamed = parent.rename("Renamed")
    revised = parent.set_params({"a": 9}, privileged=True)
    assert (renamed.name, dict(revised.last_saved_params), parent.name) == ("Renamed", {"a": 9}, "Bridge")
    assert family.requests[-1].query["privileged"] == ["true"]
    assert renamed._operations == revised._operations == [("origin", False)]


@pytest.mark.parametrize("extra, workspace", [({}, 7), ({"workspace_id": 9}, 9)])
def test_a_child_is_created_in_the_reference_s_workspace(platform, api, extra, workspace):
    # The app's context is workspace 3; the reference belongs to workspace 7.
    platform.route("GET", f"/workspaces/{workspace}/entity_types/", json=page([{"id": 11, "class_name": "T"}]))
    platform.route("POST", f"/workspaces/{workspace}/entities/12/entities/", json=entity_json(20, "Child"))
    child = api.get_entity(12, workspace_id=7).create_child("T", "Child", params={"a": 1}, filename="f.txt", **extra)
    assert (child.id, child._workspace_id) == (20, workspace)
    assert [r.path for r in platform.requests] == [f"/workspaces/{workspace}/entity_types/",
                                                   f"/workspaces/{workspace}/entities/12/entities/"]
    assert platform.requests[-1].json() == {"name": "Child", "entity_type": 11, "properties": {"a": 1},
                                            "filename": "f.txt"}
