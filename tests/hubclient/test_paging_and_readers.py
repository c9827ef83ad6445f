"""Paged iteration, the lazy public readers (no request until used), the workspace and privileged
checks, and the lookups of app and entity-type ids."""
import pytest

from kalvos import hubclient
from kalvos.core import _Context

from _hub_support import entity_json, page, only_request

PRIV = "Can only use `privileged=True` within the context of the app."
NO_WORKSPACE = "`workspace_id` is required if API is initiated outside of a KALVOS app."


class Pages:
    """A page function over `count` items that records the offsets it was asked."""

    def __init__(self, count, served=None):
        self.count, self.served, self.offsets = count, count if served is None else served, []

    def __call__(self, *, limit, offset, **filters):
        self.offsets.append(offset)
        return self.count, list(range(offset, min(offset + limit, self.served)))


@pytest.mark.parametrize("count, served, offsets", [
    (0, None, [0]),
    (200, None, [0, 100]),
    (250, None, [0, 100, 200]),
    (500, 120, [0, 100, 200]),  # a page with no items ends the walk although the count is larger
])
def test_paged_iteration(count, served, offsets):
    f = Pages(count, served)
    it = hubclient._iter_paginated_response(f, search="x")
    assert f.offsets == []  # nothing before the first item
    items = list(it)
    assert f.offsets == offsets and items == list(range(min(count, f.served)))


def test_paged_iteration_stops_with_the_consumer_and_refuses_its_own_keywords():
    f = Pages(1000)
    for item in hubclient._iter_paginated_response(f):
        if item == 150:
            break
    assert f.offsets == [0, 100]
    with pytest.raises(TypeError, match="multiple values for keyword argument 'limit'"):
        next(hubclient._iter_paginated_response(f, limit=5))


class QualnameRaises(Pages):
    def __getattr__(self, name):
        raise ValueError("no name")


def page_function(*, limit, offset):
    return 0, []


@pytest.mark.parametrize("f, error, message", [
    (page_function, TypeError, "page_function() got multiple values for keyword argument 'limit'"),
    (Pages(1), TypeError, "Pages object got multiple values for keyword argument 'limit'"),
    # Only AttributeError means "no name": any other error of the lookup is the caller's to see.
    (QualnameRaises(1), ValueError, "no name"),
], ids=["function", "instance", "raising name"])
def test_a_keyword_given_twice_names_the_page_function(f, error, message):
    with pytest.raises(error) as info:
        next(hubclient._iter_paginated_response(f, limit=5))
    assert str(info.value).endswith(message)


def test_paged_iteration_ends_at_an_error_after_the_earlier_items():
    def f(*, limit, offset):
        if offset:
            raise RuntimeError("page failed")
        return 300, list(range(limit))

    it = hubclient._iter_paginated_response(f)
    assert [next(it) for _ in range(100)] == list(range(100))
    with pytest.raises(RuntimeError):
        next(it)
    assert list(it) == []


@pytest.mark.parametrize("call", [
    lambda a: a.get_entity(5),
    lambda a: a.get_entity_parent(7),
    lambda a: a.get_entity_children(7),
    lambda a: a.get_entity_siblings(7),
    lambda a: a.get_entity_revisions(7),
    lambda a: a.get_root_entities(),
    lambda a: a.get_entities_by_type("BeamType"),
    lambda a: a.get_entity_types(),
    lambda a: a.get_workspaces(app_name="Nope"),
    lambda a: a._get_file_by_source_id(workspace_id=3, source_id=17),
])
def test_public_readers_send_nothing(platform, api, call):
    call(api)
    assert platform.requests == []


@pytest.mark.parametrize("call", [
    lambda a: a.get_entity(5),
    lambda a: a.get_entity_children(7),
    lambda a: a.get_root_entities(workspace_id=0),
    lambda a: a.get_entity_types(),
    lambda a: a.get_entity_type(11),
    lambda a: a.get_entities_by_type("T", privileged=True),  # the workspace check comes first
    lambda a: a.get_entity_file(True, privileged=True),
    lambda a: a.create_child_entity(7, "T", "n", privileged=True, params={"name": "x"}),
    lambda a: a.rename_entity(5, "n"),
    lambda a: a.delete_entity(5),
    lambda a: a.set_entity_params(5, {}),
    lambda a: a.generate_upload_url("T"),
])
def test_workspace_check(platform, personal_api, monkeypatch, call):
    monkeypatch.setattr(_Context, "workspace_id", None)
    with pytest.raises(ValueError, match="^" + NO_WORKSPACE.replace("`", ".").replace("(", ".").replace(")", ".")):
        call(personal_api)
    assert platform.requests == []


def test_workspace_falls_back_to_the_context(platform, api):
    platform.route("GET", "/workspaces/3/entities/5/", json=entity_json())
    assert api.get_entity(5, workspace_id=0).name == "Beam"
    only_request(platform, "GET", "/workspaces/3/entities/5/")


@pytest.mark.parametrize("call", [
    lambda a: a.get_entity(5, privileged=True).name,
    lambda a: a.get_entity_parent(7, privileged=True).name,
    lambda a: len(a.get_entity_children(7, privileged=True, entity_type_names=[])),
    lambda a: len(a.get_root_entities(privileged=True)),
    lambda a: len(a.get_entity_revisions(7, privileged=True)),
    lambda a: a.get_entities_by_type("T", privileged=True),
    lambda a: a.get_entity_file(5, privileged=True),
    lambda a: a.create_child_entity(7, "T", "n", privileged=True, params={"name": "x"}),
    lambda a: a.rename_entity(5, "n", privileged=True),
    lambda a: a.delete_entity(5, privileged=True),
    lambda a: a.set_entity_params(5, {"name": "x"}, privileged=True),
    lambda a: a.generate_upload_url("T", privileged=True),
])
def test_privileged_needs_an_app_token(platform, personal_api, call):
    with pytest.raises(ValueError) as info:
        call(personal_api)
    assert str(info.value) == PRIV
    assert platform.requests == []


@pytest.mark.parametrize("call", [
    lambda a: a.get_entity("5"),
    lambda a: a.get_entity_children(5.0),
    lambda a: a.get_entity_file(True),
    lambda a: a.get_entity_file("5"),
])
def test_entity_id_must_be_an_int(platform, api, call):
    with pytest.raises(TypeError, match=r"^Incorrect entity id '(5|5\.0|True)' \(must be integer\)$"):
        call(api)
    assert platform.requests == []


def test_empty_type_filter_sends_nothing(platform, api):
    assert api._request_root_entities(workspace_id=3, entity_type_names=[], include_params=True, privileged=False,
                                      limit=100, offset=0) == (0, [])
    assert platform.requests == []


def test_entity_query_params():
    q = hubclient._API("t", "h/")._entity_query_params
    assert list(q(include_params=True, privileged=False).items()) == [
        ("properties", "true"), ("param_types", "true"), ("privileged", "false")]
    assert list(q(include_params=False, privileged=True, entity_type_names=["A", "B"], limit=100, offset=0)) == [
        "properties", "param_types", "entity_type", "limit", "offset", "privileged"]
    with pytest.raises(TypeError, match="Not possible to use offset is not None together with limit is None"):
        q(include_params=True, privileged=False, offset=0)


def test_parent_chain_never_fetches_the_origin(platform, api):
    platform.route("GET", "/workspaces/3/entities/7/parent/", json=entity_json(4, "Parent"))
    platform.route("GET", "/workspaces/3/entities/4/parent/", json=entity_json(1, "Root"))
    assert api.get_entity_parent(7).parent().name == "Root"
    assert [r.query["properties"] for r in platform.requests] == [["false"], ["false"]]
    assert platform.requests_to("GET", "/workspaces/3/entities/7/") == []


def test_entity_list_pages(platform, api):
    platform.route("GET", "/workspaces/3/entities/7/entities/", lambda req: __import__("testplatform").Reply(
        json=page([entity_json(int(req.query["offset"][0]) + i) for i in range(int(req.query["limit"][0]))][:250], 250)))
    children = api.get_entity_children(7)
    assert len(children) == 250
    assert children[-1].id == 249
    ids = [e.id for e in children]
    assert ids[:3] == [0, 1, 2] and len(ids) == 300  # the platform answers full pages; the count ends the walk
    with pytest.raises(IndexError):
        children[-251]
    with pytest.raises(TypeError, match="list indices must be integers, not str"):
        children["0"]


@pytest.mark.parametrize("name, pages", [("Beam", 1), ("beam", 2)])
def test_app_lookup_is_exact(platform, personal_api, name, pages):
    apps = [{"id": 1, "name": "Beam 2"}, {"id": 2, "name": "Beam"}]
    platform.route("GET", "/apps/", lambda req: __import__("testplatform").Reply(
        json=page(apps if req.query["offset"] == ["0"] else [], 150)))
    platform.route("GET", "/workspaces/", json=page([]))
    if name == "Beam":
        list(personal_api.get_workspaces(app_name=name))
        assert platform.requests_to("GET", "/workspaces/")[0].query["app"] == ["2"]
    else:
        with pytest.raises(ValueError, match="^App 'beam' does not exist$"):
            list(personal_api.get_workspaces(app_name=name))
        assert platform.requests_to("GET", "/workspaces/") == []
    assert len(platform.requests_to("GET", "/apps/")) == pages


def test_entity_type_lookup_walks_pages_until_the_match(platform, api):
    def types(req):
        offset = int(req.query["offset"][0])
        return __import__("testplatform").Reply(json=page(
            [{"id": i, "class_name": f"T{i}"} for i in range(offset, min(offset + 100, 250))], 250))

    platform.route("GET", "/workspaces/3/entity_types/", types)
    assert api._request_entity_type_id(3, "T120") == 120
    assert [r.query["offset"] for r in platform.requests] == [["0"], ["100"]]
    with pytest.raises(ValueError, match="^Entity type 't120' does not exist$") as info:
        api._request_entity_type_id(3, "t120")
    assert info.value.__cause__ is None


@pytest.mark.parametrize("params, key", [({"name": "x"}, "name"), ({"filename": "f"}, "filename")])
def test_reserved_param_names(platform, api, params, key):
    with pytest.raises(hubclient.EntityCreateError, match=f"^Not allowed to use '{key}' as param on an entity.$"):
        api.create_child_entity(7, "T", "n", params=params)
    with pytest.raises(hubclient.EntityReviseError, match=f"^Not allowed to use '{key}' as param on an entity.$"):
        api.set_entity_params(7, params)
    assert platform.requests == []


def test_compute_creates_the_job_and_waits(platform, api, monkeypatch):
    monkeypatch.setattr(hubclient, "_get_wait_times_for_stepwise_polling", lambda minimum_interval: iter([0.0] * 9))
    platform.route("POST", "/workspaces/3/entities/5/jobs/", status=201, json={"uid": 77})
    platform.route("GET", "/jobs/77/", json={"status": "success", "result": {"answer": 42}})
    platform.route("GET", "/jobs/77/", json={"status": "running", "message": {}}, times=1)
    assert api.entity_compute(workspace_id=3, entity_id=5, method_name="m", params={}, timeout=0) == {"answer": 42}
    assert "timeout" not in only_request(platform, "POST", "/workspaces/3/entities/5/jobs/").json()
    assert len(platform.requests_to("GET", "/jobs/77/")) == 2


def test_revision_list_length_after_its_first_element_sends_nothing(platform, api):
    platform.route("GET", "/workspaces/3/entities/5/revisions/",
                   json=page([{"id": 1, "properties": {}, "created_at": "2024-01-02T03:04:05Z"}], 3))
    revisions = api.get_entity_revisions(5)
    assert revisions[0].id == 1
    assert len(revisions) == 3
    assert [r.query["param_types"] for r in platform.requests] == [["true"]]


def test_entities_by_type_resolve_the_type_name_per_page(platform, api):
    platform.route("GET", "/workspaces/3/entity_types/", json=page([{"id": 11, "class_name": "BeamType"}]))
    platform.route("GET", "/workspaces/3/entity_types/11/entities/", json=page([entity_json(5), entity_json(6)]))
    entities = api.get_entities_by_type("BeamType", include_params=False)
    assert [e.id for e in entities] == [5, 6] and entities[0].name == "Beam"
    pages = platform.requests_to("GET", "/workspaces/3/entity_types/11/entities/")
    assert [r.query["offset"] for r in pages] == [["0"], ["0"]] and "entity_type" not in pages[0].query
    with pytest.raises(ValueError, match="^Entity type 'Nope' does not exist$"):
        len(api.get_entities_by_type("Nope"))


@pytest.mark.parametrize("record, error, message", [
    ({"status": "cancelled"}, hubclient.ComputeError, "Computation was cancelled"),
    ({"status": "failed", "error": {"type": "ValueError", "message": "x"}}, hubclient.ComputeError,
     "Computation failed with an error (type: ValueError, details: x)"),
])
def test_job_end_states(platform, api, record, error, message):
    platform.route("GET", "/jobs/77/", json=record)
    with pytest.raises(error) as info:
        hubclient.Job(api, 3, 77).get_result()
    assert str(info.value) == message


def test_job_budget_of_zero_sends_nothing(platform, api):
    with pytest.raises(TimeoutError, match="^Computation timed out$"):
        hubclient.Job(api, 3, 77).get_result(timeout=0)
    assert platform.requests == []


def plain_pages(f, limit, **kwargs):
    """The paged walk as described, for the generated page functions below."""
    offset = 0
    while True:
        count, items = f(limit=limit, offset=offset, **kwargs)
        yield from items
        offset = offset + limit
        if offset >= count or not items:
            return


class Generated:
    """A page function whose counts, page sizes and failures come from `rng`; it logs what it was asked."""

    def __init__(self, rng):
        self.counts = [rng.choice([0, 1, 99, 100, 101, 250, 1e3, 150.5, True]) for _ in range(6)]
        self.sizes = [rng.choice([0, 1, 2, 100]) for _ in range(6)]
        self.fail = rng.choice([None, 1, 3])
        self.asked = []

    def __call__(self, *, limit, offset, **kwargs):
        self.asked.append((type(limit).__name__, limit, type(offset).__name__, offset, sorted(kwargs)))
        page = len(self.asked) - 1
        if page == self.fail or page >= 6:
            raise RuntimeError(f"page {page}")
        return self.counts[page], [f"{page}.{i}" for i in range(self.sizes[page])]


def walk(pages):
    items = []
    try:
        for item in pages:
            items.append(item)
    except RuntimeError as exc:
        items.append(str(exc))
    return items


@pytest.mark.parametrize("limit", [100, 2, 2.5, True], ids=repr)
def test_paged_iteration_is_the_plain_walk(monkeypatch, limit):
    import random
    monkeypatch.setattr(hubclient, "_DEFAULT_PAGINATION_LIMIT", limit)
    rng = random.Random(4103)
    for _ in range(300):
        seed = rng.random()
        kit, plain = Generated(random.Random(seed)), Generated(random.Random(seed))
        assert walk(hubclient._iter_paginated_response(kit, search="x")) == walk(plain_pages(plain, limit, search="x"))
        assert kit.asked == plain.asked
