import email.parser
import email.policy

import pytest

import testplatform.hubclient_routes  # noqa: F401  (installs the client's default answers)

import kalvos.parametrization  # noqa: F401  (loads before the client, as in an app)
from kalvos.core import _Context

APP_TOKEN = "job-token-123"


@pytest.fixture
def in_app(platform, monkeypatch):
    """Inside a running app on the test platform: job token set, workspace 3, empty memo cache."""
    _Context.api_local_cache.clear()
    monkeypatch.setattr(_Context, "job_token", APP_TOKEN)
    monkeypatch.setattr(_Context, "workspace_id", 3)
    yield platform
    _Context.api_local_cache.clear()


def uploads(platform):
    """(file name asked for, uploaded bytes) of every temporary-file upload, in order."""
    names = [r.json()["file_name"] for r in platform.requests_to("POST", "/storage/temporary_file/")]
    bodies = [uploaded_file(r) for r in platform.requests_to("POST", "/storage/upload/")]
    assert len(names) == len(bodies)
    return list(zip(names, bodies))


def uploaded_file(request):
    """The file part of a multipart upload request, as bytes."""
    head = b"Content-Type: " + request.header("Content-Type").encode() + b"\r\n\r\n"
    message = email.parser.BytesParser(policy=email.policy.HTTP).parsebytes(head + request.body)
    files = [part for part in message.iter_parts() if part.get_filename() is not None]
    assert len(files) == 1, [part.get("Content-Disposition") for part in message.iter_parts()]
    return files[0].get_payload(decode=True)
