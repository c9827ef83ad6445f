"""Computation jobs: polling on a fake clock to every end state, the log lines and the time budget,
the parsing of results through the result registries, equality and text form."""
import logging

import pytest

from kalvos import hubclient
from kalvos.errors import ComputeError, InternalError, ResourceNotFoundError

from testplatform import Reply
from testplatform.hubclient_routes import computation_job


class Clock:
    """Stands in for the time module: time passes only by sleeping."""

    def __init__(self):
        self.now = 1000.0
        self.sleeps = []

    def time(self):
        return self.now

    def sleep(self, seconds):
        self.sleeps.append(seconds)
        self.now += seconds


@pytest.fixture
def clock(monkeypatch):
    c = Clock()
    monkeypatch.setattr(hubclient, "time", c)
    return c


@pytest.fixture
def schedule(monkeypatch):
    """Fixes the wait schedule; records the minimum interval asked for."""
    asked = []

    def fix(waits):
        def waits_for(minimum_interval):
            asked.append(minimum_interval)
            return iter(waits)
        monkeypatch.setattr(hubclient, "_get_wait_times_for_stepwise_polling", waits_for)
        return asked
    return fix


@pytest.mark.parametrize("budget, reads, sleeps", [
    (4, 3, [1, 2, 4]),  # reads at 0, 1, 3; the last sleep runs past the budget
    (3, 2, [1, 2]),     # 3 elapsed seconds are not less than the budget
])
def test_budget_is_tested_before_every_read(platform, api, clock, schedule, budget, reads, sleeps):
    asked = schedule([1, 2, 4, 8])
    seen = []

    def running(_req):
        seen.append(clock.now - 1000.0)
        return Reply(json={"status": "running", "message": {}})

    platform.route("GET", "/jobs/77/", running)
    with pytest.raises(TimeoutError) as info:
        hubclient.Job(api, 3, 77).get_result(timeout=budget)
    assert str(info.value) == "Computation timed out"
    assert seen == [0, 1, 3][:reads] and clock.sleeps == sleeps and asked == [1.0]


@pytest.mark.parametrize("polls, outcome", [
    (["success"], {"answer": 42}),
    (["queued", "running", "success"], {"answer": 42}),
    (["running", "cancelled"], (ComputeError, "Computation was cancelled")),
    (["running", {"status": "failed", "error": {"type": "ValueError", "message": "x"}}],
     (ComputeError, "Computation failed with an error (type: ValueError, details: x)")),
    (["running", 404], (ResourceNotFoundError,
                        "Could not obtain job with id 77, or you do not have permission to access")),
    (["running", 500], (InternalError, "")),
])
def test_end_states(platform, api, clock, schedule, polls, outcome):
    schedule([1.0] * 10)
    computation_job(platform, polls, result={"answer": 42})
    job = hubclient.Job(api, 3, 77)
    if isinstance(outcome, dict):
        assert job.get_result() == outcome
    else:
        with pytest.raises(outcome[0]) as info:
            job.get_result()
        assert str(info.value) == outcome[1]
    assert len(platform.requests_to("GET", "/jobs/77/")) == len(polls)
    assert clock.sleeps == [1.0] * (len(polls) - 1)  # no wait before the first read or after the last


def test_progress_is_logged_for_every_unfinished_read(platform, api, clock, schedule, caplog):
    schedule([1.0, 2.5])
    computation_job(platform, [{"status": "running", "message": {"message": "meshing"}},
                               {"status": "Success", "message": {}},  # letter case differs: not finished
                               "success"])
    with caplog.at_level(logging.INFO, logger="kalvos.hubclient"):
        assert hubclient.Job(api, 3, 77).get_result() == {}
    assert [(r.name, r.levelno, r.getMessage()) for r in caplog.records] == [
        ("kalvos.hubclient", logging.INFO, "Job not yet finished, waiting 1.0 seconds to retry... (message: meshing)"),
        ("kalvos.hubclient", logging.INFO, "Job not yet finished, waiting 2.5 seconds to retry... (message: None)"),
    ]


def test_finished_job_logs_nothing_and_never_sleeps(platform, api, clock, schedule, caplog):
    schedule([])
    computation_job(platform, ["success"])
    with caplog.at_level(logging.INFO, logger="kalvos.hubclient"):
        assert hubclient.Job(api, 3, 77).get_result() == {}
    assert caplog.records == [] and clock.sleeps == []


@pytest.mark.parametrize("record", [{"message": {}}, {"status": "running"}, {"status": "failed", "error": {}},
                                    {"status": "success"}])
def test_record_missing_what_the_step_reads(platform, api, clock, schedule, record):
    schedule([1.0] * 3)
    computation_job(platform, [record])
    with pytest.raises(KeyError):
        hubclient.Job(api, 3, 77).get_result()


def test_timeout_is_keyword_only_and_defaults_to_15(platform, api, clock, schedule):
    schedule([5.0] * 10)
    computation_job(platform, ["running"])
    with pytest.raises(TypeError):
        hubclient.Job(api, 3, 77).get_result(5)
    with pytest.raises(TimeoutError):
        hubclient.Job(api, 3, 77).get_result()
    assert clock.sleeps == [5.0, 5.0, 5.0]


def test_compute_through_an_entity_and_a_workspace(platform, api, personal_api, clock, schedule):
    schedule([1.0] * 3)
    paths = computation_job(platform, ["running", "success"], workspace_id=7, result={"v": 1})
    assert api.get_entity(5, workspace_id=7).compute("view", params={"a": 1}) == {"v": 1}
    body = platform.requests_to("POST", paths["create"])[0].json()
    assert body == {"params": {"a": 1}, "method_name": "view"}  # no timeout: the default budget applies

    platform.reset()
    paths = computation_job(platform, ["success"], workspace_id=7, result={"v": 2})
    workspace = hubclient.Workspace(personal_api, 7, "W", "", "PRIVATE", "", "", True, None, None, [])
    # An archived workspace still computes.
    assert workspace.entity_compute(entity_id=5, method_name="view", params={}, timeout=120) == {"v": 2}
    assert platform.requests_to("POST", paths["create"])[0].json()["timeout"] == 120


# -- result parsing --------------------------------------------------------------------------------

class Reader:
    """A result class stand-in: records what it was given."""

    def __init__(self, tag):
        self.tag, self.calls = tag, []

    def _deserialize(self, data, *, api, workspace_id):
        self.calls.append((data, api, workspace_id))
        return (self.tag, data)


@pytest.fixture
def registries(monkeypatch):
    view, button = Reader("view"), Reader("button")
    asked = []
    views = {"plot": view, "download": view}
    buttons = {"download": button}

    def view_types():
        asked.append("view")
        return views

    def button_types():
        asked.append("button")
        return buttons

    monkeypatch.setattr(hubclient, "_get_view_result_types", view_types)
    monkeypatch.setattr(hubclient, "_get_button_result_types", button_types)
    return view, button, asked, views


def test_parse_result_through_the_registries(api, registries):
    view, button, asked, views = registries
    job = hubclient.Job(api, 3, 77)
    parsed = job._parse_result({"other": [1], "download": {"url": "u"}, "plot": 5})
    assert list(parsed.items()) == [("other", [1]), ("download", ("button", {"url": "u"})), ("plot", ("view", 5))]
    assert view.calls == [(5, api, 3)] and button.calls == [({"url": "u"}, api, 3)]
    assert views == {"plot": view, "download": view}  # the view registry is not updated in place
    assert job._parse_result({}) == {}
    assert asked == ["view", "button"] * 2  # asked anew on every call


def test_a_finished_job_is_parsed_again_on_every_call(platform, api, clock, schedule, registries):
    schedule([])
    _, button, _, _ = registries
    computation_job(platform, ["success"], result={"download": {"url": "u"}})
    job = hubclient.Job(api, 3, 77)
    assert job.get_result() == job.get_result() == {"download": ("button", {"url": "u"})}
    assert len(button.calls) == 2 and len(platform.requests_to("GET", "/jobs/77/")) == 2


def test_a_reader_error_passes_through(platform, api, clock, schedule, monkeypatch):
    class Failing:
        @staticmethod
        def _deserialize(data, *, api, workspace_id):
            raise OSError("download failed")

    schedule([])
    monkeypatch.setattr(hubclient, "_get_button_result_types", lambda: {"download": Failing})
    computation_job(platform, ["success"], result={"download": {"url": "u"}})
    with pytest.raises(OSError, match="download failed"):
        hubclient.Job(api, 3, 77).get_result()


# -- equality and text form ------------------------------------------------------------------------

def test_equality_text_form_and_no_hash(api, personal_api):
    job = hubclient.Job(api, 3, 7)
    assert job == hubclient.Job(personal_api, 9, 7)  # the id alone decides
    assert job != hubclient.Job(api, 3, 8)
    assert job != 7 and not (job == 7)
    # the ids are compared by ==, so a job whose id is unequal to itself is unequal to itself
    odd = hubclient.Job(api, 3, float("nan"))
    assert odd != odd and not (odd == odd)
    assert repr(job) == "Job(id=7)"
    with pytest.raises(TypeError):
        hash(job)
