import os
import sys

import pytest

sys.path.insert(0, os.path.dirname(__file__))

from testplatform import TestPlatform  # noqa: E402


@pytest.fixture(scope="session")
def platform_server():
    server = TestPlatform()
    yield server
    server.close()


@pytest.fixture
def platform(platform_server, monkeypatch):
    """The test platform, emptied of earlier tests' routes and record, with the kit pointed at it."""
    platform_server.reset()
    monkeypatch.setenv("KALVOS_API_ENDPOINT", platform_server.url)
    yield platform_server
    platform_server.reset()


@pytest.fixture(scope="session")
def other_origin_server():
    server = TestPlatform()
    yield server
    server.close()


@pytest.fixture
def other_origin(other_origin_server):
    """A second platform on another port: another origin, for redirects and storage addresses."""
    other_origin_server.reset()
    yield other_origin_server
    other_origin_server.reset()
