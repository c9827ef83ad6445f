"""1,000 small GET requests to a loopback responder through _Context.session_with_retries, against a
requests.Session doing the same in the same run over plain HTTP (target <= 0.2), and against http.client
over TLS (target <= 1); prints the times and their ratios.

The responder runs in its own process (so it does not compete for this interpreter's lock) and answers
every request head at once with a fixed, kept-alive JSON reply: what is measured is the client.

Over plain HTTP the baseline is what a user would pick for HTTP in Python: a requests.Session, kept alive
over the same loopback connection, sending the same GET with the same headers and time-out. It is the fair
peer because the kit's session stands in for it in apps. Over TLS the baseline is the leanest client
Python has, http.client's HTTPSConnection over one kept-alive connection (requests adds its own time to
that), against a TLS responder with a certificate of the tests' authority, which the kit trusts through
the test-only module _tls_trust; there the figure is the client's CPU time, as the responder's own time
would hide the clients' on the wall clock. Both sides read the same answer (status and decoded JSON,
checked before any timing). Each round times N requests per side, in alternating order, over 5 rounds or
more (bench/_timing.py); the times and the ratios printed are medians.

Run: PYTHONPATH=build/python:build/testing python3 bench/bench_session_get.py
"""
import http.client
import json
import os
import ssl
import subprocess
import sys
import tempfile

import requests

from kalvos.core import _Context

from _timing import compare, cpu, report, rounds

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests"))
from testplatform.tls import make_certificates  # noqa: E402

N = 1000

# The one answer both responders give, to every request head.
ANSWER = r"""
body = b'{"id": 1, "name": "entity", "values": [1, 2, 3]}'
reply = (b"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: %d\r\n\r\n" % len(body)) + body
"""

RESPONDER = ANSWER + r"""
import selectors, socket, sys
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

# The same answers over TLS, a thread for each connection.
TLS_RESPONDER = ANSWER + r"""
import socket, ssl, sys, threading
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(sys.argv[1], sys.argv[2])
srv = socket.socket()
srv.bind(("127.0.0.1", 0))
srv.listen(64)
print(srv.getsockname()[1], flush=True)

def serve(conn):
    conn.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    try:
        with context.wrap_socket(conn, server_side=True) as tls:
            buf = b""
            while True:
                data = tls.recv(65536)
                if not data:
                    return
                buf += data
                heads = buf.count(b"\r\n\r\n")
                if heads:
                    buf = buf[buf.rfind(b"\r\n\r\n") + 4:]
                    tls.sendall(reply * heads)
    except OSError:
        pass

while True:
    conn, _ = srv.accept()
    threading.Thread(target=serve, args=(conn,), daemon=True).start()
"""


def requests_of(get, url):
    for _ in range(50):  # warm the connection and the caches
        get(url)

    def run():
        for _ in range(N):
            r = get(url)
            assert r.status_code == 200
    return run


def over_tls(headers):
    """The kit against http.client over TLS, each over one kept-alive connection."""
    import _tls_trust

    with tempfile.TemporaryDirectory() as folder:
        certificates = make_certificates(folder)
        proc = subprocess.Popen([sys.executable, "-c", TLS_RESPONDER, certificates.server.cert,
                                 certificates.server.key], stdout=subprocess.PIPE, text=True)
        _tls_trust.trust(pem_file=certificates.authority)
        try:
            port = int(proc.stdout.readline())
            path = "/api/workspaces/1/entities/1/"
            url = f"https://127.0.0.1:{port}{path}"
            kit = _Context.session_with_retries
            connection = http.client.HTTPSConnection(
                "127.0.0.1", port, timeout=10, context=ssl.create_default_context(cafile=certificates.authority))

            def plain_get(_url):
                connection.request("GET", path, headers=headers)
                answer = connection.getresponse()
                answer.content = answer.read()
                answer.status_code = answer.status
                return answer

            kit_get = lambda u: kit.get(u, headers=headers, timeout=10)  # noqa: E731
            ours, theirs = kit_get(url), plain_get(url)
            assert ours.status_code == theirs.status_code == 200 and ours.json() == json.loads(theirs.content)
            # This process's CPU time: a TLS responder in Python takes longer for each answer than either
            # client, and on the wall clock its time would hide theirs. The two are close, so more rounds.
            result = compare(requests_of(kit_get, url), requests_of(plain_get, url), rounds=rounds(15), measure=cpu)
            connection.close()
        finally:
            _tls_trust.trust(pem_file="")
            proc.terminate()
            proc.wait()
    return result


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
    report("session_with_retries time / requests.Session", result.ratio, 0.2, rounds=result.rounds)

    result = over_tls(headers)
    ours, theirs = result.kit, result.base
    print(f"kalvos session_with_retries over TLS: {N} GETs in {ours * 1000:.1f} ms of CPU ({ours / N * 1e6:.0f} us each)")
    print(f"http.client over TLS:                 {N} GETs in {theirs * 1000:.1f} ms of CPU ({theirs / N * 1e6:.0f} us each)")
    report("session_with_retries time / http.client, over TLS", result.ratio, 1.0, rounds=result.rounds)


if __name__ == "__main__":
    main()
