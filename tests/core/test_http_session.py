"""The sessions' requests and responses over the loopback platform."""
import codecs
import gzip
import inspect
import io
import json
import os
import signal
import threading
import time
import tracemalloc

import pytest

from kalvos.core import File, _Context, _HTTPError, _MultipartEncoder, _TimeoutError, _TransportError
from testplatform import Reply

from _http_support import free_port, run_python, slow

# These tests fork: a sanitized interpreter forked while another thread allocates can hang.
pytestmark = pytest.mark.forks

SESSIONS = {"plain": lambda: _Context.session, "retrying": lambda: _Context.session_with_retries}


@pytest.fixture(params=sorted(SESSIONS))
def session(request):
    return SESSIONS[request.param]()


class TestResponse:
    def test_members(self, platform, session):
        platform.route("GET", "/thing", json={"id": 7, "name": "é"}, headers={"X-Trace": "abc"})
        r = session.get(platform.url + "thing")
        assert r.status_code == 200
        assert r.json() == {"id": 7, "name": "é"}
        assert json.loads(r.content) == {"id": 7, "name": "é"} and isinstance(r.content, bytes)
        assert json.loads(r.text) == {"id": 7, "name": "é"}
        assert r.headers["x-trace"] == r.headers["X-TRACE"] == r.headers.get("X-Trace") == "abc"
        assert "content-type" in r.headers and "missing" not in r.headers
        assert r.url == platform.url + "thing"

    def test_text_uses_the_declared_charset(self, platform, session):
        platform.route("GET", "/latin", body="café".encode("latin-1"),
                       headers={"Content-Type": "text/plain; charset=ISO-8859-1"})
        assert session.get(platform.url + "latin").text == "café"

    def test_json_of_a_body_that_is_no_json(self, platform, session):
        platform.route("GET", "/html", body="<html>", headers={"Content-Type": "text/html"})
        with pytest.raises(json.JSONDecodeError):
            session.get(platform.url + "html").json()

    @pytest.mark.parametrize("body, expected", [
        (b'{"n": NaN, "big": 123456789012345678901234567890, "f": 1e-7}', None),
        (b'\xef\xbb\xbf[1, "\\ud83d\\ude00", "\\u00e9", -0.0, true, null]', [1, "\U0001F600", "é", -0.0, True, None]),
        (b'  {"a": {"b": []}, "a": 2}  ', {"a": 2}),
    ], ids=["numbers", "escapes-and-bom", "duplicate-key"])
    def test_json_reads_what_json_loads_reads(self, platform, session, body, expected):
        platform.route("GET", "/j", body=body, headers={"Content-Type": "application/json"})
        got = session.get(platform.url + "j").json()
        want = json.loads(body.decode("utf-8-sig")) if expected is None else expected
        assert repr(got) == repr(want)

    @pytest.mark.parametrize("body", [b"", b"[1,]", b'{"a" 1}', b"[1] x", b'"open', b"01"])
    def test_json_refuses_what_json_loads_refuses(self, platform, session, body):
        platform.route("GET", "/bad", body=body)
        with pytest.raises(json.JSONDecodeError):
            session.get(platform.url + "bad").json()

    def test_json_too_deeply_nested_is_refused_without_crashing(self, platform, session):
        platform.route("GET", "/deep", body=b"[" * 100_000 + b"]" * 100_000)
        with pytest.raises(RecursionError):
            session.get(platform.url + "deep").json()

    @pytest.mark.parametrize("status", [400, 403, 404, 500, 503])
    def test_raise_for_status_on_an_error_status(self, platform, status):
        platform.route("GET", "/e", status=status, json={"detail": "no"})
        r = _Context.session.get(platform.url + "e")
        assert r.status_code == status
        with pytest.raises(_HTTPError) as caught:
            r.raise_for_status()
        assert isinstance(caught.value, OSError)
        assert caught.value.response is r and caught.value.status_code == status
        assert str(status) in str(caught.value) and platform.url + "e" in str(caught.value)

    @pytest.mark.parametrize("status", [200, 201, 204, 302])
    def test_raise_for_status_passes_other_statuses(self, platform, status):
        platform.route("GET", "/ok", status=status)
        r = _Context.session.get(platform.url + "ok", allow_redirects=False)
        assert r.status_code == status and r.raise_for_status() is None


@pytest.mark.parametrize("verb", ["get", "post", "patch", "delete", "put"])
def test_every_verb_takes_every_keyword(platform, session, verb):
    method = verb.upper()
    platform.route(method, "/v", json={"verb": verb})
    r = getattr(session, verb)(platform.url + "v", params={"p": 1}, json={"k": [1]}, headers={"X-H": "h"},
                               timeout=10)
    rec = platform.requests[0]
    assert (rec.method, rec.raw_query, rec.header("x-h"), rec.body) == (method, "p=1", "h", b'{"k": [1]}')
    assert r.json() == {"verb": verb}
    sig = inspect.signature(getattr(session, verb))
    assert list(sig.parameters)[:7] == ["url", "params", "json", "data", "files", "headers", "timeout"]


def test_url_is_the_only_positional_argument(platform):
    with pytest.raises(TypeError):
        _Context.session.post(platform.url + "v", {"a": 1})


def test_reads_keep_their_connection_alive(platform, session):
    # Requests that change state open a connection of their own (see the stale-connection tests);
    # reads go on over the one kept alive, also after such a request.
    platform.route("GET", "/a", json={})
    platform.route("POST", "/b", json={})
    for _ in range(3):
        session.get(platform.url + "a")
        session.post(platform.url + "b", json={})
    ports = {rec.client_port for rec in platform.requests if rec.method == "GET"}
    assert len(platform.requests) == 6 and len(ports) == 1


def test_forked_child_opens_its_own_connection(platform, session):
    platform.route("GET", "/a", json={})
    session.get(platform.url + "a")
    pid = os.fork()
    if pid == 0:  # the child: one request over its own connection, then out without pytest's cleanup
        try:
            ok = session.get(platform.url + "a").status_code == 200
        finally:
            os._exit(0 if ok else 1)
    _, status = os.waitpid(pid, 0)
    session.get(platform.url + "a")  # the parent's connection is still its own and alive
    parent_first, child, parent_again = (rec.client_port for rec in platform.requests)
    assert status == 0 and child != parent_first == parent_again


def test_one_session_serves_several_threads(platform):
    platform.route("GET", "/echo", lambda rec: Reply(json={"q": rec.query["n"][0]}))
    results, errors = {}, []

    def work(worker):
        try:
            for i in range(10):
                n = f"{worker}-{i}"
                results[n] = _Context.session_with_retries.get(platform.url + "echo", params={"n": n}).json()["q"]
        except Exception as exc:  # reported below
            errors.append(exc)

    threads = [threading.Thread(target=work, args=(w,)) for w in range(4)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert errors == []
    assert results == {n: n for n in results} and len(results) == 40


class TestTransportFailures:
    def test_time_out_is_a_timeout_and_a_connection_error(self, platform):
        platform.route("GET", "/slow", slow(Reply(json={}), 3))
        with pytest.raises(TimeoutError) as caught:
            _Context.session.get(platform.url + "slow", timeout=0.3)
        assert isinstance(caught.value, ConnectionError) and isinstance(caught.value, _TimeoutError)

    def test_read_time_out_of_a_pair(self, platform):
        platform.route("GET", "/slow", slow(Reply(json={}), 3))
        with pytest.raises(_TimeoutError):
            _Context.session.get(platform.url + "slow", timeout=(5, 0.3))

    def test_slow_answer_within_the_time_out_arrives(self, platform):
        platform.route("GET", "/slowish", slow(Reply(json={"late": True}), 0.3))
        assert _Context.session.get(platform.url + "slowish", timeout=5).json() == {"late": True}

    @pytest.mark.parametrize("session_name", sorted(SESSIONS))
    def test_refused_connection_is_a_connection_error(self, session_name):
        with pytest.raises(ConnectionError) as caught:
            SESSIONS[session_name]().get(f"http://127.0.0.1:{free_port()}/x", timeout=5)
        assert isinstance(caught.value, _TransportError) and not isinstance(caught.value, TimeoutError)

    @pytest.mark.parametrize("url", ["ftp://127.0.0.1/x", "file:///etc/hostname", "not a url"])
    def test_unsupported_address(self, url):
        with pytest.raises(ConnectionError):
            _Context.session.get(url)


# A time-out is a number of seconds above 0 and at most 1e9 (about 31 years); the refusal names the value.
@pytest.mark.parametrize("timeout, named", [
    (0, 0), (-1, -1), ("10", "10"), (True, True), (float("nan"), float("nan")), ((1, 2, 3), (1, 2, 3)),
    (float("inf"), float("inf")), (2 ** 63, 2 ** 63), (1e300, 1e300), (1e9 + 1, 1e9 + 1), ((2 ** 63, 5), 2 ** 63),
    ((5, -float("inf")), -float("inf")),
])
def test_bad_time_outs_are_refused_before_sending(platform, timeout, named):
    with pytest.raises(ValueError) as info:
        _Context.session.get(platform.url + "x", timeout=timeout)
    assert repr(named) in str(info.value)
    assert platform.requests == []


class _Fickle(int):
    """An int whose float value is 0.3 s when first asked and none (1e9 s) afterwards."""
    asked = 0

    def __float__(self):
        type(self).asked += 1
        return 0.3 if type(self).asked == 1 else 1e9


def test_time_out_is_the_value_that_was_checked(platform):
    platform.route("GET", "/slow", slow(Reply(json={}), 3))
    with pytest.raises(_TimeoutError):
        _Context.session.get(platform.url + "slow", timeout=_Fickle(1))


@pytest.mark.parametrize("timeout", [1e9, (1e9, 1e9), 10 ** 9])
def test_longest_time_out_is_taken(platform, timeout):
    platform.route("GET", "/x", json={})
    assert _Context.session.get(platform.url + "x", timeout=timeout).status_code == 200


@pytest.mark.parametrize("url, keywords, error, named", [
    (b"http://127.0.0.1/x", {}, TypeError, "b'http://127.0.0.1/x'"),
    (None, {"params": [3]}, ValueError, "3"),
    (None, {"params": [("a", "1", "extra")]}, ValueError, "('a', '1', 'extra')"),
    (None, {"headers": ["X-Alone"]}, ValueError, "'X-Alone'"),
    (None, {"data": [("a", "1"), "b"]}, ValueError, "'b'"),
    (None, {"data": 4.5}, TypeError, "4.5"),
], ids=["bytes-url", "params-item", "params-triple", "headers-item", "form-item", "data-kind"])
def test_bad_arguments_are_refused_naming_them_before_sending(platform, url, keywords, error, named):
    with pytest.raises(error) as info:
        _Context.session.post(url or platform.url + "x", **keywords)
    assert named in str(info.value)
    assert platform.requests == []


def test_http_error_class():
    err = _HTTPError("boom")
    assert isinstance(err, OSError) and str(err) == "boom"
    assert err.response is None and err.status_code is None and err.url is None


class _StandIn:
    status_code = 418


class _StandInWithUrl(_StandIn):
    url = "http://stand.in/x"


@pytest.mark.parametrize("response, url", [
    (None, None), (_StandIn(), None), (_StandInWithUrl(), "http://stand.in/x"), ("platform", "e"),
], ids=["none", "stand-in", "stand-in-with-url", "answer"])
def test_http_error_built_with_a_response_carries_its_url(platform, response, url):
    if response == "platform":
        platform.route("GET", "/e", status=404)
        response, url = _Context.session.get(platform.url + "e"), platform.url + url
    err = _HTTPError("boom", response=response)
    assert (err.response, err.url, str(err)) == (response, url, "boom")


class _StandInWhoseUrlFails(_StandIn):
    @property
    def url(self):
        raise KeyError("no url here")


def test_http_error_lets_a_failing_url_lookup_through():
    # Only a missing url leaves it unknown, as getattr(response, "url", None) would.
    with pytest.raises(KeyError, match="no url here"):
        _HTTPError("boom", response=_StandInWhoseUrlFails())


class _Lookups:
    """An object whose listed attributes raise `error` when looked up."""

    def __init__(self, error, *names):
        self._error, self._names = error, names

    def __getattr__(self, name):
        if name in self._names:
            raise self._error("lookup of " + name)
        raise AttributeError(name)


# How a body, its items or a file is read is decided by the attributes an object has; an error other
# than AttributeError in looking one up is the app's and goes through, as hasattr lets it through.
@pytest.mark.parametrize("call", [
    lambda url: _Context.session.post(url, data=_Lookups(ValueError, "read")),
    lambda url: _Context.session.post(url, data=_Lookups(ValueError, "items")),
    lambda url: _Context.session.get(url, params=_Lookups(ValueError, "items")),
    lambda url: _Context.session.get(url, headers=_Lookups(ValueError, "items")),
    lambda url: _Context.session.post(url, files={"f": _Lookups(ValueError, "read")}),
    lambda url: _MultipartEncoder({}, _Lookups(ValueError, "read")),
    lambda url: _MultipartEncoder(_Lookups(ValueError, "items"), io.BytesIO(b"x")),
    lambda url: File.from_path(_Lookups(ValueError, "__fspath__")),
], ids=["data-read", "data-items", "params-items", "headers-items", "file-read", "encoder-file-read",
        "encoder-fields-items", "path-fspath"])
def test_an_attribute_lookup_that_fails_otherwise_than_absent_goes_through(platform, call):
    platform.route("POST", "/x", status=204)
    with pytest.raises(ValueError, match="lookup of"):
        call(platform.url + "x")
    assert platform.requests == []


def test_an_attribute_that_is_absent_by_attribute_error_is_absent(platform):
    platform.route("POST", "/x", status=204)
    fields = _Lookups(AttributeError, "read")
    fields.items = lambda: [("k", "v")]
    _Context.session.post(platform.url + "x", data=fields)
    [rec] = platform.requests
    assert rec.body == b"k=v" and rec.header("content-type") == "application/x-www-form-urlencoded"


def test_request_made_while_the_first_one_asks_for_the_main_thread(platform):
    # Finding the main thread, which a waiting request does before it lets signal handlers run, runs
    # Python code, where a signal handler may make a request of its own before the first has its
    # answer; a replaced threading.main_thread does so every time.
    platform.route("GET", "/x", body=b"ok")
    platform.route("GET", "/slow", lambda _rec: (time.sleep(0.5), Reply(body=b"ok"))[1])
    out = run_python("""
        import sys, threading
        from kalvos.core import _Session
        url, real, asked, inner = sys.argv[1], threading.main_thread, [], []
        def main_thread():
            asked.append(1)
            if len(asked) == 1:
                inner.append(_Session().get(url + "x").content.decode())
            return real()
        threading.main_thread = main_thread
        print(_Session().get(url + "slow").content.decode(), *inner)
    """, platform.url, timeout=60)
    assert out == ["ok", "ok"]


def test_signal_handler_ends_a_waiting_request(platform):
    answered = threading.Event()
    release = threading.Event()

    def respond(_rec):
        release.wait(10)
        answered.set()
        return Reply(json={})

    class Interrupted(Exception):
        pass

    def on_alarm(signum, frame):
        raise Interrupted()

    platform.route("GET", "/wait", respond)
    old = signal.signal(signal.SIGALRM, on_alarm)
    try:
        signal.setitimer(signal.ITIMER_REAL, 0.2)
        with pytest.raises(Interrupted):
            _Context.session.get(platform.url + "wait")
        assert not answered.is_set()  # it ended while the server still held the answer back
    finally:
        signal.setitimer(signal.ITIMER_REAL, 0)
        signal.signal(signal.SIGALRM, old)
        release.set()


def test_allow_redirects_whose_truth_fails_raises_that_error(platform):
    class Undecided:
        def __bool__(self):
            raise ZeroDivisionError("cannot tell")

    with pytest.raises(ZeroDivisionError, match="cannot tell"):
        _Context.session.get(platform.url + "x", allow_redirects=Undecided())
    assert platform.requests == []


@pytest.mark.parametrize("method", ["GET /admin HTTP/1.1\r\nX-Injected: 1\r\n\r\nGET", "", "G E T", "GET\n",
                                    "GET\x00", "P(O)ST", "GÉT", "GET/", "GET\udc80"])
def test_method_that_is_not_a_token_is_refused_naming_it(platform, method):
    with pytest.raises(ValueError) as info:
        _Context.session.request(method, platform.url + "x")
    assert repr(method) in str(info.value)
    assert platform.requests == []


@pytest.mark.parametrize("method, sent", [("get", "GET"), ("PROPFIND", "PROPFIND"), ("M-SEARCH", "M-SEARCH"),
                                          ("x!#$%&'*+.^_`|~9", "X!#$%&'*+.^_`|~9")])
def test_method_tokens_are_sent(platform, method, sent):
    platform.route(sent, "/x", json={"m": sent})
    assert _Context.session.request(method, platform.url + "x").json() == {"m": sent}
    assert platform.requests[0].method == sent


@pytest.mark.parametrize("tail", ["a\x00b", "a\nb", "a\r\nHost: evil", "a\tb", "a\x7fb", "a\x1fb"])
def test_url_with_a_control_character_is_refused_before_sending(platform, tail):
    url = platform.url + tail
    with pytest.raises(ValueError) as info:
        _Context.session.get(url)
    assert repr(url) in str(info.value)
    f = File.from_url(url)
    with pytest.raises(ValueError):
        f.getvalue_binary()
    assert platform.requests == []


class TestErrorBodies:
    LIMIT = 1 << 20

    @pytest.mark.parametrize("status", [404, 500, 302])
    def test_error_body_is_kept_up_to_one_mebibyte(self, platform, status):
        body = bytes(range(256)) * (3 * self.LIMIT // 256)
        platform.route("GET", "/e", status=status, body=body)
        r = _Context.session.get(platform.url + "e", allow_redirects=False)
        assert r.status_code == status and r.content == body[: self.LIMIT]

    def test_compressed_error_body_is_cut_once_decompressed(self, platform):
        platform.route("GET", "/e", status=404, body=gzip.compress(b"x" * (64 << 20)),
                       headers={"Content-Encoding": "gzip"})
        r = _Context.session.get(platform.url + "e")
        assert r.status_code == 404 and r.content == b"x" * self.LIMIT

    def test_success_body_is_whole_and_decompressed(self, platform):
        body = bytes(range(256)) * (5 * self.LIMIT // 256)
        platform.route("GET", "/ok", body=gzip.compress(body), headers={"Content-Encoding": "gzip"})
        platform.route("GET", "/plain", body=body)
        assert _Context.session.get(platform.url + "ok").content == body
        assert _Context.session_with_retries.get(platform.url + "plain").content == body

    def test_retried_answer_arrives_whole(self, platform):
        body = b"y" * (3 * self.LIMIT)
        platform.route("GET", "/flaky", body=body)
        platform.route("GET", "/flaky", status=503, body=b"z" * (2 * self.LIMIT), times=1)
        r = _Context.session_with_retries.get(platform.url + "flaky")
        assert r.status_code == 200 and r.content == body


# json.loads reads bytes in UTF-8, UTF-16 or UTF-32 (the byte-order mark, or the zero bytes of the first
# characters, tell which) and keeps lone surrogates; _Response.json() must read every body alike.
TEXT = '{"name": "é☃\U0001F600", "n": [1, -2.5e3, null, true], "s": "\\ud83d\\ude00 \\u00e9"}'
DECODE_BODIES = {
    "utf-8": TEXT.encode(),
    "utf-8-bom": TEXT.encode("utf-8-sig"),
    "utf-16-le-bom": codecs.BOM_UTF16_LE + TEXT.encode("utf-16-le"),
    "utf-16-be-bom": codecs.BOM_UTF16_BE + TEXT.encode("utf-16-be"),
    "utf-16-le": TEXT.encode("utf-16-le"),
    "utf-16-be": TEXT.encode("utf-16-be"),
    "utf-32-le-bom": codecs.BOM_UTF32_LE + TEXT.encode("utf-32-le"),
    "utf-32-be-bom": codecs.BOM_UTF32_BE + TEXT.encode("utf-32-be"),
    "utf-32-le": TEXT.encode("utf-32-le"),
    "utf-32-be": TEXT.encode("utf-32-be"),
    "utf-16-two-bytes": "7".encode("utf-16-le"),
    "utf-16-be-two-bytes": "7".encode("utf-16-be"),
    "utf-32-short": "[]".encode("utf-32-be"),
    "lone-escapes": b'["\\ud800", "\\udc00x", "\\ud800\\ud800", "\\ud800\\u0041", "\\udbff"]',
    "lone-escape-key": b'{"\\ud800": "\\udfff"}',
    "lone-raw-utf-8": b'["\xed\xa0\x80", "a\xed\xbf\xbfb"]',
    "lone-utf-16": '["\ud800", "x\udc00"]'.encode("utf-16-le", "surrogatepass"),
    "lone-utf-32": '"\udbff"'.encode("utf-32-be", "surrogatepass"),
    # refused: the same error, message, position and document
    "utf-16-broken-json": codecs.BOM_UTF16_LE + '[1, é'.encode("utf-16-le"),
    "utf-32-extra-data": '[1] 2'.encode("utf-32-le"),
    "utf-16-odd-length": codecs.BOM_UTF16_LE + b"[\x001\x00]",
    "utf-32-truncated": '[1]'.encode("utf-32-le")[:-1],
    "utf-8-invalid-outside-strings": b"[1, \xff]",
    "utf-8-invalid-in-string": b'["\xc3("]',
    "utf-8-bom-invalid": b"\xef\xbb\xbf[\xff]",
    "two-boms": b"\xef\xbb\xbf\xef\xbb\xbf[]",
    "bom-only": b"\xef\xbb\xbf",
    "position-after-non-ascii": '["é☃\U0001F600", x]'.encode(),
    "position-after-bom": b'\xef\xbb\xbf{"a" 1}',
    "bad-escape-after-surrogate": b'"\\ud800\\uZZZZ"',
    "short-escape": b'"\\u12"',
    "control-after-non-ascii": '["é\x01"]'.encode(),
    "unterminated-after-non-ascii": '["é", "open'.encode(),
    # where escapes, surrogate pairs and numbers end, the text ending with them or not
    "pair-at-the-end": b'"\\ud800\\udc00',
    "escape-at-the-end": b'"\\u0041',
    "backslash-after-a-high-surrogate": b'"\\ud800\\',
    "bad-escape-after-a-high-surrogate": b'"\\ud800\\x"',
    "high-surrogates-then-a-low": b'["\\ud800\\ud800\\udc00", "\\ud800\\n"]',
    "short-second-escape": b'"\\ud800\\u00',
    "numbers-json-reads-in-part": b'[1.5e+, 2]',
    "point-without-digits": b'[1., 2]',
    "exponent-without-digits": b'1e',
    "minus-alone": b'[-]',
    "minus-before-a-word": b'[-x]',
    "leading-zero": b'[01]',
    "numbers-of-every-form": b'[0, -0, 1.25, -2E-3, 3e+2, 12345678901234567890123, 0.1e1]',
    "numbers-beyond-the-double-range": b'[1e400, -1e400, 1e-400, -1e-400, 123456e-330, 0.00001e313, 10000e305]',
    "numbers-at-the-double-limits": b'[4e-320, 2.4703282292062328e-324, 1.7976931348623157e308, 9007199254740993.0]',
    "integers-around-64-bits": b'[9223372036854775807, 9223372036854775808, -9223372036854775808, -9223372036854775809]',
    "broken-literal": b'[nul]',
    "trailing-comma": b'{"a": 1,}',
}


def decode_outcome(load, body):
    try:
        return "value", repr(load(body))
    except json.JSONDecodeError as exc:
        return "JSONDecodeError", exc.msg, exc.pos, exc.lineno, exc.colno, exc.doc
    except UnicodeDecodeError as exc:
        return "UnicodeDecodeError", str(exc)


@pytest.mark.parametrize("name", sorted(DECODE_BODIES))
def test_json_decodes_every_body_as_json_loads_does(platform, name):
    body = DECODE_BODIES[name]
    platform.route("GET", "/j", body=body)
    r = _Context.session.get(platform.url + "j")
    assert decode_outcome(lambda _b: r.json(), body) == decode_outcome(json.loads, body)


def test_failed_decodes_keep_nothing(platform):
    platform.route("GET", "/bad", body=b"[" + b"1, " * 30_000 + b"x]")
    r = _Context.session.get(platform.url + "bad")

    def fail():
        with pytest.raises(json.JSONDecodeError):
            r.json()

    fail()
    tracemalloc.start()
    try:
        before = tracemalloc.get_traced_memory()[0]
        for _ in range(100):
            fail()
        grown = tracemalloc.get_traced_memory()[0] - before
    finally:
        tracemalloc.stop()
    assert grown < 1_000_000  # each kept document would be 90 kB


def test_in_memory_bodies_are_held_once():
    # Peak memory of a child process beyond the body it sends or receives: a copy of a 64 MB body
    # shows as 64 MB more.
    sent_extra, received_extra = run_python("""
        import resource
        from kalvos.core import _Context
        from _http_support import RawServer, serve_body

        N = 64 << 20
        peak = lambda: resource.getrusage(resource.RUSAGE_SELF).ru_maxrss * 1024
        payload = b"p" * N
        sink, source = RawServer(serve_body(b""), concurrent=True), RawServer(serve_body(payload), concurrent=True)
        _Context.session.get(sink.url)
        before = peak()
        assert _Context.session.post(sink.url, data=payload).status_code == 204
        print(peak() - before)
        before = peak()
        r = _Context.session.get(source.url)
        assert len(r.content) == N
        print(peak() - before - N)
    """)
    assert int(sent_extra) < 16 << 20 and int(received_extra) < 16 << 20


@pytest.mark.parametrize("framing", ["chunked", "gzip"])
def test_bodies_of_no_announced_size_are_held_once(framing):
    # The body grows as it arrives; a copy of what it grew in, made to hand it over, shows as 64 MB more.
    [received_extra] = run_python("""
        import resource, sys
        from kalvos.core import _Context
        from _http_support import RawServer, serve_body

        N = 64 << 20
        peak = lambda: resource.getrusage(resource.RUSAGE_SELF).ru_maxrss * 1024
        small = RawServer(serve_body(b"s", sys.argv[1]), concurrent=True)
        payload = b"r" * N  # kept: its memory stays within the peak measured from
        source = RawServer(serve_body(payload, sys.argv[1]), concurrent=True)
        assert _Context.session.get(small.url).content == b"s"
        before = peak()
        r = _Context.session.get(source.url)
        assert len(r.content) == N
        print(peak() - before - N)
    """, framing)
    assert int(received_extra) < 16 << 20


@pytest.mark.parametrize("call", [
    lambda c: c._Session(**{"\ud800": 1}),
    lambda c: c._Session(zz=1),
    lambda c: c._MultipartEncoder(**{"\ud800": 1}),
    lambda c: type(c._Context.session).__repr__(None),
    lambda c: c._Response.__bool__(None),
    lambda c: c._Response.json(object()),
    lambda c: c._Response.raise_for_status(object()),
    lambda c: c._Session.get(object(), "http://127.0.0.1/x"),
], ids=["session-surrogate-keyword", "session-unknown-keyword", "encoder-surrogate-keyword",
        "session-repr-without-session", "response-bool-without-response", "json-without-response",
        "raise-for-status-without-response", "get-without-session"])
def test_native_classes_refuse_calls_they_cannot_take(call):
    import kalvos.core
    with pytest.raises(TypeError):
        call(kalvos.core)


def test_fork_while_other_threads_use_the_session(platform, session):
    # The session's connection pool is guarded by a lock that another thread may hold at the fork.
    platform.route("GET", "/a", json={})
    stop = threading.Event()

    def hammer():
        while not stop.is_set():
            session.get(platform.url + "a")

    workers = [threading.Thread(target=hammer) for _ in range(4)]
    for w in workers:
        w.start()
    try:
        statuses = []
        for _ in range(40):
            pid = os.fork()
            if pid == 0:  # a lock left held would block here; the alarm then ends the child
                signal.signal(signal.SIGALRM, signal.SIG_DFL)
                signal.alarm(10)
                try:
                    ok = session.get(platform.url + "a").status_code == 200
                finally:
                    os._exit(0 if ok else 1)
            statuses.append(os.waitpid(pid, 0)[1])
    finally:
        stop.set()
        for w in workers:
            w.join()
    assert statuses == [0] * 40


def test_headers_init_refuses_an_object_without_an_instance_dict():
    from kalvos.core import _Headers
    with pytest.raises(TypeError):
        _Headers.__init__(int, [("A", "b")])

