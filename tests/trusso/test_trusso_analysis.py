"""TrussoAnalysis over the test platform's worker job service: the job content as uploaded, the command, the
report template, contents that cannot be built, and the getters of the worker's answer."""
import base64
import io
import json
import logging

import pytest

from kalvos.core import File
from kalvos.errors import ExecutionError
from kalvos.external.trusso import LoadCombination, Model, TrussoAnalysis

from _runner_support import clock, job, multipart_parts  # noqa: F401 (fixtures)
from _trusso_support import beam_model, same, wire

NOT_PRESENT = "result_content is None, first call .execute() before calling get_output()"


def uploaded(job, paths):
    """The job contents uploaded so far, parsed, in upload order."""
    docs = []
    for upload in job.requests_to("POST", paths["upload"]):
        parts = multipart_parts(upload.header("content-type"), upload.body)
        docs.append(json.loads(parts["file"][1], object_pairs_hook=dict))
    return docs


def a_model():
    m = Model()
    nodes, members = beam_model(m, [(0, 1)])
    cases = [m.load_cases.create(), m.load_cases.create("wind")]
    m.load_combinations.create(LoadCombination.Type.ULS, {cases[0]: 1.35, cases[1]: 1.5})
    m.results.nodal_displacements()
    m.results.line_forces()
    return m


def test_the_job_content_as_the_worker_receives_it(job):
    paths = job.worker_job("trusso")
    model = a_model()
    TrussoAnalysis(model).execute(timeout=60)
    [doc] = uploaded(job, paths)
    assert list(doc) == ["Model", "Results", "command", "version", "execution_timeout"]
    same(doc["Model"], wire(model._serialize()))
    same(doc["Results"], {"LoadCombinations": [1], "LoadCases": [1, 2], **wire(model.results._serialize())})
    assert (doc["command"], doc["version"], doc["execution_timeout"]) == ("Run", 1, 60)
    assert doc["Model"]["Calculation"]["Functions"] == [["LinearAnalysis", {"UserInteraction": 1}]]


def test_a_second_execute_uploads_the_same_model_document(job):
    paths = job.worker_job("trusso")
    analysis = TrussoAnalysis(a_model())
    analysis.execute()
    analysis.execute()
    first, second = uploaded(job, paths)
    same(first, second)


def test_an_empty_model_sends_empty_id_lists(job):
    paths = job.worker_job("trusso")
    TrussoAnalysis(Model()).execute()
    [doc] = uploaded(job, paths)
    assert doc["Results"]["LoadCombinations"] == [] and doc["Results"]["LoadCases"] == []


@pytest.mark.parametrize("flags, command", [
    ({}, "Run"),
    ({"return_model": True}, "RunReturnModel"),
    ({"return_results": False, "return_model": True}, "CreateModel"),
    ({"return_results": 0, "return_model": "yes"}, "CreateModel"),
    ({"return_results": [1], "return_model": ""}, "Run"),
])
def test_command_by_the_truth_of_the_flags(job, flags, command):
    paths = job.worker_job("trusso")
    TrussoAnalysis(Model(), **flags).execute()
    assert uploaded(job, paths)[0]["command"] == command


def stream_at_end(data):
    stream = io.BytesIO(data)
    stream.read()
    return stream


@pytest.mark.parametrize("template, text", [
    (stream_at_end(b"report \x00\xff"), base64.b64encode(b"report \x00\xff").decode()),
    (io.BytesIO(), ""),
    (File.from_data(b"<docx>"), base64.b64encode(b"<docx>").decode()),
], ids=["bytes-io-read-to-its-end", "empty-bytes-io", "file"])
def test_report_template_travels_in_base64_after_the_command(job, template, text):
    paths = job.worker_job("trusso")
    TrussoAnalysis(Model(), report_template=template).execute()
    [doc] = uploaded(job, paths)
    assert list(doc) == ["Model", "Results", "command", "report_template", "version", "execution_timeout"]
    assert doc["report_template"] == text


@pytest.mark.parametrize("kwargs, error, message", [
    ({"return_results": False}, ValueError, "At least one of 'return_results' or 'return_model' should be True."),
    ({"report_template": b"raw bytes"}, AttributeError, "getvalue_binary"),
], ids=["no-command", "template-neither-bytes-io-nor-file"])
def test_a_content_that_cannot_be_built_is_never_uploaded_or_started(job, kwargs, error, message):
    paths = job.worker_job("trusso")
    analysis = TrussoAnalysis(Model(), **kwargs)  # the constructor checks nothing
    with pytest.raises(error, match=message):
        analysis.execute()
    assert [(r.method, r.path) for r in job.requests] == [("POST", paths["create"])]


def test_flags_are_keyword_only():
    with pytest.raises(TypeError):
        TrussoAnalysis(Model(), True)
    with pytest.raises(TypeError):
        TrussoAnalysis(Model()).get_result_file(True)


ANSWER = {"ModelFile": base64.b64encode(b"model bytes").decode(), "Forces": {"1": [1.0]},
          "ResultFile": base64.b64encode(b"result bytes").decode(), "Displacements": {}}


def executed(job, answer=ANSWER, **flags):
    job.worker_job("trusso", result=answer)
    analysis = TrussoAnalysis(Model(), **flags)
    analysis.execute()
    return analysis


def test_results_leave_the_files_out_and_the_answer_as_it_was(job):
    analysis = executed(job)
    results = analysis.get_results()
    assert results == {"Forces": {"1": [1.0]}, "Displacements": {}} and list(results) == ["Forces", "Displacements"]
    assert results["Forces"] is analysis._result_content["Forces"] and analysis._result_content == ANSWER


@pytest.mark.parametrize("pairs, error, message", [
    ([["Forces", 1], iter(["ModelFile", "x"])], None, {"Forces": 1}),
    ([("Forces", 1, "extra")], ValueError, "dictionary update sequence element #0 has length 3; 2 is required"),
    ([("Forces",)], ValueError, "dictionary update sequence element #0 has length 1; 2 is required"),
    ([5], TypeError, "cannot convert dictionary update sequence element #0 to a sequence"),
], ids=["lists-and-iterators", "three", "one", "not-iterable"])
def test_results_read_the_answer_pairs_as_dict_does(pairs, error, message):
    class Answer(dict):
        def items(self):
            return pairs

    analysis = TrussoAnalysis(Model())
    analysis._get_result_content = lambda: Answer()
    if error is None:
        assert analysis.get_results() == message
        return
    with pytest.raises(error) as caught:
        analysis.get_results()
    assert str(caught.value) == message


@pytest.mark.parametrize("getter, data", [("get_result_file", b"result bytes"), ("get_model_file", b"model bytes")])
def test_file_getters(job, getter, data):
    analysis = executed(job, return_model=True)
    stream = getattr(analysis, getter)()
    assert type(stream) is io.BytesIO and stream.tell() == 0 and stream.read() == data
    as_file = getattr(analysis, getter)(as_file=True)
    assert type(as_file) is File and as_file.getvalue_binary() == data


@pytest.mark.parametrize("getter, flags, message", [
    ("get_model_file", {}, "The model is not available when return_model = False"),
    ("get_result_file", {"return_results": False, "return_model": True},
     "The result file is not available when return_results = False"),
])
def test_a_getter_whose_flag_is_off_refuses_before_and_after_execute(job, getter, flags, message):
    with pytest.raises(ValueError, match=f"^{message}$"):
        getattr(TrussoAnalysis(Model(), **flags), getter)()
    with pytest.raises(ValueError, match=f"^{message}$"):
        getattr(executed(job, **flags), getter)()


@pytest.mark.parametrize("getter", ["get_results", "get_result_file", "get_model_file"])
def test_getters_before_execute_log_and_raise(caplog, getter):
    analysis = TrussoAnalysis(Model(), return_model=True)
    with caplog.at_level(logging.ERROR), pytest.raises(ValueError, match=r"^result_content is None"):
        getattr(analysis, getter)()
    assert [r.getMessage() for r in caplog.records] == [NOT_PRESENT]


@pytest.mark.parametrize("as_file", [False, True])
def test_an_empty_file_entry_gives_none(job, caplog, as_file):
    analysis = executed(job, answer={"ResultFile": "", "ModelFile": ""}, return_model=True)
    with caplog.at_level(logging.ERROR):
        assert analysis.get_result_file(as_file=as_file) is None
    assert [r.getMessage() for r in caplog.records] == [NOT_PRESENT]


def test_a_missing_file_entry_is_a_key_error(job):
    analysis = executed(job, answer={"Forces": {}}, return_model=True)
    with pytest.raises(KeyError, match="ModelFile"):
        analysis.get_model_file()
    with pytest.raises(KeyError, match="ResultFile"):
        analysis.get_result_file()


@pytest.mark.parametrize("poll, message", [
    ({"status": "FAILED", "message": "Error creating directory"},
     "Error creating directory, please check worker permissions"),
    ({"status": "CONTENT_VERSION_NOT_SUPPORTED_ERROR", "message": ""},
     "Current worker version does not support the feature you are requesting on 'TrussoAnalysis'. "
     "Please contact KALVOS to receive the latest worker."),
    ({"status": "FAILED", "message": "Trusso crashed"}, "Something went wrong during the execution."),
], ids=["directory", "version", "other"])
def test_worker_failures_go_through_the_runner_maps(job, poll, message):
    job.worker_job("trusso", [poll])
    analysis = TrussoAnalysis(Model())
    with pytest.raises(ExecutionError) as err:
        analysis.execute()
    assert str(err.value) == message and analysis._result_content is None
