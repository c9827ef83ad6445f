"""Daemon threads that are inside kit calls when the interpreter exits: the process ends as cleanly as
with threads that run only the standard library.

At exit the interpreter ends such a thread when it next retakes the GIL, by unwinding it. Each
scenario runs in many child processes at once, because whether a thread is caught inside the kit,
and where, differs from run to run.
"""
import os
import random
import subprocess
import sys
import textwrap
import time
from concurrent.futures import ThreadPoolExecutor

import pytest

RUNS = 20
TESTS = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

# Each scenario defines step(); `threads` daemon threads call it in a loop while the main thread
# sleeps a little and then leaves.
PRELUDE = f"""
import atexit, sys, threading, time
sys.path[:0] = [{TESTS!r}, {os.path.join(TESTS, "parametrization")!r}]
threads = 2
"""
EPILOGUE = """
def loop():
    while True:
        step()
for _ in range(threads):
    threading.Thread(target=loop, daemon=True).start()
time.sleep(0.05)
"""

FORM = """
from form_testing import CTX, Leaf
from kalvos.parametrization import Parametrization, Section

class Form(Parametrization):
    a = Leaf("A")
    b = Leaf("B")
    sec = Section("S")
    sec.c = Leaf("C")
"""

PLATFORM = """
from testplatform import Reply, TestPlatform
from kalvos.core import _Context
platform = TestPlatform()
session = _Context.session
"""

SCENARIOS = {
    # The reference: the same shape without the kit.
    "standard-library": """
        import json
        def step():
            json.loads(json.dumps({"a": [1, 2, 3]}))
    """,
    "file-from-data": """
        from kalvos.core import File
        def step():
            File.from_data(b"x")
    """,
    # A released section that retakes the GIL for a callback (the buffer it reads into).
    "file-read": """
        from kalvos.core import File
        def step():
            File.from_data(b"x" * 4096).getvalue_binary()
    """,
    "session-get": (PLATFORM, """
        platform.route("GET", "/ping", json={"ok": True})
        def step():
            session.get(platform.url + "ping")
    """),
    # Requests whose answers arrive around the time the process ends.
    "session-get-answered-late": (PLATFORM, """
        import random
        def late(request):
            time.sleep(random.uniform(0, 0.1))
            return Reply(json={"late": True})
        platform.route("GET", "/late", late)
        threads = 4
        def step():
            session.get(platform.url + "late")
    """),
    # The same with the platform in the test's own process, so that answers also arrive while the
    # child's interpreter is finalizing.
    "session-get-answered-by-another-process": """
        from kalvos.core import _Context
        session = _Context.session
        threads = 4
        def step():
            session.get(PLATFORM_URL + "late")
    """,
    # The kit calls the app's Python code (the fields' _generate) while it walks the form.
    "form-generate": (FORM, """
        form = Form()
        def step():
            form._generate({}, **CTX)
    """),
    # The app's callback releases the GIL itself, inside the kit's call.
    "form-callback-sleeps": (FORM, """
        class Sleepy(Leaf):
            def _generate(self, *args, **kwargs):
                time.sleep(0.001)
                return super()._generate(*args, **kwargs)
        class SleepyForm(Form):
            d = Sleepy("D")
        form = SleepyForm()
        def step():
            form._generate({}, **CTX)
    """),
    # Threads of both modules at once, nested in each other's calls.
    "many-threads-two-modules": (FORM, """
        from kalvos.core import File
        class Reading(Leaf):
            def _generate(self, *args, **kwargs):
                File.from_data(b"y").getvalue_binary()
                return super()._generate(*args, **kwargs)
        class ReadingForm(Form):
            r = Reading("R")
        form = ReadingForm()
        threads = 8
        def step():
            form._generate({}, **CTX)
    """),
    # An exit handler that runs after the kit's own still uses the kit, from the main thread.
    "kit-used-by-a-later-exit-handler": """
        atexit.register(lambda: print(File.from_data(b"still here").getvalue()))
        from kalvos.core import File
        def step():
            File.from_data(b"x")
    """,
}

EXPECTED_STDOUT = {"kit-used-by-a-later-exit-handler": "still here\n"}


def child_source(parts, platform_url):
    parts = parts if isinstance(parts, tuple) else (parts,)
    body = "".join(textwrap.dedent(part) for part in parts).replace("PLATFORM_URL", repr(platform_url))
    return PRELUDE + body + EPILOGUE


def answer_late(request):
    from testplatform import Reply

    time.sleep(random.uniform(0, 0.1))
    return Reply(json={"late": True})


def run_child(source):
    env = dict(os.environ, PYTHONFAULTHANDLER="1", PYTHONDONTWRITEBYTECODE="1")
    return subprocess.run([sys.executable, "-c", source], capture_output=True, text=True, timeout=120, env=env)


@pytest.mark.parametrize("name", sorted(SCENARIOS))
def test_daemon_threads_inside_the_kit_at_exit(name, request):
    platform_url = None
    if "PLATFORM_URL" in str(SCENARIOS[name]):
        platform = request.getfixturevalue("platform")
        platform.route("GET", "/late", answer_late)
        platform_url = platform.url
    source = child_source(SCENARIOS[name], platform_url)
    with ThreadPoolExecutor(max_workers=RUNS) as pool:
        outcomes = list(pool.map(lambda _: run_child(source), range(RUNS)))
    bad = [o for o in outcomes
           if o.returncode != 0 or "terminate" in o.stderr or "Fatal" in o.stderr
           or o.stdout != EXPECTED_STDOUT.get(name, "")]
    assert not bad, (f"{len(bad)} of {RUNS} runs ended badly; the first: status {bad[0].returncode}\n"
                     f"--- stdout ---\n{bad[0].stdout[-2000:]}\n--- stderr ---\n{bad[0].stderr[-4000:]}")
