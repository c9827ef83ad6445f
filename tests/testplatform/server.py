"""The test platform: an HTTP/1.1 server on 127.0.0.1 with an ephemeral port.

Every request is recorded (method, path, query, headers, body, client port). Tests script answers with
`route()` (add-on service answers with `addon()`); a request no route answers gets 404 with a JSON body
naming it. Default routes that answer like the platform are installed by `install_defaults` hooks,
which later features register.
"""
from __future__ import annotations

import json as jsonlib
import re
import threading
from dataclasses import dataclass, field
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from typing import Any, Callable
from urllib.parse import parse_qs, urlsplit


@dataclass
class Recorded:
    method: str
    path: str
    query: dict[str, list[str]]
    headers: dict[str, str]  # lower-case names
    body: bytes
    client_port: int
    raw_query: str = ""

    def json(self) -> Any:
        return jsonlib.loads(self.body.decode("utf-8"))

    def header(self, name: str, default: str | None = None) -> str | None:
        return self.headers.get(name.lower(), default)


@dataclass
class Reply:
    status: int = 200
    json: Any = None
    body: bytes | str = b""
    headers: dict[str, str] = field(default_factory=dict)
    # The whole answer, status line and framing included, written as it is; the connection then
    # closes. For answers the server's own framing cannot make (odd codings, 1xx heads).
    raw: bytes | None = None

    def encode(self) -> tuple[int, dict[str, str], bytes]:
        headers = dict(self.headers)
        body = self.body.encode("utf-8") if isinstance(self.body, str) else self.body
        if self.json is not None:
            body = jsonlib.dumps(self.json).encode("utf-8")
            headers.setdefault("Content-Type", "application/json")
        return self.status, headers, body


Responder = Callable[[Recorded], Reply]


class QuietHTTPServer(ThreadingHTTPServer):
    """A client that hangs up mid-answer (a time-out test, a cancelled download) is what the tests
    provoke, not a fault of the server: only other errors are printed."""

    daemon_threads = True

    def handle_error(self, request: Any, client_address: Any) -> None:
        import sys

        if not isinstance(sys.exc_info()[1], ConnectionError):
            super().handle_error(request, client_address)


@dataclass
class _Route:
    method: str
    pattern: re.Pattern[str]
    respond: Responder
    times: int | None  # None: answers for ever


class TestPlatform:
    """One server; `reset()` between tests drops the routes and the record."""

    __test__ = False  # not a pytest test class
    default_installers: list[Callable[["TestPlatform"], None]] = []

    def __init__(self) -> None:
        self.requests: list[Recorded] = []
        self._routes: list[_Route] = []
        self._lock = threading.Lock()
        self._server = QuietHTTPServer(("127.0.0.1", 0), self._handler_class())
        self.port = self._server.server_address[1]
        self.url = f"http://127.0.0.1:{self.port}/"
        self._thread = threading.Thread(target=self._server.serve_forever, name="test-platform", daemon=True)
        self._thread.start()
        self.reset()

    # -- scripting ---------------------------------------------------------------------------------
    def route(self, method: str, path: str, reply: Reply | Responder | None = None, *, status: int = 200,
              json: Any = None, body: bytes | str = b"", headers: dict[str, str] | None = None,
              times: int | None = None, regex: bool = False) -> None:
        """Answers `method path` (path without query; exact, or a full-match regex) with a reply.

        Later routes win over earlier ones, so a test can override a default answer.
        """
        if reply is None:
            reply = Reply(status=status, json=json, body=body, headers=dict(headers or {}))
        respond = reply if callable(reply) else (lambda _req, r=reply: r)
        pattern = re.compile(path if regex else re.escape(path))
        with self._lock:
            self._routes.insert(0, _Route(method.upper(), pattern, respond, times))

    def addon(self, path: str, result: Any = None, *, error: str | None = None, message: str = "",
              status: int | None = None, times: int | None = None) -> None:
        """Scripts the add-on service at `path` (relative to the API endpoint, as the kit names it).

        Without `error` it answers 200 with `result` as JSON. With `error` it fails the way the service
        reports its own errors: `status` (default 400) and the body {"error": {"name", "message"}}.
        """
        if error is None:
            reply = Reply(status=status or 200, body=jsonlib.dumps(result).encode("utf-8"),
                          headers={"Content-Type": "application/json"})
        else:
            reply = Reply(status=status or 400, json={"error": {"name": error, "message": message}})
        self.route("POST", "/" + path.lstrip("/"), reply, times=times)

    def worker_job(self, queue: str, polls: list[int | str | dict[str, Any]] | None = None, *, result: Any = None,
                   result_body: bytes | None = None, result_status: int = 200, job_id: int = 17,
                   create: Reply | None = None, upload_status: int = 204, start_status: int = 200) -> dict[str, str]:
        """Plays the worker job service for one job on `queue`; returns the paths it answers.

        Creation answers `create` or the job's id with an upload address on this server; the upload
        answers `upload_status`, the start `start_status`. Each poll takes the next entry of `polls`
        (the last one repeats): an int is a bare status (404: not finished), a text the job record
        with that status, a dict merged over the successful job record. The result host serves
        `result_body` as it is, else `result` as JSON (an empty object by default), with `result_status`.
        """
        paths = {"create": f"/jobs/{queue}/", "upload": f"/storage/{queue}/{job_id}",
                 "start": f"/jobs/{queue}/{job_id}/start/", "poll": f"/jobs/{queue}/{job_id}",
                 "result": f"/results/{queue}/{job_id}"}
        record = {"status": "SUCCESS", "message": "", "result_url": self.url + paths["result"].lstrip("/")}
        script = list(polls if polls is not None else ["SUCCESS"])
        answered = [0]

        def poll(_req: Recorded) -> Reply:
            entry = script[min(answered[0], len(script) - 1)]
            answered[0] += 1
            if isinstance(entry, int):
                return Reply(entry, json={"detail": "Not found."})
            return Reply(200, json={**record, **({"status": entry} if isinstance(entry, str) else entry)})

        self.route("POST", paths["create"], create or Reply(200, json={
            "id": job_id, "upload_url": self.url + paths["upload"].lstrip("/"), "upload_data": {"key": f"in/{job_id}"}}))
        self.route("POST", paths["upload"], status=upload_status)
        self.route("POST", paths["start"], status=start_status, json={"started": True})
        self.route("GET", paths["poll"], poll)
        if result_body is not None:
            self.route("GET", paths["result"], status=result_status, body=result_body)
        else:
            self.route("GET", paths["result"], Reply(result_status, body=jsonlib.dumps({} if result is None else result).encode("utf-8"),
                                                     headers={"Content-Type": "application/json"}))
        return paths

    def reset(self) -> None:
        with self._lock:
            self.requests.clear()
            self._routes.clear()
        for install in self.default_installers:
            install(self)

    def requests_to(self, method: str, path: str) -> list[Recorded]:
        return [r for r in self.requests if r.method == method.upper() and r.path == path]

    def close(self) -> None:
        self._server.shutdown()
        self._server.server_close()

    # -- serving -----------------------------------------------------------------------------------
    def _answer(self, rec: Recorded) -> tuple[int, dict[str, str], bytes]:
        return self._reply(rec).encode()

    def _reply(self, rec: Recorded) -> Reply:
        with self._lock:
            self.requests.append(rec)
            chosen = None
            for r in self._routes:
                if r.method == rec.method and r.pattern.fullmatch(rec.path):
                    if r.times is not None:
                        if r.times <= 0:
                            continue
                        r.times -= 1
                    chosen = r
                    break
        if chosen is None:
            return Reply(404, json={"detail": f"no route for {rec.method} {rec.path}"})
        try:
            reply = chosen.respond(rec)
            reply.encode()  # a reply that cannot be encoded fails here, as a broken responder
            return reply
        except Exception as exc:  # a broken responder must show up in the test, not hang it
            return Reply(599, json={"detail": f"responder failed: {exc!r}"})

    def _handler_class(self) -> type[BaseHTTPRequestHandler]:
        platform = self

        class Handler(BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"  # keep-alive, as the platform speaks it

            def log_message(self, *args: Any) -> None:
                pass

            def _read_body(self) -> bytes:
                if "chunked" in self.headers.get("Transfer-Encoding", "").lower():
                    parts = []
                    while True:
                        size = int(self.rfile.readline().split(b";")[0].strip() or b"0", 16)
                        if size == 0:
                            while self.rfile.readline() not in (b"\r\n", b"\n", b""):
                                pass
                            return b"".join(parts)
                        parts.append(self.rfile.read(size))
                        self.rfile.readline()
                length = int(self.headers.get("Content-Length") or 0)
                return self.rfile.read(length) if length else b""

            def _handle(self) -> None:
                split = urlsplit(self.path)
                rec = Recorded(
                    method=self.command,
                    path=split.path,
                    query=parse_qs(split.query, keep_blank_values=True),
                    headers={k.lower(): v for k, v in self.headers.items()},
                    body=self._read_body(),
                    client_port=self.client_address[1],
                    raw_query=split.query,
                )
                reply = platform._reply(rec)
                if reply.raw is not None:
                    self.wfile.write(reply.raw)
                    self.wfile.flush()
                    self.close_connection = True
                    return
                status, headers, body = reply.encode()
                self.send_response(status)
                for k, v in headers.items():
                    self.send_header(k, v)
                # These answers end at their headers: a body sent along would stay on the connection
                # and be read as the start of the next answer.
                bodiless = status in (204, 304) or 100 <= status < 200
                if not bodiless:
                    self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                if self.command != "HEAD" and not bodiless:
                    self.wfile.write(body)

            do_GET = do_POST = do_PUT = do_PATCH = do_DELETE = do_HEAD = _handle

            def __getattr__(self, name: str) -> Any:
                # Any other method token is recorded and routed like the usual verbs.
                if name.startswith("do_"):
                    return self._handle
                raise AttributeError(name)

        return Handler
