"""DynamoAnalysis over the test platform's worker job service, and the road edit, run, read."""
import base64
import inspect
import io
import json

import pytest

from kalvos.core import File
from kalvos.errors import ExecutionError
from kalvos.external import dynamo
from kalvos.external.dynamo import DynamoAnalysis, DynamoFile, get_dynamo_result
from kalvos.external.generic import GenericAnalysis

from _dynamo_support import clock, job, sent_document  # noqa: F401 (fixtures)

TAIL = b', "version": 1, "execution_timeout": 25}'


def test_class_and_module():
    assert DynamoAnalysis.__bases__ == (GenericAnalysis,) and DynamoAnalysis._integration == "dynamo"
    assert set(vars(DynamoAnalysis)) - {"__module__", "__qualname__", "__doc__", "_integration", "__init__",
                                        "__dict__", "__weakref__", "_abc_impl", "__abstractmethods__"} == set()
    assert str(inspect.signature(DynamoAnalysis)) == (
        "(files: 'Optional[List[Tuple[str, Union[BytesIO, File]]]]' = None, executable_key: 'str' = 'dynamo', "
        "output_filenames: 'List[str]' = None) -> 'None'")
    namespace = {}
    exec("from kalvos.external.dynamo import *", namespace)
    assert sorted(set(namespace) - {"__builtins__"}) == sorted(dynamo.__all__)


@pytest.mark.parametrize("make, document", [
    (lambda: DynamoAnalysis(), b'{"files": [], "output_filenames": [], "executable_key": "dynamo"' + TAIL),
    (lambda: DynamoAnalysis(files=[], executable_key=None),
     b'{"files": [], "output_filenames": [], "executable_key": ""' + TAIL),
    (lambda: DynamoAnalysis([("graph.dyn", File.from_data(b"{}")), ("extra.csv", io.BytesIO(b"1,2"))],
                            output_filenames=["output.xml", "geometry.json"]),
     b'{"files": [{"filename": "graph.dyn", "body": "e30="}, {"filename": "extra.csv", "body": "MSwy"}], '
     b'"output_filenames": ["output.xml", "geometry.json"], "executable_key": "dynamo"' + TAIL),
], ids=["no-arguments", "empty-files-no-key", "file-and-bytesio"])
def test_job_documents(job, make, document):
    analysis = make()
    paths = job.worker_job("dynamo")
    analysis.execute()
    assert sent_document(job, paths) == document
    for _, content in analysis._files:
        if isinstance(content, io.BytesIO):
            assert not content.closed and content.tell() == 0


def test_invalid_call():
    with pytest.raises(ValueError, match="^Invalid call: should define `files`, `executable_key` or `output_filenames`$"):
        DynamoAnalysis(executable_key=None)


@pytest.mark.parametrize("message, raised", [
    ("Error calling executable", "Cannot complete analysis, please check inputs, configuration file and server"),
    ("Error converting config.ExecutablePath into absolute path",
     "Error reading path from configuration file, please check the configuration file"),
    ("Remove files error 2", "Error removing files, please check worker permissions"),
    ("Dynamo crashed", "Something went wrong during the execution."),
])
def test_worker_messages(job, message, raised):
    job.worker_job("dynamo", [{"status": "FAILED", "message": message}])
    with pytest.raises(ExecutionError) as caught:
        DynamoAnalysis().execute()
    assert str(caught.value) == raised


def test_the_road_edit_run_read(job):
    graph = {"Nodes": [{"Id": "a1b2", "InputValue": 1}], "View": {"NodeViews": [{"Name": "Floors", "Id": "a1b2"}]}}
    dyn = DynamoFile(File.from_data(json.dumps(graph).encode()))
    dyn.update("Floors", 12)
    node_id = dyn.get_node_id("Floors")
    output = f'<Dynamo><Node guid="{node_id[:2]}-{node_id[2:]}"><output0 value="36"/></Node></Dynamo>'.encode()
    paths = job.worker_job("dynamo", [404, "SUCCESS"], result={"files": [
        {"filename": "output.xml", "body": base64.b64encode(output).decode()}]})
    analysis = DynamoAnalysis(files=[("input.dyn", dyn.generate())], output_filenames=["output.xml"])
    analysis.execute(timeout=60)
    sent = json.loads(sent_document(job, paths))
    assert json.loads(base64.b64decode(sent["files"][0]["body"]))["Nodes"][0]["InputValue"] == 12
    assert get_dynamo_result(analysis.get_output_file("output.xml"), node_id) == "36"
    with analysis.get_output_file("output.xml", as_file=True).open_binary() as stream:
        assert get_dynamo_result(stream, node_id) == "36"
    assert analysis.get_output_file("geometry.json") is None
