"""Building a client: host and token resolution, the three attributes, the token kind, release."""
import gc

import pytest

from kalvos import hubclient
from kalvos.core import _Context, _get_requests_headers

from _hub_support import APP_TOKEN, PERSONAL_TOKEN


@pytest.mark.parametrize("env, variables, expected", [
    ("dev.kalvos.example", {}, "https://dev.kalvos.example/api/"),
    ("dev.kalvos.example/", {}, "https://dev.kalvos.example/api/"),
    ("https://dev.kalvos.example", {}, "https://https:dev.kalvos.example/api/"),
    ("", {"KALVOS_API_ENDPOINT": "http://a.example/api"}, "http://a.example/api/"),
    (None, {"KALVOS_API_ENDPOINT": "http://a.example/api/", "API_HOST": "http://b.example/"}, "http://a.example/api/"),
    (None, {"API_HOST": "http://b.example"}, "http://b.example/"),
    (None, {"KALVOS_API_ENDPOINT": "", "API_HOST": "http://b.example"}, "/"),
])
def test_host_resolution(context, monkeypatch, env, variables, expected):
    for name in ("KALVOS_API_ENDPOINT", "API_HOST"):
        monkeypatch.delenv(name, raising=False)
    for name, value in variables.items():
        monkeypatch.setenv(name, value)
    assert hubclient.API(env, token="t").host == expected


@pytest.mark.parametrize("job_token, token, expected", [
    ("job", None, "job"),
    ("job", "", "job"),
    ("job", "mine", "mine"),
    ("", None, ""),  # an empty job token is passed on; only a missing one is refused
    (None, "mine", "mine"),
])
def test_token_resolution(context, platform, monkeypatch, job_token, token, expected):
    monkeypatch.setattr(_Context, "job_token", job_token)
    client = hubclient.API(token=token)
    assert client._token == expected
    assert vars(client) == {"_headers": _get_requests_headers(expected), "host": platform.url, "_token": expected}


@pytest.mark.parametrize("variables, token, message", [
    ({}, "mine", "Environment is not set"),
    ({}, None, "Environment is not set"),
    ({"KALVOS_API_ENDPOINT": "http://a.example/"}, None, "Token is not set"),
    ({"KALVOS_API_ENDPOINT": "http://a.example/"}, "", "Token is not set"),
])
def test_construction_errors_send_nothing(context, platform, monkeypatch, variables, token, message):
    for name in ("KALVOS_API_ENDPOINT", "API_HOST"):
        monkeypatch.delenv(name, raising=False)
    for name, value in variables.items():
        monkeypatch.setenv(name, value)
    with pytest.raises(EnvironmentError) as info:
        hubclient.API(token=token)
    assert str(info.value) == message
    if message == "Environment is not set":
        # Raised from the failed lookup of the last name, as `raise ... from` in its except block.
        cause = info.value.__cause__
        assert isinstance(cause, KeyError) and cause.args == ("API_HOST",)
        assert info.value.__context__ is cause
    assert platform.requests == []


def test_base_client_keeps_host_unchanged(context):
    client = hubclient._API("t", "http://h.example")
    assert vars(client) == {"_headers": _get_requests_headers("t"), "host": "http://h.example", "_token": "t"}


@pytest.mark.parametrize("token, kind", [
    (PERSONAL_TOKEN, "access_token"),
    (APP_TOKEN, "app_token"),
    ("", "app_token"),
    (hubclient._PERSONAL_ACCESS_TOKEN_PREFIX.upper() + "x", "app_token"),
])
def test_token_kind(context, token, kind):
    assert hubclient._API(token, "h/")._token_type == kind


def test_token_kind_follows_the_held_token(context):
    client = hubclient._API(APP_TOKEN, "h/")
    client._token = PERSONAL_TOKEN
    assert client._token_type == "access_token"


@pytest.mark.parametrize("job_token, emptied", [(None, True), ("job", False)])
def test_release_empties_the_cache_only_outside_a_job(context, monkeypatch, job_token, emptied):
    monkeypatch.setattr(_Context, "job_token", job_token)
    keep = hubclient._API("a", "h/")
    _Context.api_local_cache["entry"] = keep
    client = hubclient._API("b", "h/")
    del client
    gc.collect()
    assert (len(_Context.api_local_cache) == 0) is emptied
