"""Fixtures of the document tests: an app context with a job token, the storage road on a host of its
own, and a clock that the worker-job tests move instead of waiting. (No conftest.py: other suites
import theirs by name.)"""

import pytest

from kalvos.core import _Context
from _runner_support import clock  # noqa: F401 (re-exported)
from testplatform.documents_routes import DocumentRoad, multipart_parts  # noqa: F401 (re-exported)


@pytest.fixture
def in_app(monkeypatch):
    monkeypatch.setattr(_Context, "job_token", "job-tok")
    monkeypatch.setattr(_Context, "workspace_id", 3)


@pytest.fixture
def road(platform, other_origin, in_app):
    """Temporary storage on `other_origin`, the platform and its services on `platform`."""
    return DocumentRoad(platform, other_origin).install()




@pytest.fixture
def worker(platform, in_app, clock):
    return platform


def kit_requests(server):
    """(method, path) of what the kit sent (the services' own reads and writes carry urllib's agent)."""
    return [(r.method, r.path) for r in server.requests if not r.header("user-agent", "").startswith("Python-urllib")]
