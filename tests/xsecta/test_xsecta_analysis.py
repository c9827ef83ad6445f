"""XsectaAnalysis over the test platform's worker job service: job content, version, worker messages
and the two returned files."""
import base64
import io
import json

import pytest

from kalvos.core import File
from kalvos.errors import ExecutionError
from kalvos.external.xsecta.xsecta import XsectaAnalysis

from _runner_support import multipart_parts

RESULT = {"body": base64.b64encode("<Result/>".encode("utf-16")).decode(),
          "xsecta_body": base64.b64encode(b"native model").decode()}


def uploaded(job, paths):
    [upload] = job.requests_to("POST", paths["upload"])
    [content] = [c for name, (_, c) in multipart_parts(upload.header("content-type"), upload.body).items()
                 if name != "key"]
    return json.loads(content)


@pytest.mark.parametrize("kwargs, version, flags", [
    ({}, 1, (True, False)),
    ({"return_xsecta_file": False}, 2, (True, False)),
    ({"return_xsecta_file": True, "return_result_xml": False}, 2, (False, True)),
])
def test_job_content_and_version(job, kwargs, version, flags):
    paths = job.worker_job("xsecta", result=RESULT)
    stream = io.BytesIO(b"<input/>")
    stream.read()  # at its end: still sent whole
    XsectaAnalysis(stream, **kwargs).execute(timeout=40)
    assert list(uploaded(job, paths).items()) == [
        ("body", base64.b64encode(b"<input/>").decode()), ("return_result_xml", flags[0]),
        ("return_xsecta_file", flags[1]), ("version", version), ("execution_timeout", 40)]


def test_input_is_read_at_each_execute(job):
    paths = job.worker_job("xsecta", result=RESULT)
    analysis = XsectaAnalysis(File.from_data(b"first"))
    analysis.execute()
    analysis.input_file = io.BytesIO(b"second")
    analysis.execute()
    bodies = [json.loads(c)["body"] for r in job.requests_to("POST", paths["upload"])
              for n, (_, c) in multipart_parts(r.header("content-type"), r.body).items() if n != "key"]
    assert [base64.b64decode(b) for b in bodies] == [b"first", b"second"]


def test_getters_after_a_whole_job(job):
    job.worker_job("xsecta", result=RESULT)
    analysis = XsectaAnalysis(io.BytesIO(b"in"), return_xsecta_file=True)
    analysis.execute()
    first, second = analysis.get_output_file(), analysis.get_output_file()
    assert first is not second and first.tell() == 0 and first.getvalue() == "<Result/>".encode("utf-16")
    as_file = analysis.get_output_file(as_file=True)
    assert isinstance(as_file, File) and as_file.getvalue_binary() == second.getvalue()
    assert analysis.get_xsecta_file(as_file=True).getvalue_binary() == b"native model"
    with pytest.raises(TypeError):
        analysis.get_output_file(True)


def test_flags_are_tested_before_the_result():
    analysis = XsectaAnalysis(io.BytesIO(b"in"), return_result_xml=False)
    with pytest.raises(ValueError, match=r"^The result file is not available when 'return_result_xml' = False$"):
        analysis.get_output_file()
    with pytest.raises(ValueError, match=r"^The xsecta file is not available when 'return_xsecta_file' = False$"):
        analysis.get_xsecta_file(as_file=True)
    with pytest.raises(ValueError, match=r"^result_content is None"):
        XsectaAnalysis(io.BytesIO(b"in")).get_output_file()


def test_an_empty_body_gives_none(job, caplog):
    job.worker_job("xsecta", result={"body": ""})
    analysis = XsectaAnalysis(io.BytesIO(b"in"))
    analysis.execute()
    assert analysis.get_output_file() is None
    assert "result_content is None, first call .execute() before calling get_output()" in caplog.text


@pytest.mark.parametrize("message, text", [
    ("Kalvos Orbel link not found", "Kalvos Orbel Link not found, please check worker installation on server"),
    ("Missing input", "Input is missing, please check input file"),
    ("Failed creating model", "Orbel model cannot be generated, please check correctness of input file"),
    ("missing input", "Something went wrong during the execution."),
    ("Missing input.", "Something went wrong during the execution."),
])
def test_worker_messages_and_an_earlier_result_stays(job, message, text):
    job.worker_job("xsecta", result=RESULT)
    analysis = XsectaAnalysis(io.BytesIO(b"in"))
    analysis.execute()
    job.reset()
    job.worker_job("xsecta", [{"status": "FAILURE", "message": message}])
    with pytest.raises(ExecutionError) as caught:
        analysis.execute()
    assert str(caught.value) == text
    assert analysis.get_output_file().getvalue() == "<Result/>".encode("utf-16")


def test_an_unreadable_input_fails_before_upload(job):
    paths = job.worker_job("xsecta", result=RESULT)
    with pytest.raises(AttributeError):
        XsectaAnalysis("not a file").execute()
    assert not job.requests_to("POST", paths["upload"])
