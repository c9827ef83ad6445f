"""Kit calls under threads, signals, fork and interpreter exit: one table of scenarios.

Each scenario is a script run in a child interpreter, which starts its own test platform where it
needs one; it must end with status 0 within the bound. The exit scenarios leave a daemon thread looping
inside a kit call when the interpreter exits, which is racy by nature, so each runs many times at once.
"""
from __future__ import annotations

import os
import shutil
import sys
import textwrap
from concurrent.futures import ThreadPoolExecutor

import pytest

sys.path.insert(0, os.path.dirname(__file__))

from _children import SLOWDOWN, ClosedPort, child_env, python_argv, run_child, temp_dir  # noqa: E402
import _hostile  # noqa: E402
from known_faults import SCENARIOS, params  # noqa: E402

TESTS_DIR = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BOUND = 30 * SLOWDOWN

# Every script starts with this: the test platform importable, and a platform started on demand.
PRELUDE = f"""
import faulthandler, os, signal, sys, threading
if "libasan" not in os.environ.get("LD_PRELOAD", ""):
    faulthandler.enable()
# Every thread's stack shortly before the test gives up on this process.
faulthandler.dump_traceback_later({max(1, BOUND - 5)}, exit=False)
sys.path.insert(0, {TESTS_DIR!r})
from testplatform import Reply, TestPlatform

def started_platform():
    platform = TestPlatform()
    platform.route("GET", "/doc", body=b"document body")
    return platform

def held_back(platform, release, arrived):
    # /slow answers only once `release` is set; `arrived` tells that the request reached the server.
    def respond(_rec):
        arrived.set()
        release.wait(30)
        return Reply(body=b"late body")
    platform.route("GET", "/slow", respond)
"""

# The daemon thread signals once its first call is done, so the exit always comes during the loop.
EXIT_WHILE_LOOPING = """
first = threading.Event()
def loop():
    while True:
        {call}
        first.set()
{setup}
threading.Thread(target=loop, daemon=True).start()
first.wait(30)
"""

SCRIPTS = {
    "exit-while-a-thread-makes-files": EXIT_WHILE_LOOPING.format(
        setup="import kalvos.core as core", call="core.File.from_data(b'x')"),
    "exit-while-a-thread-gets-over-a-session": EXIT_WHILE_LOOPING.format(
        setup="from kalvos.core import _Session\nplatform = started_platform()\nsession = _Session()",
        call="session.get(platform.url + 'doc')"),
    "exit-while-a-thread-generates-a-form": EXIT_WHILE_LOOPING.format(
        setup=textwrap.dedent("""
            import kalvos.parametrization as p
            class Form(p.Parametrization):
                text = p.TextField("Text", default="a")
                number = p.NumberField("Number", default=1.5)
                tab = p.Tab("Tab")
                tab.inner = p.IntegerField("Inner", default=3)
            form = Form()
            """),
        call="form._generate({'text': 'b', 'number': 2.0, 'tab': {'inner': 4}}, entity_id=1, "
             "entity_name='e', workspace_id=2)"),
    "signal-handler-reads-the-url-file-being-fetched": """
        import kalvos.core as core
        platform = started_platform()
        release, arrived = threading.Event(), threading.Event()
        held_back(platform, release, arrived)
        f = core.File.from_url(platform.url + "slow")
        in_handler = []
        def on_alarm(signum, frame):
            release.set()
            try:
                in_handler.append(f.getvalue_binary())
            except Exception as exc:
                in_handler.append(exc)
        signal.signal(signal.SIGALRM, on_alarm)
        threading.Thread(target=lambda: (arrived.wait(30), signal.setitimer(signal.ITIMER_REAL, 0.05)),
                         daemon=True).start()
        try:
            outer = f.getvalue_binary()
        except Exception as exc:
            outer = exc
        print("handler:", in_handler, "outer:", outer)
        assert in_handler, "the handler never ran"
        """,
    "fork-while-a-thread-fetches-a-url-file": """
        import kalvos.core as core
        platform = started_platform()
        release, arrived = threading.Event(), threading.Event()
        held_back(platform, release, arrived)
        f = core.File.from_url(platform.url + "slow")
        fetched = []
        fetcher = threading.Thread(target=lambda: fetched.append(f.getvalue_binary()))
        fetcher.start()
        arrived.wait(30)
        pid = os.fork()
        if pid == 0:
            # The child has no fetcher thread and no server thread; the parent's server answers it.
            try:
                print("child read:", f.getvalue_binary()[:20])
            except Exception as exc:
                print("child read raised:", repr(exc))
            sys.stdout.flush()
            os._exit(0)
        release.set()
        fetcher.join(30)
        assert not fetcher.is_alive(), "the parent's fetch never ended"
        assert fetched == [b"late body"], fetched
        _, status = os.waitpid(pid, 0)
        sys.exit(os.waitstatus_to_exitcode(status))
        """,
    "many-threads-get-over-one-session": """
        from kalvos.core import _Session
        platform = started_platform()
        platform.route("GET", "/echo", lambda rec: Reply(json={"n": rec.query["n"][0]}))
        session = _Session()
        errors, answers = [], {}
        def work(worker):
            try:
                for i in range(20):
                    n = f"{worker}-{i}"
                    answers[n] = session.get(platform.url + "echo", params={"n": n}).json()["n"]
            except Exception as exc:
                errors.append(repr(exc))
        threads = [threading.Thread(target=work, args=(w,)) for w in range(32)]
        for t in threads:
            t.start()
        for t in threads:
            t.join(60)
        assert not any(t.is_alive() for t in threads), "a thread never finished"
        assert errors == [], errors[:5]
        assert len(answers) == 32 * 20 and all(k == v for k, v in answers.items())
        """,
    # Several threads on one native stateful object at once: every call must raise or work. A tiny
    # switch interval and streams that read a few bytes per call make the threads meet inside steps.
    "threads-step-and-close-one-streamed-value": """
        import io, json
        import kalvos.core as core
        from kalvos.external.remote_runner import _StreamedDict
        sys.setswitchinterval(1e-6)
        value = "v" * 50_000
        streamed = _StreamedDict(core.File.from_data(json.dumps({"a": 1, "k": value, "z": 2}).encode()))

        class Trickle(io.BytesIO):
            def read(self, size=-1):
                return super().read(min(size, 5) if size is not None and size >= 0 else 5)

        bad = []
        def step(it, barrier, me):
            barrier.wait(30)
            for n in range(400):
                try:
                    if me == 0 and n == 200:
                        it.close()
                    chunk = next(it)
                    if (chunk.strip("v") if isinstance(chunk, str) else chunk.strip(b"v")):
                        bad.append(chunk[:40])
                except StopIteration:
                    break
                except Exception:
                    pass  # "generator already executing" and the like
        for round_ in range(30):
            if round_ % 2:
                it = streamed.stream_dict_value("k", buffer_size=97)
            else:
                it = _StreamedDict._stream_between_strings(Trickle(b'{"k": "' + value.encode() + b'"}'), b'": "', b'"',
                                                           buffer_size=97)
            barrier = threading.Barrier(8)
            threads = [threading.Thread(target=step, args=(it, barrier, w)) for w in range(8)]
            for t in threads:
                t.start()
            del it  # the threads hold the last references
            for t in threads:
                t.join(30)
            assert not any(t.is_alive() for t in threads), "a thread never finished"
        assert bad == [], bad[:5]
        """,
    "threads-step-one-section-walk": """
        import io
        from kalvos.external.xsecta.xsecta import XsectaOutputFileParser
        sys.setswitchinterval(1e-6)
        section = ("<SectionConcreteCheckResult><SectionId>{}</SectionId><ExtremeResults><E><C><ResultType>Shear"
                   "</ResultType><CheckResults><ConcreteCheckResultBase><CheckValue>0.5</CheckValue><Result>OK"
                   "</Result></ConcreteCheckResultBase></CheckResults></C></E></ExtremeResults>"
                   "</SectionConcreteCheckResult>")
        document = ("<Results><Header>h</Header>" + "".join(section.format(i) for i in range(150))
                    + "</Results>").encode()

        class Trickle(io.BytesIO):
            def readinto(self, buffer):
                return super().readinto(memoryview(buffer)[:13])

        bad = []
        def step(parser, walk, barrier, me):
            barrier.wait(30)
            for n in range(200):
                try:
                    if me == 0 and n % 50 == 25:
                        parser.section_result(n)  # a walk of its own over the same stream
                    elif me == 1 and n % 40 == 0:
                        iter(walk)
                    else:
                        result = next(walk)
                        if not 0 <= result.id_ < 150:
                            bad.append(result.id_)
                        result.shear()
                except StopIteration:
                    break
                except Exception:
                    pass  # "generator already executing", a parse error from a stream moved under the walk
        for round_ in range(20):
            parser = XsectaOutputFileParser(Trickle(document))
            walk = parser.section_results()
            barrier = threading.Barrier(8)
            threads = [threading.Thread(target=step, args=(parser, walk, barrier, w)) for w in range(8)]
            for t in threads:
                t.start()
            del walk
            for t in threads:
                t.join(30)
            assert not any(t.is_alive() for t in threads), "a thread never finished"
        assert bad == [], bad[:5]
        """,
    "threads-read-one-document-at-once": """
        import io, json
        import kalvos.core as core
        from kalvos.external.dynamo import get_dynamo_result
        from kalvos.external.forsa.forsa import OutputFileParser
        from kalvos.external.remote_runner import _StreamedDict
        sys.setswitchinterval(1e-6)

        class Trickle(io.BytesIO):
            def read(self, size=-1):
                return super().read(min(size, 11) if size is not None and size >= 0 else 11)

        nodes = "".join(f'<Node guid="n{i}"><output0 value="{i}"/></Node>' for i in range(200))
        dynamo = Trickle(f"<Dynamo>{nodes}</Dynamo>".encode())
        ns = "urn:kalvos:forsa:xml"
        tables = "".join(f'<table name="T{i}"><obj><b h="B"><h><h0 t="T"/></h><row><p0 v="{i}"/></row></b></obj></table>'
                         for i in range(100))
        forsa = Trickle(f'<?xml version="1.0"?><project xmlns="{ns}">{tables}</project>'.encode())
        members = {f"k{i}": "w" * 500 for i in range(100)}
        streamed = _StreamedDict(core.File.from_data(json.dumps(members).encode()))
        calls = [
            lambda n: get_dynamo_result(dynamo, f"n{n % 200}"),
            lambda n: OutputFileParser.get_result(forsa, f"T{n % 100}"),
            lambda n: streamed.keys(),
            lambda n: streamed.to_dict(),
            lambda n: streamed[f"k{n % 100}"],
            lambda n: list(streamed.items())[:3],
            lambda n: streamed.get_value_as_file(f"k{n % 100}", base64_decode=False),
            lambda n: "".join(streamed.stream_dict_value(f"k{n % 100}", buffer_size=64)),
        ]
        def work(me, barrier):
            barrier.wait(30)
            for n in range(60):
                try:
                    calls[(me + n) % len(calls)](n)
                except Exception:
                    pass  # a stream moved by another thread mid-read may fail the read
        barrier = threading.Barrier(8)
        threads = [threading.Thread(target=work, args=(w, barrier)) for w in range(8)]
        for t in threads:
            t.start()
        for t in threads:
            t.join(60)
        assert not any(t.is_alive() for t in threads), "a thread never finished"
        assert streamed[f"k7"] == "w" * 500 and streamed.to_dict() == members
        """,
}

# How many times each scenario runs (at once); the exit races need many tries to show.
RUNS = {name: 20 if name.startswith("exit-") else 1 for name in SCRIPTS}


def run_script(name: str, port: ClosedPort):
    tmp = temp_dir("kalvos-scenario-")
    try:
        script = os.path.join(tmp, "scenario.py")
        with open(script, "w") as f:
            f.write(PRELUDE + textwrap.dedent(SCRIPTS[name]))
        return run_child(python_argv(script), bound=BOUND, env=child_env(port.url, tmp), cwd=tmp)
    finally:
        shutil.rmtree(tmp, ignore_errors=True)


class _Runs:
    """Every run of every scenario at once, started by the first test that asks."""

    def __init__(self) -> None:
        self._futures = None

    def outcomes(self, name):
        if self._futures is None:
            port = ClosedPort()
            pool = ThreadPoolExecutor(max_workers=sum(RUNS.values()))
            self._futures = {n: [pool.submit(run_script, n, port) for _ in range(RUNS[n])] for n in SCRIPTS
                             if runnable(n)}
            pool.shutdown(wait=False)
        return [f.result() for f in self._futures[name]]


OUTCOMES = _Runs()


# Scenarios that need a module this interpreter may lack an outside package for.
NEEDS = {"exit-while-a-thread-generates-a-form": "kalvos.parametrization"}


def runnable(name: str) -> bool:
    return name not in NEEDS or NEEDS[name] in _hostile.importable_kit_modules()


@pytest.mark.parametrize("name", params(sorted(SCRIPTS), SCENARIOS))
def test_scenario(name):
    if not runnable(name):
        pytest.skip(f"{NEEDS[name]} cannot be imported here")
    outcomes = OUTCOMES.outcomes(name)
    failed = [o for o in outcomes if o.status != 0]
    if failed:
        kinds = sorted({o.describe().splitlines()[0] for o in failed})
        pytest.fail(f"{len(failed)} of {len(outcomes)} runs failed: {kinds}\n\n{failed[0].describe()}",
                    pytrace=False)
