"""1,000 small GET requests to a loopback responder through _Context.session_with_retries, against a
requests.Session doing the same in the same run; prints both times and their ratio (target <= 0.5).

The responder runs in its own process (so it does not compete for this interpreter's lock) and answers
every request head at once with a fixed, kept-alive JSON reply: what is measured is the client.

The baseline is what a user would pick for HTTP in Python: a requests.Session, kept alive over the same
loopback connection, sending the same GET with the same headers and time-out. It is the fair peer because
the kit's session stands in for it in apps; both read the same answer (status and decoded JSON, checked
before any timing). Each round times N requests per side, in alternating order, over 5 rounds or more
(bench/_timing.py); the times and the ratio printed are medians.

Run: PYTHONPATH=build/python python3 bench/bench_session_get.py
"""
import subprocess
import sys

import requests

from kalvos.core import _Context

from _timing import compare, report

N = 1000

RESPONDER = r"""
import selectors, socket, sys
body = b'{"id": 1, "name": "entity", "values": [1, 2, 3]}'
reply = (b"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: %d\r\n\r\n" % len(body)) + body
sel = selectors.DefaultSelector()
srv = socket.socket()
srv.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
srv.bind(("127.0.0.1", 0))
srv.listen(64)
srv.setblocking(False)
sel.register(srv, selectors.EVENT_READ)
print(srv.getsockname()[1], flush=True)
buffers = {}
while True:
    for key, _ in sel.select():
        sock = key.fileobj
        if sock is srv:
            conn, _ = srv.accept()
            conn.setblocking(False)
            conn.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
            buffers[conn] = b""
            sel.register(conn, selectors.EVENT_READ)
            continue
        try:
            data = sock.recv(65536)
        except ConnectionError:
            data = b""
        if not data:
            sel.unregister(sock)
            buffers.pop(sock, None)
            sock.close()
            continue
        buf = buffers[sock] + data
        heads = buf.count(b"\r\n\r\n")
        buffers[sock] = buf[buf.rfind(b"\r\n\r\n") + 4:] if heads else buf
        if heads:
            sock.sendall(reply * heads)
"""


def requests_of(get, url):
    for _ in range(50):  # warm the connection and the caches
        get(url)

    def run():
        for _ in range(N):
            r = get(url)
            assert r.status_code == 200
    return run


def main():
    proc = subprocess.Popen([sys.executable, "-c", RESPONDER], stdout=subprocess.PIPE, text=True)
    try:
        port = int(proc.stdout.readline())
        url = f"http://127.0.0.1:{port}/api/workspaces/1/entities/1/"
        headers = {"Authorization": "Bearer token", "User-Agent": "bench"}

        kit = _Context.session_with_retries
        with requests.Session() as s:
            kit_get = lambda u: kit.get(u, headers=headers, timeout=10)  # noqa: E731
            plain_get = lambda u: s.get(u, headers=headers, timeout=10)  # noqa: E731
            ours, theirs = kit_get(url), plain_get(url)
            assert ours.status_code == theirs.status_code == 200 and ours.json() == theirs.json()
            result = compare(requests_of(kit_get, url), requests_of(plain_get, url))
    finally:
        proc.terminate()
        proc.wait()

    ours, theirs = result.kit, result.base
    print(f"kalvos session_with_retries: {N} GETs in {ours * 1000:.1f} ms ({ours / N * 1e6:.0f} us each)")
    print(f"requests.Session:            {N} GETs in {theirs * 1000:.1f} ms ({theirs / N * 1e6:.0f} us each)")
    report("session_with_retries time / requests.Session", result.ratio, 0.5, rounds=result.rounds)


if __name__ == "__main__":
    main()
