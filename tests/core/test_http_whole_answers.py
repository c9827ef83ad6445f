"""An answer is whole or it is a transport error: a length that tells nothing sure, a body shorter than its
length and compressed data that stops before its end, for the sessions and for File.from_url."""
import gzip
import zlib

import pytest

from kalvos.core import File, _Context, _TransportError

from _http_support import RawServer, read_request_head
from test_file import no_leftovers  # noqa: F401  (a fixture)

BODY = bytes(range(256)) * 4390 + b"tail"  # about 1.1 MB, more than one read of the transfer
GZIP = gzip.compress(BODY, mtime=0)
ZLIB = zlib.compress(BODY)
_raw = zlib.compressobj(wbits=-15)
RAW_DEFLATE = _raw.compress(BODY) + _raw.flush()


def answer(headers, body, status=b"200 OK"):
    head = b"".join(b"%s: %s\r\n" % (name.encode(), value.encode()) for name, value in headers)
    return b"HTTP/1.1 " + status + b"\r\n" + head + b"Connection: close\r\n\r\n" + body


def sized(body, *headers):
    return answer([*headers, ("Content-Length", str(len(body)))], body)


def chunked(body, *headers, piece=None):
    """`body` in chunks of `piece` bytes (one chunk when None): each chunk reaches the decoding on its own."""
    piece = piece or max(len(body), 1)
    chunks = b"".join(b"%x\r\n%s\r\n" % (len(body[i:i + piece]), body[i:i + piece]) for i in range(0, len(body), piece))
    return answer([*headers, ("Transfer-Encoding", "chunked")], chunks + b"0\r\n\r\n")


GZIPPED = ("Content-Encoding", "gzip")
DEFLATED = ("Content-Encoding", "deflate")

BROKEN = {
    "length-too-large": answer([("Content-Length", "99999999999999999999")], b"abc"),
    "length-with-text-after-it": answer([("Content-Length", "3x")], b"abc"),
    "lengths-that-disagree": answer([("Content-Length", "3"), ("Content-Length", "2")], b"abc"),
    "negative-length": answer([("Content-Length", "-3")], b"abc"),
    "signed-length": answer([("Content-Length", "+3")], b"abc"),
    "body-shorter-than-its-length": answer([("Content-Length", "10")], b"abc"),
    "gzip-without-its-trailer": sized(GZIP[:-8], GZIPPED),
    "gzip-cut-midway": sized(GZIP[: len(GZIP) // 2], GZIPPED),
    "gzip-cut-in-whole-chunks": chunked(GZIP[:-2], GZIPPED),
    "deflate-cut": sized(ZLIB[:-4], DEFLATED),
    "corrupt-gzip": sized(b"0123456789", GZIPPED),
    "gzip-then-other-bytes": sized(GZIP + b"extra", GZIPPED),
    "encoding-not-asked-for": sized(b"abc", ("Content-Encoding", "br")),
}

SOUND = {
    "plain": (sized(BODY), BODY),
    "gzip": (sized(GZIP, GZIPPED), BODY),
    "gzip-in-chunks": (chunked(GZIP, GZIPPED), BODY),
    "gzip-twice": (sized(gzip.compress(GZIP), ("Content-Encoding", "gzip, gzip")), BODY),
    "deflate": (sized(ZLIB, DEFLATED), BODY),
    "deflate-without-its-wrapper": (sized(RAW_DEFLATE, DEFLATED), BODY),
    # The wrapper is told from its two header bytes however they arrive.
    "deflate-byte-by-byte": (chunked(ZLIB, DEFLATED, piece=1), BODY),
    "deflate-without-its-wrapper-byte-by-byte": (chunked(RAW_DEFLATE, DEFLATED, piece=1), BODY),
    "identity": (sized(b"abc", ("Content-Encoding", "identity")), b"abc"),
    "empty-gzip-body": (sized(b"", GZIPPED), b""),
    "repeated-length": (answer([("Content-Length", "3, 3")], b"abc"), b"abc"),
    "length-beside-chunks": (answer([("Content-Length", "99999999999999999999"), ("Transfer-Encoding", "chunked")],
                                    b"3\r\nabc\r\n0\r\n\r\n"), b"abc"),
}


def serving(*answers):
    """A RawServer that gives each connection the next of `answers` (the last one repeats)."""
    def script(conn, index):
        read_request_head(conn)
        conn.sendall(answers[min(index, len(answers) - 1)])
    return RawServer(script)


@pytest.fixture
def servers():
    made = []
    yield lambda *answers: made.append(serving(*answers)) or made[-1]
    for server in made:
        server.close()


@pytest.mark.parametrize("name", sorted(BROKEN))
@pytest.mark.parametrize("verb", ["get", "post"])
def test_answer_that_is_not_whole_is_a_transport_error(servers, name, verb):
    server = servers(BROKEN[name])
    with pytest.raises(_TransportError) as caught:
        getattr(_Context.session, verb)(server.url + "x", timeout=30)
    assert isinstance(caught.value, ConnectionError) and not isinstance(caught.value, TimeoutError)
    assert server.url in str(caught.value)


@pytest.mark.parametrize("name", sorted(SOUND))
def test_whole_answers_arrive_decoded(servers, name):
    reply, expected = SOUND[name]
    r = _Context.session.get(servers(reply).url + "x", timeout=30)
    assert r.status_code == 200 and r.content == expected


def test_only_the_encodings_it_undoes_are_asked_for(platform):
    platform.route("GET", "/x", json={})
    _Context.session.get(platform.url + "x")
    assert platform.requests[0].header("accept-encoding") == "deflate, gzip"


@pytest.mark.parametrize("name", sorted(BROKEN))
def test_file_from_url_keeps_only_a_whole_answer(servers, name, no_leftovers):
    # The download is retried as a GET is: the broken answer is dropped, the whole one that follows is kept.
    server = servers(BROKEN[name], sized(BODY))
    f = File.from_url(server.url + "doc")
    assert f.getvalue_binary() == BODY
    assert server.accepted == 2


def test_file_from_url_that_never_gets_a_whole_answer_raises_and_keeps_nothing(servers, no_leftovers):
    server = servers(BROKEN["length-too-large"])
    f = File.from_url(server.url + "doc")
    with pytest.raises(ConnectionError) as caught:
        f.getvalue_binary()
    assert "Content-Length" in str(caught.value)
