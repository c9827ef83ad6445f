"""When the retrying session repeats a request, and when it must not."""
import io

import pytest

from kalvos.core import _Context, _MultipartEncoder
from testplatform import Reply

from _http_support import NonSeekable, RawServer, read_request_head, slow


@pytest.fixture
def retrying():
    return _Context.session_with_retries


def answer_then(platform, method, path, first_status, times=1, final=200):
    platform.route(method, path, status=final, json=None if final == 204 else {"final": True})
    platform.route(method, path, status=first_status, json={"detail": "busy"}, times=times)
    return platform.url + path.lstrip("/")


@pytest.mark.parametrize("status", [502, 503, 504])
def test_get_repeats_gateway_failures(platform, retrying, status):
    url = answer_then(platform, "GET", "/r", status)
    r = retrying.get(url)
    assert r.status_code == 200 and len(platform.requests) == 2


def test_get_gives_the_last_answer_when_the_retries_are_used_up(platform, retrying):
    platform.route("GET", "/down", status=503, json={"detail": "down"})
    r = retrying.get(platform.url + "down")
    assert r.status_code == 503 and r.json() == {"detail": "down"}
    assert len(platform.requests) == 4  # the request and three repeats


@pytest.mark.parametrize("status", [400, 404, 429, 500, 301])
def test_statuses_that_callers_read_are_not_repeated(platform, retrying, status):
    url = answer_then(platform, "GET", "/r", status)
    assert retrying.get(url, allow_redirects=False).status_code == status
    assert len(platform.requests) == 1


@pytest.mark.parametrize("verb", ["post", "patch", "delete"])
@pytest.mark.parametrize("status", [500, 502, 504])
def test_request_that_reached_the_server_is_not_replayed(platform, retrying, verb, status):
    url = answer_then(platform, verb.upper(), "/w", status)
    assert getattr(retrying, verb)(url, json={"n": 1}).status_code == status
    assert len(platform.requests) == 1


@pytest.mark.parametrize("verb", ["post", "patch", "delete"])
def test_write_answered_unavailable_is_sent_once(platform, retrying, verb):
    # A 503 comes from a server that may have acted on the request already.
    url = answer_then(platform, verb.upper(), "/w", 503)
    assert getattr(retrying, verb)(url, json={"n": 1}).status_code == 503
    assert [rec.body for rec in platform.requests] == [b'{"n": 1}']


def test_plain_session_never_repeats(platform):
    url = answer_then(platform, "GET", "/r", 503)
    assert _Context.session.get(url).status_code == 503
    assert len(platform.requests) == 1


def test_get_repeats_a_read_time_out(platform, retrying):
    platform.route("GET", "/slow", json={"second": True})
    platform.route("GET", "/slow", slow(Reply(json={}), 2), times=1)
    assert retrying.get(platform.url + "slow", timeout=0.3).json() == {"second": True}
    assert len(platform.requests) == 2


def test_post_read_time_out_is_not_repeated(platform, retrying):
    platform.route("POST", "/slow", json={"second": True})
    platform.route("POST", "/slow", slow(Reply(json={}), 2), times=1)
    with pytest.raises(TimeoutError):
        retrying.post(platform.url + "slow", json={}, timeout=0.3)
    assert len(platform.requests) == 1


def redirect_then(platform, path, times=1):
    """POST `path` is sent on to itself `times` times with a 307, which keeps the body, then answers 204."""
    url = platform.url + path.lstrip("/")
    platform.route("POST", path, status=204)
    platform.route("POST", path, status=307, headers={"Location": url}, times=times)
    return url


class TestStreamedBodies:
    """A 307 sends the body again: a stream goes out whole each time, or not again at all."""

    def test_consumed_stream_that_cannot_rewind_is_not_replayed(self, platform, retrying):
        url = redirect_then(platform, "/up")
        stream = NonSeekable(b"only once")
        r = retrying.post(url, data=_MultipartEncoder({"k": "v"}, stream))
        assert r.status_code == 307 and len(platform.requests) == 1

    def test_rewindable_stream_is_replayed_whole(self, platform, retrying):
        url = redirect_then(platform, "/up", times=2)
        enc = _MultipartEncoder({"k": "v"}, io.BytesIO(b"content" * 1000))
        assert retrying.post(url, data=enc, headers={"Content-Type": enc.content_type}).status_code == 204
        bodies = [rec.body for rec in platform.requests]
        assert len(bodies) == 3 and bodies[0] == bodies[1] == bodies[2]
        assert bodies[0].count(b"content") == 1000

    def test_file_object_is_replayed_from_where_it_started(self, platform, retrying):
        url = redirect_then(platform, "/up")
        stream = io.BytesIO(b"header|payload")
        stream.seek(7)
        assert retrying.post(url, data=stream).status_code == 204
        assert [rec.body for rec in platform.requests] == [b"payload", b"payload"]


def _hang_up(conn, index):
    read_request_head(conn)  # the request arrives, no answer goes back


class TestBrokenConnections:
    @pytest.fixture
    def hang_up(self):
        server = RawServer(_hang_up)
        yield server
        server.close()

    def test_get_is_repeated_after_the_server_hung_up(self, retrying, hang_up):
        with pytest.raises(ConnectionError):
            retrying.get(hang_up.url + "x", timeout=5)
        assert hang_up.accepted == 4

    @pytest.mark.parametrize("verb", ["post", "patch", "delete"])
    def test_request_the_server_may_have_read_is_not_repeated(self, retrying, hang_up, verb):
        with pytest.raises(ConnectionError):
            getattr(retrying, verb)(hang_up.url + "x", json={"once": True}, timeout=5)
        assert hang_up.accepted == 1


class TestStaleKeptAliveConnection:
    """The server reads a request on a kept-alive connection, then closes it without an answer."""

    @pytest.fixture
    def server(self):
        self.seen = []

        def script(conn, index):
            while True:
                head = read_request_head(conn)
                if not head:
                    return
                self.seen.append(head.split(b" ", 1)[0].decode())
                if index == 0 and len(self.seen) > 1:
                    return  # the request arrived; the connection dies before any answer
                conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: 2\r\nContent-Type: application/json\r\n\r\n{}")

        server = RawServer(script, concurrent=True)
        yield server
        server.close()

    @pytest.mark.parametrize("session", ["session", "session_with_retries"])
    @pytest.mark.parametrize("verb", ["post", "patch", "delete"])
    def test_request_that_may_have_arrived_is_not_sent_again(self, server, session, verb):
        client = getattr(_Context, session)
        assert client.get(server.url + "warm", timeout=5).status_code == 200
        try:
            getattr(client, verb)(server.url + "once", timeout=5)
        except ConnectionError:
            pass
        assert self.seen.count(verb.upper()) == 1
