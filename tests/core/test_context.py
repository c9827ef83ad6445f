"""The process context, the header helpers and the API address."""
import collections
import inspect
import json

import pytest

import kalvos.core as core
from kalvos.core import (_Context, _get_api_endpoint, _get_requests_authorization_header, _get_requests_headers,
                         _get_requests_user_agent_header, _Session, _url_slash)


class TestContext:
    def test_starts_without_job(self):
        assert _Context.job_token is None and _Context.workspace_id is None

    def test_sessions_are_one_each_for_the_process(self):
        assert isinstance(_Context.session, _Session) and not _Context.session.retries
        assert isinstance(_Context.session_with_retries, _Session) and _Context.session_with_retries.retries
        assert _Context.session is _Context.session and _Context.session is not _Context.session_with_retries

    def test_cache_is_one_ordered_dict_that_may_be_cleared_but_stays(self):
        cache = _Context.api_local_cache
        assert type(cache) is collections.OrderedDict
        cache["k"] = 1
        cache.clear()
        assert _Context.api_local_cache is cache

    def test_attributes_are_plain_and_writable(self, monkeypatch):
        monkeypatch.setattr(_Context, "job_token", "tok")
        monkeypatch.setattr(_Context, "workspace_id", 3)
        assert (core._Context.job_token, core._Context.workspace_id) == ("tok", 3)


class TestHeaders:
    def test_contents_agree(self):
        auth = _get_requests_authorization_header("tok")
        agent = _get_requests_user_agent_header()
        assert auth == {"Authorization": "Bearer tok"}
        assert list(agent) == ["User-Agent"] and agent["User-Agent"].startswith("kalvos-sdk/")
        assert _get_requests_headers("tok") == {**auth, **agent}

    @pytest.mark.parametrize("make", [
        lambda: _get_requests_user_agent_header(),
        lambda: _get_requests_headers("tok"),
        lambda: _get_requests_authorization_header("tok"),
    ], ids=["user-agent", "all", "authorization"])
    def test_each_call_gives_a_new_dict_of_text(self, make):
        first = make()
        first["X-Changed"] = "yes"
        second = make()
        assert "X-Changed" not in second and type(second) is dict
        assert json.loads(json.dumps(second)) == second

    def test_token_must_be_text(self):
        with pytest.raises(TypeError):
            _get_requests_headers(None)

    def test_signatures(self):
        assert str(inspect.signature(_get_requests_headers)) == "(token) -> 'dict'"
        assert str(inspect.signature(_get_requests_user_agent_header)) == "() -> 'dict'"


@pytest.mark.parametrize("address, expected", [
    ("https://x.example/api", "https://x.example/api/"),
    ("https://x.example/api/", "https://x.example/api/"),
    ("", "/"),
])
def test_url_slash(address, expected):
    assert _url_slash(address) == expected


@pytest.mark.parametrize("address", [b"https://x.example/", None])
def test_url_slash_refuses_what_is_no_text_naming_it(address):
    with pytest.raises(TypeError) as info:
        _url_slash(address)
    assert repr(address) in str(info.value)


@pytest.mark.parametrize("env, expected", [
    ({"KALVOS_API_ENDPOINT": "https://a.example/api", "API_HOST": "https://b.example"}, "https://a.example/api/"),
    ({"API_HOST": "https://b.example/"}, "https://b.example/"),
    ({"KALVOS_API_ENDPOINT": "", "API_HOST": "https://b.example"}, "/"),
], ids=["endpoint-wins", "host", "empty-endpoint-exists"])
def test_api_endpoint_is_read_at_each_call(monkeypatch, env, expected):
    for name in ("KALVOS_API_ENDPOINT", "API_HOST"):
        monkeypatch.delenv(name, raising=False)
    for name, value in env.items():
        monkeypatch.setenv(name, value)
    assert _get_api_endpoint() == expected


def test_api_endpoint_without_environment(monkeypatch):
    monkeypatch.delenv("KALVOS_API_ENDPOINT", raising=False)
    monkeypatch.delenv("API_HOST", raising=False)
    with pytest.raises(EnvironmentError, match="Environment is not set"):
        _get_api_endpoint()
