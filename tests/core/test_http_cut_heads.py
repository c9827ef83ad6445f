"""A response head that the server's close cuts before its blank line is no answer, final or interim: it is
a transport error as a cut body is, for the sessions (retried and redirected as such), File.from_url's reads
and the add-on endpoint."""
import pytest

from kalvos.core import File, _Context, _post_on_addon_endpoint, _TransportError
from kalvos.errors import InternalError

from testplatform import Reply
from test_file import no_leftovers  # noqa: F401  (a fixture)

CUT_FINAL = "Transfer closed inside the response head"
NO_FINAL = "Empty reply from server"  # as for a whole interim head and then the close

# What the server writes before it closes, and what the transport error names.
CUT = {
    "status-line-alone": (b"HTTP/1.1 200 OK\r\n", CUT_FINAL),
    "status-and-some-headers": (b"HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Encoding: gzip\r\n",
                                CUT_FINAL),
    "inside-a-header-line": (b"HTTP/1.1 200 OK\r\nContent-Type: text/pl", CUT_FINAL),
    "a-line-end-alone-after-the-headers": (b"HTTP/1.1 200 OK\r\nX-Probe: 1\r\n\r", CUT_FINAL),
    "http-1.0": (b"HTTP/1.0 200 OK\r\nX-Probe: 1\r\n", CUT_FINAL),
    "error-status": (b"HTTP/1.1 404 Not Found\r\nX-Probe: 1\r\n", CUT_FINAL),
    "no-content": (b"HTTP/1.1 204 No Content\r\nX-Probe: 1\r\n", CUT_FINAL),
    "redirect": (b"HTTP/1.1 302 Found\r\nLocation: /elsewhere\r\n", CUT_FINAL),
    "interim-status-line-alone": (b"HTTP/1.1 102 Processing\r\n", NO_FINAL),
    "interim-with-a-header": (b"HTTP/1.1 102 Processing\r\nX-Probe: 1\r\n", NO_FINAL),
    "whole-interim-then-final-status-line-alone": (b"HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\n", CUT_FINAL),
    "whole-interim-then-final-cut": (b"HTTP/1.1 103 Early Hints\r\nLink: </a.css>; rel=preload\r\n\r\n"
                                     b"HTTP/1.1 200 OK\r\nX-Probe: 1\r\n", CUT_FINAL),
}

# The kinds that every road is tried with.
ON_EVERY_ROAD = ["status-line-alone", "status-and-some-headers", "interim-with-a-header",
                 "whole-interim-then-final-cut"]


@pytest.fixture
def cut(platform):
    """Serves the cut answer at /doc for every method; /elsewhere is where the cut redirect points."""
    platform.route("GET", "/elsewhere", body=b"not this one")

    def serve(name):
        for verb in ("GET", "POST", "HEAD"):
            platform.route(verb, "/doc", Reply(raw=CUT[name][0]))
        return platform.url + "doc"
    return serve


@pytest.mark.parametrize("name", sorted(CUT))
@pytest.mark.parametrize("verb", ["get", "post", "head"])
def test_cut_head_is_a_transport_error(platform, cut, name, verb):
    url = cut(name)
    with pytest.raises(_TransportError) as caught:
        getattr(_Context.session, verb)(url, timeout=30)
    assert isinstance(caught.value, ConnectionError) and not isinstance(caught.value, TimeoutError)
    assert CUT[name][1] in str(caught.value) and url in str(caught.value)
    assert [rec.path for rec in platform.requests] == ["/doc"]


@pytest.mark.parametrize("verb, named", [
    ("get", "transfer closed with 5 bytes remaining"),
    ("head", CUT_FINAL),  # no body is read to show the cut
])
def test_cut_head_that_announced_a_length(platform, verb, named):
    platform.route(verb.upper(), "/doc", Reply(raw=b"HTTP/1.1 200 OK\r\nContent-Length: 5\r\n"))
    with pytest.raises(_TransportError, match=named):
        getattr(_Context.session, verb)(platform.url + "doc", timeout=30)


@pytest.mark.parametrize("name", ON_EVERY_ROAD)
def test_retrying_session_repeats_a_cut_head_only_for_a_read(platform, name):
    platform.route("GET", "/doc", body=b"whole")
    platform.route("GET", "/doc", Reply(raw=CUT[name][0]), times=1)
    platform.route("POST", "/doc", Reply(raw=CUT[name][0]))
    assert _Context.session_with_retries.get(platform.url + "doc", timeout=30).content == b"whole"
    with pytest.raises(_TransportError):
        _Context.session_with_retries.post(platform.url + "doc", json={}, timeout=30)
    assert [rec.method for rec in platform.requests] == ["GET", "GET", "POST"]


@pytest.mark.parametrize("name", ON_EVERY_ROAD)
@pytest.mark.parametrize("read", ["getvalue_binary", "open_binary", "copy"])
def test_file_from_url_keeps_only_the_whole_answer_after_a_cut_head(platform, name, read, no_leftovers):
    # The download is retried as a GET is: the cut answer is dropped, the whole one that follows is kept.
    platform.route("GET", "/doc", body=b"whole")
    platform.route("GET", "/doc", Reply(raw=CUT[name][0]), times=1)
    got = getattr(File.from_url(platform.url + "doc"), read)()
    if read == "open_binary":
        with got as stream:
            assert stream.read() == b"whole"
    else:
        assert (got if read == "getvalue_binary" else got.getvalue_binary()) == b"whole"
    assert len(platform.requests_to("GET", "/doc")) == 2


def test_file_from_url_that_only_gets_cut_heads_raises_and_keeps_nothing(cut, no_leftovers):
    f = File.from_url(cut("status-and-some-headers"))
    with pytest.raises(ConnectionError, match=CUT_FINAL):
        f.getvalue_binary()


@pytest.mark.parametrize("name", ON_EVERY_ROAD)
def test_addon_endpoint_that_cuts_its_head_could_not_be_reached(platform, monkeypatch, name):
    monkeypatch.setattr(_Context, "job_token", "job-tok")
    path = "fillspreadsheet/v2/jobs/"
    platform.route("POST", "/" + path, Reply(raw=CUT[name][0]))
    with pytest.raises(InternalError, match="could not be reached") as caught:
        _post_on_addon_endpoint(path, {}, timeout=30)
    assert isinstance(caught.value.__cause__, ConnectionError)
    assert len(platform.requests) == 1
