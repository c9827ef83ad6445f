"""Analyses, fixtures and helpers of the worker job tests: jobs against the test platform, on a clock
that the tests move instead of waiting. The suites of the worker-run analyses import them by name, so a
suite whose tests use the fixtures imports them into its module or its conftest."""

import time
from email.parser import BytesParser

import pytest

from kalvos.core import _Context
from kalvos.external.remote_runner import RemoteRunner, _JobContent


class Clock:
    def __init__(self):
        self.now = 5000.0
        self.sleeps = []

    def sleep(self, seconds):
        self.sleeps.append(seconds)
        self.now += seconds

    def read(self):
        return self.now


@pytest.fixture
def clock(monkeypatch):
    c = Clock()
    monkeypatch.setattr(time, "sleep", c.sleep)
    monkeypatch.setattr(time, "monotonic", c.read)
    monkeypatch.setattr(time, "time", c.read)
    return c


@pytest.fixture
def job(platform, clock, monkeypatch):
    monkeypatch.setattr(_Context, "job_token", "job-tok")
    return platform


class DictAnalysis(RemoteRunner):
    def __init__(self, queue="calcora", version=1, members=None):
        super().__init__(queue, version)
        self.members = {"input": "aGVsbG8=", "flag": True} if members is None else members

    def _generate_job_content(self):
        return _JobContent(**self.members)


class MultipartAnalysis(RemoteRunner):
    _multipart_job_content = True

    def __init__(self, files=(), queue="strado", version=2):
        super().__init__(queue, version)
        self.files = files

    def _write_job_content(self, w):
        w.write('"program": "run.exe"')
        for name, f in self.files:
            w.write(f', "{name}": "')
            with f.open_binary() as src:
                self._write_file_content_to_file(w, src, base64_encoding=True)
            w.write('"')


def multipart_parts(content_type, body):
    """The parts of a multipart/form-data body: {name: (filename, content)}."""
    msg = BytesParser().parsebytes(b"Content-Type: " + content_type.encode() + b"\r\n\r\n" + body)
    assert msg.is_multipart()
    return {p.get_param("name", header="content-disposition"): (p.get_filename(), p.get_payload(decode=True))
            for p in msg.get_payload()}


def uploaded_documents(platform, paths):
    """The job documents as the storage received them: of each upload to `paths`, the part that is not
    its key."""
    documents = []
    for upload in platform.requests_to("POST", paths["upload"]):
        [content] = [c for name, (_, c) in multipart_parts(upload.header("content-type"), upload.body).items()
                     if name != "key"]
        documents.append(content)
    return documents


def uploaded_document(platform, paths):
    """The one job document uploaded to `paths`."""
    [document] = uploaded_documents(platform, paths)
    return document
