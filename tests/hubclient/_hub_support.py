import pytest

import testplatform.hubclient_routes  # noqa: F401  (installs the client's default answers)

import kalvos.parametrization  # noqa: F401  (loads before the client, as in an app)
from kalvos import hubclient
from kalvos.core import _Context

APP_TOKEN = "job-token-123"
PERSONAL_TOKEN = hubclient._PERSONAL_ACCESS_TOKEN_PREFIX + "-personal-456"


@pytest.fixture
def context(monkeypatch):
    """A clean process context: empty memo cache, no job token, no workspace."""
    _Context.api_local_cache.clear()
    monkeypatch.setattr(_Context, "job_token", None)
    monkeypatch.setattr(_Context, "workspace_id", None)
    yield _Context
    _Context.api_local_cache.clear()


@pytest.fixture
def in_app(context, monkeypatch):
    """Inside a running app: job token set, workspace 3."""
    monkeypatch.setattr(_Context, "job_token", APP_TOKEN)
    monkeypatch.setattr(_Context, "workspace_id", 3)
    return context


@pytest.fixture
def api(platform, in_app):
    """The app's client (app token), pointed at the test platform."""
    return hubclient.API()


@pytest.fixture
def personal_api(platform, in_app):
    return hubclient.API(token=PERSONAL_TOKEN)


def entity_json(id_=5, name="Beam", **extra):
    body = {"id": id_, "name": name, "entity_type": 11, "entity_type_name": "BeamType",
            "properties": {"length": 2}, "param_types": {}, "summary": {}}
    body.update(extra)
    return body


def entity_answer(id_=5, name="Beam", **extra):
    """A responder for one entity that, like the platform, sends params only when asked for them."""
    from testplatform import Reply

    def answer(req):
        body = entity_json(id_, name, **extra)
        if req.query.get("properties") != ["true"]:
            del body["properties"], body["param_types"]
        return Reply(json=body)
    return answer


def page(items, count=None):
    return {"count": len(items) if count is None else count, "results": items}


def only_request(platform, method, path):
    """The one request sent to `method path`."""
    sent = platform.requests_to(method, path)
    assert len(sent) == 1, [(r.method, r.path) for r in platform.requests]
    return sent[0]
