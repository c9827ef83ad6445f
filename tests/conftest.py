import os
import sys

import pytest

sys.path.insert(0, os.path.dirname(__file__))

from testplatform import TestPlatform  # noqa: E402
from testplatform.tls import TlsFront, make_certificates  # noqa: E402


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


@pytest.fixture(scope="session")
def certificates(tmp_path_factory):
    """The tests' certificates (testplatform.tls); the kit trusts their authority in place of the system's."""
    import _tls_trust

    made = make_certificates(tmp_path_factory.mktemp("tls"))
    _tls_trust.trust(pem_file=made.authority)
    yield made
    _tls_trust.trust(pem_file="")


@pytest.fixture
def tls_front(certificates):
    """Makes TLS servers in front of a plain port (TlsFront), with the trusted server certificate unless
    another identity is given; they close after the test."""
    made = []

    def make(backend_port, identity=None, **options):
        made.append(TlsFront(backend_port, identity or certificates.server, **options))
        return made[-1]
    yield make
    for front in made:
        front.close()
