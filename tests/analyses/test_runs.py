"""Construction, queues, worker messages and returned output files of the analyses, over the test
platform's worker job service."""
import base64
import gc
import importlib
import io
import logging
import weakref

import pytest

from kalvos.core import File
from kalvos.errors import ExecutionError
from kalvos.external.bimora import BimoraAnalysis
from kalvos.external.calcora import CalcoraAnalysis
from kalvos.external.generic import GenericAnalysis
from kalvos.external.python import PythonAnalysis
from kalvos.external.remote_runner import RESULT_CONTENT_NOT_PRESENT, RemoteRunner, _StreamedDict
from kalvos.external.steelo import SteeloAnalysis
from kalvos.external.strandix import StrandixAnalysis
from kalvos.external.towera import ToweraAnalysis

from _analysis_support import clock, job, program_rows  # noqa: F401 (fixtures)

PROGRAMS = [(getattr(importlib.import_module(f"kalvos.external.{word}"), name), script)
            for word, name, script in program_rows()]
NEITHER = "Invalid call: should define `script` or `script_key`"
BOTH = "Invalid call: should define `script` or `script_key` not both"
NONE_GIVEN = "Invalid call: should define `files`, `executable_key` or `output_filenames`"


@pytest.mark.parametrize("make, message", [
    (lambda: GenericAnalysis(), NONE_GIVEN),
    (lambda: GenericAnalysis(None, None, None), NONE_GIVEN),
    (lambda: CalcoraAnalysis(executable_key=None), NONE_GIVEN),
    (lambda: PythonAnalysis(), NEITHER),
    (lambda: PythonAnalysis(script=None, script_key=None), NEITHER),
    (lambda: PythonAnalysis(files=[("a", io.BytesIO())]), NEITHER),
    (lambda: PythonAnalysis(File.from_data(b"x"), "key"), BOTH),
    (lambda: SteeloAnalysis(), NEITHER),
    (lambda: ToweraAnalysis(script=File.from_data(b"x"), script_key="k"), BOTH),
])
def test_construction_errors(make, message):
    with pytest.raises(ValueError) as caught:
        make()
    assert str(caught.value) == message


def test_fields_keep_the_callers_lists_and_replace_what_is_empty():
    files, outputs = [("a", io.BytesIO())], ["o.txt"]
    g = GenericAnalysis(files, None, outputs)
    assert g._files is files and g._output_filenames is outputs and g._executable_key == ""
    empty = []
    g = GenericAnalysis(files=empty, executable_key="k")
    assert g._files == [] and g._files is not empty and g._output_filenames == [] and g._executable_key == "k"

    class Hidden(list):  # tests false whatever it holds
        def __bool__(self):
            return False

    hidden = Hidden(outputs)
    g = GenericAnalysis(output_filenames=hidden, executable_key=False)
    assert g._output_filenames is hidden and g._executable_key is False
    script = File.from_data(b"x")
    p = PythonAnalysis(script)
    assert (p._script, p._script_key, p._files, p._output_filenames) == (script, "", [], [])
    assert (p._queue_name, p._version, p._result_content) == ("python", 1, None)


@pytest.mark.parametrize("cls, base, queue", [
    (GenericAnalysis, RemoteRunner, "generic"), (PythonAnalysis, RemoteRunner, "python"),
    *[(cls, PythonAnalysis if script else GenericAnalysis, cls.__module__.rsplit(".", 1)[1])
      for cls, script in PROGRAMS],
])
def test_each_class_sends_to_its_queue_with_version_1(job, cls, base, queue):
    assert cls.__bases__ == (base,) and cls._integration == queue and cls._multipart_job_content is True
    paths = job.worker_job(queue)
    analysis = cls(script_key="k") if issubclass(cls, PythonAnalysis) else cls(executable_key="k")
    analysis.execute()
    assert analysis._queue_name == queue and analysis._version == 1
    assert len(job.requests_to("POST", paths["create"])) == 1


@pytest.mark.parametrize("base", [GenericAnalysis, PythonAnalysis, CalcoraAnalysis, SteeloAnalysis])
def test_an_app_subclass_sends_to_its_own_queue(job, base):
    class Mine(base):
        _integration = "my-queue"

    paths = job.worker_job("my-queue")
    (Mine(script_key="k") if issubclass(base, PythonAnalysis) else Mine(executable_key="k")).execute()
    assert len(job.requests_to("POST", paths["start"])) == 1


def test_calcora_signature_and_keyword_forwarding():
    import inspect
    sig = inspect.signature(CalcoraAnalysis)
    assert str(sig) == ("(files: 'Optional[List[Tuple[str, Union[BytesIO, File]]]]' = None, "
                        "executable_key: 'str' = 'calcora', output_filenames: 'List[str]' = None) -> 'None'")
    seen = {}

    class Spy(GenericAnalysis):
        def __init__(self, *args, **kwargs):
            seen.update(args=args, kwargs=kwargs)
            super().__init__(*args, **kwargs)

    class Sub(CalcoraAnalysis, Spy):
        pass

    Sub(None, "k")
    assert seen == {"args": (), "kwargs": {"files": None, "executable_key": "k", "output_filenames": None}}


WORKER_MESSAGES = [
    ("Error converting config.ExecutablePath into absolute path",
     "Error reading path from configuration file, please check the configuration file"),
    ("Error calling executable", "Cannot complete analysis, please check inputs, configuration file and server"),
    ("Error calling executable: exit code 3", "Something went wrong during the execution."),
    ("error calling executable", "Something went wrong during the execution."),
    ("Error creating directory", "Error creating directory, please check worker permissions"),
]


@pytest.mark.parametrize("make", [lambda: GenericAnalysis(executable_key="k"), lambda: PythonAnalysis(script_key="k"),
                                  lambda: StrandixAnalysis(script_key="k")], ids=["generic", "python", "strandix"])
@pytest.mark.parametrize("message, raised", WORKER_MESSAGES)
def test_worker_messages(job, make, message, raised):
    analysis = make()
    job.worker_job(analysis._integration, [{"status": "FAILED", "message": message}])
    with pytest.raises(ExecutionError) as caught:
        analysis.execute()
    assert str(caught.value) == raised


def test_the_hook_returns_for_messages_it_does_not_know():
    assert GenericAnalysis(files=[])._handle_execution_error("Error calling executable ") is None
    assert PythonAnalysis(script_key="k")._handle_execution_error(None) is None


def test_a_version_refusal_names_the_class_of_the_instance(job):
    job.worker_job("towera", ["CONTENT_VERSION_NOT_SUPPORTED_ERROR"])
    with pytest.raises(ExecutionError, match="requesting on 'ToweraAnalysis'"):
        ToweraAnalysis(script_key="k").execute()


def b64(data):
    return base64.b64encode(data).decode()


RESULT = {"files": [
    {"filename": "out.txt", "body": b64(b"first")},
    {"filename": "out.txt", "body": b64(b"second")},
    {"filename": "empty.txt", "body": ""},
    {"filename": "blank.txt", "body": " "},
    {"filename": "r\u00e9sultat.csv", "body": b64(b"1;2\n")},
], "other": 1}


@pytest.fixture
def generic_run(job):
    job.worker_job("generic", result=RESULT)
    analysis = GenericAnalysis(executable_key="k", output_filenames=["out.txt"])
    analysis.execute()
    return analysis


@pytest.fixture
def python_run(job):
    job.worker_job("bimora", result=RESULT)
    analysis = BimoraAnalysis(script_key="k")
    analysis.execute()
    return analysis


@pytest.mark.parametrize("name, data", [("out.txt", b"first"), ("r\u00e9sultat.csv", b"1;2\n"), ("blank.txt", b""),
                                        ("empty.txt", None), ("OUT.txt", None), ("missing", None)])
def test_output_files(generic_run, python_run, name, data, caplog):
    plain, as_file, python = (generic_run.get_output_file(name), generic_run.get_output_file(name, as_file=True),
                              python_run.get_output_file(name))
    if data is None:
        assert plain is None and as_file is None and python is None
        return
    assert isinstance(plain, io.BytesIO) and plain.tell() == 0 and plain.getvalue() == data
    assert isinstance(as_file, File) and as_file.getvalue_binary() == data
    assert isinstance(python, File) and python.getvalue_binary() == data
    assert python_run.get_output_file(name) is not python


def test_output_file_arguments(generic_run, python_run):
    with pytest.raises(TypeError):
        generic_run.get_output_file("out.txt", True)
    with pytest.raises(TypeError):
        python_run.get_output_file("out.txt", as_file=True)
    assert generic_run.get_output_file(filename="out.txt").getvalue() == b"first"


@pytest.mark.parametrize("result, missing", [({"body": "eA=="}, "files"), ({"files": [{"body": "eA=="}]}, "filename"),
                                             ({"files": [{"filename": "out.txt"}]}, "body")])
def test_output_lookup_in_a_result_of_another_form(job, result, missing):
    job.worker_job("python", result=result)
    analysis = PythonAnalysis(script_key="k")
    analysis.execute()
    with pytest.raises(KeyError, match=missing):
        analysis.get_output_file("out.txt")


def entry(name, data):
    return {"filename": name, "body": b64(data)}


def content(analysis, name):
    """The bytes of the output file `name`, or None; errors as they come."""
    out = analysis.get_output_file(name)
    if out is None:
        return None
    return out.getvalue_binary() if isinstance(out, File) else out.getvalue()


# Lists of returned files that are not one entry per name, and what each name gives: the first entry
# of the name, None, or the error of the entry that a walk from the start meets first.
IRREGULAR = {
    "duplicates": ([entry("a", b"1"), entry("b", b"2"), entry("a", b"3"), entry("b", b"4")],
                   {"a": b"1", "b": b"2", "c": None}),
    "no name after the match": ([entry("a", b"1"), {"body": b64(b"x")}, entry("b", b"2")],
                                {"a": b"1", "b": KeyError("filename"), "c": KeyError("filename")}),
    "names of other kinds": ([{"filename": None, "body": b64(b"n")}, {"filename": 3, "body": b64(b"3")},
                              {"filename": ["a"], "body": b64(b"l")}, entry("a", b"1"), entry("3", b"t")],
                             {"a": b"1", "3": b"t", "None": None}),
    "no entry after the match": ([entry("a", b"1"), ["a"], entry("b", b"2")],
                                 {"a": b"1", "b": TypeError, "c": TypeError}),
    "no body at the match": ([entry("a", b"1"), {"filename": "b"}, entry("b", b"2")],
                             {"b": KeyError("body"), "a": b"1"}),
    "empty body first": ([{"filename": "e", "body": ""}, entry("e", b"later")], {"e": None}),
}


@pytest.mark.parametrize("kind", [GenericAnalysis, PythonAnalysis])
@pytest.mark.parametrize("streamed", [False, True], ids=["dict", "streamed"])
@pytest.mark.parametrize("case", sorted(IRREGULAR))
def test_output_lookup_over_irregular_lists(kind, streamed, case):
    files, expected = IRREGULAR[case]
    for order in (list(expected), list(expected)[::-1]):  # each name once before and once after the others
        analysis = kind(files=[]) if kind is GenericAnalysis else kind(script_key="k")
        result = {"files": files, "other": 1}
        analysis._result_content = _StreamedDict.from_dict(result) if streamed else result
        for name in order + order:
            want = expected[name]
            if isinstance(want, (bytes, type(None))):
                assert content(analysis, name) == want, (case, name)
                continue
            with pytest.raises(want if isinstance(want, type) else type(want)) as caught:
                content(analysis, name)
            if not isinstance(want, type):
                assert caught.value.args == want.args


def test_output_lookup_follows_the_kept_result_as_it_changes():
    analysis = GenericAnalysis(files=[])
    files = [entry("a", b"1"), entry("b", b"2"), entry("a", b"3")]
    analysis._result_content = {"files": files}
    steps = [
        (lambda: None, {"a": b"1", "b": b"2", "c": None}),
        (lambda: files.append(entry("c", b"4")), {"c": b"4"}),
        (lambda: files.pop(0), {"a": b"3", "b": b"2"}),
        (lambda: files[1].update(filename="x"), {"a": None, "x": b"3"}),  # the entry found, renamed
        (lambda: files.__setitem__(1, entry("x", b"5")), {"x": b"5", "b": b"2"}),  # replaced, same length
        (lambda: analysis._result_content.__setitem__("files", [entry("b", b"6")]), {"b": b"6", "x": None}),
        (lambda: setattr(analysis, "_result_content", {"files": [entry("a", b"7")]}), {"a": b"7", "b": None}),
    ]
    for change, expected in steps:
        change()
        assert {name: content(analysis, name) for name in expected} == expected

    streamed = _StreamedDict.from_dict({"files": [entry("a", b"1")]})
    analysis._result_content = streamed
    assert content(analysis, "a") == b"1"
    streamed._file = _StreamedDict.from_dict({"files": [entry("a", b"2")]})._file
    assert content(analysis, "a") == b"2"


def test_output_lookup_compares_a_name_of_another_kind_as_python_does():
    class AnyCase(str):
        def __eq__(self, other):
            return isinstance(other, str) and other.lower() == self.lower()

        __hash__ = str.__hash__

    analysis = GenericAnalysis(files=[])
    analysis._result_content = {"files": [entry("out.txt", b"1"), entry("OUT.TXT", b"2")]}
    assert content(analysis, "OUT.TXT") == b"2"
    assert content(analysis, AnyCase("OUT.TXT")) == b"1"


def test_what_the_lookup_learnt_goes_with_the_analysis():
    class Result(dict):
        pass

    analysis = GenericAnalysis(files=[])
    analysis._result_content = Result(files=[entry("a", b"1")])
    assert content(analysis, "a") == b"1"
    kept = weakref.ref(analysis._result_content)
    del analysis
    gc.collect()
    assert kept() is None


@pytest.mark.parametrize("analysis", [GenericAnalysis(files=[]), PythonAnalysis(script_key="k")])
def test_output_before_execute(analysis, caplog):
    with caplog.at_level(logging.ERROR), pytest.raises(ValueError) as caught:
        analysis.get_output_file("out.txt")
    assert str(caught.value) == RESULT_CONTENT_NOT_PRESENT
    assert [r.getMessage() for r in caplog.records] == [RESULT_CONTENT_NOT_PRESENT]
