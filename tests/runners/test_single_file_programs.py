"""Drivewave (one body in, one out), beside the Geosuite family's one-body programs, and robot (a command
word from two flags)."""
import base64
import io
import json

import pytest

from kalvos.core import File
from kalvos.errors import ExecutionError
from kalvos.external.drivewave import DrivewaveAnalysis
from kalvos.external.embankcalc import EmbankcalcAnalysis
from kalvos.external.retainwall import RetainwallAnalysis
from kalvos.external.robot import RobotAnalysis

from _runners_support import uploaded_document


def test_drivewave_document_output_and_message(job):
    paths = job.worker_job("drivewave", result={"body": base64.b64encode(b"out").decode()})
    source = io.BytesIO(b"in")
    source.read()
    analysis = DrivewaveAnalysis(source)
    analysis.execute(timeout=10)
    assert uploaded_document(job, paths) == b'{"body": "aW4=", "version": 1, "execution_timeout": 10}'
    got = analysis.get_output_file()
    assert isinstance(got, io.BytesIO) and got.tell() == 0 and got.getvalue() == b"out"
    assert analysis.get_output_file(as_file=True).getvalue_binary() == b"out"
    with pytest.raises(TypeError):
        analysis.get_output_file(True)
    analysis._result_content = {"body": ""}
    assert analysis.get_output_file(as_file=True) is None
    analysis._result_content = {}
    with pytest.raises(KeyError):
        analysis.get_output_file()


@pytest.mark.parametrize("message, text", [
    ("DRIVEWAVE analysis error", "Cannot complete DRIVEWAVE analysis, please check generated input file"),
    ("DRIVEWAVE analysis error ", "Something went wrong during the execution."),
    ("Geosuite application is stuck", "Something went wrong during the execution."),
])
def test_drivewave_worker_messages(job, message, text):
    job.worker_job("drivewave", [{"status": "FAILURE", "message": message}])
    with pytest.raises(ExecutionError) as caught:
        DrivewaveAnalysis(File.from_data(b"")).execute()
    assert str(caught.value) == text


@pytest.mark.parametrize("flags, command", [
    ({}, "run_return_model"), ({"return_model": False}, "run"), ({"return_results": False}, "create_model"),
    ({"return_results": 0, "return_model": 1}, "create_model"),
])
def test_robot_commands(job, flags, command):
    paths = job.worker_job("robot")
    RobotAnalysis(File.from_data(b"str"), requested_results={"bar_forces": ["FX"]}, **flags).execute(timeout=5)
    assert uploaded_document(job, paths) == json.dumps({
        "str_file": "c3Ry", "command": command, "requested_results": {"bar_forces": ["FX"]}, "version": 1,
        "execution_timeout": 5}).encode()


def test_robot_without_a_flag_fails_before_reading_its_input(job):
    paths = job.worker_job("robot")
    with pytest.raises(ValueError, match=r"^At least one of 'return_results' or 'return_model' should be True\.$"):
        RobotAnalysis("not read", return_model=False, return_results=False).execute()
    assert job.requests_to("POST", paths["create"]) and not job.requests_to("POST", paths["upload"])
    with pytest.raises(AttributeError):
        RobotAnalysis(io.BytesIO(b"x")).execute()
    with pytest.raises(TypeError):
        RobotAnalysis(File.from_data(b""), False)


def test_robot_getters():
    analysis = RobotAnalysis(File.from_data(b""))
    assert analysis.get_results() is None and analysis.get_model_file() is None
    analysis._result_content = {"results": {"node_reactions": {}}, "model_file": "bW9k\nZWw="}
    assert analysis.get_results() is analysis.get_results()
    first, second = analysis.get_model_file(), analysis.get_model_file()
    assert first is not second and first.getvalue_binary() == second.getvalue_binary() == b"model"
    analysis._result_content = {"results": {}, "model_file": "bW9"}
    with pytest.raises(ValueError):  # binascii.Error: wrong padding
        analysis.get_model_file()
    for flags, getter, text in (({"return_model": False}, "get_model_file", "Model not available"),
                                ({"return_results": False}, "get_results", "Results not available")):
        off = RobotAnalysis(File.from_data(b""), **flags)
        for result in (None, {}):
            off._result_content = result
            with pytest.raises(ValueError, match=text):
                getattr(off, getter)()


@pytest.mark.parametrize("cls, input_first", [(DrivewaveAnalysis, True), (RetainwallAnalysis, False),
                                              (EmbankcalcAnalysis, False)])
def test_the_input_is_stored_in_the_programs_order(cls, input_first):
    seen = []

    class Watched(cls):
        def __setattr__(self, name, value):
            seen.append(name)
            super().__setattr__(name, value)

    Watched(File.from_data(b""))
    assert "_queue_name" in seen and (seen.index("input_file") < seen.index("_queue_name")) is input_first
