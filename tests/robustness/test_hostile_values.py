"""Every callable and class of every built module of the kit, called with hostile values.

The batches come from the package's extension modules as built, so a new module or class is walked
without a change here. Each batch (a module's functions, or one class) runs in a child interpreter that
gives every hostile value a forked process of its own; a case is one batch with one value, so a fault
fails `batch/value` alone. Every member of a class is also called unbound with foreign selves (the
class itself, another class, `type`, another kit object, None, an int). Raising anything is fine;
SystemError, a write into a class that bypassed its method cache, a signal, a sanitizer report or a
hang past the bound is not.
"""
from __future__ import annotations

import json
import os
import shutil
import signal
import sys
from concurrent.futures import ThreadPoolExecutor

import pytest

sys.path.insert(0, os.path.dirname(__file__))

import _hostile  # noqa: E402
from _children import SLOWDOWN, ClosedPort, NotFoundServer, child_env, python_argv, run_child, temp_dir  # noqa: E402
from known_faults import HOSTILE_VALUES, params  # noqa: E402

PLANS = _hostile.batch_plans()
BATCHES = list(PLANS)
VALUES = _hostile.value_names()
VALUE_BOUND = 30 * SLOWDOWN  # seconds for one value of one batch
# For the whole child of a batch, should its own bookkeeping hang. A class with many methods taking
# files (the forsa analysis: thousands of calls per value, each file written to storage) needs minutes
# when every batch runs at once.
BATCH_BOUND = 900 * SLOWDOWN


def pool_size() -> int:
    """One child per CPU this process may run on (a CI runner pinned to a few cores still sees every
    core in os.cpu_count()), or KALVOS_ROBUSTNESS_WORKERS: a sanitized child holds gigabytes, so the
    sanitizer run sizes the pool by memory."""
    given = os.environ.get("KALVOS_ROBUSTNESS_WORKERS")
    return max(1, int(given)) if given else max(2, len(os.sched_getaffinity(0)))


class _Runs:
    """The batches of the selected cases at once on a pool, started by the first test that asks; each
    test waits for its batch."""

    def __init__(self) -> None:
        self._futures = None
        self._port = None
        self._files = None

    def result(self, batch, session):
        if self._futures is None:
            selected = {item.callspec.params["case"].split("/", 1)[0] for item in session.items
                        if getattr(item, "originalname", None) == "test_hostile_values"}
            self._port = ClosedPort()
            self._files = NotFoundServer()
            pool = ThreadPoolExecutor(max_workers=pool_size())
            self._futures = {b: pool.submit(self._run, b) for b in BATCHES if b in selected}
            pool.shutdown(wait=False)
        return self._futures[batch].result()

    def _run(self, batch):
        """(per-value results, None) or (None, what went wrong with the batch's child)."""
        tmp = temp_dir("kalvos-hostile-")
        try:
            out = os.path.join(tmp, "out")
            os.mkdir(out)
            env = child_env(self._port.url, tmp)
            # The platform, the addresses handed over and every plain-HTTP address answer 404 at once.
            env["KALVOS_API_ENDPOINT"] = env["KALVOS_HOSTILE_URL"] = env["http_proxy"] = self._files.url
            argv = python_argv(_hostile.__file__, batch, json.dumps(PLANS[batch]), out, str(VALUE_BOUND))
            outcome = run_child(argv, bound=BATCH_BOUND, env=env, cwd=tmp)
            results = os.path.join(out, "results.json")
            if outcome.status != 0 or not os.path.exists(results):
                return None, outcome.describe()
            with open(results) as f:
                return json.load(f), None
        finally:
            shutil.rmtree(tmp, ignore_errors=True)


RUNS = _Runs()


def describe(result) -> str:
    status = result["status"]
    if status is None:
        head = f"hung past {VALUE_BOUND:.0f} s during: {result['last']}"
    elif status < 0:
        head = f"killed by {signal.Signals(-status).name} during: {result['last']}"
    else:
        head = f"exit status {status} during: {result['last']}"
    return f"{head}\n(the call before: {result['before_last']})\n--- stderr (end) ---\n{result['stderr']}"


def test_every_module_is_walked():
    assert {b.split(":")[0] for b in BATCHES} >= set(_hostile.importable_kit_modules())


def test_a_class_that_inherits_a_made_constructor_is_made_as_its_base():
    """A kit class that only names its queue (a program variant of an analysis) gets a working instance
    from its base's factory, with no factory of its own; one with a constructor of its own does not."""
    from kalvos.external.python import PythonAnalysis

    variant = type("Variant", (PythonAnalysis,), {"_integration": "variant"})
    made = _hostile.instance_of(variant)
    assert type(made) is variant and made._script_key == "k"

    def own_init(self, script_key):
        PythonAnalysis.__init__(self, script_key=script_key * 2)

    own = type("Own", (PythonAnalysis,), {"__init__": own_init})
    assert _hostile.instance_of(own)._script_key == "aa"  # sampled from its own signature


@pytest.mark.parametrize("case", params([f"{b}/{v}" for b in BATCHES for v in VALUES], HOSTILE_VALUES))
def test_hostile_values(case, request):
    batch, value = case.split("/", 1)
    results, broken = RUNS.result(batch, request.session)
    if broken:
        pytest.fail(f"the child of batch {batch} failed: {broken}", pytrace=False)
    result = results[value]
    report = []
    if result["system_errors"]:
        report += ["SystemError from the kit:"] + ["  " + e for e in result["system_errors"][:20]]
    if result["faults"]:
        report += ["Harm done without an error:"] + ["  " + e for e in result["faults"][:20]]
    if result["status"] not in (0, _hostile.SYSTEM_ERROR_STATUS) or not result["completed"]:
        report.insert(0, describe(result))
    if report:
        pytest.fail("\n".join(report), pytrace=False)
