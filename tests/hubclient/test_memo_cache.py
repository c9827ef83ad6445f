"""The memo cache: keys, ten entries first in first out, the parameter-less reuse, bypass and failures."""
import hashlib
import json

import pytest

from kalvos import hubclient
from kalvos.core import _Context
from kalvos.errors import ResourceNotFoundError

from _hub_support import PERSONAL_TOKEN


def workspace_json(id_):
    return {"id": id_, "name": f"W{id_}", "description": "", "visibility": "private", "created_at": "",
            "updated_at": "", "is_archived": False, "app": None, "app_version": None, "labels": []}


@pytest.fixture
def workspaces(platform):
    platform.route("GET", r"/workspaces/(\d+)/", lambda req: __import__("testplatform").Reply(
        json=workspace_json(int(req.path.split("/")[2]))), regex=True)
    return platform


def test_key_is_md5_of_sorted_json(context):
    client = hubclient._API("tök\n", "h/")
    kwargs = {"b": [1, 2.5, None, True], "a": {"z": "é", "y": float("inf")}}
    expected_text = json.dumps({"name": "_request_entity", "api_instance": vars(client), "args": [7],
                                "kwargs": kwargs}, sort_keys=True)
    expected = "api-memoize-" + hashlib.md5(expected_text.encode("utf-8")).hexdigest()
    assert hubclient._serialize_target(hubclient._API._request_entity.__wrapped__, (client, 7), kwargs) == expected


@pytest.mark.parametrize("first, second, same", [
    ((), {"a": 1, "b": 2}, True),
    ((1,), {"b": 2}, False),
])
def test_key_forms(context, first, second, same):
    client = hubclient._API("t", "h/")
    fun = hubclient._API._request_entity
    a = hubclient._serialize_target(fun, (client, *first), {"b": 2, "a": 1} if not first else {"b": 2})
    b = hubclient._serialize_target(fun, (client,), {"a": 1, **second} if not first else {"a": 1, "b": 2})
    assert (a == b) is same


@pytest.mark.parametrize("bad", [{"x": object()}, {"x": {1, 2}}, {"x": b"raw"}, {"x": {1: "a", "b": 2}}])
def test_key_refuses_values_without_json_form(context, bad):
    with pytest.raises(TypeError):
        hubclient._serialize_target(hubclient._API._request_entity, (hubclient._API("t", "h/"),), bad)


def test_ten_entries_first_in_first_out(workspaces, personal_api):
    for i in range(1, 12):
        personal_api.get_workspace(i)
    assert len(_Context.api_local_cache) == 10
    sent = len(workspaces.requests)
    personal_api.get_workspace(2)  # still held: no request, and the hit does not make it younger
    assert len(workspaces.requests) == sent
    personal_api.get_workspace(1)  # pushed out: asked again, pushing out 2
    assert len(workspaces.requests) == sent + 1
    personal_api.get_workspace(2)
    assert len(workspaces.requests) == sent + 2
    assert len(_Context.api_local_cache) == 10


def test_hit_returns_the_stored_object(workspaces, personal_api):
    first = personal_api.get_workspace(7)
    first.name = "changed by the caller"
    assert personal_api.get_workspace(7) is first
    assert len(workspaces.requests_to("GET", "/workspaces/7/")) == 1


def test_clients_share_entries_only_with_equal_settings(workspaces, personal_api, platform):
    twin = hubclient.API(token=PERSONAL_TOKEN)
    other = hubclient.API(token=PERSONAL_TOKEN + "-other")
    personal_api.get_workspace(7)
    twin.get_workspace(7)
    assert len(workspaces.requests_to("GET", "/workspaces/7/")) == 1
    other.get_workspace(7)
    assert len(workspaces.requests_to("GET", "/workspaces/7/")) == 2


@pytest.mark.parametrize("order, requests", [((True, False), 1), ((False, True), 2)])
def test_call_without_params_reuses_the_one_with_them(platform, api, order, requests):
    from _hub_support import entity_json
    platform.route("GET", "/workspaces/3/entities/5/", json=entity_json())
    results = [api._request_entity(workspace_id=3, entity_id=5, include_params=flag, privileged=False) for flag in order]
    assert len(platform.requests_to("GET", "/workspaces/3/entities/5/")) == requests
    assert (results[0] is results[1]) is (requests == 1)


def test_failure_is_not_stored(workspaces, personal_api):
    workspaces.route("GET", "/workspaces/9/", status=404, times=1)
    with pytest.raises(ResourceNotFoundError):
        personal_api.get_workspace(9)
    assert len(_Context.api_local_cache) == 0
    assert personal_api.get_workspace(9).id == 9
    assert len(workspaces.requests_to("GET", "/workspaces/9/")) == 2


def test_call_without_key_is_served_uncached(context):
    calls = []

    class Client:
        def __init__(self):
            self.token = object()  # no JSON form

        @hubclient._memoize
        def read(self, *, value):
            calls.append(value)
            return value

    client = Client()
    assert client.read(value=1) == 1 and client.read(value=1) == 1
    assert calls == [1, 1] and len(_Context.api_local_cache) == 0


def test_result_none_is_stored(context):
    calls = []

    class Client:
        @hubclient._memoize
        def read(self, *, value):
            calls.append(value)

    client = Client()
    client.read(value=1)
    client.read(value=1)
    assert calls == [1]


class SignatureRaises:
    """A callable whose __signature__ lookup fails with something other than AttributeError."""

    def __call__(self, *args, **kwargs):
        return None

    def __getattr__(self, name):
        raise ValueError(f"no {name}")


@pytest.mark.parametrize("fun, signature", [
    (lambda self: None, None),
    (hubclient._API._request_entity.__wrapped__, hubclient._API._request_entity.__wrapped__.__signature__),
], ids=["plain function", "kit function"])
def test_the_wrapper_shows_the_wrapped_signature(fun, signature):
    assert hubclient._memoize(fun).__signature__ == signature


def test_an_error_of_the_signature_lookup_reaches_the_caller():
    # Only AttributeError means "no signature", as hasattr has it.
    with pytest.raises(ValueError, match="no __signature__"):
        hubclient._memoize(SignatureRaises())


def counting_client():
    """A client-like state with a memoised reader; the list gets the values the method was run for."""
    calls = []

    class Counting:
        def __init__(self):
            self._headers = {"Authorization": "Bearer t", "User-Agent": "ua"}
            self.host = "h/"
            self.level = 0.0

        @hubclient._memoize
        def read(self, *, value):
            calls.append(value)
            return object()

    return Counting(), calls


# What a change of the client's state does to the next equal call: equal text shares the entry, any other
# change (also one made in place, inside a nested mapping) makes a new one.
STATE_CHANGES = [
    ("header added in place", lambda c: c._headers.update(X="1"), False),
    ("header changed in place", lambda c: c._headers.__setitem__("User-Agent", "other"), False),
    ("header removed", lambda c: c._headers.pop("User-Agent"), False),
    ("attribute changed", lambda c: setattr(c, "host", "other/"), False),
    ("attribute added", lambda c: setattr(c, "extra", None), False),
    ("0.0 becomes -0.0", lambda c: setattr(c, "level", -0.0), False),
    ("0.0 becomes 0", lambda c: setattr(c, "level", 0), False),
    ("0.0 becomes False", lambda c: setattr(c, "level", False), False),
    ("headers replaced by an equal copy", lambda c: setattr(c, "_headers", dict(c._headers)), True),
    ("host replaced by an equal new text", lambda c: setattr(c, "host", "".join(["h", "/"])), True),
    ("headers replaced by an OrderedDict of the same items",
     lambda c: setattr(c, "_headers", __import__("collections").OrderedDict(reversed(c._headers.items()))), True),
]


@pytest.mark.parametrize("change, same", [c[1:] for c in STATE_CHANGES], ids=[c[0] for c in STATE_CHANGES])
def test_a_changed_client_state_is_never_served_a_stale_entry(context, change, same):
    client, calls = counting_client()
    first = client.read(value=1)
    assert client.read(value=1) is first and calls == [1]
    change(client)
    again = client.read(value=1)
    assert (again is first) is same and calls == ([1] if same else [1, 1])
    # the entry is stored under the key the key function gives for the changed state
    fun = type(client).read.__wrapped__
    assert hubclient._serialize_target(fun, (client,), {"value": 1}) in _Context.api_local_cache
    assert client.read(value=1) is again


# Argument pairs that are equal in Python but write other text are other calls, and the reverse.
ARGUMENT_PAIRS = [
    (1, True, False), (1, 1.0, False), (0.0, -0.0, False), ("a", "a ", False),
    ([1, 2], (1, 2), True), ({"a": 1, "b": 2}, {"b": 2, "a": 1}, True), (2 ** 70, 2 ** 70 + 0, True),
    (float("nan"), float("nan"), True),
]


@pytest.mark.parametrize("first, second, same", ARGUMENT_PAIRS)
def test_arguments_that_write_the_same_text_share_an_entry(context, first, second, same):
    client, _ = counting_client()
    stored = client.read(value=first)
    assert (client.read(value=second) is stored) is same


def test_an_argument_changed_in_place_is_another_call(context):
    client, _ = counting_client()
    names = ["Beam"]
    stored = client.read(value=names)
    names.append("Column")
    assert client.read(value=names) is not stored
    assert client.read(value=["Beam"]) is stored


def test_deep_or_circular_arguments_raise_instead_of_crashing(context):
    deep = []
    for _ in range(100000):
        deep = [deep]
    circular = []
    circular.append(circular)
    fun = hubclient._API._request_entity
    with pytest.raises(RecursionError):
        hubclient._serialize_target(fun, (hubclient._API("t", "h/"),), {"x": deep})
    with pytest.raises(ValueError, match="Circular reference detected"):
        hubclient._serialize_target(fun, (hubclient._API("t", "h/"),), {"x": circular})
