"""A forked child never shares its parent's connections: it opens its own, whether the parent's were idle
or in use by the very request inside which app code forked."""
import textwrap
import threading

import pytest

from testplatform import Reply

from _http_support import run_python

# These tests fork: a sanitized interpreter forked while another thread allocates can hang.
pytestmark = pytest.mark.forks

# The script's start: `session` over one kept-alive connection to the platform, `port()` the client
# port of the connection a request came on, and `report(words)` for the child's line.
START = """\
import os, signal, sys, threading, time
from kalvos.core import _Session
url = sys.argv[1]
session = _Session()
def port(path="/port", **kw):
    return session.get(url + path.lstrip("/"), timeout=20, **kw).content.decode()
def report(*words):
    os.write(1, (" ".join(map(str, words)) + "\\n").encode())
def wait_for(pid):
    for _ in range(2000):
        if os.waitpid(pid, os.WNOHANG)[0]:
            return
        time.sleep(0.01)
    os.kill(pid, 9)
    print("hung")
"""


@pytest.fixture
def ports(platform):
    """/port answers the client port of the request; /held does so once /release was asked for (or
    after 10 s), so a request can be kept waiting."""
    release = threading.Event()
    platform.route("GET", "/port", lambda rec: Reply(body=str(rec.client_port)))
    platform.route("POST", "/port", lambda rec: Reply(body=f"{rec.client_port} {len(rec.body)}"))

    def held(rec):
        release.wait(10)
        return Reply(body=str(rec.client_port))

    platform.route("GET", "/held", held)
    platform.route("GET", "/release", lambda _rec: (release.set(), Reply(body=b"ok"))[1])
    yield platform
    release.set()


def test_child_opens_its_own_connection_beside_an_idle_one(ports):
    out = run_python(START + textwrap.dedent("""
        first = port()
        pid = os.fork()
        if pid == 0:
            report("child", port() != first)
            os._exit(0)
        wait_for(pid)
        print("parent", port() == first)
    """), ports.url, timeout=60)
    assert out == ["child", "True", "parent", "True"]


# App code that forks inside a request of the parent: the child gets an error for that request and
# sends its next one on a new connection; the parent's request ends as if nothing had happened.
FORK_INSIDE = {
    "signal-handler-while-waiting": """
        forked = []
        signal.signal(signal.SIGALRM, lambda *_: forked.append(os.fork()))
        signal.setitimer(signal.ITIMER_REAL, 0.3)
        call = lambda: port("/held")
        release_later = True
    """,
    "body-stream-read": """
        import io
        forked = []
        class Forking(io.BytesIO):
            def read(self, size=-1):
                if not forked:
                    forked.append(os.fork())
                return super().read(size)
        call = lambda: session.post(url + "port", data=Forking(b"x" * 100_000), timeout=20).content.decode()
        release_later = False
    """,
}


@pytest.mark.parametrize("name", sorted(FORK_INSIDE))
def test_child_forked_inside_a_request_leaves_it_to_the_parent(ports, name):
    out = run_python(START + textwrap.dedent(FORK_INSIDE[name]) + textwrap.dedent("""
        if release_later:
            threading.Timer(1.0, lambda: _Session().get(url + "release", timeout=20)).start()
        first = port()
        try:
            answer = call()
        except ConnectionError as exc:
            answer = exc
        if forked == [0]:
            report("child", "forked during the request" in str(answer), port() != first)
            os._exit(0)
        wait_for(forked[0])
        print("parent", answer.split()[0].isdigit(), *answer.split()[1:], port().isdigit())
    """), ports.url, timeout=60)
    sent = [] if name.startswith("signal") else ["100000"]  # the whole body reached the server
    assert out == ["child", "True", "True", "parent", "True", *sent, "True"]
