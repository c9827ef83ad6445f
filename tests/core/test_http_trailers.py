"""The trailer fields after a chunked body are not the answer's head: they never join its headers and
steer nothing (a redirect, a decoding, the content type, a cookie), for the sessions and for File.from_url."""
import gzip

import pytest

from kalvos.core import File, _Context, _HTTPError

from testplatform import Reply
from test_file import no_leftovers  # noqa: F401  (a fixture)


def chunked(status, headers, body, trailers):
    """An answer whose `body` is sent in chunks and followed by the trailer lines given as they are."""
    head = b"".join(b"%s: %s\r\n" % (name.encode(), value.encode()) for name, value in headers)
    chunks = b"".join(b"%x\r\n%s\r\n" % (len(body[i:i + 7]), body[i:i + 7]) for i in range(0, len(body), 7))
    return (b"HTTP/1.1 " + status + b"\r\n" + head + b"Transfer-Encoding: chunked\r\nConnection: close\r\n\r\n"
            + chunks + b"0\r\n" + b"".join(line + b"\r\n" for line in trailers) + b"\r\n")


PLAIN = [("Content-Type", "text/plain; charset=utf-8")]
TEXT = "café, plain".encode("utf-8")

# The answer, and the status, headers and content that the caller gets.
CASES = {
    "location-after-a-302-without-one": (
        chunked(b"302 Found", PLAIN, TEXT, [b"Location: /elsewhere"]), 302, PLAIN, TEXT),
    "content-type": (
        chunked(b"200 OK", PLAIN, TEXT, [b"Content-Type: application/json; charset=latin-1"]), 200, PLAIN, TEXT),
    "content-encoding": (
        chunked(b"200 OK", PLAIN, TEXT, [b"Content-Encoding: gzip"]), 200, PLAIN, TEXT),
    "content-encoding-over-a-gzip-body": (
        chunked(b"200 OK", [*PLAIN, ("Content-Encoding", "gzip")], gzip.compress(TEXT, mtime=0),
                [b"Content-Encoding: gzip"]), 200, [*PLAIN, ("Content-Encoding", "gzip")], TEXT),
    "set-cookie": (
        chunked(b"200 OK", PLAIN, TEXT, [b"Set-Cookie: session=forged; Path=/"]), 200, PLAIN, TEXT),
    "several-and-a-declared-one": (
        chunked(b"200 OK", [*PLAIN, ("Trailer", "X-Checksum, Content-Length")], TEXT,
                [b"X-Checksum: 1234", b"Content-Length: 3"]), 200, [*PLAIN, ("Trailer", "X-Checksum, Content-Length")],
        TEXT),
    "a-field-that-begins-as-a-status-line": (
        chunked(b"302 Found", PLAIN, TEXT, [b"HTTP/1.1 302 Found: x", b"Location: /elsewhere"]), 302, PLAIN, TEXT),
    "after-an-interim-head": (
        b"HTTP/1.1 100 Continue\r\n\r\n" + chunked(b"200 OK", PLAIN, TEXT, [b"Content-Type: text/html"]), 200,
        PLAIN, TEXT),
}


@pytest.fixture
def served(platform):
    """Serves the answer at /doc; /elsewhere answers what a followed trailer Location would fetch."""
    platform.route("GET", "/elsewhere", body=b"not this one")

    def serve(answer):
        platform.route("GET", "/doc", Reply(raw=answer))
        return platform.url + "doc"
    return serve


@pytest.mark.parametrize("name", sorted(CASES))
def test_trailer_fields_stay_out_of_the_answer(platform, served, name):
    answer, status, headers, content = CASES[name]
    r = _Context.session.get(served(answer), timeout=30)
    assert (r.status_code, r.content, r.text) == (status, content, content.decode("utf-8"))
    assert sorted(r.headers.items()) == sorted([*headers, ("Transfer-Encoding", "chunked"), ("Connection", "close")])
    assert platform.requests_to("GET", "/elsewhere") == []


def test_a_trailer_cookie_is_not_sent_back(platform, served):
    platform.route("GET", "/next", body=b"")
    _Context.session.get(served(CASES["set-cookie"][0]), timeout=30)
    _Context.session.get(platform.url + "next", timeout=30)
    assert platform.requests_to("GET", "/next")[0].header("cookie") is None


def test_file_from_url_is_not_redirected_by_a_trailer(platform, served, no_leftovers):
    f = File.from_url(served(CASES["location-after-a-302-without-one"][0]))
    with pytest.raises(_HTTPError):
        f.getvalue_binary()
    assert platform.requests_to("GET", "/elsewhere") == []


def test_file_from_url_keeps_the_content_under_trailers(served, no_leftovers):
    assert File.from_url(served(CASES["content-encoding"][0])).getvalue_binary() == TEXT
