"""Redirects: followed, but credentials never travel to another origin."""
import io

import pytest

from kalvos.core import File, _Context, _HTTPError, _MultipartEncoder

CREDENTIALS = {"Authorization": "Bearer secret", "Cookie": "session=1", "User-Agent": "kalvos-test",
               "X-Request-Id": "r1"}




def redirect(platform, method, path, location, status=302):
    platform.route(method, path, status=status, headers={"Location": location})


@pytest.mark.parametrize("session_name", ["session", "session_with_retries"])
def test_same_origin_redirect_keeps_every_header(platform, session_name):
    redirect(platform, "GET", "/old", "/new?x=1")
    platform.route("GET", "/new", json={"here": True})
    r = getattr(_Context, session_name).get(platform.url + "old", headers=CREDENTIALS)
    assert r.json() == {"here": True} and r.url == platform.url + "new?x=1"
    final = platform.requests_to("GET", "/new")[0]
    assert final.raw_query == "x=1"
    assert {k: final.header(k) for k in CREDENTIALS} == CREDENTIALS


@pytest.mark.parametrize("status", [301, 302, 303, 307, 308])
def test_redirect_to_another_origin_drops_the_credentials(platform, other_origin, status):
    redirect(platform, "GET", "/file", other_origin.url + "blob", status=status)
    other_origin.route("GET", "/blob", body=b"bytes")
    r = _Context.session_with_retries.get(platform.url + "file", headers=CREDENTIALS)
    assert r.content == b"bytes"
    [rec] = other_origin.requests
    assert rec.header("authorization") is None and rec.header("cookie") is None
    assert (rec.header("user-agent"), rec.header("x-request-id")) == ("kalvos-test", "r1")


def test_credentials_dropped_once_stay_dropped_on_the_way_back(platform, other_origin):
    redirect(platform, "GET", "/a", other_origin.url + "b")
    redirect(other_origin, "GET", "/b", platform.url + "c")
    platform.route("GET", "/c", json={})
    _Context.session.get(platform.url + "a", headers=CREDENTIALS)
    back = platform.requests_to("GET", "/c")[0]
    assert back.header("authorization") is None


@pytest.mark.parametrize("status", [302, 303])
def test_post_redirected_by_302_or_303_becomes_a_get_without_body(platform, status):
    redirect(platform, "POST", "/create", "/created", status=status)
    platform.route("GET", "/created", json={"ok": 1})
    r = _Context.session.post(platform.url + "create", json={"a": 1})
    assert r.json() == {"ok": 1}
    rec = platform.requests_to("GET", "/created")[0]
    assert rec.body == b"" and rec.header("content-type") is None


@pytest.mark.parametrize("status", [307, 308])
def test_307_and_308_repeat_the_method_and_body(platform, status):
    redirect(platform, "POST", "/create", "/there", status=status)
    platform.route("POST", "/there", status=201, json={})
    assert _Context.session.post(platform.url + "create", json={"a": 1}).status_code == 201
    assert platform.requests_to("POST", "/there")[0].body == b'{"a": 1}'


def test_307_resends_a_streamed_body_from_its_start(platform):
    redirect(platform, "POST", "/up", "/up2", status=307)
    platform.route("POST", "/up2", status=204)
    enc = _MultipartEncoder({"k": "v"}, io.BytesIO(b"content"))
    assert _Context.session.post(platform.url + "up", data=enc).status_code == 204
    first, second = platform.requests
    assert second.body == first.body and b"content" in second.body


def test_redirect_is_not_followed_when_asked_not_to(platform):
    redirect(platform, "GET", "/old", "/new")
    r = _Context.session.get(platform.url + "old", allow_redirects=False)
    assert r.status_code == 302 and r.headers["Location"] == "/new"
    assert len(platform.requests) == 1


def test_endless_redirects_end_in_a_transport_error(platform):
    redirect(platform, "GET", "/loop", "/loop")
    with pytest.raises(ConnectionError, match="redirects"):
        _Context.session.get(platform.url + "loop")
    assert len(platform.requests) == 31


@pytest.mark.parametrize("location", ["file:///etc/passwd", "ftp://127.0.0.1/x", "gopher://127.0.0.1/"])
def test_redirect_to_another_scheme_is_refused(platform, location):
    redirect(platform, "GET", "/bad", location)
    with pytest.raises(ConnectionError):
        _Context.session.get(platform.url + "bad")


@pytest.mark.parametrize("status", [301, 302, 303, 307, 308])
def test_download_whose_redirect_has_no_location_is_an_http_error(platform, status):
    platform.route("GET", "/moved", status=status, body=b"moved, but not told where")
    f = File.from_url(platform.url + "moved")
    with pytest.raises(_HTTPError) as info:
        f.getvalue_binary()
    assert info.value.status_code == status
