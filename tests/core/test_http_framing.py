"""How an answer's framing is read: transfer codings undone under the chunks or refused by name, interim
1xx heads skipped, and a switch to another protocol refused, for the sessions and for File.from_url."""
import gzip
import zlib

import pytest

from kalvos.core import File, _Context, _TransportError

from _http_support import RawServer, read_request_head
from testplatform import Reply
from test_file import no_leftovers  # noqa: F401  (a fixture)

BODY = b"the content, " * 4000  # several reads of the transfer once inflated
GZ = gzip.compress(BODY, mtime=0)


def head(status, *headers):
    lines = b"".join(b"%s: %s\r\n" % (name.encode(), value.encode()) for name, value in headers)
    return b"HTTP/1.1 " + status + b"\r\n" + lines + b"\r\n"


def chunks(data, piece=1000):
    return b"".join(b"%x\r\n%s\r\n" % (len(data[i:i + piece]), data[i:i + piece])
                    for i in range(0, len(data), piece)) + b"0\r\n\r\n"


def te(codings, body, *headers):
    """A 200 answer with `Transfer-Encoding: codings`, closed after `body`."""
    return head(b"200 OK", ("Transfer-Encoding", codings), *headers, ("Connection", "close")) + body


OK = b"200 OK"

# What the server writes, and the content the caller gets.
DECODED = {
    "gzip-then-chunked": (te("gzip, chunked", chunks(GZ)), BODY),
    "x-gzip-then-chunked": (te("x-gzip, chunked", chunks(GZ)), BODY),
    "deflate-then-chunked": (te("deflate, chunked", chunks(zlib.compress(BODY))), BODY),
    "names-without-case": (te("GZip ,  Chunked", chunks(GZ)), BODY),
    "codings-over-two-headers": (te("gzip", chunks(GZ), ("Transfer-Encoding", "chunked")), BODY),
    # Applied content coding first, then the transfer coding: undone in the other order.
    "beneath-a-content-coding": (te("deflate, chunked", chunks(zlib.compress(GZ)), ("Content-Encoding", "gzip")),
                                 BODY),
    "gzip-framed-by-close": (te("gzip", GZ), BODY),
    # The transfer coding frames the answer, not a length beside it.
    "gzip-beside-a-length": (te("gzip", GZ, ("Content-Length", "3")), BODY),
    "gzip-members-then-chunked": (te("gzip, chunked", chunks(GZ + gzip.compress(b"more", mtime=0))), BODY + b"more"),
    "identity-then-chunked": (te("identity, chunked", chunks(b"plain")), b"plain"),
    "empty-gzip-chunks": (te("gzip, chunked", b"0\r\n\r\n"), b""),
    # Interim heads are skipped, their fields with them; the final head is the answer.
    "100-continue-first": (head(b"100 Continue") + head(OK, ("Content-Length", "2")) + b"ok", b"ok"),
    "103-early-hints-first": (head(b"103 Early Hints", ("Link", "</style.css>; rel=preload"))
                              + head(OK, ("Content-Length", "2")) + b"ok", b"ok"),
    "several-interim-heads": (head(b"100 Continue") + head(b"102 Processing") + head(b"103 Early Hints")
                              + te("gzip, chunked", chunks(GZ)), BODY),
}

# What the server writes, and what the transport error names.
REFUSED = {
    "chunked-not-last": (te("chunked, gzip", gzip.compress(chunks(BODY))),
                         "Invalid Transfer-Encoding: 'chunked, gzip'"),
    "chunked-twice": (te("chunked, chunked", chunks(chunks(BODY))), "Invalid Transfer-Encoding: 'chunked, chunked'"),
    "chunked-not-last-over-two-headers": (te("chunked", gzip.compress(chunks(BODY)), ("Transfer-Encoding", "gzip")),
                                          "Invalid Transfer-Encoding: 'chunked, gzip'"),
    "unknown-coding": (te("foo, chunked", chunks(BODY)), "Unrecognized transfer encoding type: foo."),
    "coding-not-asked-for": (te("br, chunked", chunks(BODY)), "Unrecognized transfer encoding type: br."),
    "coding-with-a-parameter": (te("gzip;level=9, chunked", chunks(GZ)),
                                "Unrecognized transfer encoding type: gzip;level=9."),
    "corrupt-gzip-in-chunks": (te("gzip, chunked", chunks(b"0123456789")), "content unencoding"),
    "gzip-cut-then-closed": (te("gzip", GZ[:-8]), "ends inside the compressed data"),
    "switch-to-websocket": (head(b"101 Switching Protocols", ("Upgrade", "websocket"), ("Connection", "Upgrade"))
                            + b"\x81\x05hello", "Unexpected 101 Switching Protocols to 'websocket'"),
    "switch-after-an-interim-head": (head(b"100 Continue") + head(b"101 Switching Protocols") + BODY,
                                     "Unexpected 101 Switching Protocols: the kit speaks HTTP only"),
}


@pytest.fixture
def raw(platform):
    """Routes GET, POST and HEAD /raw to the answer given, written as it is; returns its address."""
    def serve(answer):
        for verb in ("GET", "POST", "HEAD"):
            platform.route(verb, "/raw", Reply(raw=answer))
        return platform.url + "raw"
    return serve


@pytest.mark.parametrize("name", sorted(DECODED))
@pytest.mark.parametrize("verb", ["get", "post"])
def test_framing_is_undone_and_the_content_arrives(raw, name, verb):
    answer, content = DECODED[name]
    r = getattr(_Context.session, verb)(raw(answer), timeout=30)
    assert (r.status_code, r.content) == (200, content)
    assert "Link" not in r.headers


@pytest.mark.parametrize("name", sorted(REFUSED))
@pytest.mark.parametrize("verb", ["get", "post"])
def test_framing_it_cannot_read_is_refused_naming_it(raw, name, verb):
    answer, named = REFUSED[name]
    url = raw(answer)
    with pytest.raises(_TransportError) as caught:
        getattr(_Context.session, verb)(url, timeout=30)
    assert not isinstance(caught.value, TimeoutError)
    assert named in str(caught.value) and url in str(caught.value)


@pytest.mark.parametrize("verb, answer", [
    ("head", head(OK, ("Transfer-Encoding", "chunked, gzip"))),
    ("head", head(OK, ("Transfer-Encoding", "foo, chunked"))),
    ("get", head(b"204 No Content", ("Transfer-Encoding", "chunked, gzip"))),
    ("get", head(b"304 Not Modified", ("Transfer-Encoding", "foo"))),
], ids=["head-chunked-not-last", "head-unknown-coding", "204-chunked-not-last", "304-unknown-coding"])
def test_answer_without_a_body_is_taken_whatever_its_codings(raw, verb, answer):
    # No body follows these heads: their codings tell what a body would have had.
    r = getattr(_Context.session, verb)(raw(answer), timeout=30)
    assert r.content == b"" and "Transfer-Encoding" in r.headers


def test_head_answered_by_a_switch_is_refused(raw):
    with pytest.raises(_TransportError, match="Unexpected 101 Switching Protocols"):
        _Context.session.head(raw(head(b"101 Switching Protocols", ("Upgrade", "h2c"))), timeout=30)


def test_connection_that_switched_protocols_is_not_used_again():
    # After the switch the connection carries the other protocol: bytes that look like an answer there
    # must not become the answer to the next request.
    def script(conn, index):
        read_request_head(conn)
        if index == 0:
            conn.sendall(head(b"101 Switching Protocols", ("Upgrade", "websocket")))
            while read_request_head(conn):
                conn.sendall(head(OK, ("Content-Length", "6")) + b"forged")
        else:
            conn.sendall(head(OK, ("Content-Length", "4")) + b"real")

    server = RawServer(script, concurrent=True)
    try:
        with pytest.raises(_TransportError):
            _Context.session.get(server.url + "x", timeout=30)
        assert _Context.session.get(server.url + "x", timeout=30).content == b"real"
        assert server.accepted == 2
    finally:
        server.close()


@pytest.mark.parametrize("name", ["gzip-then-chunked", "beneath-a-content-coding", "gzip-framed-by-close",
                                  "several-interim-heads"])
def test_file_from_url_gets_the_content_under_the_framing(platform, name, no_leftovers):
    platform.route("GET", "/doc", Reply(raw=DECODED[name][0]))
    assert File.from_url(platform.url + "doc").getvalue_binary() == DECODED[name][1]


@pytest.mark.parametrize("name", ["chunked-not-last", "unknown-coding", "switch-to-websocket"])
def test_file_from_url_keeps_none_of_a_refused_answer(platform, name, no_leftovers):
    # The download is retried as a GET is: the refused answer is dropped, the readable one after it is kept.
    platform.route("GET", "/doc", body=b"whole")
    platform.route("GET", "/doc", Reply(raw=REFUSED[name][0]), times=1)
    assert File.from_url(platform.url + "doc").getvalue_binary() == b"whole"
    assert len(platform.requests_to("GET", "/doc")) == 2
