"""Fixtures of the cross-section check tests."""
import pytest

from kalvos.external.xsecta import objects as o


@pytest.fixture
def section():
    return o.ReinforcedCrossSection(4, "RCS", o._ReferenceElement(3, "CrossSection"))


@pytest.fixture
def check_section():
    return o.StandardCheckSection(7, "Sec", o._ReferenceElement(1, "CheckMember"),
                                  o._ReferenceElement(4, "ReinforcedCrossSection"))


# The worker job fixtures (a clock the tests move, the test platform with a job token) are the
# runner suite's own.
from _runner_support import clock, job, multipart_parts  # noqa: E402,F401


@pytest.fixture
def service(monkeypatch):
    """The template service replaced in-process: records each call and answers `reply` (or raises it)."""
    import base64
    import gzip

    from kalvos.external.xsecta import xsecta

    class Service:
        calls = []
        reply = {"input_file": base64.b64encode(gzip.compress(b"<input/>")).decode()}

        def __call__(self, *args, **kwargs):
            self.calls.append((args, kwargs))
            if isinstance(self.reply, BaseException):
                raise self.reply
            return self.reply

        def sent_document(self, index=-1):
            (_, body), _ = self.calls[index]
            return gzip.decompress(base64.b64decode(body["input"]))

    s = Service()
    s.calls = []
    monkeypatch.setattr(xsecta, "_post_on_addon_endpoint", s)
    return s
