"""TLS for the test platform: certificates the tests make, and a TLS server in front of a plain one.

`make_certificates(folder)` makes with the openssl tool a certificate authority and, for 127.0.0.1, a
certificate it signed (`server`), one for another host (`wrong_host`), one that has expired (`expired`) and
one signed by nobody the kit trusts (`untrusted`).

`TlsFront` is a TLS server on 127.0.0.1 in front of a plain TCP server (the test platform, a raw socket
script): it relays each connection's bytes both ways, notes the protocols the client offered by ALPN, and
ends the TLS side, once the server behind has closed, as its ending says:

- "close_notify": the TLS closure alert, then the close, as a TLS server ends a connection;
- "bare": the close alone, after whole records;
- "cut": the last record 7 bytes short, then the close.
"""
from __future__ import annotations

import os
import selectors
import socket
import ssl
import subprocess
import threading
from dataclasses import dataclass
from pathlib import Path

ENDINGS = ("close_notify", "bare", "cut")
CUT_BYTES = 7
# How long the last records of a "cut" connection wait for the server behind to close: they are sent
# whole when it goes on (a kept-alive answer), cut when it closes.
_HOLD_SECONDS = 0.2


@dataclass
class Identity:
    cert: str
    key: str


@dataclass
class Certificates:
    authority: str  # the PEM file of the authority the kit is to trust
    server: Identity
    wrong_host: Identity
    expired: Identity
    untrusted: Identity


def _openssl(*args: str, cwd: Path) -> None:
    subprocess.run(["openssl", *args], cwd=cwd, check=True, capture_output=True)


def make_certificates(folder: str | os.PathLike[str]) -> Certificates:
    d = Path(folder)
    d.mkdir(parents=True, exist_ok=True)
    ec = ("-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes")
    _openssl("req", "-x509", *ec, "-keyout", "ca.key", "-out", "ca.pem", "-days", "3650", "-subj", "/CN=Kit test CA",
             "-addext", "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign", cwd=d)
    (d / "db").mkdir(exist_ok=True)
    (d / "db" / "index.txt").write_text("")
    (d / "db" / "serial").write_text("01\n")
    (d / "ca.cnf").write_text(
        "[ca]\ndefault_ca = test\n[test]\ndatabase = db/index.txt\nnew_certs_dir = db\nserial = db/serial\n"
        "default_md = sha256\npolicy = anything\ncopy_extensions = copy\nunique_subject = no\n"
        "[anything]\ncommonName = supplied\n")

    def signed(name: str, alt_names: str, *dates: str) -> Identity:
        _openssl("req", *ec, "-keyout", f"{name}.key", "-out", f"{name}.csr", "-subj", f"/CN={name}",
                 "-addext", f"subjectAltName={alt_names}", "-addext", "extendedKeyUsage=serverAuth", cwd=d)
        _openssl("ca", "-batch", "-config", "ca.cnf", "-cert", "ca.pem", "-keyfile", "ca.key", "-in", f"{name}.csr",
                 "-out", f"{name}.pem", "-notext", *dates, cwd=d)
        return Identity(str(d / f"{name}.pem"), str(d / f"{name}.key"))

    server = signed("server", "IP:127.0.0.1,DNS:localhost", "-days", "3650")
    wrong_host = signed("wrong-host", "DNS:elsewhere.invalid", "-days", "3650")
    expired = signed("expired", "IP:127.0.0.1", "-startdate", "20200101000000Z", "-enddate", "20210101000000Z")
    _openssl("req", "-x509", *ec, "-keyout", "untrusted.key", "-out", "untrusted.pem", "-days", "3650",
             "-subj", "/CN=untrusted", "-addext", "subjectAltName=IP:127.0.0.1", cwd=d)
    untrusted = Identity(str(d / "untrusted.pem"), str(d / "untrusted.key"))
    return Certificates(str(d / "ca.pem"), server, wrong_host, expired, untrusted)


def offered_protocols(client_hello: bytes) -> list[str] | None:
    """The ALPN protocols of a TLS ClientHello record, [] when it offers none; None until the record is whole."""
    if len(client_hello) < 5:
        return None
    size = int.from_bytes(client_hello[3:5], "big")
    if len(client_hello) < 5 + size:
        return None
    hello = client_hello[5 + 4:5 + size]  # past the record and handshake headers
    at = 2 + 32  # version, random
    at += 1 + hello[at]  # session id
    at += 2 + int.from_bytes(hello[at:at + 2], "big")  # cipher suites
    at += 1 + hello[at]  # compression methods
    end = at + 2 + int.from_bytes(hello[at:at + 2], "big")
    at += 2
    while at + 4 <= end:
        kind, length = int.from_bytes(hello[at:at + 2], "big"), int.from_bytes(hello[at + 2:at + 4], "big")
        body = hello[at + 4:at + 4 + length]
        at += 4 + length
        if kind == 16:  # application_layer_protocol_negotiation
            names, i = [], 2
            while i < len(body):
                names.append(body[i + 1:i + 1 + body[i]].decode("ascii"))
                i += 1 + body[i]
            return names
    return []


class TlsFront:
    """See the module's text. `ending` is one ending for every connection, or a list with each
    connection's in turn (the last one repeats)."""

    def __init__(self, backend_port: int, identity: Identity, *, ending: str | list[str] = "close_notify",
                 protocols: tuple[str, ...] = ("h2", "http/1.1"),
                 maximum_version: ssl.TLSVersion = ssl.TLSVersion.MAXIMUM_SUPPORTED) -> None:
        self._backend_port = backend_port
        self._context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        self._context.load_cert_chain(identity.cert, identity.key)
        self._context.set_alpn_protocols(list(protocols))
        self._context.maximum_version = maximum_version
        self.endings = [ending] if isinstance(ending, str) else list(ending)
        assert all(e in ENDINGS for e in self.endings), self.endings
        self.offered: list[list[str]] = []  # each connection's ALPN offer
        self.selected: list[str | None] = []  # and the protocol chosen from it
        self.accepted = 0
        self._sock = socket.socket()
        self._sock.bind(("127.0.0.1", 0))
        self._sock.listen(16)
        self.port = self._sock.getsockname()[1]
        self.url = f"https://127.0.0.1:{self.port}/"
        threading.Thread(target=self._serve, name="tls-front", daemon=True).start()

    def close(self) -> None:
        self._sock.close()

    def _serve(self) -> None:
        while True:
            try:
                client, _ = self._sock.accept()
            except OSError:
                return
            ending = self.endings[min(self.accepted, len(self.endings) - 1)]
            self.accepted += 1
            threading.Thread(target=self._connection, args=(client, ending), daemon=True).start()

    def _connection(self, client: socket.socket, ending: str) -> None:
        with client:
            try:
                self._relay(client, ending)
            except (OSError, ssl.SSLError):
                pass  # a client that hangs up or refuses the certificate

    def _relay(self, client: socket.socket, ending: str) -> None:
        incoming, outgoing = ssl.MemoryBIO(), ssl.MemoryBIO()
        tls = self._context.wrap_bio(incoming, outgoing, server_side=True)
        hello: bytes | None = b""
        while True:
            try:
                tls.do_handshake()
                break
            except ssl.SSLWantReadError:
                client.sendall(outgoing.read())
                data = client.recv(65536)
                if not data:
                    return
                if hello is not None:
                    hello += data
                    offer = offered_protocols(hello)
                    if offer is not None:
                        self.offered.append(offer)
                        hello = None
                incoming.write(data)
        self.selected.append(tls.selected_alpn_protocol())
        client.sendall(outgoing.read())
        with socket.create_connection(("127.0.0.1", self._backend_port)) as backend, \
                selectors.DefaultSelector() as sel:
            sel.register(client, selectors.EVENT_READ)
            sel.register(backend, selectors.EVENT_READ)
            held = b""  # the records of the latest answer bytes, while a "cut" may still take them
            # The request may have come with the end of the handshake.
            if not self._pass_on(tls, backend):
                return
            while True:
                events = sel.select(_HOLD_SECONDS if held else None)
                if not events:
                    client.sendall(held)
                    held = b""
                for key, _ in events:
                    if key.fileobj is client:
                        data = client.recv(65536)
                        if not data:
                            return
                        incoming.write(data)
                        if not self._pass_on(tls, backend):
                            return
                        answer = outgoing.read()  # what reading made the TLS side answer, if anything
                        if answer:
                            client.sendall(held + answer)
                            held = b""
                        continue
                    data = backend.recv(65536)
                    if not data:
                        self._end(client, tls, outgoing, held, ending)
                        return
                    tls.write(data)
                    if ending == "cut":
                        client.sendall(held)
                        held = outgoing.read()
                    else:
                        client.sendall(outgoing.read())

    @staticmethod
    def _pass_on(tls: ssl.SSLObject, backend: socket.socket) -> bool:
        """Sends what the client's records hold to the server behind; False once the client has closed."""
        while True:
            try:
                plain = tls.read(65536)
            except ssl.SSLWantReadError:
                return True
            except ssl.SSLZeroReturnError:
                return False  # the client's close_notify
            backend.sendall(plain)

    @staticmethod
    def _end(client: socket.socket, tls: ssl.SSLObject, outgoing: ssl.MemoryBIO, held: bytes, ending: str) -> None:
        if ending == "cut":
            client.sendall(held[:-CUT_BYTES])
        elif ending == "close_notify":
            try:
                tls.unwrap()
            except ssl.SSLWantReadError:
                pass  # the client's own close_notify is not waited for
            client.sendall(outgoing.read())
