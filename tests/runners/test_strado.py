"""Strado actions, the job document of their analysis, and the model and summaries read back from the
result archive."""
import base64
import io
import json
import zipfile

import pytest

from kalvos.core import File
from kalvos.errors import ExecutionError
from kalvos.external.strado import (CopyNodalLoadAction, EnergyOptimizationAction, LoadingType, StradoAction,
                                    StradoAnalysis, WriteResultsAction)

from _runners_support import uploaded_document

COMBINATION = LoadingType.LOAD_COMBINATION


@pytest.mark.parametrize("make, id_, config", [
    (lambda: WriteResultsAction(), 4, [("FilenamePrefix", "summary"), ("LoadingType", 1)]),
    (lambda: WriteResultsAction([]), 4, [("FilenamePrefix", "summary"), ("LoadingType", 1)]),
    (lambda: WriteResultsAction([1, 2], COMBINATION), 4,
     [("FilenamePrefix", "summary"), ("LoadingType", 2), ("Loads", [1, 2])]),
    (lambda: EnergyOptimizationAction(None, goal=10000, accuracy=0.1), 0,
     [("goal", 10000), ("accuracy", 0.1), ("loads", None), ("loadingType", 1)]),
    (lambda: EnergyOptimizationAction([], COMBINATION, goal=1, accuracy=2), 0,
     [("goal", 1), ("accuracy", 2), ("loads", []), ("loadingType", 2)]),
    (lambda: CopyNodalLoadAction([(1, 7), [2, 8]]), 5,
     [("Factor", 1.0), ("SlsLoads", [1, 2]), ("UlsLoads", [7, 8]), ("loadingType", 1)]),
    (lambda: CopyNodalLoadAction([], COMBINATION, factor=2), 5,
     [("Factor", 2), ("SlsLoads", []), ("UlsLoads", []), ("loadingType", 2)]),
], ids=["write-none", "write-empty", "write-loads", "energy-all", "energy-empty", "copy", "copy-int-factor"])
def test_action_configurations_in_their_key_order(make, id_, config):
    action = make()
    assert action._id == id_ and list(action._config.items()) == config
    assert type(action._config["loadingType" if "loadingType" in action._config else "LoadingType"]) is int


def test_a_configuration_follows_later_changes_of_the_attributes():
    action = WriteResultsAction()
    action.load_cases = [3]
    assert action._config["Loads"] == [3]


@pytest.mark.parametrize("make, error", [
    (lambda: StradoAction(1), TypeError),
    (lambda: EnergyOptimizationAction([1], goal=1), TypeError),
    (lambda: EnergyOptimizationAction(goal=1, accuracy=1), TypeError),
    (lambda: EnergyOptimizationAction([1], LoadingType.LOAD_CASE, 1, accuracy=1), TypeError),
    (lambda: CopyNodalLoadAction([(1, 2)], LoadingType.LOAD_CASE, 1.5), TypeError),
    (lambda: CopyNodalLoadAction([(1, 2, 3)])._config, ValueError),
    (lambda: CopyNodalLoadAction([(1,)])._config, ValueError),
    (lambda: CopyNodalLoadAction(5)._config, TypeError),
    (lambda: WriteResultsAction([1], 2)._config, AttributeError),
], ids=["abstract", "no-accuracy", "no-load-cases", "positional-goal", "positional-factor", "three-values",
        "one-value", "not-iterable", "plain-loading-type"])
def test_refused_actions(make, error):
    with pytest.raises(error):
        make()


def test_the_abstract_configuration_raises_a_bare_not_implemented_error():
    with pytest.raises(NotImplementedError) as caught:
        StradoAction._config.fget(WriteResultsAction())
    assert caught.value.args == ()


def b64json(value):
    return base64.b64encode(json.dumps(value).encode()).decode()


class OwnAction(StradoAction):
    def __init__(self):
        super().__init__(7)

    @property
    def _config(self):
        return {"name": "\u00e9t\u00e9", "n": 1.5}


def test_the_job_document_byte_for_byte(job):
    paths = job.worker_job("strado")
    model = io.BytesIO(b"rfx model")
    model.seek(0, 2)  # read to its end: still sent whole
    actions = [EnergyOptimizationAction([1], goal=10, accuracy=0.1), CopyNodalLoadAction([(1, 7)], factor=1.5),
               WriteResultsAction(), OwnAction()]
    StradoAnalysis(rfx_file=model, actions=actions).execute(timeout=300)
    configs = [{"filename": f"config{i}.json", "type": "json", "body": b64json(a._config)}
               for i, a in enumerate(actions, 1)]
    expected = {"model": {"filename": "input.rfx", "type": "rfx", "body": base64.b64encode(b"rfx model").decode()},
                "strado_configs": configs,
                "actions": {"filename": "actions.json", "type": "json", "body": b64json([0, 5, 4, 7])},
                "version": 1, "execution_timeout": 300}
    assert uploaded_document(job, paths) == json.dumps(expected).encode()
    assert base64.b64decode(configs[3]["body"]) == b'{"name": "\\u00e9t\\u00e9", "n": 1.5}'


def test_no_actions_and_a_file_input(job):
    paths = job.worker_job("strado")
    StradoAnalysis(File.from_data(b"m"), []).execute()
    document = json.loads(uploaded_document(job, paths))
    assert document["strado_configs"] == [] and base64.b64decode(document["actions"]["body"]) == b"[]"
    assert list(document) == ["model", "strado_configs", "actions", "version", "execution_timeout"]


@pytest.mark.parametrize("actions, model", [([object()], io.BytesIO(b"m")), ([], "not a file")],
                         ids=["action-without-config", "unusable-input"])
def test_unusable_inputs_fail_after_creation_with_nothing_uploaded(job, actions, model):
    paths = job.worker_job("strado")
    with pytest.raises(AttributeError):
        StradoAnalysis(model, actions).execute()
    assert job.requests_to("POST", paths["create"]) and not job.requests_to("POST", paths["upload"])


@pytest.mark.parametrize("message, text", [
    ("Error hashing file", "Error creating Strado input file, please check worker installation and permissions"),
    ("Error signing hash", "Error creating Strado input file, please check worker installation and permissions"),
    ("Error hashing file now", "Something went wrong during the execution."),
])
def test_worker_messages(job, message, text):
    job.worker_job("strado", [{"status": "FAILURE", "message": message}])
    with pytest.raises(ExecutionError) as caught:
        StradoAnalysis(io.BytesIO(b"m"), []).execute()
    assert str(caught.value) == text


def archive(**members):
    buf = io.BytesIO()
    with zipfile.ZipFile(buf, "w", compression=zipfile.ZIP_DEFLATED) as z:
        for name, data in members.items():
            z.writestr(name, data)
    return base64.b64encode(buf.getvalue()).decode()


@pytest.fixture
def finished():
    analysis = StradoAnalysis(io.BytesIO(b"m"), [])
    analysis._result_content = {"model": {"body": archive(**{"results.rfx": b"after", "summary_1.json": b"{1}",
                                                              "summary_1.0.json": b"{1.0}"})}}
    return analysis


def test_model_and_summaries_from_the_archive(finished):
    model = finished.get_model()
    assert isinstance(model, io.BytesIO) and model.tell() == 0 and model.getvalue() == b"after"
    as_file = finished.get_model(as_file=1)
    assert isinstance(as_file, File) and as_file.getvalue_binary() == b"after"
    assert finished.get_model() is not model
    assert finished.get_result(1).getvalue() == finished.get_result("1").getvalue() == b"{1}"
    assert finished.get_result(1.0, as_file=True).getvalue_binary() == b"{1.0}"


def suppressed(caught):
    return caught.value.__cause__ is None and caught.value.__suppress_context__


def test_missing_members_and_archives(finished):
    with pytest.raises(ValueError) as caught:
        finished.get_result(7)
    assert str(caught.value) == ("Could not find results for load case/combination 7. Perform a 'WriteResultsAction'"
                                 " on the desired load cases to make it available here.") and suppressed(caught)
    with pytest.raises(ValueError, match="load case/combination \udc80\\. Perform"):
        finished.get_result("\udc80")
    finished._result_content = {"model": {"body": archive(other=b"x")}}
    with pytest.raises(ExecutionError, match="^Could not find model within the result file$") as caught:
        finished.get_model()
    assert suppressed(caught)
    for result in ({}, {"model": {}}, {"model": {"body": ""}}):
        finished._result_content = result
        with pytest.raises(ExecutionError, match=r"^Zip-file with results not available\. Call \.execute\(\)"):
            finished.get_model()
    finished._result_content = {"model": {"body": base64.b64encode(b"not a zip").decode()}}
    with pytest.raises(zipfile.BadZipFile):
        finished.get_result(1)


def test_getters_before_execute_raise_the_runners_error():
    with pytest.raises(ValueError, match=r"^result_content is None"):
        StradoAnalysis(io.BytesIO(b"m"), []).get_result(1)
