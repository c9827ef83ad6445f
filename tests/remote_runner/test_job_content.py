"""The job document in both forms, byte for byte as the worker receives it, and the file-body writer."""
import base64
import io
import json

import pytest

from kalvos.core import File
from kalvos.external.remote_runner import RemoteRunner, _JobContent

from _runner_support import DictAnalysis, MultipartAnalysis, clock, job, multipart_parts  # noqa: F401 (fixtures)


def test_job_content_record_holds_the_given_dictionary_itself():
    given = {"a": 1}
    assert _JobContent(given, b=2)._serialize() is given
    assert _JobContent(None, b=2, a=1)._serialize() == {"b": 2, "a": 1}
    assert list(_JobContent(None, b=2, a=1)._serialize()) == ["b", "a"]
    assert _JobContent()._serialize() == {}
    given["later"] = True
    runner = DictAnalysis()
    runner._generate_job_content = lambda: _JobContent(given)
    first, second = runner._job_content, runner._job_content
    assert first == second == {"a": 1, "later": True, "version": 1} and first is not second
    assert "version" not in given


@pytest.mark.parametrize("members, timeout, document", [
    ({"input": "aGk=", "flag": True}, 25,
     '{"input": "aGk=", "flag": true, "version": 1, "execution_timeout": 25}'),
    ({"execution_timeout": 0, "name": "\u00e9\U0001f600", "version": 9}, 2.5,
     '{"execution_timeout": 2.5, "name": "\\u00e9\\ud83d\\ude00", "version": 1}'),
    ({"x": [1.0, float("nan"), None], "t": (1, 2)}, 10,
     '{"x": [1.0, NaN, null], "t": [1, 2], "version": 1, "execution_timeout": 10}'),
], ids=["plain", "own-version-and-timeout-keep-their-place", "json-defaults"])
def test_dictionary_form_uploads_the_json_dumps_text_in_part_file(job, members, timeout, document):
    paths = job.worker_job("calcora")
    DictAnalysis(members=members).execute(timeout=timeout)
    [upload] = job.requests_to("POST", paths["upload"])
    parts = multipart_parts(upload.header("content-type"), upload.body)
    assert parts["key"] == (None, b"in/17")
    assert parts["file"][1] == document.encode() == json.dumps(json.loads(document)).encode()


def _text_member_of_total_size(total):
    """Members whose document is exactly `total` bytes long (with version 1 and a time-out of 25)."""
    frame = len(json.dumps({"input": "", "version": 1, "execution_timeout": 25}))
    return {"input": "x" * (total - frame)}


@pytest.mark.parametrize("members", [
    {"input": "QUJD" * 700_000, "after": [1, 2.5]},
    _text_member_of_total_size(2 << 20),
    _text_member_of_total_size((2 << 20) + 1),
    {"rows": [{"id": i, "x": i / 7, "name": "\u00e9t\u00e9"} for i in range(40_000)]},
    {"escaped": "\u00e9\n" * 300_000},
], ids=["long-text", "whole-megabytes", "one-byte-more", "many-members", "escapes"])
def test_a_document_of_megabytes_arrives_as_json_dumps_writes_it(job, members):
    paths = job.worker_job("calcora")
    DictAnalysis(members=members).execute(timeout=25)
    [upload] = job.requests_to("POST", paths["upload"])
    sent = multipart_parts(upload.header("content-type"), upload.body)["file"][1]
    assert sent == json.dumps({**members, "version": 1, "execution_timeout": 25}).encode()


@pytest.mark.parametrize("members", [{"when": object()}, {"input": "x" * (3 << 20), "when": object()}],
                         ids=["alone", "after-megabytes"])
def test_a_member_without_json_form_fails_before_the_upload(job, members):
    paths = job.worker_job("calcora")
    with pytest.raises(TypeError, match="not JSON serializable"):
        DictAnalysis(members=members).execute()
    assert job.requests_to("POST", paths["upload"]) == []


def test_a_record_of_none_is_a_type_error():
    runner = DictAnalysis()
    runner._generate_job_content = lambda: type("R", (), {"_serialize": lambda s: None})()
    with pytest.raises(TypeError):
        runner._job_content


@pytest.mark.parametrize("timeout, tail", [(25, b'"version": 2, "execution_timeout": 25}'),
                                           (2.5, b'"version": 2, "execution_timeout": 2.5}'),
                                           (25.0, b'"version": 2, "execution_timeout": 25.0}')])
def test_multipart_form_streams_the_written_document(job, timeout, tail):
    body = bytes(range(256)) * 300 + b"\x01"  # spans two 59,049-byte chunks, padded only at its end
    paths = job.worker_job("strado")
    MultipartAnalysis(files=[("model", File.from_data(body))]).execute(timeout=timeout)
    [upload] = job.requests_to("POST", paths["upload"])
    parts = multipart_parts(upload.header("content-type"), upload.body)
    expected = b'{"program": "run.exe", "model": "' + base64.b64encode(body) + b'", ' + tail
    assert parts["key"] == (None, b"in/17")
    assert [content for name, (_, content) in parts.items() if name != "key"] == [expected]
    assert upload.header("authorization") is None


class OwnTextInt(int):
    __repr__ = __str__ = lambda s: "OwnTextInt(%d)" % int(s)


class OwnTextFloat(float):
    __repr__ = __str__ = lambda s: "OwnTextFloat()"


class OwnTextStr(str):
    __str__ = lambda s: "not its characters"


@pytest.mark.parametrize("version, timeout, tail", [
    (OwnTextInt(3), OwnTextInt(25), '"version": 3, "execution_timeout": 25}'),
    (True, False, '"version": 1, "execution_timeout": 0}'),
    (2, OwnTextFloat(2.5), '"version": 2, "execution_timeout": 2.5}'),
    (-(10 ** 30), 1e300, '"version": -1000000000000000000000000000000, "execution_timeout": 1e+300}'),
    (OwnTextStr("3"), "25", '"version": 3, "execution_timeout": 25}'),
], ids=["int-subclass-own-text", "bool", "float-subclass-own-text", "long-numbers", "text"])
def test_multipart_form_writes_the_runners_members_as_their_numbers(version, timeout, tail):
    doc = MultipartAnalysis(version=version)._get_job_content(timeout=timeout).getvalue()
    assert doc == '{"program": "run.exe", ' + tail
    json.loads(doc)


@pytest.mark.parametrize("version, timeout, message", [
    (2, float("nan"), "execution_timeout nan"),
    (2, float("-inf"), "execution_timeout -inf"),
    (OwnTextFloat("inf"), 25, "version inf"),
], ids=["nan", "minus-infinity", "float-subclass"])
def test_multipart_form_refuses_a_number_without_json_form_before_the_upload(job, version, timeout, message):
    paths = job.worker_job("strado")
    with pytest.raises(ValueError, match=f"^{message} has no JSON form"):
        MultipartAnalysis(version=version).execute(timeout=timeout)
    assert job.requests_to("POST", paths["upload"]) == []


def test_writing_nothing_gives_the_document_no_reader_accepts():
    class Empty(MultipartAnalysis):
        def _write_job_content(self, w):
            pass

    doc = Empty()._get_job_content(timeout=25)
    assert doc.getvalue() == '{, "version": 2, "execution_timeout": 25}'


def test_a_member_text_the_document_cannot_hold_is_refused_by_its_writer():
    # A lone surrogate has no UTF-8 form: the writer's own error, as writing the text raises it.
    with pytest.raises(UnicodeEncodeError):
        MultipartAnalysis(version="2\udc80")._get_job_content(timeout=25)


def test_a_failing_hook_uploads_nothing(job):
    class Broken(MultipartAnalysis):
        def _write_job_content(self, w):
            w.write('"a": 1')
            raise RuntimeError("model is incomplete")

    paths = job.worker_job("strado")
    with pytest.raises(RuntimeError, match="incomplete"):
        Broken().execute()
    assert job.requests_to("POST", paths["upload"]) == []


def test_a_file_is_always_sent_streamed_and_a_dictionary_as_json(job):
    paths = job.worker_job("calcora")
    url = job.url + paths["upload"].lstrip("/")
    RemoteRunner._upload_job_content(upload_url=url, upload_data={"k": "v"}, job_content=File.from_data(b"{}"))
    RemoteRunner._upload_job_content(url, {"k": "v"}, {"a": "\u00e9"})
    streamed, as_json = job.requests_to("POST", paths["upload"])
    assert [c for n, (_, c) in multipart_parts(streamed.header("content-type"), streamed.body).items() if n != "k"] == [b"{}"]
    assert multipart_parts(as_json.header("content-type"), as_json.body)["file"][1] == b'{"a": "\\u00e9"}'


@pytest.mark.parametrize("size, base64_encoding, written", [
    (0, True, 0), (59050, True, 78736), (59049, True, 78732), (4, True, 8), (200000, False, 200000)])
def test_file_writer_writes_the_whole_source_and_restores_its_position(size, base64_encoding, written):
    data = (b"abcdefghij" * (size // 10 + 1))[:size]
    src = io.BytesIO(data)
    src.seek(0, 2)
    out = io.StringIO()
    RemoteRunner._write_file_content_to_file(out, src, base64_encoding=base64_encoding)
    text = out.getvalue()
    assert len(text) == written and src.tell() == size
    assert text == (base64.b64encode(data).decode() if base64_encoding else data.decode())


def test_file_writer_decodes_text_across_chunk_borders():
    data = ("x" * 59048 + "\u00e9" + "y").encode()  # the two bytes of é lie in two chunks
    out = io.StringIO()
    RemoteRunner._write_file_content_to_file(out, io.BytesIO(data))
    assert out.getvalue() == data.decode()


def test_file_writer_refuses_a_third_positional_argument():
    with pytest.raises(TypeError):
        RemoteRunner._write_file_content_to_file(io.StringIO(), io.BytesIO(b""), "utf-8")
