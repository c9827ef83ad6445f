"""Temporary storage that keeps what it is sent, on a host of its own, and the platform's document
services as responders that do what the real ones do: read the input from "download_url", upload a
result to "result_upload_url" with the given form fields, and answer.

Not a default installer: a test installs it with `DocumentRoad(platform, storage_host).install()`,
after the reset, so that its storage answers replace the platform client's default ones.
"""
from __future__ import annotations

import json
import urllib.request
import uuid
from email.parser import BytesParser
from typing import Any, Callable

from .server import Recorded, Reply, TestPlatform


def multipart_parts(content_type: str, body: bytes) -> dict[str, bytes]:
    """The parts of a multipart/form-data body by name."""
    msg = BytesParser().parsebytes(b"Content-Type: " + content_type.encode() + b"\r\n\r\n" + body)
    assert msg.is_multipart(), content_type
    return {p.get_param("name", header="content-disposition"): p.get_payload(decode=True) for p in msg.get_payload()}


def _multipart(fields: dict[str, str], content: bytes) -> tuple[str, bytes]:
    boundary = uuid.uuid4().hex
    out = b""
    for name, value in fields.items():
        out += (f"--{boundary}\r\nContent-Disposition: form-data; name=\"{name}\"\r\n\r\n{value}\r\n").encode()
    out += (f"--{boundary}\r\nContent-Disposition: form-data; name=\"file\"; filename=\"result\"\r\n"
            "Content-Type: application/octet-stream\r\n\r\n").encode() + content + f"\r\n--{boundary}--\r\n".encode()
    return f"multipart/form-data; boundary={boundary}", out


# A service's work: (input document, request body) -> (result document or None, answer).
Work = Callable[[bytes, dict], "tuple[bytes | None, Any]"]


class DocumentRoad:
    """The storage host keeps every upload under its form field "key"; `events` lists, in order, what
    the platform and the storage host were asked (reserve, upload, download, service)."""

    def __init__(self, platform: TestPlatform, storage: TestPlatform) -> None:
        self.platform, self.storage = platform, storage
        self.files: dict[str, bytes] = {}
        self.events: list[tuple[str, str]] = []
        self.bodies: dict[str, list[dict]] = {}  # service path -> the request bodies it received
        self._slots = 0

    def install(self) -> "DocumentRoad":
        self.platform.route("POST", "/storage/temporary_file/", self._reserve)
        self.storage.route("POST", "/temp/upload/", self._upload)
        self.storage.route("GET", r"/temp/download/[^/]+", self._download, regex=True)
        return self

    def service(self, path: str, work: Work) -> None:
        """Scripts the document service at `path` (relative to the API endpoint)."""

        def respond(req: Recorded) -> Reply:
            body = req.json()
            self.bodies.setdefault(path, []).append(body)
            self.events.append(("service", path))
            with urllib.request.urlopen(body["download_url"]) as got:
                document = got.read()
            result, answer = work(document, body)
            if result is not None:
                fields = body.get("result_upload_fields", body.get("result_upload_kwargs"))
                content_type, payload = _multipart(fields, result)
                put = urllib.request.Request(body["result_upload_url"], data=payload, method="POST",
                                             headers={"Content-Type": content_type})
                with urllib.request.urlopen(put) as sent:
                    assert sent.status == 204
            return Reply(200, json=answer)

        self.platform.route("POST", "/" + path.lstrip("/"), respond)

    def slot_key(self, url: str) -> str:
        return url.rsplit("/", 1)[1]

    # -- handlers --------------------------------------------------------------------------------
    def _reserve(self, req: Recorded) -> Reply:
        self._slots += 1
        key = f"slot-{self._slots}"
        self.events.append(("reserve", key))
        return Reply(json={
            "temporary_upload_url": self.storage.url + "temp/upload/",
            "temporary_upload_kwargs": {"data": {"key": key, "policy": "p-" + key}},
            "temporary_download_url": self.storage.url + "temp/download/" + key,
        })

    def _upload(self, req: Recorded) -> Reply:
        parts = multipart_parts(req.header("content-type", ""), req.body)
        key = parts["key"].decode()
        assert parts["policy"].decode() == "p-" + key, "the reserved form fields must go with the upload"
        self.files[key] = parts["file"]
        self.events.append(("upload", key))
        return Reply(204)

    def _download(self, req: Recorded) -> Reply:
        key = req.path.rsplit("/", 1)[1]
        self.events.append(("download", key))
        if key not in self.files:
            return Reply(404, json={"detail": "nothing stored at " + key})
        return Reply(200, body=self.files[key])

    def uploaded_json(self, key: str) -> Any:
        return json.loads(self.files[key].decode("ascii"))
