"""Input generation through the settlement template service played by the test platform."""
import io
import json

import pytest

from kalvos.core import File
from kalvos.errors import InternalError, ModelError
from kalvos.external import sinkage

from _sinkage_support import job, model_1d, valid_2d  # noqa: F401 (fixture)

PATH = "fillsinkagetemplate/v1/jobs/"


def test_the_document_is_posted_and_the_text_returned_as_utf8_bytes(job):
    job.addon(PATH, {"input_file": "[Sli] é\r\n"})
    m = valid_2d()
    out = m.generate_input_file()
    assert isinstance(out, io.BytesIO) and out.tell() == 0
    assert out.read() == "[Sli] é\r\n".encode("utf-8")
    [rec] = job.requests
    assert (rec.method, rec.path) == ("POST", "/" + PATH)
    assert rec.body == json.dumps({"input": m._generate_input()}).encode()


def test_as_file_gives_a_file(job):
    job.addon(PATH, {"input_file": "text"})
    out = model_1d().generate_input_file(as_file=True)
    assert isinstance(out, File) and out.getvalue() == "text"


def test_a_service_failure_becomes_the_plain_error_with_its_cause(job):
    job.addon(PATH, error="SomethingWrong", message="bad model")
    with pytest.raises(Exception) as caught:
        model_1d().generate_input_file()
    assert type(caught.value) is Exception
    assert str(caught.value) == "Input file could not be generated, please check your model"
    assert isinstance(caught.value.__cause__, InternalError)


def test_other_errors_pass_unchanged(job, monkeypatch):
    job.addon(PATH, {"no": "file"})
    with pytest.raises(KeyError, match="input_file"):
        model_1d().generate_input_file()

    class Sub(InternalError):
        pass

    def post(path, body, timeout):
        raise Sub("sub")

    monkeypatch.setattr(sinkage, "_post_on_addon_endpoint", post)
    with pytest.raises(Exception, match="^Input file could not") as caught:
        model_1d().generate_input_file()
    assert type(caught.value.__cause__) is Sub
    monkeypatch.setattr(sinkage, "_post_on_addon_endpoint", lambda path, body, timeout: 1 / 0)
    with pytest.raises(ZeroDivisionError):
        model_1d().generate_input_file()


def test_the_call_is_read_from_the_module_when_it_runs(monkeypatch):
    seen = []
    monkeypatch.setattr(sinkage, "_post_on_addon_endpoint",
                        lambda path, body, timeout: seen.append((path, sorted(body), timeout)) or {"input_file": "x"})
    assert model_1d().generate_input_file().getvalue() == b"x"
    assert seen == [(PATH, ["input"], 60)]


def test_a_refused_model_sends_nothing(job):
    m = model_1d(vertical_drain=sinkage.VerticalDrain(sinkage.DrainType.COLUMN, 0.0, 200.0, -1.0, 1.0, 0.1,
                                                      grid=sinkage.DrainGrid.TRIANGULAR, start_of_drainage=0.0,
                                                      phreatic_level_in_drain=0.0))
    with pytest.raises(ModelError, match="^Vertical drains 'range_to'"):
        m.generate_input_file()
    assert job.requests == []
