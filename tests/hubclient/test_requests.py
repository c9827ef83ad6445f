"""Every endpoint over the wire: the request sent (verb, path, query, body, session, headers) and
what each answer status gives back."""
import datetime

import pytest

from kalvos import hubclient

from kalvos.core import File, _Context
from kalvos.errors import (ComputeError, EntityCreateError, EntityDeleteError, EntityNotFoundError, EntityReviseError,
                           InternalError, PermissionDeniedError, ResourceNotFoundError)

from testplatform.hubclient_routes import CURRENT_USER

from _hub_support import entity_json, page

TYPES = page([{"id": 10, "class_name": "Other"}, {"id": 11, "class_name": "BeamType"}])
WORKSPACE = {"id": 3, "name": "W", "description": "", "visibility": "private", "created_at": "", "updated_at": "",
             "is_archived": False, "app": None, "app_version": None, "labels": []}
REVISION = {"id": 8, "properties": {"a": 1}, "created_at": "2024-01-02T03:04:05.678000Z"}


@pytest.fixture
def sessions(monkeypatch):
    """Records which of the context's two sessions each request went through."""
    used = []

    class Spy:
        def __init__(self, name, real):
            self._name, self._real = name, real

        def __getattr__(self, verb):
            def call(*args, **kwargs):
                used.append(self._name)
                return getattr(self._real, verb)(*args, **kwargs)
            return call

    monkeypatch.setattr(_Context, "session", Spy("plain", _Context.session))
    monkeypatch.setattr(_Context, "session_with_retries", Spy("retrying", _Context.session_with_retries))
    return used


# name: (call, verb, path, answer on success, success status)
ENDPOINTS = {
    "current_user": (lambda a: a.get_current_user(), "GET", "/users/current/", CURRENT_USER, 200),
    "workspace": (lambda a: a.get_workspace(3), "GET", "/workspaces/3/", WORKSPACE, 200),
    "workspaces": (lambda a: a._request_workspaces(limit=100, offset=0, include_archived=False, app_name=None),
                   "GET", "/workspaces/", page([WORKSPACE]), 200),
    "apps": (lambda a: a._request_apps(limit=100, offset=0, search=""), "GET", "/apps/",
             page([{"id": 4, "name": "Beam"}]), 200),
    "entity": (lambda a: a._request_entity(workspace_id=3, entity_id=5, include_params=False, privileged=False),
               "GET", "/workspaces/3/entities/5/", entity_json(), 200),
    "parent": (lambda a: a._request_parent_entity(workspace_id=3, entity_id=5, include_params=True, privileged=True),
               "GET", "/workspaces/3/entities/5/parent/", entity_json(4), 200),
    "root": (lambda a: a._request_root_entities(workspace_id=3, entity_type_names=None, include_params=True,
                                                privileged=False, limit=100, offset=0),
             "GET", "/workspaces/3/entities/", page([entity_json()], 250), 200),
    "children": (lambda a: a._request_children_entities(workspace_id=3, entity_id=7, entity_type_names=["BeamType"],
                                                        include_params=False, privileged=False, limit=100, offset=0),
                 "GET", "/workspaces/3/entities/7/entities/", page([entity_json()]), 200),
    "siblings": (lambda a: a._request_sibling_entities(workspace_id=3, entity_id=7, entity_type_names=None,
                                                       include_params=True, privileged=False, limit=1, offset=0),
                 "GET", "/workspaces/3/entities/7/siblings/", page([entity_json()]), 200),
    "revisions": (lambda a: a._request_entity_revisions(workspace_id=3, entity_id=42, include_params=False,
                                                        privileged=False, limit=1, offset=0),
                  "GET", "/workspaces/3/entities/42/revisions/", page([REVISION]), 200),
    "entity_types": (lambda a: a._request_entity_types(workspace_id=3, limit=100, offset=100),
                     "GET", "/workspaces/3/entity_types/", TYPES, 200),
    "entity_type": (lambda a: a.get_entity_type(11), "GET", "/workspaces/3/entity_types/11/",
                    {"id": 11, "class_name": "BeamType"}, 200),
    "by_type": (lambda a: a._request_entities_by_type(workspace_id=3, entity_type_id=11, include_params=True,
                                                      privileged=False, limit=100, offset=0),
                "GET", "/workspaces/3/entity_types/11/entities/", page([entity_json()]), 200),
    "entity_file": (lambda a: a.get_entity_file(5, privileged=True), "GET", "/workspaces/3/entities/5/download/",
                    {"temporary_download_url": "http://files.example/x"}, 200),
    "file_resource": (lambda a: a._get_file_resource(workspace_id=3, source_id=17), "GET", "/workspaces/3/files/17/",
                      {"scope": "entity", "entity_id": 5, "filename": "a.txt"}, 200),
    "create_child": (lambda a: a.create_child_entity(7, "BeamType", "New", params={"a": 1}, filename="f.txt",
                                                     other="ignored"),
                     "POST", "/workspaces/3/entities/7/entities/", entity_json(9, "New"), 200),
    "rename": (lambda a: a.rename_entity(12, "Renamed"), "POST", "/workspaces/3/entities/12/rename/",
               entity_json(12, "Renamed"), 200),
    "set_params": (lambda a: a.set_entity_params(12, {"a": 2, "name": ""}, privileged=True), "PATCH",
                   "/workspaces/3/entities/12/", entity_json(12), 200),
    "delete": (lambda a: a.delete_entity(12), "DELETE", "/workspaces/3/entities/12/", None, 204),
    "upload_url": (lambda a: a.generate_upload_url("BeamType"), "POST", "/workspaces/3/entity_types/11/upload/",
                   {"url": "http://up.example/"}, 200),
    "temporary_urls": (lambda a: a._generate_temporary_file_urls(), "POST", "/storage/temporary_file/",
                       {"temporary_upload_url": "u", "temporary_download_url": "d"}, 200),
    "create_job": (lambda a: a._create_entity_job(3, 5, "compute", {"a": 1}, 120), "POST",
                   "/workspaces/3/entities/5/jobs/", {"uid": 77}, 201),
    "get_job": (lambda a: a._get_job(77), "GET", "/jobs/77/", {"status": "running"}, 200),
}

# name: (query as the platform parses it, JSON body or None, session)
SENT = {
    "current_user": ({}, None, "retrying"),
    "workspace": ({}, None, "retrying"),
    "workspaces": ({"limit": ["100"], "offset": ["0"], "include_archived": ["false"]}, None, "retrying"),
    "apps": ({"limit": ["100"], "offset": ["0"], "search": [""]}, None, "retrying"),
    "entity": ({"properties": ["false"], "param_types": ["false"], "privileged": ["false"]}, None, "retrying"),
    "parent": ({"properties": ["true"], "param_types": ["true"], "privileged": ["true"]}, None, "retrying"),
    "root": ({"properties": ["true"], "param_types": ["true"], "limit": ["100"], "offset": ["0"],
              "privileged": ["false"]}, None, "retrying"),
    "children": ({"properties": ["false"], "param_types": ["false"], "entity_type": ["BeamType"], "limit": ["100"],
                  "offset": ["0"], "privileged": ["false"]}, None, "retrying"),
    "siblings": ({"properties": ["true"], "param_types": ["true"], "limit": ["1"], "offset": ["0"],
                  "privileged": ["false"]}, None, "retrying"),
    "revisions": ({"param_types": ["false"], "limit": ["1"], "offset": ["0"], "privileged": ["false"]}, None,
                  "retrying"),
    "entity_types": ({"limit": ["100"], "offset": ["100"]}, None, "retrying"),
    "entity_type": ({}, None, "retrying"),
    "by_type": ({"properties": ["true"], "param_types": ["true"], "limit": ["100"], "offset": ["0"],
                 "privileged": ["false"]}, None, "retrying"),
    "entity_file": ({"privileged": ["true"]}, None, "retrying"),
    "file_resource": ({}, None, "retrying"),
    "create_child": ({"privileged": ["false"]},
                     {"name": "New", "entity_type": 11, "properties": {"a": 1}, "filename": "f.txt"}, "plain"),
    "rename": ({"privileged": ["false"]}, {"name": "Renamed"}, "retrying"),
    "set_params": ({"privileged": ["true"]}, {"properties": {"a": 2, "name": ""}}, "retrying"),
    "delete": ({"privileged": ["false"]}, None, "retrying"),
    "upload_url": ({"privileged": ["false"]}, None, "retrying"),
    "temporary_urls": ({}, {"file_name": ""}, "retrying"),
    "create_job": ({}, {"params": {"a": 1}, "method_name": "compute", "timeout": 120}, "plain"),
    "get_job": ({}, None, "plain"),
}


PERSONAL = {"workspace", "workspaces"}  # workspace reads need a personal access token
LOOKS_UP_TYPES = {"create_child", "upload_url"}  # their entity-type page is a memoised read of its own


@pytest.fixture
def client(request, api, personal_api):
    return personal_api if request.node.callspec.params["name"] in PERSONAL else api


def script(platform, name, status=None, json=None):
    _, verb, path, answer, ok = ENDPOINTS[name]
    platform.route("GET", "/workspaces/3/entity_types/", json=TYPES)
    platform.route(verb, path, status=ok if status is None else status, json=answer if json is None else json)


@pytest.mark.parametrize("name", list(ENDPOINTS))
def test_request_sent(platform, client, sessions, name):
    script(platform, name)
    call, verb, path, _, _ = ENDPOINTS[name]
    call(client)
    query, body, session = SENT[name]
    sent = [r for r in platform.requests if r.path == path]
    assert len(sent) == 1
    req = sent[0]
    assert req.method == verb
    assert req.query == query
    assert list(req.query) == list(query)  # in the order the platform documents
    assert (req.json() if req.body else None) == body
    assert req.header("Authorization") == client._headers["Authorization"]
    assert sessions[-1] == session


def test_every_request_has_the_time_out(platform, api, monkeypatch):
    seen = []
    real = _Context.session_with_retries

    class Spy:
        def get(self, url, **kwargs):
            seen.append(kwargs["timeout"])
            return real.get(url, **kwargs)

    monkeypatch.setattr(_Context, "session_with_retries", Spy())
    api.get_current_user()
    assert seen == [10]


@pytest.mark.parametrize("name, check", [
    ("current_user", lambda r: (r.first_name, r.job_title) == ("Ada", "Engineer")),
    ("workspace", lambda r: (type(r).__name__, r.id, r.name) == ("Workspace", 3, "W")),
    ("workspaces", lambda r: r[0] == 1 and [w.id for w in r[1]] == [3]),
    ("apps", lambda r: r[0] == 1 and [(a.id, a.name) for a in r[1]] == [(4, "Beam")]),
    ("entity", lambda r: (r.id, r.name, r.entity_type.id, r.entity_type.name, dict(r.last_saved_params))
     == (5, "Beam", 11, "BeamType", {"length": 2})),
    ("parent", lambda r: r.id == 4),
    ("root", lambda r: r[0] == 250 and [e.id for e in r[1]] == [5]),
    ("revisions", lambda r: (r[1][0].id, dict(r[1][0].params), r[1][0].created_date)
     == (8, {"a": 1}, datetime.datetime(2024, 1, 2, 3, 4, 5, 678000))),
    ("entity_types", lambda r: r[0] == 2 and [(t.id, t.name) for t in r[1]] == [(10, "Other"), (11, "BeamType")]),
    ("entity_type", lambda r: (r.id, r.name) == (11, "BeamType")),
    ("entity_file", lambda r: isinstance(r, File) and r.source == "http://files.example/x"),
    ("file_resource", lambda r: (r.source_id, r.scope, r.entity_id, r.filename) == (17, "entity", 5, "a.txt")),
    ("create_child", lambda r: (type(r).__name__, r.id, r.name, r._operations) == ("Entity", 9, "New", [("origin", False)])),
    ("rename", lambda r: r.name == "Renamed"),
    ("delete", lambda r: r is None),
    ("upload_url", lambda r: r == {"url": "http://up.example/"}),
    ("temporary_urls", lambda r: r == ("u", {}, "d")),
    ("create_job", lambda r: (type(r).__name__, r.id, r._workspace_id) == ("Job", 77, 3)),
    ("get_job", lambda r: r == {"status": "running"}),
])
def test_success_result(platform, client, name, check):
    script(platform, name)
    assert check(ENDPOINTS[name][0](client))


P = "or you do not have permission to access"
# (endpoint, status, error class, message; None for a bare InternalError)
STATUS_CASES = [
    ("current_user", 500, ValueError, "Could not retrieve current user."),
    ("workspace", 403, ResourceNotFoundError, "Could not find workspace with id 3, " + P),
    ("workspace", 404, ResourceNotFoundError, "Could not find workspace with id 3, " + P),
    ("workspace", 500, InternalError, None),
    ("workspaces", 403, PermissionDeniedError,
     "You do not have permission to access this resource (with the specified parameters)."),
    ("workspaces", 404, InternalError, None),
    ("apps", 404, InternalError, None),
    ("entity", 403, EntityNotFoundError, "Could not find entity with id 5, " + P),
    ("entity", 404, EntityNotFoundError, "Could not find entity with id 5, " + P),
    ("entity", 401, InternalError, None),
    ("parent", 204, EntityNotFoundError, "Entity 5 has no parent"),
    ("parent", 403, EntityNotFoundError, "Not permitted to access parent of entity with id 5"),
    ("parent", 404, EntityNotFoundError, "Entity 5 not found"),
    ("parent", 500, InternalError, None),
    ("root", 403, EntityNotFoundError, "Could not find root entities, " + P),
    ("root", 404, InternalError, None),
    ("children", 403, EntityNotFoundError, "Could not find children of entity with id 7, " + P),
    ("children", 404, EntityNotFoundError, "Could not find children of entity with id 7, " + P),
    ("children", 500, InternalError, None),
    ("siblings", 404, EntityNotFoundError, "Could not find siblings of entity with id 7, " + P),
    ("siblings", 401, InternalError, None),
    ("revisions", 403, EntityNotFoundError, "Could not obtain revisions of entity with id 42, " + P),
    ("revisions", 404, EntityNotFoundError, "Could not obtain revisions of entity with id 42, " + P),
    ("revisions", 500, InternalError, None),
    ("entity_types", 404, InternalError, None),
    ("entity_type", 403, ResourceNotFoundError, "Could not find entity type with id 11, " + P),
    ("entity_type", 404, ResourceNotFoundError, "Could not find entity type with id 11, " + P),
    ("entity_type", 500, InternalError, None),
    ("by_type", 403, InternalError, None),
    ("by_type", 404, InternalError, None),
    ("entity_file", 404, ValueError, "Entity with id 5 does not have a file."),
    ("entity_file", 500, ValueError, "Entity with id 5 does not have a file."),
    ("file_resource", 404, FileNotFoundError, "Could not retrieve file."),
    ("create_child", 403, EntityCreateError, "Could not create entity, or you do not have permission"),
    ("create_child", 404, EntityCreateError, "Could not create entity, or you do not have permission"),
    ("create_child", 201, InternalError, None),
    ("rename", 403, EntityReviseError, "Could not rename entity with id 12, or you do not have permission"),
    ("rename", 201, InternalError, None),
    ("set_params", 404, EntityReviseError,
     "Could not create a new revision for entity with id 12, or you do not have permission"),
    ("set_params", 500, InternalError, None),
    ("delete", 404, EntityDeleteError, "Could not delete entity with id 12, or you do not have permission"),
    ("delete", 500, InternalError, None),
    ("upload_url", 403, InternalError, None),
    ("create_job", 200, ComputeError, "Computation job could not be created (details: None)"),
    ("create_job", 400, ComputeError, "Computation job could not be created (details: bad method)"),
    ("get_job", 403, ResourceNotFoundError, "Could not obtain job with id 77, " + P),
    ("get_job", 404, ResourceNotFoundError, "Could not obtain job with id 77, " + P),
    ("get_job", 500, InternalError, None),
]


@pytest.mark.parametrize("name, status, error, message", STATUS_CASES)
def test_status_mapping(platform, client, name, status, error, message):
    script(platform, name, status=status, json={"detail": "bad method"} if status == 400 else {})
    with pytest.raises(error) as info:
        ENDPOINTS[name][0](client)
    assert type(info.value) is error
    if message is None:
        assert info.value.args == ()
    else:
        assert str(info.value) == message
    assert len(_Context.api_local_cache) == (name in LOOKS_UP_TYPES)  # a failed read is not remembered


@pytest.mark.parametrize("name", ["temporary_urls"])
def test_temporary_file_error_status_raises_the_sessions_error(platform, api, name):
    script(platform, name, status=500)
    with pytest.raises(OSError) as info:
        ENDPOINTS[name][0](api)
    assert getattr(info.value, "status_code", None) == 500


@pytest.mark.parametrize("call", [
    lambda a: a.get_workspace(3),
    lambda a: list(a.get_workspaces(app_name="Beam")),
])
def test_workspace_reads_need_a_personal_token(platform, api, call):
    with pytest.raises(PermissionDeniedError) as info:
        call(api)
    assert "Cannot retrieve workspace(s) without a token." in str(info.value)
    assert platform.requests == []


class Status:
    """An answer's status of an app session: whatever object it holds, compared as the Parts compare it."""

    def __init__(self, code):
        self.status_code = code

    def json(self):
        return {"id": 7, "name": "W", "first_name": "Ada", "last_name": "L", "email": "e", "job_title": "Engineer"}


class NoIndex:
    def __eq__(self, other):
        return False

    __hash__ = None


@pytest.mark.parametrize("code, served", [
    (200, True), (200.0, True), (True, False), (404.0, False), (200.5, False), (2 ** 80, False), (-200, False),
    (NoIndex(), False), ("200", False), (None, False),
], ids=lambda v: type(v).__name__ if isinstance(v, NoIndex) else repr(v))
def test_a_status_of_any_type_is_compared_as_a_number(context, monkeypatch, code, served):
    class Session:
        def get(self, url, **kwargs):
            return Status(code)

    monkeypatch.setattr(_Context, "session_with_retries", Session())
    client = hubclient._API("t", "h/")
    if served:
        assert client.get_current_user().first_name == "Ada"
    else:
        with pytest.raises(ValueError, match="Could not retrieve current user."):
            client.get_current_user()


def test_a_numpy_status_is_compared_as_a_number(context, monkeypatch):
    numpy = pytest.importorskip("numpy")

    class Session:
        def get(self, url, **kwargs):
            return Status(numpy.int64(200))

    monkeypatch.setattr(_Context, "session_with_retries", Session())
    assert hubclient._API("t", "h/").get_current_user().first_name == "Ada"
