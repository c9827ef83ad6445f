"""Files at a URL: fetched lazily and once, streamed to a file, retried from empty, credentials kept to their
origin, and safe against signal handlers, forks and the mappings apps pass as headers."""
import signal
import textwrap
import threading
import time
from types import SimpleNamespace

import pytest

from kalvos.core import File, _HTTPError

from _http_support import RawServer, free_port, read_request_head, slow
from test_file import no_leftovers, run_python  # noqa: F401  (a fixture, and the child-process runner)
from testplatform import Reply

# These tests fork: a sanitized interpreter forked while another thread allocates can hang.
pytestmark = pytest.mark.forks


def test_from_url_is_lazy_and_fetches_once(platform):
    platform.route("GET", "/doc", body=b"remote content")
    f = File.from_url(platform.url + "doc", headers={"Authorization": "Bearer t", "User-Agent": "probe"})
    assert platform.requests == []
    assert f.getvalue_binary() == b"remote content"
    with f.open_binary() as s:
        assert s.read() == b"remote content"
    assert f.getvalue() == "remote content" and f.copy().getvalue_binary() == b"remote content"
    assert len(platform.requests_to("GET", "/doc")) == 1
    sent = platform.requests[0]
    assert sent.header("Authorization") == "Bearer t" and sent.header("User-Agent") == "probe"
    assert f.source_type == File.SourceType.URL and f.source == platform.url + "doc"


def test_url_copy_fetches_at_once(platform):
    platform.route("GET", "/doc", body=b"abc")
    f = File.from_url(platform.url + "doc")
    duplicate = f.copy()
    assert len(platform.requests) == 1
    assert duplicate.source_type == File.SourceType.DATA and duplicate.getvalue_binary() == b"abc"


def test_large_body_arrives_whole(platform):
    body = bytes(range(256)) * 40_000  # about 10 MB
    platform.route("GET", "/big", body=body)
    assert File.from_url(platform.url + "big").getvalue_binary() == body


@pytest.mark.parametrize("status", [404, 500, 403])
def test_error_status_is_raised_not_kept(platform, status, no_leftovers):
    platform.route("GET", "/doc", status=status, body=b"<html>error page</html>")
    f = File.from_url(platform.url + "doc")
    for read in (f.getvalue_binary, f.open_binary, f.copy):
        with pytest.raises(_HTTPError) as info:
            read()
        assert info.value.status_code == status and str(status) in str(info.value)
        assert isinstance(info.value, OSError)


def test_failed_fetch_is_tried_again_on_the_next_read(platform):
    platform.route("GET", "/doc", body=b"second time")
    platform.route("GET", "/doc", status=404, times=1)
    f = File.from_url(platform.url + "doc")
    with pytest.raises(_HTTPError):
        f.getvalue_binary()
    assert f.getvalue_binary() == b"second time"


def test_unavailable_storage_is_asked_again(platform):
    platform.route("GET", "/busy", body=b"finally")
    platform.route("GET", "/busy", status=503, body=b"not now", times=2)
    assert File.from_url(platform.url + "busy").getvalue_binary() == b"finally"
    assert len(platform.requests) == 3


def _truncated_then_whole(conn, index):
    read_request_head(conn)
    body = b"0123456789" * 1000
    head = b"HTTP/1.1 200 OK\r\nContent-Length: %d\r\nConnection: close\r\n\r\n" % len(body)
    conn.sendall(head + (body[:4000] if index == 0 else body))


def test_broken_transfer_starts_the_file_again_from_empty():
    server = RawServer(_truncated_then_whole)
    try:
        data = File.from_url(server.url + "big").getvalue_binary()
    finally:
        server.close()
    assert data == b"0123456789" * 1000
    assert server.accepted == 2


def test_unreachable_url_is_a_connection_error_and_leaves_nothing(no_leftovers):
    f = File.from_url(f"http://127.0.0.1:{free_port()}/nothing")
    with pytest.raises(ConnectionError) as info:
        f.getvalue_binary()
    assert "127.0.0.1" in str(info.value)


# -- redirects --------------------------------------------------------------------------------------

@pytest.mark.parametrize("other, credentials_follow", [(False, True), (True, False)], ids=["same-origin", "other-origin"])
def test_redirect_forwards_credentials_only_within_the_origin(platform, other_origin, other, credentials_follow):
    target = other_origin if other else platform
    target.route("GET", "/bucket/obj", body=b"stored")
    location = other_origin.url + "bucket/obj?sig=abc" if other else "/bucket/obj?sig=abc"
    platform.route("GET", "/files/7/download/", status=302, headers={"Location": location})
    f = File.from_url(platform.url + "files/7/download/",
                      headers={"User-Agent": "ua", "Authorization": "Bearer t", "Cookie": "c=1"})
    assert f.getvalue_binary() == b"stored"
    [arrived] = target.requests_to("GET", "/bucket/obj")
    assert arrived.raw_query == "sig=abc" and arrived.header("user-agent") == "ua"
    expected = ("Bearer t", "c=1") if credentials_follow else (None, None)
    assert (arrived.header("authorization"), arrived.header("cookie")) == expected
    assert platform.requests[0].header("authorization") == "Bearer t"


# -- arguments --------------------------------------------------------------------------------------

@pytest.mark.parametrize("url, headers, named", [
    (b"http://x/", None, "b'http://x/'"),
    (None, None, "None"),
    ("http://x/", "Authorization: x", "'Authorization: x'"),
    ("http://x/", {"Authorization": 5}, "5"),
    ("http://x/", {1: "x"}, "1"),
    ("http://x/", [("Authorization", "x")], "[('Authorization', 'x')]"),
])
def test_from_url_refuses_bad_arguments(url, headers, named):
    with pytest.raises(TypeError) as info:
        File.from_url(url, headers)
    assert named in str(info.value)


def test_headers_whose_items_are_made_afresh_on_each_read(platform):
    platform.route("GET", "/doc", body=b"ok")
    # Each item hands out a new name and value on every index: nothing else holds them.
    out = run_python("""
        import sys
        from kalvos.core import File

        class Pair:
            def __init__(self, name, value):
                self.name, self.value = name, value
            def __getitem__(self, i):
                return "".join(list(self.name if i == 0 else self.value))

        class Headers(dict):
            def items(self):
                return (Pair(k, v) for k, v in dict.items(self))

        f = File.from_url(sys.argv[1] + "doc", headers=Headers({"X-Name-Of-It": "value-of-it!"}))
        print(f.getvalue())
    """, platform.url, timeout=60)
    assert out == ["ok"]
    assert platform.requests[0].header("X-Name-Of-It") == "value-of-it!"


# -- signals, threads and forks ---------------------------------------------------------------------

def test_signal_handler_ends_a_waiting_fetch_and_leaves_nothing(platform, no_leftovers):
    release, answered = threading.Event(), threading.Event()

    def respond(_rec):
        release.wait(10)
        answered.set()
        return Reply(body=b"late")

    class Interrupted(Exception):
        pass

    def on_alarm(signum, frame):
        raise Interrupted()

    platform.route("GET", "/slow", respond)
    f = File.from_url(platform.url + "slow")
    old = signal.signal(signal.SIGALRM, on_alarm)
    try:
        signal.setitimer(signal.ITIMER_REAL, 0.2)
        with pytest.raises(Interrupted):
            f.getvalue_binary()
        assert not answered.is_set()  # it ended while the server still held the answer back
    finally:
        signal.setitimer(signal.ITIMER_REAL, 0)
        signal.signal(signal.SIGALRM, old)
        release.set()


@pytest.fixture
def held(platform):
    """/held keeps its first answer back until `release` is set (at the latest when the test ends) and answers
    later calls at once; /arrived tells how many calls /held has had."""
    release, calls = threading.Event(), []

    def respond(_rec):
        calls.append(1)
        if len(calls) == 1:
            release.wait(20)
        return Reply(body=b"content")

    platform.route("GET", "/held", respond)
    platform.route("GET", "/arrived", lambda _rec: Reply(body=str(len(calls))))
    yield SimpleNamespace(release=release, calls=calls, url=platform.url)
    release.set()


# The start of a child's script: `f` is being fetched by another thread, whose request has arrived.
ANOTHER_THREAD_FETCHES = """\
import os, signal, sys, threading, time
from kalvos.core import File
url = sys.argv[1]
f = File.from_url(url + "held")
threading.Thread(target=f.getvalue, daemon=True).start()
while File.from_url(url + "arrived").getvalue() == "0":
    time.sleep(0.01)
"""


def test_signal_handler_reading_the_file_being_fetched(platform):
    # The handler runs inside the fetch of the same File: it cannot wait for that fetch, so it is told.
    platform.route("GET", "/slow", slow(Reply(body=b"late"), 1.0))
    out = run_python("""
        import signal, sys
        from kalvos.core import File
        f = File.from_url(sys.argv[1] + "slow")
        seen = []
        def on_alarm(signum, frame):
            try:
                seen.append(f.getvalue())
            except RuntimeError as e:
                seen.append(type(e).__name__)
        signal.signal(signal.SIGALRM, on_alarm)
        signal.setitimer(signal.ITIMER_REAL, 0.2)
        print(f.getvalue(), *seen)
    """, platform.url, timeout=60)
    assert out == ["late", "RuntimeError"]


def test_signal_handler_waiting_for_another_threads_fetch_gets_the_content(held):
    # Released a second after the fetch arrived, not after the child was started: a slow start must not
    # let the fetch end before the handler runs.
    def release_after_arrival():
        while not held.calls and not held.release.is_set():
            time.sleep(0.01)
        time.sleep(1.0)
        held.release.set()

    threading.Thread(target=release_after_arrival, daemon=True).start()
    out = run_python(ANOTHER_THREAD_FETCHES + textwrap.dedent("""
        seen = []
        signal.signal(signal.SIGALRM, lambda *_: seen.append(f.getvalue()))
        signal.setitimer(signal.ITIMER_REAL, 0.1)
        print(f.getvalue(), *seen)
    """), held.url, timeout=60)
    assert out == ["content", "content"]


def test_forked_child_reads_a_file_that_another_thread_was_fetching(held):
    out = run_python(ANOTHER_THREAD_FETCHES + textwrap.dedent("""
        pid = os.fork()
        if pid == 0:
            os.write(1, f.getvalue_binary() + b"\\n")
            os._exit(0)
        for _ in range(1500):
            if os.waitpid(pid, os.WNOHANG)[0]:
                break
            time.sleep(0.01)
        else:
            os.kill(pid, 9)
            print("hung")
    """), held.url, timeout=60)
    held.release.set()
    assert out == ["content"]
    assert len(held.calls) == 2  # the child fetched for itself


def test_dropping_the_state_during_its_fetch(platform):
    # A handler strips the File while it is fetched and makes new ones, which may take the memory of
    # the stripped state: the running read still ends with its content, and the new Files keep theirs.
    platform.route("GET", "/slow", slow(Reply(body=b"late"), 1.0))
    platform.route("GET", "/other", body=b"other")
    out = run_python("""
        import gc, signal, sys
        from kalvos.core import File
        url = sys.argv[1]
        f = File.from_url(url + "slow")
        others = []
        def strip(signum, frame):
            f.__dict__.clear()
            gc.collect()
            others.extend(File.from_url(url + "other") for _ in range(50))
        signal.signal(signal.SIGALRM, strip)
        signal.setitimer(signal.ITIMER_REAL, 0.1)
        print(f.getvalue(), *sorted({o.getvalue() for o in others}))
        try:
            f.getvalue()
        except ValueError:
            print("stripped")
    """, platform.url, timeout=60)
    assert out == ["late", "other", "stripped"]
