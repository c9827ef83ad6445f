"""Whole settlement jobs over the test platform's worker job service: the job document, both result forms,
worker messages and the file getters."""
import base64
import io
import logging

import pytest

from kalvos.core import File
from kalvos.errors import ExecutionError
from kalvos.external.remote_runner import RESULT_CONTENT_NOT_PRESENT, RemoteRunner
from kalvos.external.sinkage import SinkageAnalysis

from _sinkage_support import runner_support

clock, job, multipart_parts = runner_support.clock, runner_support.job, runner_support.multipart_parts

SLD = "[Results]\nné\n[End of Results]\n".encode("utf-8")


def files_result(**bodies):
    return {"files": [{"extension": ext, "body": base64.b64encode(data).decode()} for ext, data in bodies.items()]}


def run(job, input_file, result, timeout=25, polls=None):
    paths = job.worker_job("sinkage", polls, result=result)
    analysis = SinkageAnalysis(input_file)
    analysis.execute(timeout=timeout)
    return analysis, paths


@pytest.mark.parametrize("input_file, body", [
    (io.BytesIO(b"input \x00\xff"), base64.b64encode(b"input \x00\xff").decode()),
    (File.from_data(b"file input"), base64.b64encode(b"file input").decode()),
    (io.BytesIO(b""), ""),
], ids=["stream", "file", "empty"])
def test_the_job_document_byte_for_byte(job, input_file, body):
    if isinstance(input_file, io.BytesIO):
        input_file.read()  # read to its end: the whole content is still sent
    analysis, paths = run(job, input_file, files_result(**{".sld": SLD}), timeout=60)
    [upload] = job.requests_to("POST", paths["upload"])
    document = multipart_parts(upload.header("content-type"), upload.body)["file"][1]
    assert document == ('{"body": "%s", "version": 1, "execution_timeout": 60}' % body).encode()
    assert analysis.input_file is input_file and analysis._queue_name == "sinkage" and analysis._version == 1


def test_files_form_getters(job):
    analysis, _ = run(job, io.BytesIO(b"in"), files_result(**{".sld": SLD, ".err": b"oops"}))
    sld = analysis.get_output_file()
    assert isinstance(sld, io.BytesIO) and sld.getvalue() == SLD
    assert analysis.get_output_file(".err").getvalue() == b"oops"
    assert analysis.get_output_file(".slo") is None and analysis.get_output_file(".slo", as_file=True) is None
    as_file = analysis.get_output_file(as_file=True)
    assert isinstance(as_file, File) and as_file.getvalue_binary() == SLD
    text = analysis.get_sld_file()
    assert isinstance(text, io.StringIO) and text.tell() == 0 and text.read() == SLD.decode("utf-8")
    assert analysis.get_sld_file(as_file=True).getvalue_binary() == SLD
    assert analysis.get_sld_file().getvalue() == text.getvalue()  # decoded again, a new stream


def test_older_single_body_form_serves_every_extension(job):
    analysis, _ = run(job, io.BytesIO(b"in"), {"body": base64.b64encode(b"\xff not utf-8").decode()})
    assert analysis.get_output_file(".err").getvalue() == b"\xff not utf-8"
    with pytest.raises(UnicodeDecodeError):
        analysis.get_sld_file()
    assert analysis.get_sld_file(as_file=True).getvalue_binary() == b"\xff not utf-8"


def test_a_missing_sld_file(job, caplog):
    analysis, _ = run(job, io.BytesIO(b"in"), files_result(**{".err": b"x"}))
    caplog.set_level(logging.ERROR)
    for as_file in (False, True):
        with pytest.raises(ValueError, match=r"^sld file could not be obtained\.$"):
            analysis.get_sld_file(as_file=as_file)
    assert "No file with extension '.sld' returned by analysis" in caplog.text


def test_getters_before_execute():
    analysis = SinkageAnalysis(io.BytesIO(b"in"))
    for getter in (analysis.get_output_file, analysis.get_sld_file):
        with pytest.raises(ValueError) as caught:
            getter()
        assert str(caught.value) == RESULT_CONTENT_NOT_PRESENT


@pytest.mark.parametrize("message, expected", [
    ("Geosuite did not start properly. Check correctness of input file and installation",
     "Cannot start program, please check external calculation server and input file"),
    ("Geosuite application is stuck",
     "Cannot complete Geosuite analysis, please check program on external calculation server"),
    ("Some other failure", "Something went wrong during the execution."),
], ids=["mapped-start", "mapped-stuck", "unmapped"])
def test_worker_messages(job, message, expected):
    job.worker_job("sinkage", [{"status": "FAILED", "message": message}])
    analysis = SinkageAnalysis(io.BytesIO(b"in"))
    with pytest.raises(ExecutionError) as caught:
        analysis.execute()
    assert str(caught.value) == expected and analysis._result_content is None


def test_the_class_and_its_hooks():
    assert issubclass(SinkageAnalysis, RemoteRunner) and SinkageAnalysis._multipart_job_content is False
    analysis = SinkageAnalysis(input_file=File.from_data(b"abc"))
    assert analysis._generate_job_content()._serialize() == {"body": "YWJj"}
    assert analysis._handle_execution_error("not in the map") is None
