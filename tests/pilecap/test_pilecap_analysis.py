"""The pile program on the worker queue "pilecap": the job document, worker messages, output files."""

import base64
import io
import logging

import pytest

from kalvos.core import File
from kalvos.errors import ExecutionError
from kalvos.external import pilecap as p
from kalvos.external.remote_runner import RemoteRunner

from _pile_support import job, multipart_parts, worker  # noqa: F401 (fixtures)


def document(platform, paths):
    [upload] = platform.requests_to("POST", paths["upload"])
    return multipart_parts(upload.header("content-type"), upload.body)["file"][1]


def test_declaration():
    assert p.PilecapAnalysis.__bases__ == (RemoteRunner,) and p.PilecapAnalysis._multipart_job_content is True
    analysis = p.PilecapAnalysis(io.BytesIO(b""))
    assert (analysis._queue_name, analysis._version, analysis._result_content) == ("pilecap", 1, None)
    with pytest.raises(TypeError):
        p.PilecapAnalysis()
    with pytest.raises(TypeError):
        analysis.get_output_file(".fos", True)


# sizes around the copier's chunk of 59,049 bytes
@pytest.mark.parametrize("size", [0, 1, 59048, 59049, 59050, 2 * 59049 + 7])
def test_job_document_byte_for_byte(worker, size):
    data = bytes((i * 7 + 3) % 256 for i in range(size))
    stream = io.BytesIO(data)
    stream.seek(size // 2)
    paths = worker.worker_job("pilecap")
    p.PilecapAnalysis(stream).execute(timeout=10.5)
    expected = b'{"body": "' + base64.b64encode(data) + b'", "version": 1, "execution_timeout": 10.5}'
    assert document(worker, paths) == expected
    assert stream.tell() == size // 2 and not stream.closed


def test_a_file_input_is_opened_and_closed_per_run(worker, monkeypatch):
    paths = worker.worker_job("pilecap")
    source = File.from_data(b"[INPUT]\r\n")
    opened = []
    original = File.open_binary

    def tracking(self, *args, **kwargs):
        stream = original(self, *args, **kwargs)
        if self is source:
            opened.append(stream)
        return stream

    monkeypatch.setattr(File, "open_binary", tracking)
    analysis = p.PilecapAnalysis(source)
    analysis.execute()
    assert document(worker, paths) == b'{"body": "W0lOUFVUXQ0K", "version": 1, "execution_timeout": 25}'
    assert len(opened) == 1 and opened[0].closed


@pytest.mark.parametrize("given", ["text", b"bytes", io.StringIO("x")])
def test_other_inputs_are_refused_before_the_upload(worker, given):
    paths = worker.worker_job("pilecap")
    with pytest.raises(NotImplementedError) as e:
        p.PilecapAnalysis(given).execute()
    assert str(e.value) == ""
    assert worker.requests_to("POST", paths["create"]) and not worker.requests_to("POST", paths["upload"])


@pytest.mark.parametrize("message, expected", [
    ("Geosuite application is stuck",
     "Cannot complete Geosuite analysis, please check program on external calculation server"),
    ("Geosuite did not start properly. Check correctness of input file and installation",
     "Cannot start program, please check external calculation server and input file"),
    ("Error creating directory", "Error creating directory, please check worker permissions"),
    ("something else", "Something went wrong during the execution."),
])
def test_worker_messages(worker, message, expected):
    worker.worker_job("pilecap", [{"status": "FAILED", "message": message}])
    analysis = p.PilecapAnalysis(io.BytesIO(b"x"))
    with pytest.raises(ExecutionError) as e:
        analysis.execute()
    assert str(e.value) == expected and analysis._result_content is None


def encoded(data):
    return base64.b64encode(data).decode()


def test_output_files_by_exact_extension(worker, caplog):
    files = [{"extension": ".fod", "body": encoded(b"dump 1")}, {"extension": ".fod", "body": encoded(b"dump 2")},
             {"extension": ".err", "body": encoded(b"errors")}]
    worker.worker_job("pilecap", result={"files": files})
    analysis = p.PilecapAnalysis(io.BytesIO(b"x"))
    analysis.execute()
    first, second = analysis.get_output_file(), analysis.get_output_file()
    assert first.read() == b"dump 1" and first is not second and second.tell() == 0
    assert analysis.get_output_file(".err", as_file=True).getvalue_binary() == b"errors"
    with caplog.at_level(logging.ERROR):
        assert analysis.get_output_file("fod") is None
        assert analysis.get_output_file(".fos", as_file=True) is None
    assert "No file with extension 'fod' returned by analysis" in caplog.text


def test_output_file_of_the_older_result_form(worker):
    worker.worker_job("pilecap", result={"body": encoded(b"only file")})
    analysis = p.PilecapAnalysis(io.BytesIO(b"x"))
    analysis.execute()
    assert analysis.get_output_file(".err").getvalue() == b"only file"


def test_output_file_before_a_run():
    with pytest.raises(ValueError, match=r"^result_content is None, first call \.execute\(\) before calling "
                                         r"get_output\(\)$"):
        p.PilecapAnalysis(io.BytesIO(b"x")).get_output_file()
