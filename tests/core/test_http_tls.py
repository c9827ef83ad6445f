"""Over TLS an answer is whole or a transport error, as over plain HTTP: a body without a length counts only
when the server ends the connection with close_notify, HTTP/1.1 is the one protocol offered (so an answer
that a server gives to an upload before reading it is kept), and a certificate that does not verify stops
the request before it is sent."""
import ssl

import pytest

from kalvos.core import File, _Context, _post_on_addon_endpoint, _TransportError
from kalvos.errors import InternalError

from _http_support import NonSeekable, RawServer, read_request_head
from test_file import no_leftovers  # noqa: F401  (a fixture)
from test_http_cut_heads import CUT
from test_http_whole_answers import BROKEN, SOUND, serving
from testplatform import Reply

BODY = bytes(i % 251 for i in range(19_972))  # more than one TLS record
OPEN_ENDED = b"HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + BODY  # the close alone ends it
NOT_NOTIFIED = "TLS connection closed without close_notify"
VERSIONS = {"tls-1.2": ssl.TLSVersion.TLSv1_2, "tls-1.3": ssl.TLSVersion.TLSv1_3}


@pytest.fixture
def over_tls(platform, tls_front, monkeypatch):
    """The test platform behind a TLS front, with the kit's platform address pointed at it."""
    def make(**options):
        front = tls_front(platform.port, **options)
        monkeypatch.setenv("KALVOS_API_ENDPOINT", front.url)
        return front
    return make


@pytest.fixture
def raw_over_tls(tls_front):
    """A RawServer giving each connection the next of `answers`, behind a TLS front."""
    made = []

    def make(*answers, **options):
        made.append(serving(*answers))
        return tls_front(made[-1].port, **options)
    yield make
    for server in made:
        server.close()


READS = {
    "session": lambda url: _Context.session.get(url, timeout=30).content,
    "retrying-session": lambda url: _Context.session_with_retries.get(url, timeout=30).content,
    "file-from-url": lambda url: File.from_url(url).getvalue_binary(),
}


# -- the protocol offered ---------------------------------------------------------------------------------

@pytest.mark.parametrize("read", sorted(READS))
def test_http_1_1_alone_is_offered_to_a_server_that_prefers_http_2(platform, over_tls, read):
    platform.route("GET", "/doc", body=b"whole")
    front = over_tls(protocols=("h2", "http/1.1"))
    assert [READS[read](front.url + "doc") for _ in range(3)] == [b"whole"] * 3
    assert front.offered[0] == ["http/1.1"] and set(front.selected) == {"http/1.1"}


def answers_before_reading_the_body(status):
    """A RawServer script that answers as soon as it has the request's head, then reads the body and drops
    it, as a server does that refuses or acknowledges an upload at once."""
    def script(conn, _index):
        read_request_head(conn)
        conn.sendall(b"HTTP/1.1 " + status + b"\r\nContent-Length: 5\r\n\r\nearly")
        conn.settimeout(30)
        while conn.recv(1 << 20):
            pass
    return script


@pytest.mark.parametrize("status", [b"200 OK", b"413 Content Too Large"])
@pytest.mark.parametrize("body", ["bytes", "stream"])
def test_an_answer_given_before_the_upload_was_read_is_kept(tls_front, status, body):
    server = RawServer(answers_before_reading_the_body(status))
    try:
        front = tls_front(server.port, protocols=("h2", "http/1.1"))
        upload = b"u" * (1 << 20)
        r = _Context.session.post(front.url + "up", data=upload if body == "bytes" else NonSeekable(upload),
                                  timeout=30)
        assert (r.status_code, r.content) == (int(status[:3]), b"early")
    finally:
        server.close()


# -- a body that the close alone ends -------------------------------------------------------------------

@pytest.mark.parametrize("version", sorted(VERSIONS))
@pytest.mark.parametrize("ending", ["bare", "cut"])
@pytest.mark.parametrize("verb", ["get", "post"])
def test_a_body_without_a_length_needs_the_close_notify(platform, over_tls, version, ending, verb):
    platform.route(verb.upper(), "/doc", Reply(raw=OPEN_ENDED))
    front = over_tls(ending=ending, maximum_version=VERSIONS[version])
    with pytest.raises(_TransportError, match=NOT_NOTIFIED) as caught:
        getattr(_Context.session, verb)(front.url + "doc", timeout=30)
    assert isinstance(caught.value, ConnectionError) and not isinstance(caught.value, TimeoutError)
    assert front.url + "doc" in str(caught.value)


@pytest.mark.parametrize("version", sorted(VERSIONS))
def test_a_body_without_a_length_ended_by_close_notify_is_whole(platform, over_tls, version):
    platform.route("GET", "/doc", Reply(raw=OPEN_ENDED))
    front = over_tls(ending="close_notify", maximum_version=VERSIONS[version])
    r = _Context.session.get(front.url + "doc", timeout=30)
    assert r.status_code == 200 and r.content == BODY


# Answers that carry their own end: a close without close_notify after them takes nothing from them.
FRAMED = {
    "length": (b"HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: %d\r\n\r\n" % len(BODY) + BODY, BODY),
    "chunked": (b"HTTP/1.1 200 OK\r\nConnection: close\r\nTransfer-Encoding: chunked\r\n\r\n"
                b"%x\r\n" % len(BODY) + BODY + b"\r\n0\r\n\r\n", BODY),
    "no-content": (b"HTTP/1.1 204 No Content\r\nConnection: close\r\n\r\n", b""),
    "not-modified": (b"HTTP/1.1 304 Not Modified\r\nConnection: close\r\n\r\n", b""),
}


@pytest.mark.parametrize("name", sorted(FRAMED))
def test_an_answer_with_its_own_end_needs_no_close_notify(raw_over_tls, name):
    reply, expected = FRAMED[name]
    front = raw_over_tls(reply, ending="bare")
    assert _Context.session.get(front.url + "x", timeout=30).content == expected


def test_a_head_request_needs_no_close_notify(platform, over_tls):
    platform.route("HEAD", "/doc", Reply(raw=b"HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n"))
    front = over_tls(ending="bare")
    assert _Context.session.head(front.url + "doc", timeout=30).status_code == 200


# -- every road ------------------------------------------------------------------------------------------

def test_the_retrying_session_repeats_a_cut_body_only_for_a_read(platform, over_tls):
    platform.route("GET", "/doc", Reply(raw=OPEN_ENDED))
    platform.route("POST", "/doc", Reply(raw=OPEN_ENDED))
    front = over_tls(ending=["cut", "close_notify", "cut"])
    assert _Context.session_with_retries.get(front.url + "doc", timeout=30).content == BODY
    with pytest.raises(_TransportError, match=NOT_NOTIFIED):
        _Context.session_with_retries.post(front.url + "doc", json={}, timeout=30)
    assert [rec.method for rec in platform.requests] == ["GET", "GET", "POST"]


@pytest.mark.parametrize("read", ["getvalue_binary", "open_binary", "copy"])
def test_file_from_url_keeps_only_the_whole_answer_after_a_cut_body(platform, over_tls, read, no_leftovers):
    platform.route("GET", "/doc", Reply(raw=OPEN_ENDED))
    front = over_tls(ending=["cut", "close_notify"])
    got = getattr(File.from_url(front.url + "doc"), read)()
    if read == "open_binary":
        with got as stream:
            assert stream.read() == BODY
    else:
        assert (got if read == "getvalue_binary" else got.getvalue_binary()) == BODY
    assert len(platform.requests_to("GET", "/doc")) == 2


def test_file_from_url_that_only_gets_cut_bodies_raises_and_keeps_nothing(platform, over_tls, no_leftovers):
    platform.route("GET", "/doc", Reply(raw=OPEN_ENDED))
    front = over_tls(ending="bare")
    with pytest.raises(ConnectionError, match=NOT_NOTIFIED):
        File.from_url(front.url + "doc").getvalue_binary()


def test_addon_endpoint_that_cuts_its_answer_could_not_be_reached(platform, over_tls, monkeypatch):
    monkeypatch.setattr(_Context, "job_token", "job-tok")
    path = "fillspreadsheet/v2/jobs/"
    result = b'{"result": "%s"}' % (b"x" * 20_000)  # more than one record: the cut leaves a head and a part
    platform.route("POST", "/" + path, Reply(raw=b"HTTP/1.1 200 OK\r\n\r\n" + result))
    over_tls(ending="cut")
    with pytest.raises(InternalError, match="could not be reached") as caught:
        _post_on_addon_endpoint(path, {}, timeout=30)
    assert isinstance(caught.value.__cause__, ConnectionError)
    assert len(platform.requests) == 1


# -- what holds over plain HTTP holds over TLS ------------------------------------------------------------

@pytest.mark.parametrize("name", sorted(BROKEN))
def test_an_answer_that_is_not_whole_is_a_transport_error(raw_over_tls, name):
    front = raw_over_tls(BROKEN[name])
    with pytest.raises(_TransportError) as caught:
        _Context.session.get(front.url + "x", timeout=30)
    assert isinstance(caught.value, ConnectionError) and not isinstance(caught.value, TimeoutError)


@pytest.mark.parametrize("name", sorted(SOUND))
def test_whole_answers_arrive_decoded(raw_over_tls, name):
    reply, expected = SOUND[name]
    r = _Context.session.get(raw_over_tls(reply).url + "x", timeout=30)
    assert r.status_code == 200 and r.content == expected


@pytest.mark.parametrize("ending", ["bare", "close_notify"])
@pytest.mark.parametrize("name", sorted(CUT))
def test_a_cut_head_is_a_transport_error(raw_over_tls, name, ending):
    front = raw_over_tls(CUT[name][0], ending=ending)
    with pytest.raises(_TransportError, match=CUT[name][1]):
        _Context.session.get(front.url + "x", timeout=30)


# -- certificates ----------------------------------------------------------------------------------------

@pytest.mark.parametrize("identity, named", [
    ("untrusted", "self.signed certificate"),
    ("wrong_host", "subject name"),
    ("expired", "certificate has expired"),
])
def test_a_certificate_that_does_not_verify_stops_the_request_before_it_is_sent(platform, tls_front, certificates,
                                                                                identity, named):
    platform.route("GET", "/doc", body=b"whole")
    front = tls_front(platform.port, getattr(certificates, identity))
    with pytest.raises(_TransportError, match=named) as caught:
        _Context.session.get(front.url + "doc", timeout=30)
    assert isinstance(caught.value, ConnectionError) and not isinstance(caught.value, TimeoutError)
    assert platform.requests == []


def test_file_from_url_from_a_server_that_does_not_verify_keeps_nothing(platform, tls_front, certificates,
                                                                       no_leftovers):
    platform.route("GET", "/doc", body=b"whole")
    front = tls_front(platform.port, certificates.untrusted)
    with pytest.raises(ConnectionError, match="certificate"):
        File.from_url(front.url + "doc").getvalue_binary()
    assert platform.requests == []
