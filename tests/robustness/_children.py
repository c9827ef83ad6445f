"""Running a piece of the robustness tables in a child interpreter, with a bound on its time."""
from __future__ import annotations

import os
import signal
import socket
import subprocess
import sys
import tempfile
from dataclasses import dataclass

# Everything runs slower under the sanitizers; scripts/test-sanitized.sh raises this.
SLOWDOWN = float(os.environ.get("KALVOS_ROBUSTNESS_SLOWDOWN", "1"))


class ClosedPort:
    """A loopback port bound and not listening: connecting is refused, and no one else can take it."""

    def __init__(self) -> None:
        self._sock = socket.socket()
        self._sock.bind(("127.0.0.1", 0))
        self.url = f"http://127.0.0.1:{self._sock.getsockname()[1]}/"

    def close(self) -> None:
        self._sock.close()


class NotFoundServer:
    """A loopback HTTP server that answers every request at once with 404 and closes the connection.

    What a kit call sends with hostile values meets a plain refusal, quickly: a refused connection
    would make the kit's downloads and retrying reads wait through their back-off on every call. It
    is the proxy of plain-HTTP addresses too, for the same reason."""

    def __init__(self) -> None:
        import http.server
        import threading

        from testplatform.server import QuietHTTPServer

        class Handler(http.server.BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.0"

            def _answer(self) -> None:
                body = b'{"detail": "not found"}'
                self.send_response(404)
                self.send_header("Content-Type", "application/json")
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                if self.command != "HEAD":
                    self.wfile.write(body)

            def __getattr__(self, name: str):
                if name.startswith("do_"):  # every method token
                    return self._answer
                raise AttributeError(name)

            def log_message(self, *args) -> None:
                pass

        self._server = QuietHTTPServer(("127.0.0.1", 0), Handler)
        self.url = f"http://127.0.0.1:{self._server.server_address[1]}/"
        threading.Thread(target=self._server.serve_forever, daemon=True).start()

    def close(self) -> None:
        self._server.shutdown()
        self._server.server_close()


@dataclass
class Outcome:
    status: int | None  # None: still running at the bound, then killed
    stdout: str
    stderr: str
    log_tail: list[str]
    bound: float

    def describe(self) -> str:
        last = f" during: {self.log_tail[-1]}" if self.log_tail else ""
        if self.status is None:
            head = f"hung past {self.bound:.0f} s{last}"
        elif self.status < 0:
            try:
                name = signal.Signals(-self.status).name
            except ValueError:
                name = str(-self.status)
            head = f"killed by {name}{last}"
        else:
            head = f"exit status {self.status}{last}"
        tail = self.stderr[-6000:]
        return f"{head}\n--- stdout ---\n{self.stdout[-4000:]}\n--- stderr (end) ---\n{tail}"


def child_env(closed_url: str, tmp: str) -> dict[str, str]:
    env = dict(os.environ)
    env.update(
        KALVOS_API_ENDPOINT=closed_url,
        # Every address but the loopback goes through a proxy that refuses: no host name is looked up.
        http_proxy=closed_url, https_proxy=closed_url, HTTPS_PROXY=closed_url, ALL_PROXY=closed_url,
        no_proxy="127.0.0.1,localhost,::1", NO_PROXY="127.0.0.1,localhost,::1",
        TMPDIR=tmp, HOME=tmp, PYTHONDONTWRITEBYTECODE="1",
    )
    return env


def run_child(argv: list[str], *, bound: float, env: dict[str, str], cwd: str, log: str | None = None) -> Outcome:
    """Runs argv (a python command line) in its own process group; kills the group at the bound."""
    out_path = os.path.join(cwd, "child.out")
    err_path = os.path.join(cwd, "child.err")
    with open(out_path, "wb") as out, open(err_path, "wb") as err:
        proc = subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=out, stderr=err, env=env, cwd=cwd,
                                start_new_session=True)
        try:
            status: int | None = proc.wait(timeout=bound)
        except subprocess.TimeoutExpired:
            status = None
            os.killpg(proc.pid, signal.SIGKILL)
            proc.wait()
    def read(path):
        with open(path, "rb") as f:
            return f.read().decode("utf-8", "backslashreplace")
    tail = []
    if log and os.path.exists(log):
        with open(log, "rb") as f:
            f.seek(max(0, os.path.getsize(log) - 4000))
            tail = f.read().decode("utf-8", "backslashreplace").splitlines()[-5:]
    return Outcome(status, read(out_path), read(err_path), tail, bound)


def python_argv(*args: str) -> list[str]:
    return [sys.executable, *args]


def temp_dir(prefix: str) -> str:
    return tempfile.mkdtemp(prefix=prefix)
