"""The three programs of the Geosuite family: slopecheck's streamed job document, the body of
retainwall and embankcalc, their output files by extension and the family's worker messages."""
import base64
import io
import json
import logging
import os

import pytest

from kalvos.core import File
from kalvos.errors import ExecutionError
from kalvos.external.embankcalc import EmbankcalcAnalysis
from kalvos.external.retainwall import RetainwallAnalysis
from kalvos.external.slopecheck import SlopecheckAnalysis

from _runners_support import uploaded_document, uploaded_documents

CHUNK = 59049


@pytest.mark.parametrize("size", [0, 1, CHUNK, CHUNK + 1, 3 * CHUNK + 2])
def test_slopecheck_streams_its_input_into_the_document(job, size):
    paths = job.worker_job("slopecheck")
    data = os.urandom(size)
    SlopecheckAnalysis(File.from_data(data)).execute(timeout=2.5)
    expected = '{"body": "' + base64.b64encode(data).decode() + '", "version": 1, "execution_timeout": 2.5}'
    assert uploaded_document(job, paths) == expected.encode()


def test_slopecheck_reads_its_input_afresh_at_every_run(job):
    paths = job.worker_job("slopecheck")
    analysis = SlopecheckAnalysis(input_file=File.from_data(b"one"))
    analysis.execute()
    analysis.input_file = File.from_data(b"two")
    analysis.execute()
    assert [base64.b64decode(json.loads(d)["body"]) for d in uploaded_documents(job, paths)] == [b"one", b"two"]


def test_slopecheck_with_an_input_that_is_no_file_uploads_nothing(job):
    paths = job.worker_job("slopecheck")
    with pytest.raises(AttributeError):
        SlopecheckAnalysis(io.BytesIO(b"x")).execute()
    assert not job.requests_to("POST", paths["upload"])


@pytest.mark.parametrize("cls, queue", [(RetainwallAnalysis, "retainwall"), (EmbankcalcAnalysis, "embankcalc")])
def test_body_documents(job, cls, queue):
    paths = job.worker_job(queue)
    source = io.BytesIO(b"\x00input\xff")
    source.seek(0, 2)
    cls(input_file=source).execute(timeout=10)
    assert uploaded_document(job, paths) == (
        b'{"body": "' + base64.b64encode(b"\x00input\xff") + b'", "version": 1, "execution_timeout": 10}')
    assert source.tell() == 7
    assert cls(File.from_data(b""))._job_content == {"body": "", "version": 1}


def b64(data):
    return base64.b64encode(data).decode()


FILES = {"files": [{"extension": ".shd", "body": b64(b"shd")}, {"extension": ".err", "body": b64(b"err")},
                   {"extension": ".shd", "body": b64(b"second")}, {"extension": ".sto", "body": b64(b"sto")}]}


@pytest.fixture
def records(caplog):
    caplog.set_level(logging.ERROR, logger="kalvos.external.remote_runner")
    return lambda: [r.getMessage() for r in caplog.records]


@pytest.mark.parametrize("cls, args, kwargs, expected", [
    (RetainwallAnalysis, (), {}, b"shd"),
    (RetainwallAnalysis, (".err",), {"as_file": True}, b"err"),
    (EmbankcalcAnalysis, (), {}, b"sto"),
    (RetainwallAnalysis, (".SHD",), {"as_file": True}, None),
    (RetainwallAnalysis, ("shd",), {}, None),
], ids=["default-extension", "as-file", "embankcalc-default", "other-case", "no-dot"])
def test_output_files_by_extension(records, cls, args, kwargs, expected):
    analysis = cls(io.BytesIO(b""))
    analysis._result_content = FILES
    got = analysis.get_output_file(*args, **kwargs)
    if expected is None:
        assert got is None and records() == [f"No file with extension '{args[0]}' returned by analysis"]
    elif kwargs.get("as_file"):
        assert isinstance(got, File) and got.getvalue_binary() == expected
    else:
        assert isinstance(got, io.BytesIO) and got.tell() == 0 and got.getvalue() == expected


def test_older_result_form_and_slopecheck_files(records):
    analysis = SlopecheckAnalysis(File.from_data(b""))
    analysis._result_content = {"body": b64(b"old")}
    assert analysis.get_output_file(".anything").getvalue_binary() == b"old"
    analysis._result_content = {"files": [{"extension": ".stix", "body": b64(b"stix")}], "body": b64(b"old")}
    assert isinstance(analysis.get_output_file(), File) and analysis.get_output_file(".x") is None
    analysis._result_content = {"files": [{"extension": ".stix", "body": ""}]}
    assert analysis.get_output_file() is None


@pytest.mark.parametrize("cls", [SlopecheckAnalysis, RetainwallAnalysis, EmbankcalcAnalysis])
@pytest.mark.parametrize("message, text", [
    ("Geosuite application is stuck",
     "Cannot complete Geosuite analysis, please check program on external calculation server"),
    ("Geosuite output file was removed unexpectedly",
     "Unable to read output file, please check external program and worker installation"),
    ("Geosuite application is stuck ", "Something went wrong during the execution."),
    ("geosuite application is stuck", "Something went wrong during the execution."),
], ids=["stuck", "output-removed", "trailing-space", "other-case"])
def test_the_familys_worker_messages(job, cls, message, text):
    job.worker_job(cls(File.from_data(b""))._queue_name, [{"status": "FAILURE", "message": message}])
    with pytest.raises(ExecutionError) as caught:
        cls(File.from_data(b"")).execute()
    assert str(caught.value) == text


@pytest.mark.parametrize("cls", [SlopecheckAnalysis, RetainwallAnalysis, EmbankcalcAnalysis])
def test_getters_before_execute_raise_the_runners_error(cls):
    with pytest.raises(ValueError, match=r"^result_content is None"):
        cls(File.from_data(b"")).get_output_file()
