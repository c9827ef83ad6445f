"""The job document each analysis sends, byte for byte as the worker receives it."""
import base64
import datetime
import io
import json
import pathlib

import pytest

from kalvos.core import File
from kalvos.external.calcora import CalcoraAnalysis
from kalvos.external.generic import GenericAnalysis
from kalvos.external.python import PythonAnalysis
from kalvos.external.steelo import SteeloAnalysis

from _analysis_support import WatchedFile, clock, documents, job, sent_document  # noqa: F401 (fixtures)

B = lambda data: base64.b64encode(data).decode()  # noqa: E731
LARGE = bytes(range(256)) * 400 + b"\x07"  # more than one chunk of the runner's base64 copy
TAIL = ', "version": 1, "execution_timeout": 25}'

GENERIC_CASES = [
    (dict(files=[("input1.txt", File.from_data(b"abc"))], executable_key="run", output_filenames=["out.txt"]),
     '{"files": [{"filename": "input1.txt", "body": "YWJj"}], "output_filenames": ["out.txt"], '
     '"executable_key": "run"' + TAIL),
    (dict(files=[("a", File.from_data(b"1")), ("b", io.BytesIO(LARGE)), ("c", File.from_data(b""))]),
     '{"files": [{"filename": "a", "body": "MQ=="}, {"filename": "b", "body": "' + B(LARGE) + '"}, '
     '{"filename": "c", "body": ""}], "output_filenames": [], "executable_key": ""' + TAIL),
    (dict(files=[('in "x"\\y\n\t\x01.txt', File.from_data(b"z"))], executable_key='k"\\ey'),
     '{"files": [{"filename": "in \\"x\\"\\\\y\\n\\t\\u0001.txt", "body": "eg=="}], "output_filenames": [], '
     '"executable_key": "k\\"\\\\ey"' + TAIL),
    (dict(files=[("r\u00e9sum\u00e9 \U0001f600.txt", File.from_data(b"z"))],
          output_filenames=["r\u00e9sum\u00e9.txt", "\U0001f600", 'q"'], executable_key="\u00e9"),
     '{"files": [{"filename": "r\u00e9sum\u00e9 \U0001f600.txt", "body": "eg=="}], '
     '"output_filenames": ["r\\u00e9sum\\u00e9.txt", "\\ud83d\\ude00", "q\\""], "executable_key": "\u00e9"' + TAIL),
    (dict(files=[(pathlib.PurePosixPath("dir/in.txt"), File.from_data(b"z"))], executable_key=7),
     '{"files": [{"filename": "dir/in.txt", "body": "eg=="}], "output_filenames": [], "executable_key": "7"' + TAIL),
    (dict(files=[]), '{"files": [], "output_filenames": [], "executable_key": ""' + TAIL),
    (dict(executable_key=""), '{"files": [], "output_filenames": [], "executable_key": ""' + TAIL),
    (dict(output_filenames=[]), '{"files": [], "output_filenames": [], "executable_key": ""' + TAIL),
    (dict(executable_key=0), '{"files": [], "output_filenames": [], "executable_key": "0"' + TAIL),
]


@pytest.mark.parametrize("kwargs, document", GENERIC_CASES,
                         ids=["one-file", "three-files", "escapes", "non-ascii", "non-text", "empty-files",
                              "empty-key", "empty-outputs", "falsy-key"])
def test_generic_document(job, kwargs, document):
    paths = job.worker_job("generic")
    GenericAnalysis(**kwargs).execute()
    sent = sent_document(job, paths)
    assert sent == document.encode("utf-8")
    json.loads(sent)


SCRIPT = b"print('hello')\n"
PYTHON_CASES = [
    (dict(script=File.from_data(SCRIPT)),
     '{"script": {"filename": "script.py", "body": "' + B(SCRIPT) + '"}, "script_key": "", "files": [], '
     '"output_filenames": []' + TAIL),
    (dict(script_key='local "k"\\', files=[("i1.txt", File.from_data(b"1")), ("i\u00e9.txt", io.BytesIO(b"22"))],
          output_filenames=["o.txt", "\u00e9.txt"]),
     '{"script": {"filename": "", "body": ""}, "script_key": "local \\"k\\"\\\\", "files": '
     '[{"filename": "i1.txt", "body": "MQ=="}, {"filename": "i\u00e9.txt", "body": "MjI="}], '
     '"output_filenames": ["o.txt", "\\u00e9.txt"]' + TAIL),
    (dict(script=File.from_path(__file__), files=[(pathlib.Path("sub/x.txt"), io.BytesIO(LARGE))]),
     '{"script": {"filename": "script.py", "body": "' + B(pathlib.Path(__file__).read_bytes()) + '"}, '
     '"script_key": "", "files": [{"filename": "sub/x.txt", "body": "' + B(LARGE) + '"}], "output_filenames": []' + TAIL),
]


@pytest.mark.parametrize("kwargs, document", PYTHON_CASES, ids=["script", "key", "script-from-path"])
def test_python_document(job, kwargs, document):
    paths = job.worker_job("python")
    PythonAnalysis(**kwargs).execute()
    assert sent_document(job, paths) == document.encode("utf-8")


def test_calcora_without_arguments_sends_its_default_key_to_its_queue(job):
    paths = job.worker_job("calcora")
    CalcoraAnalysis().execute(timeout=60)
    assert sent_document(job, paths) == (
        b'{"files": [], "output_filenames": [], "executable_key": "calcora", "version": 1, "execution_timeout": 60}')


def test_calcora_positional_arguments_run_another_key_on_its_queue(job):
    paths = job.worker_job("calcora")
    CalcoraAnalysis([("in.txt", io.BytesIO(b"x"))], "other", ["out.txt"]).execute()
    assert sent_document(job, paths) == (
        b'{"files": [{"filename": "in.txt", "body": "eA=="}], "output_filenames": ["out.txt"], '
        b'"executable_key": "other"' + TAIL.encode())


def test_a_script_variant_with_a_key_sends_no_script_body_to_its_queue(job):
    paths = job.worker_job("steelo")
    SteeloAnalysis(script_key="beam").execute()
    assert sent_document(job, paths) == (
        b'{"script": {"filename": "", "body": ""}, "script_key": "beam", "files": [], "output_filenames": []' + TAIL.encode())


@pytest.mark.parametrize("make", [
    lambda files: GenericAnalysis(files=files, executable_key="run"),
    lambda files: PythonAnalysis(script_key="run", files=files),
], ids=["generic", "python"])
def test_a_repeated_execute_sends_the_same_document_and_keeps_the_callers_stream(job, make):
    caller = io.BytesIO(b"caller's bytes")
    caller.seek(3)
    watched = WatchedFile(b"from a file")
    analysis = make([("a.txt", watched.file), ("b.txt", caller)])
    paths = job.worker_job(analysis._integration)
    analysis.execute()
    analysis.execute()
    first, second = documents(job, paths)
    assert first == second
    assert not caller.closed and caller.tell() == 3
    assert len(watched.streams) == 2 and all(s.closed for s in watched.streams)


def test_entries_changed_after_construction_are_what_is_sent(job):
    given, empty = [("a", File.from_data(b"1"))], []
    analysis = GenericAnalysis(files=given, output_filenames=empty)
    given.append(("b", File.from_data(b"2")))
    empty.append("never.txt")
    paths = job.worker_job("generic")
    analysis.execute()
    assert json.loads(sent_document(job, paths))["files"] == [
        {"filename": "a", "body": "MQ=="}, {"filename": "b", "body": "Mg=="}]
    assert json.loads(sent_document(job, paths))["output_filenames"] == []


@pytest.mark.parametrize("make", [
    lambda files: GenericAnalysis(files=files),
    lambda files: PythonAnalysis(script=File.from_data(b"x"), files=files),
], ids=["generic", "python"])
@pytest.mark.parametrize("bad, error", [
    (b"raw bytes", NotImplementedError), ("path/to/file.txt", NotImplementedError),
    (None, NotImplementedError),
], ids=["bytes", "path-text", "none"])
def test_a_content_of_another_type_fails_after_earlier_entries_without_upload(job, make, bad, error):
    watched = WatchedFile(b"1")
    caller = io.BytesIO(b"2")
    analysis = make([("a", watched.file), ("b", caller), ("c", bad)])  # accepted at construction
    paths = job.worker_job(analysis._integration)
    with pytest.raises(error) as caught:
        analysis.execute()
    assert caught.value.args == ()
    assert job.requests_to("POST", paths["upload"]) == [] and job.requests_to("POST", paths["start"]) == []
    assert [s.closed for s in watched.streams] == [True] and not caller.closed


class OwnIterError:
    def __iter__(self):
        raise TypeError("my own iteration error")


class Exhausting:
    """Iterable by the old protocol, one item more than a pair."""

    def __getitem__(self, i):
        if i > 2:
            raise IndexError(i)
        return "x"


@pytest.mark.parametrize("make", [lambda: ("a",), lambda: ("a", io.BytesIO(b""), "extra"), lambda: 5,
                                  lambda: datetime.date(2020, 1, 2), OwnIterError, Exhausting, lambda: iter(["a"])],
                         ids=["short", "long", "int", "dotted-type-name", "own-iter-error", "getitem", "iterator"])
def test_an_entry_that_is_not_a_pair_fails_with_the_unpacking_error(make):
    try:
        name, content = make()
    except (TypeError, ValueError) as e:
        expected = e
    with pytest.raises(type(expected)) as caught:
        GenericAnalysis(files=[make()])._get_job_content(timeout=25)
    assert str(caught.value) == str(expected)


class FailingStream(io.BufferedIOBase):
    closed_by_kit = False

    def tell(self):
        return 0

    def seek(self, pos, whence=0):
        return 0

    def read(self, n=-1):
        raise OSError("disk gone")

    def close(self):
        type(self).closed_by_kit = True
        super().close()


def test_a_read_failure_closes_the_entry_stream_and_propagates():
    f = File.from_data(b"x")
    f.open_binary = FailingStream
    with pytest.raises(OSError, match="disk gone"):
        PythonAnalysis(script_key="k", files=[("a", f)])._get_job_content(timeout=25)
    assert FailingStream.closed_by_kit


def test_a_read_failure_of_the_script_closes_its_stream():
    FailingStream.closed_by_kit = False
    script = File.from_data(b"x")
    script.open_binary = FailingStream
    with pytest.raises(OSError, match="disk gone"):
        PythonAnalysis(script=script)._get_job_content(timeout=25)
    assert FailingStream.closed_by_kit


def json_text(value):
    """The JSON string the document holds for a name or key: its text form as json.dumps writes it."""
    return json.dumps(str(value), ensure_ascii=False)


@pytest.mark.parametrize("make, expected", [
    (lambda t: GenericAnalysis(files=[(t, io.BytesIO(b"z"))], executable_key=t),
     lambda t: '"files": [{"filename": ' + json_text(t) + ', "body": "eg=="}], "output_filenames": [], '
               '"executable_key": ' + json_text(t)),
    (lambda t: PythonAnalysis(script_key=t, files=[(pathlib.PurePosixPath(t), io.BytesIO(b"z"))]),
     lambda t: '"script": {"filename": "", "body": ""}, "script_key": ' + json_text(t) + ', "files": '
               '[{"filename": ' + json_text(t) + ', "body": "eg=="}], "output_filenames": []'),
], ids=["generic", "python"])
def test_a_lone_surrogate_in_a_name_or_key_is_written_as_json_keeps_it(make, expected):
    # what reading a file name with errors="surrogateescape" leaves for a stray byte
    text = 'in\udc80 "q".txt'
    w = io.StringIO()
    make(text)._write_job_content(w)
    assert w.getvalue() == expected(text)


class OwnTextStr(str):
    def __str__(self):
        return "not its characters"


@pytest.mark.parametrize("make, expected", [
    (lambda t: GenericAnalysis(files=[(t, io.BytesIO(b"z"))], executable_key=t),
     '"files": [{"filename": "in.txt", "body": "eg=="}], "output_filenames": [], "executable_key": "in.txt"'),
    (lambda t: PythonAnalysis(script_key=t, files=[(t, io.BytesIO(b"z"))]),
     '"script": {"filename": "", "body": ""}, "script_key": "in.txt", "files": '
     '[{"filename": "in.txt", "body": "eg=="}], "output_filenames": []'),
], ids=["generic", "python"])
def test_a_text_name_or_key_is_written_as_its_own_characters(make, expected):
    w = io.StringIO()
    make(OwnTextStr("in.txt"))._write_job_content(w)
    assert w.getvalue() == expected
