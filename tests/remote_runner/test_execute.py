"""A whole job over the wire: creation, upload, start, polling, failure mapping and the kept result."""
import logging

import pytest

from kalvos.errors import ExecutionError
from kalvos.external.remote_runner import RemoteRunner
from testplatform import Reply

from _runner_support import DictAnalysis, clock, job  # noqa: F401 (fixtures)


def test_a_successful_job_sends_each_request_once_and_keeps_the_result(job, clock):
    paths = job.worker_job("calcora", [404, 404, "SUCCESS"], result={"out": "eA==", "n": 3})
    analysis = DictAnalysis()
    assert analysis.execute(timeout=60) is None
    assert analysis._result_content == {"out": "eA==", "n": 3}
    assert [(r.method, r.path) for r in job.requests] == [
        ("POST", paths["create"]), ("POST", paths["upload"]), ("POST", paths["start"]),
        ("GET", paths["poll"]), ("GET", paths["poll"]), ("GET", paths["poll"]), ("GET", paths["result"])]
    create, upload, start, *polls, result = job.requests
    assert create.json() == {} and start.body == b""
    for rec in (create, start, *polls):
        assert rec.header("authorization") == "Bearer job-tok" and rec.header("user-agent").startswith("kalvos-sdk/")
    for rec in (upload, result):
        assert rec.header("authorization") is None and rec.header("user-agent").startswith("kalvos-sdk/")
    assert clock.sleeps == [0.5, 1.0, 1.0]


@pytest.mark.parametrize("create, error, message", [
    (Reply(404, json={"detail": "No worker is connected to queue calcora"}), ConnectionError,
     "No worker is connected to queue calcora"),
    (Reply(500, json={"detail": "boom"}), ConnectionError, "External program is not accessible"),
    (Reply(201, json={"id": 1}), ConnectionError, "External program is not accessible"),
    (Reply(404, json={"detail": "no queue \udc80"}), ConnectionError, "no queue \udc80"),
], ids=["404-detail", "500", "201", "404-detail-with-a-lone-surrogate"])
def test_refused_creation_raises_connection_error_and_goes_no_further(job, create, error, message):
    job.worker_job("calcora", create=create)
    with pytest.raises(error) as caught:
        DictAnalysis().execute()
    assert str(caught.value) == message
    assert [r.method for r in job.requests] == ["POST"]


def test_a_queue_name_the_address_cannot_hold_is_refused_before_anything_is_sent(job):
    with pytest.raises(UnicodeEncodeError):
        DictAnalysis(queue="calcora\udc80").execute()
    assert job.requests == []


@pytest.mark.parametrize("upload_status", [200, 201, 400, 500])
def test_an_upload_answered_other_than_204_fails_before_the_start(job, upload_status):
    paths = job.worker_job("calcora", upload_status=upload_status)
    with pytest.raises(ValueError, match=r"^Sending job to external program has failed\.$"):
        DictAnalysis().execute()
    assert job.requests_to("POST", paths["start"]) == []


def test_no_job_token_sends_nothing(job, monkeypatch):
    from kalvos.core import _Context
    monkeypatch.setattr(_Context, "job_token", None)
    with pytest.raises(OSError, match="^Job token is not initialized$"):
        DictAnalysis().execute()
    assert job.requests == []


@pytest.mark.parametrize("timeout, polls, shown", [(0, 0, "0"), (-3, 0, "-3"), (3, 3, "3"), (2.5, 3, "2.5")])
def test_time_out_after_the_polls_that_fit(job, clock, caplog, timeout, polls, shown):
    paths = job.worker_job("calcora", [404])
    analysis = DictAnalysis()
    caplog.set_level(logging.INFO, logger="kalvos.external.remote_runner")
    with pytest.raises(TimeoutError) as caught:
        analysis.execute(timeout)
    assert str(caught.value) == f"Timeout: external analysis has taken longer than {shown} seconds"
    assert len(job.requests_to("GET", paths["poll"])) == polls
    assert job.requests_to("POST", paths["start"])  # created, uploaded and started even so
    assert [r.getMessage() for r in caplog.records] == [
        "External analysis not yet finished, waiting 1.0 seconds to retry..."] * polls
    assert analysis._result_content is None


def test_a_refused_start_is_not_examined(job):
    job.worker_job("calcora", start_status=500, result={"a": 1})
    analysis = DictAnalysis()
    analysis.execute()
    assert analysis._result_content == {"a": 1}


@pytest.mark.parametrize("status, message, expected", [
    ("FAILED", "Remove files error 2", "Error removing files, please check worker permissions"),
    ("CONTENT_VERSION_NOT_SUPPORTED_ERROR", "Error creating directory",
     "Error creating directory, please check worker permissions"),
    ("CONTENT_VERSION_NOT_SUPPORTED_ERROR", "other",
     "Current worker version does not support the feature you are requesting on 'GenericAnalysis'. "
     "Please contact KALVOS to receive the latest worker."),
    ("success", "", "Something went wrong during the execution."),
    ("FAILED", "Remove files error", "Something went wrong during the execution."),
], ids=["message-map", "message-before-status", "status-map", "case-of-success", "unmapped"])
def test_failed_jobs_map_to_execution_errors(job, status, message, expected):
    class GenericAnalysis(DictAnalysis):
        pass

    job.worker_job("calcora", [{"status": status, "message": message}])
    with pytest.raises(ExecutionError) as caught:
        GenericAnalysis().execute()
    assert type(caught.value) is ExecutionError and str(caught.value) == expected


def test_the_subclass_hook_runs_only_after_the_shared_maps(job):
    seen = []

    class Hooked(DictAnalysis):
        def _handle_execution_error(self, message):
            seen.append(message)
            if message == "license expired":
                raise RuntimeError("The program's license has expired")

    job.worker_job("calcora", [{"status": "FAILED", "message": "Remove files error 1"}])
    with pytest.raises(ExecutionError):
        Hooked().execute()
    job.reset()
    job.worker_job("calcora", [{"status": "FAILED", "message": "license expired"}])
    with pytest.raises(RuntimeError, match="license has expired"):
        Hooked().execute()
    assert seen == ["license expired"]


@pytest.mark.parametrize("polls, result_status, result_body, error, message", [
    ([500], 200, None, ValueError, "Unexpected error"),
    (["SUCCESS"], 403, None, ValueError, "Result can not be obtained"),
    (["SUCCESS"], 200, b"null", ValueError, "Result can not be obtained"),
    (["SUCCESS"], 200, b"[1, 2]", ValueError, "Result can not be obtained"),
], ids=["poll-500", "result-403", "result-null", "result-array"])
def test_failures_after_the_start_keep_the_previous_result(job, polls, result_status, result_body, error, message):
    analysis = DictAnalysis()
    analysis._result_content = {"earlier": 1}
    job.worker_job("calcora", polls, result={"x": 1}, result_status=result_status, result_body=result_body)
    with pytest.raises(error) as caught:
        analysis.execute()
    assert str(caught.value) == message
    assert analysis._result_content == {"earlier": 1}


def test_missing_members_of_answers_are_key_errors(job):
    job.worker_job("calcora", create=Reply(200, json={"upload_url": "x", "upload_data": {}}))
    with pytest.raises(KeyError, match="id"):
        DictAnalysis().execute()


def test_each_run_creates_a_new_job_and_replaces_the_result(job):
    job.worker_job("calcora", result={"run": 1})
    analysis = DictAnalysis()
    analysis.execute()
    job.worker_job("calcora", result={"run": 2})
    analysis.execute()
    assert analysis._result_content == {"run": 2}
    assert len(job.requests_to("POST", "/jobs/calcora/")) == 2


def test_a_queue_that_only_looks_streamed_is_parsed(job):
    job.worker_job("Forsa", result={"a": 1})
    analysis = DictAnalysis(queue="Forsa")
    analysis.execute()
    assert type(analysis._result_content) is dict


def test_neither_content_hook_fails_after_creation(job):
    class Bare(RemoteRunner):
        pass

    paths = job.worker_job("bare")
    with pytest.raises(NotImplementedError):
        Bare("bare", 1).execute()
    assert [(r.method, r.path) for r in job.requests] == [("POST", paths["create"])]


def test_a_wrapping_execute_gets_the_kept_result(job):
    class Wrapped(DictAnalysis):
        def execute(self, timeout=25):
            super().execute(timeout=7)
            return sorted(self._result_content)

    job.worker_job("calcora", result={"b": 1, "a": 2})
    assert Wrapped().execute() == ["a", "b"]
    assert job.requests[1].header("content-type").startswith("multipart/form-data")
