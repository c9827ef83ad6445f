"""1,000 small GET requests to a loopback responder through _Context.session_with_retries, against a
requests.Session doing the same in the same run; prints both times and their ratio (target <= 0.5).

The responder runs in its own process (so it does not compete for this interpreter's lock) and answers
every request head at once with a fixed, kept-alive JSON reply: what is measured is the client.

Run: PYTHONPATH=build/python python3 bench/bench_session_get.py
"""
import subprocess
import sys
import time

import requests

from kalvos.core import _Context

N = 1000
ROUNDS = 3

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


def timed(get, url):
    for _ in range(50):  # warm the connection and the caches
        get(url)
    best = float("inf")
    for _ in range(ROUNDS):
        start = time.perf_counter()
        for _ in range(N):
            r = get(url)
            assert r.status_code == 200
        best = min(best, time.perf_counter() - start)
    return best


def main():
    proc = subprocess.Popen([sys.executable, "-c", RESPONDER], stdout=subprocess.PIPE, text=True)
    try:
        port = int(proc.stdout.readline())
        url = f"http://127.0.0.1:{port}/api/workspaces/1/entities/1/"
        headers = {"Authorization": "Bearer token", "User-Agent": "bench"}

        kit = _Context.session_with_retries
        ours = timed(lambda u: kit.get(u, headers=headers, timeout=10), url)
        with requests.Session() as s:
            theirs = timed(lambda u: s.get(u, headers=headers, timeout=10), url)
    finally:
        proc.terminate()
        proc.wait()

    print(f"kalvos session_with_retries: {N} GETs in {ours * 1000:.1f} ms ({ours / N * 1e6:.0f} us each)")
    print(f"requests.Session:            {N} GETs in {theirs * 1000:.1f} ms ({theirs / N * 1e6:.0f} us each)")
    ratio = ours / theirs
    print(f"ratio: {ratio:.2f} (target <= 0.50) {'OK' if ratio <= 0.5 else 'ABOVE TARGET'}")


if __name__ == "__main__":
    main()
