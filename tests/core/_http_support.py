"""Helpers of the HTTP tests: a second origin, dead ports, raw socket servers and multipart parsing."""
from __future__ import annotations

import gzip
import io
import os
import socket
import subprocess
import sys
import textwrap
import threading
import time
from email.parser import BytesParser
from email.policy import HTTP

from testplatform import Reply


def free_port() -> int:
    """A loopback port on which nothing listens."""
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def slow(reply: Reply, seconds: float):
    """A responder that answers `reply` after `seconds`."""
    def respond(_rec):
        time.sleep(seconds)
        return reply
    return respond


class RawServer:
    """A loopback TCP server that runs `script(conn, index)` for each accepted connection and counts them."""

    def __init__(self, script, *, concurrent=False):
        self.accepted = 0
        self._script = script
        self._concurrent = concurrent  # each connection on its own thread
        self._sock = socket.socket()
        self._sock.bind(("127.0.0.1", 0))
        self._sock.listen(16)
        self.port = self._sock.getsockname()[1]
        self.url = f"http://127.0.0.1:{self.port}/"
        self._thread = threading.Thread(target=self._serve, daemon=True)
        self._thread.start()

    def _serve(self):
        while True:
            try:
                conn, _ = self._sock.accept()
            except OSError:
                return
            index = self.accepted
            self.accepted += 1
            if self._concurrent:
                threading.Thread(target=self._run, args=(conn, index), daemon=True).start()
            else:
                self._run(conn, index)

    def _run(self, conn, index):
        with conn:
            try:
                self._script(conn, index)
            except OSError:
                pass

    def close(self):
        self._sock.close()


def read_request_head(conn) -> bytes:
    data = b""
    while b"\r\n\r\n" not in data:
        chunk = conn.recv(65536)
        if not chunk:
            break
        data += chunk
    return data


class NonSeekable(io.RawIOBase):
    """A binary stream that can be read once, like a pipe."""

    def __init__(self, data: bytes):
        self._inner = io.BytesIO(data)
        self.reads = 0

    def readable(self):
        return True

    def seekable(self):
        return False

    def readinto(self, buffer):
        self.reads += 1
        chunk = self._inner.read(len(buffer))
        buffer[: len(chunk)] = chunk
        return len(chunk)


def multipart_parts(content_type: str, body: bytes) -> list[tuple[dict[str, str], bytes]]:
    """The parts of a multipart/form-data body as (Content-Disposition params + type, content)."""
    msg = BytesParser(policy=HTTP).parsebytes(b"Content-Type: " + content_type.encode() + b"\r\n\r\n" + body)
    assert msg.is_multipart(), body
    parts = []
    for part in msg.iter_parts():
        info = dict(part.get_params(header="content-disposition")[1:])
        info["content-type"] = part.get("content-type")
        parts.append((info, part.get_payload(decode=True)))
    return parts


def run_python(code: str, *args: str, timeout: float = 120) -> list[str]:
    """The words that `code` prints, run in a new interpreter that sees this one's sys.path."""
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(os.path.abspath(p) for p in sys.path))
    done = subprocess.run([sys.executable, "-c", textwrap.dedent(code), *args], capture_output=True, text=True,
                          env=env, timeout=timeout)
    assert done.returncode == 0, done.stderr
    return done.stdout.split()


def serve_body(body: bytes, framing: str = "length"):
    """A RawServer script: reads one request whole (Content-Length bodies), throws it away and answers
    200 with `body`, or 204 when `body` is empty. `framing` "chunked" sends it in 1 MiB chunks and "gzip"
    compressed, so that neither announces the size of the body it carries."""
    if framing == "gzip":
        body = gzip.compress(body, mtime=0)

    def send(conn, status):
        if framing == "chunked":
            conn.sendall(b"HTTP/1.1 " + status + b"\r\nTransfer-Encoding: chunked\r\n\r\n")
            view, step = memoryview(body), 1 << 20
            for at in range(0, len(body), step):
                piece = view[at:at + step]
                conn.sendall(b"%x\r\n" % len(piece))
                conn.sendall(piece)
                conn.sendall(b"\r\n")
            conn.sendall(b"0\r\n\r\n")
            return
        coding = b"Content-Encoding: gzip\r\n" if framing == "gzip" else b""
        conn.sendall(b"HTTP/1.1 " + status + b"\r\n" + coding + b"Content-Length: %d\r\n\r\n" % len(body))
        conn.sendall(memoryview(body))

    def script(conn, _index):
        while True:
            head = read_request_head(conn)
            if not head:
                return
            head, _, rest = head.partition(b"\r\n\r\n")
            length = 0
            for line in head.split(b"\r\n")[1:]:
                name, _, value = line.partition(b":")
                if name.strip().lower() == b"content-length":
                    length = int(value)
            left, scratch = length - len(rest), bytearray(1 << 20)
            while left > 0:
                got = conn.recv_into(scratch, min(left, len(scratch)))
                if not got:
                    return
                left -= got
            send(conn, b"200 OK" if body else b"204 No Content")
    return script
