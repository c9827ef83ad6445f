"""An answer is whole or it is a transport error: a length that tells nothing sure, a body shorter than its
length and compressed data that stops before its end, for the sessions and for File.from_url."""
import gzip
import random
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
# A gzip body of several members (an empty one among them) reads as the members' contents joined.
PARTS = [BODY[:5000], b"", BODY[5000:]]
MEMBERS = b"".join(gzip.compress(part, mtime=0) for part in PARTS)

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
    # After a member only padding or another member may follow.
    "gzip-members-then-other-bytes": sized(MEMBERS + b"extra", GZIPPED),
    "gzip-then-padding-then-other-bytes": chunked(GZIP + b"\0\0x", GZIPPED, piece=1),
    "gzip-then-a-zlib-stream": sized(GZIP + ZLIB, GZIPPED),
    "gzip-then-a-cut-member": sized(GZIP + gzip.compress(b"second", mtime=0)[:-3], GZIPPED),
    "gzip-then-a-magic-byte-alone": sized(GZIP + b"\x1f", GZIPPED),
    "gzip-then-magic-bytes-alone": sized(GZIP + b"\x1f\x8b", GZIPPED),
    "zlib-stream-then-a-gzip-member": sized(ZLIB + GZIP, GZIPPED),
    "deflate-over-gzip-members-then-other-bytes": sized(zlib.compress(MEMBERS + b"x"),
                                                        ("Content-Encoding", "gzip, deflate")),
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
    "gzip-members": (sized(MEMBERS, GZIPPED), BODY),
    # The next member's magic bytes are told however they arrive.
    "gzip-members-byte-by-byte": (chunked(MEMBERS, GZIPPED, piece=1), BODY),
    # Zero bytes between and after members are padding, as gzip.decompress takes them.
    "gzip-members-with-zero-padding": (sized(b"\0\0".join(gzip.compress(p, mtime=0) for p in PARTS) + b"\0" * 5,
                                             GZIPPED), BODY),
    "gzip-members-under-deflate": (sized(zlib.compress(MEMBERS), ("Content-Encoding", "gzip, deflate")), BODY),
    "gzip-members-under-gzip": (sized(gzip.compress(MEMBERS), ("Content-Encoding", "gzip, gzip")), BODY),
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


def generated_gzip_bodies(count, seed=56):
    """Gzip bodies of one to four members with padding, followed now and then by a cut member or other bytes."""
    rng = random.Random(seed)
    for _ in range(count):
        members = [gzip.compress(rng.randbytes(rng.choice([0, 1, 300, 70_000])), compresslevel=rng.randint(0, 9),
                                 mtime=rng.choice([0, 12345])) for _ in range(rng.randint(1, 4))]
        body = b"".join(m + b"\0" * rng.choice([0, 0, 1, 7]) for m in members)
        tail = b"" if rng.random() < 0.5 else rng.choice([
            b"\x1f", b"\x1f\x8b", b"\x1f\x8b\x08", gzip.compress(b"cut", mtime=0)[:-1], rng.randbytes(rng.randint(1, 9)),
            b"\0" + zlib.compress(b"z")])
        yield body + tail, rng.choice([1, 3, 1000, 1 << 20])


GENERATED = list(generated_gzip_bodies(40))


@pytest.mark.parametrize("body, piece", GENERATED, ids=[f"{i}-in-pieces-of-{piece}" for i, (_, piece) in enumerate(GENERATED)])
def test_gzip_bodies_decode_as_gzip_decompress_reads_them(servers, body, piece):
    try:
        expected = gzip.decompress(body)
    except (OSError, EOFError, zlib.error):
        expected = None
    url = servers(chunked(body, GZIPPED, piece=piece)).url + "x"
    if expected is None:
        with pytest.raises(_TransportError, match="content unencoding"):
            _Context.session.get(url, timeout=30)
    else:
        assert _Context.session.get(url, timeout=30).content == expected
