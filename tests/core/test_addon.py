"""Calls to the platform's add-on services and how their failures map to errors."""
import inspect
import json

import pytest

from kalvos.core import _Context, _post_on_addon_endpoint
from kalvos.errors import GEFParsingError, InternalError, SpreadsheetError
from testplatform import Reply

from _http_support import RawServer, free_port, read_request_head, slow

PATH = "fillspreadsheet/v2/jobs/"


@pytest.fixture
def job(platform, monkeypatch):
    monkeypatch.setattr(_Context, "job_token", "job-tok")
    return platform


def test_signature():
    assert str(inspect.signature(_post_on_addon_endpoint)) == "(path, body, *, timeout=60, error_mapping=None) -> 'dict'"


def test_answer_is_returned_and_the_body_sent_as_json_in_order(job):
    job.addon(PATH, {"output": {"A1": 3}})
    body = {"z": 1, "points": ((0, 1), (2, 3)), "a": float("nan"), "text": "é"}
    assert _post_on_addon_endpoint(PATH, body, timeout=60) == {"output": {"A1": 3}}
    [rec] = job.requests
    assert (rec.method, rec.path) == ("POST", "/" + PATH)
    assert rec.body == json.dumps(body).encode()
    assert rec.header("authorization") == "Bearer job-tok" and rec.header("user-agent").startswith("kalvos-sdk/")
    assert rec.header("content-type") == "application/json"


LONG = "QUJD" * 40_000  # a file's base64, long enough to be sent from the str itself
BODIES = {
    "long-text-among-others": {"a": 1, "file": LONG, "z": "\u00e9", "n": None},
    "two-long-texts": {"file": LONG, "second": LONG[:-1] + "=", "last": [1.5]},
    "long-text-to-escape": {"file": LONG + '"\\\n\x7f'},
    "long-text-beyond-ascii": {"file": LONG + "\u00e9"},
    "long-text-only-nested": {"nested": {"file": LONG}, "list": [LONG]},
    "key-like-the-stand-in": {"\x01kalvos body piece 0\x01": "\x01kalvos body piece 0\x01", "file": LONG},
    "long-key": {LONG: LONG},
}


@pytest.mark.parametrize("body", BODIES.values(), ids=BODIES.keys())
def test_long_texts_are_sent_as_json_writes_the_body(job, body):
    job.addon(PATH, {"ok": True})
    assert _post_on_addon_endpoint(PATH, body, timeout=60) == {"ok": True}
    [rec] = job.requests
    assert rec.body == json.dumps(body).encode()
    assert rec.header("content-length") == str(len(rec.body)) and rec.header("transfer-encoding") is None


@pytest.mark.parametrize("status", [307, 308])
def test_long_text_body_goes_again_whole_where_a_redirect_keeping_it_points(job, status):
    job.route("POST", "/" + PATH, Reply(status, headers={"Location": "/moved/"}))
    job.route("POST", "/moved/", Reply(json={"ok": True}))
    body = {"file": LONG, "n": 1}
    assert _post_on_addon_endpoint(PATH, body, timeout=60) == {"ok": True}
    assert [(r.path, r.body) for r in job.requests] == [("/" + PATH, json.dumps(body).encode()),
                                                        ("/moved/", json.dumps(body).encode())]


def test_long_text_body_that_cannot_be_json_fails_as_the_body_does(job):
    body = {"file": LONG, "x": object()}
    with pytest.raises(InternalError) as caught:
        _post_on_addon_endpoint(PATH, body, timeout=60)
    assert isinstance(caught.value.__cause__, TypeError) and "object" in str(caught.value.__cause__)
    assert job.requests == []


@pytest.mark.parametrize("name, mapping, expected", [
    ("SpreadsheetTemplaterError", {"SpreadsheetTemplaterError": SpreadsheetError, "TypeError": SpreadsheetError},
     SpreadsheetError),
    ("NotImplementedError", {"NotImplementedError": NotImplementedError, "ParsingError": GEFParsingError},
     NotImplementedError),
    ("ParsingError", {"NotImplementedError": NotImplementedError, "ParsingError": GEFParsingError}, GEFParsingError),
], ids=["kit-error", "built-in", "second-key"])
def test_mapped_service_error_raises_its_class_with_the_message(job, name, mapping, expected):
    job.addon(PATH, error=name, message="cell B2 is wrong")
    with pytest.raises(expected) as caught:
        _post_on_addon_endpoint(PATH, {}, timeout=60, error_mapping=mapping)
    assert type(caught.value) is expected and str(caught.value) == "cell B2 is wrong"


@pytest.mark.parametrize("reply, mapping", [
    (Reply(400, json={"error": {"name": "OtherError", "message": "m"}}), {"SpreadsheetError": SpreadsheetError}),
    (Reply(400, json={"error": {"name": "SpreadsheetError", "message": "m"}}), None),
    (Reply(500, body=b"<html>gateway</html>"), {"SpreadsheetError": SpreadsheetError}),
    (Reply(404, json={"detail": "no such service"}), {"SpreadsheetError": SpreadsheetError}),
    (Reply(200, body=b"not json"), None),
    (Reply(503, json={"error": {"name": "Busy", "message": "later"}}), None),
], ids=["unmapped-name", "no-mapping", "plain-error-page", "other-error-body", "undecodable-answer", "unavailable"])
def test_every_other_failure_is_an_internal_error(job, reply, mapping):
    job.route("POST", "/" + PATH, reply)
    with pytest.raises(InternalError) as caught:
        _post_on_addon_endpoint(PATH, {}, timeout=60, error_mapping=mapping)
    assert type(caught.value) is InternalError and PATH in str(caught.value)
    assert len(job.requests) == 1  # never replayed once it reached the service


@pytest.mark.parametrize("timeout, error", [("60", TypeError), (True, TypeError), (0, ValueError),
                                            (-5, ValueError), (float("nan"), ValueError), (float("inf"), ValueError),
                                            (2 ** 63, ValueError), (1e300, ValueError), (1e9 + 1, ValueError)])
def test_bad_time_out_is_refused_naming_it_before_sending(job, timeout, error):
    with pytest.raises(error) as info:
        _post_on_addon_endpoint(PATH, {}, timeout=timeout)
    assert repr(timeout) in str(info.value)
    assert job.requests == []


def test_missing_job_token_is_an_internal_error_naming_it(platform):
    assert _Context.job_token is None
    with pytest.raises(InternalError, match="job token"):
        _post_on_addon_endpoint(PATH, {}, timeout=60)
    assert platform.requests == []


def test_token_the_request_head_cannot_carry_is_an_internal_error(job, monkeypatch):
    monkeypatch.setattr(_Context, "job_token", "tok\r\nX-Injected: 1")
    with pytest.raises(InternalError, match=PATH):
        _post_on_addon_endpoint(PATH, {}, timeout=60)
    assert job.requests == []


def test_missing_endpoint_is_an_internal_error(job, monkeypatch):
    monkeypatch.delenv("KALVOS_API_ENDPOINT")
    monkeypatch.delenv("API_HOST", raising=False)
    with pytest.raises(InternalError):
        _post_on_addon_endpoint(PATH, {}, timeout=60)


def test_body_that_cannot_be_json_is_an_internal_error(job):
    with pytest.raises(InternalError) as caught:
        _post_on_addon_endpoint(PATH, {"x": object()}, timeout=60)
    assert isinstance(caught.value.__cause__, TypeError)
    assert job.requests == []


@pytest.mark.parametrize("items, cause", [([("k",)], ValueError), ([("k", "v", "w")], ValueError), ([7], TypeError)],
                         ids=["1-tuple", "3-tuple", "not-a-sequence"])
def test_body_mapping_with_items_dict_refuses_is_an_internal_error(job, items, cause):
    class Pairs(dict):
        def items(self):
            return items

    with pytest.raises(InternalError) as caught:
        _post_on_addon_endpoint(PATH, {"x": Pairs()}, timeout=60)
    assert type(caught.value.__cause__) is cause
    assert job.requests == []


def test_body_mapping_with_items_as_lists_is_sent_as_dict_takes_them(job):
    class Pairs(dict):
        def items(self):
            return [["k", "v"]]

    job.addon(PATH, {})
    _post_on_addon_endpoint(PATH, {"x": Pairs()}, timeout=60)
    assert job.requests[0].body == b'{"x": {"k": "v"}}'


def test_unreachable_service_is_an_internal_error(job, monkeypatch):
    monkeypatch.setenv("KALVOS_API_ENDPOINT", f"http://127.0.0.1:{free_port()}/")
    with pytest.raises(InternalError) as caught:
        _post_on_addon_endpoint(PATH, {}, timeout=60)
    assert isinstance(caught.value.__cause__, ConnectionError)


def test_service_that_does_not_answer_in_time_is_an_internal_error_and_not_asked_again(job):
    job.route("POST", "/" + PATH, slow(Reply(json={}), 3))
    with pytest.raises(InternalError) as caught:
        _post_on_addon_endpoint(PATH, {}, timeout=0.5)
    assert isinstance(caught.value.__cause__, TimeoutError)
    assert len(job.requests) == 1


@pytest.mark.parametrize("text", ["x", LONG], ids=["short", "long-text"])
def test_service_that_hangs_up_after_reading_is_not_called_again(job, monkeypatch, text):
    server = RawServer(lambda conn, index: read_request_head(conn))
    monkeypatch.setenv("KALVOS_API_ENDPOINT", server.url)
    try:
        with pytest.raises(InternalError) as caught:
            _post_on_addon_endpoint(PATH, {"input": text}, timeout=10)
    finally:
        server.close()
    assert isinstance(caught.value.__cause__, ConnectionError)
    assert server.accepted == 1
