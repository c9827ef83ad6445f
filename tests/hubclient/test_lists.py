"""The four paged list proxies over the wire: length, indexing and iteration, the queries they send
for each, and the entity list's construction checks and relations."""
import numpy
import pytest

from kalvos import hubclient
from testplatform import Reply

from _hub_support import entity_json, page

WORKSPACE = {"name": "W", "description": "", "visibility": "PRIVATE", "created_at": "", "updated_at": "",
             "is_archived": False, "app": None, "app_version": None, "labels": []}

# name: (make the list from the app client and the personal one, path, item i, id of an element)
KINDS = {
    "entities": (lambda api, _: api.get_root_entities(), "/workspaces/3/entities/", lambda i: entity_json(i)),
    "revisions": (lambda api, _: api.get_entity_revisions(12), "/workspaces/3/entities/12/revisions/",
                  lambda i: {"id": i, "properties": {}, "created_at": "2024-01-02T03:04:05.5Z"}),
    "types": (lambda api, _: api.get_entity_types(), "/workspaces/3/entity_types/",
              lambda i: {"id": i, "class_name": f"T{i}"}),
    "workspaces": (lambda _, personal: personal.get_workspaces(), "/workspaces/", lambda i: {"id": i, **WORKSPACE}),
}


def serve(platform, kind, count, served=None):
    """The platform holds `count` items of `kind` but answers only the first `served`."""
    _, path, item = KINDS[kind]
    served = count if served is None else served

    def answer(req):
        limit, offset = int(req.query["limit"][0]), int(req.query["offset"][0])
        return Reply(json=page([item(i) for i in range(offset, min(offset + limit, served))], count))

    platform.route("GET", path, answer)
    return path


def windows(platform, path):
    return [(int(r.query["limit"][0]), int(r.query["offset"][0])) for r in platform.requests_to("GET", path)]


@pytest.fixture(params=sorted(KINDS))
def kind(request):
    return request.param


@pytest.fixture
def make(kind, api, personal_api):
    return lambda: KINDS[kind][0](api, personal_api)


@pytest.mark.parametrize("count, served, pages", [
    (0, None, [0]),
    (100, None, [0]),
    (250, None, [0, 100, 200]),
    (500, 120, [0, 100, 200]),  # an empty page ends the walk before the count is reached
])
def test_iteration(platform, kind, make, count, served, pages):
    path = serve(platform, kind, count, served)
    items = make()
    assert platform.requests == []
    assert [x.id for x in items] == list(range(min(count, served or count)))
    assert windows(platform, path) == [(100, offset) for offset in pages]


@pytest.mark.parametrize("count, index, found, requests", [
    (0, 0, None, [(1, 0)]),
    (0, -1, None, [(1, 0)]),           # the length alone tells
    (3, 3, None, [(1, 3)]),            # the element request comes first, then the bound
    (3, -2, 1, [(1, 0), (1, 1)]),      # length, then the element
    (3, -3, 0, None),                  # the same window twice: the memo cache may answer the second
    (3, -4, None, [(1, 0)]),
    (3, 2, 2, [(1, 2)]),
    (3, True, 1, [(1, 1)]),            # booleans are integers
])
def test_indexing(platform, kind, make, count, index, found, requests):
    path = serve(platform, kind, count)
    items = make()
    if found is None:
        with pytest.raises(IndexError) as info:
            items[index]
        assert str(info.value) == "list index out of range"
    else:
        assert items[index].id == found
    if requests is not None:
        assert windows(platform, path) == requests


@pytest.mark.parametrize("index, name", [(1.0, "float"), (slice(0, 2), "slice"), ("0", "str")])
def test_index_must_be_an_integer(platform, kind, make, index, name):
    items = make()
    with pytest.raises(TypeError) as info:
        items[index]
    assert str(info.value) == f"list indices must be integers, not {name}" and platform.requests == []


def test_length(platform, kind, make):
    path = serve(platform, kind, 42)
    assert len(make()) == 42 and windows(platform, path) == [(1, 0)]


@pytest.mark.parametrize("kind, length, items", [
    ("entities", ["false"], ["true"]),
    ("revisions", ["false"], ["true"]),
])
def test_params_are_fetched_for_elements_only(platform, api, personal_api, kind, length, items):
    path = serve(platform, kind, 3)
    lists = KINDS[kind][0](api, personal_api)
    len(lists), lists[0], list(lists)
    flag = "properties" if kind == "entities" else "param_types"
    assert [r.query[flag] for r in platform.requests_to("GET", path)] == [length, items, items]


def test_entity_type_list_sends_only_its_window(platform, api):
    path = serve(platform, "types", 3)
    len(api.get_entity_types())
    assert platform.requests_to("GET", path)[0].query == {"limit": ["1"], "offset": ["0"]}


@pytest.mark.parametrize("filters, query", [
    ({}, {"include_archived": ["false"]}),
    ({"app_name": "Beam", "include_archived": True}, {"include_archived": ["true"], "app": ["4"]}),
])
def test_workspace_list_sends_its_filters_with_every_request(platform, personal_api, filters, query):
    platform.route("GET", "/apps/", json=page([{"id": 4, "name": "Beam"}]))
    path = serve(platform, "workspaces", 3)
    workspaces = personal_api.get_workspaces(**filters)
    len(workspaces), workspaces[1], list(workspaces)
    sent = platform.requests_to("GET", path)
    assert len(sent) == 3
    for request in sent:
        assert {k: v for k, v in request.query.items() if k not in ("limit", "offset")} == query


def test_workspace_page_function_defaults_and_ignores_other_keywords(platform, personal_api):
    path = serve(platform, "workspaces", 3)
    count, items = personal_api.get_workspaces(app_name="ignored")._resolve(limit=2, offset=0, other=1)
    assert (count, [w.id for w in items]) == (3, [0, 1])
    assert platform.requests_to("GET", path)[0].query["include_archived"] == ["false"]
    assert platform.requests_to("GET", "/apps/") == []  # the filters of the call, not the list's


# -- entity list construction and relations --------------------------------------------------------

ORIGIN_RULE = "Invalid combination: origin is None if and only if relation == 'root' | 'types'"
TYPES_RULE = "Invalid combination: entity_type_names must be set if relation == 'types'"


@pytest.mark.parametrize("relation, has_origin, names, message", [
    ("root", True, None, ORIGIN_RULE),
    ("children", False, None, ORIGIN_RULE),
    ("types", True, None, ORIGIN_RULE),  # the origin rule comes first
    ("types", False, None, TYPES_RULE),
    ("types", False, [], TYPES_RULE),
])
def test_entity_list_construction(api, relation, has_origin, names, message):
    origin = api.get_entity(7) if has_origin else None
    with pytest.raises(TypeError) as info:
        hubclient.EntityList(api, 3, relation, origin, names, True)
    assert str(info.value) == message


class Hidden(list):
    """A list that tests false whatever it holds."""

    def __bool__(self):
        return False


@pytest.mark.parametrize("names", [Hidden(["Beam"]), numpy.array(["Beam", "Other"])], ids=["falsy", "array"])
def test_entity_type_names_are_missing_only_when_none_or_empty(api, names):
    assert hubclient.EntityList(api, 3, "types", None, names, True)._entity_type_names is names


def test_unknown_relation_fails_at_first_use(platform, api):
    items = hubclient.EntityList(api, 3, "cousins", api.get_entity(7), None, True)
    for use in (len, lambda x: x[0], list):
        with pytest.raises(NotImplementedError):
            use(items)
    assert platform.requests == []


@pytest.mark.parametrize("make, path, extra", [
    (lambda a: a.get_entity(7).children(entity_type_names=["A"]), "/workspaces/3/entities/7/entities/",
     {"entity_type": ["A"]}),
    (lambda a: a.get_entity(7).siblings(), "/workspaces/3/entities/7/siblings/", {}),
    (lambda a: a.get_root_entities(entity_type_names=["A", "B"]), "/workspaces/3/entities/", {"entity_type": ["A", "B"]}),
    # Only the first named type is listed.
    (lambda a: a.get_entities_by_type("Beam", include_params=False), "/workspaces/3/entity_types/11/entities/", {}),
    (lambda a: hubclient.EntityList(a, 3, "types", None, ["Beam", "Other"], False),
     "/workspaces/3/entity_types/11/entities/", {}),
])
def test_relations(platform, api, make, path, extra):
    platform.route("GET", "/workspaces/3/entity_types/", json=page([{"id": 10, "class_name": "Other"},
                                                                   {"id": 11, "class_name": "Beam"}]))
    platform.route("GET", path, json=page([entity_json(8)]))
    entity, = make(api)
    assert (type(entity), entity.id, entity._workspace_id) == (hubclient.Entity, 8, 3)
    query = platform.requests_to("GET", path)[0].query
    assert {k: v for k, v in query.items() if k in ("entity_type",)} == extra


@pytest.mark.parametrize("relation, origin", [("children", True), ("siblings", True), ("root", False)])
def test_an_empty_type_filter_asks_nothing(platform, api, relation, origin):
    items = hubclient.EntityList(api, 3, relation, api.get_entity(7) if origin else None, [], True)
    assert (len(items), list(items)) == (0, []) and platform.requests == []
