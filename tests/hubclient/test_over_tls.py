"""The platform client over TLS: its answers arrive as over plain HTTP, and one whose body the close cuts is
the sessions' transport error (repeated on the retrying session), never a JSON decoding error."""
import json

import pytest

from kalvos import hubclient

from testplatform import Reply

ENTITY_TYPE = {"id": 11, "class_name": "BeamType"}


def open_ended(answer) -> Reply:
    """`answer` as JSON after a head without a length: the close alone ends it. Longer than one TLS record."""
    body = json.dumps({**answer, "padding": "x" * 20_000}).encode()
    return Reply(raw=b"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n\r\n" + body)


@pytest.fixture
def api_over_tls(platform, in_app, tls_front, monkeypatch):
    """The app's client, made once the platform's address is that of a TLS front before the test platform."""
    def make(**options):
        front = tls_front(platform.port, **options)
        monkeypatch.setenv("KALVOS_API_ENDPOINT", front.url)
        return hubclient.API()
    return make


def test_answers_arrive_as_over_plain_http(platform, api_over_tls):
    platform.route("GET", "/workspaces/3/entity_types/11/", json=ENTITY_TYPE)
    platform.route("POST", "/workspaces/3/entities/5/jobs/", status=201, json={"uid": 77})
    api = api_over_tls(ending="bare")
    assert api.get_entity_type(11).name == "BeamType"
    assert api._create_entity_job(3, 5, "compute", {"a": 1}, 120).id == 77
    assert platform.requests_to("POST", "/workspaces/3/entities/5/jobs/")[0].json()["params"] == {"a": 1}


def test_a_cut_answer_is_repeated_by_the_retrying_session(platform, api_over_tls):
    platform.route("GET", "/workspaces/3/entity_types/11/", open_ended(ENTITY_TYPE))
    api = api_over_tls(ending=["cut", "close_notify"])
    assert api.get_entity_type(11).name == "BeamType"
    assert len(platform.requests_to("GET", "/workspaces/3/entity_types/11/")) == 2


@pytest.mark.parametrize("ending", ["cut", "bare"])
def test_a_cut_answer_is_a_transport_error(platform, api_over_tls, ending):
    platform.route("POST", "/workspaces/3/entities/5/jobs/", open_ended({"uid": 77}))
    api = api_over_tls(ending=ending)
    with pytest.raises(ConnectionError, match="close_notify"):
        api._create_entity_job(3, 5, "compute", {"a": 1}, 120)
    assert len(platform.requests) == 1
