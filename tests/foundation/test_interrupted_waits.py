"""Ctrl-C ends every call of the kit that waits: a SIGINT one second into the call ends it with
KeyboardInterrupt within two seconds, and the call leaves nothing half-written behind.

Each case is a script run in a child interpreter of its own (signals and threads), all at once.
A script prints "interrupted <seconds after the signal>" when the call raised KeyboardInterrupt and
its after-check held, "returned" when the call came back.
"""
from __future__ import annotations

import os
import subprocess
import sys
import tempfile
import textwrap
from concurrent.futures import ThreadPoolExecutor

import pytest

TESTS_DIR = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
# Everything runs slower under the sanitizers; scripts/test-sanitized.sh raises this.
SLOWDOWN = float(os.environ.get("KALVOS_ROBUSTNESS_SLOWDOWN", "1"))
BOUND = 2 * SLOWDOWN  # from the signal to the end of the call
CHILD_BOUND = 30 * SLOWDOWN

PRELUDE = f"""
import base64, io, os, signal, socket, subprocess, sys, threading, time
sys.path.insert(0, {TESTS_DIR!r})
import kalvos.core as core

fifo = os.path.join(os.environ["TMPDIR"], "fifo")
os.mkfifo(fifo)

def feeding_writer(data):
    # Opens the FIFO, writes `data` and keeps it open, sending nothing more.
    def run():
        fd = os.open(fifo, os.O_WRONLY)
        os.write(fd, data)
        time.sleep(60)
    threading.Thread(target=run, daemon=True).start()

def server(answer):
    # A loopback HTTP server; `answer(conn)` deals with each connection and may stall it for ever.
    srv = socket.socket()
    srv.bind(("127.0.0.1", 0))
    srv.listen(16)
    held = []
    def run():
        while True:
            conn, _ = srv.accept()
            held.append(conn)
            threading.Thread(target=answer, args=(conn,), daemon=True).start()
    threading.Thread(target=run, daemon=True).start()
    return f"http://127.0.0.1:{{srv.getsockname()[1]}}/doc"

def stalls_in_body(conn):
    conn.recv(65536)
    conn.sendall(b"HTTP/1.1 200 OK\\r\\nContent-Length: 1000000\\r\\n\\r\\nabc")

def never_reads(conn):
    pass

def busy(conn):
    conn.recv(65536)
    conn.sendall(b"HTTP/1.1 503 Service Unavailable\\r\\nContent-Length: 0\\r\\nConnection: close\\r\\n\\r\\n")
    conn.close()

def full_backlog():
    # A listener that never accepts, its backlog full: a new connection waits for ever.
    srv = socket.socket()
    srv.bind(("127.0.0.1", 0))
    srv.listen(0)
    waiting = []
    for _ in range(3):
        s = socket.socket()
        s.setblocking(False)
        s.connect_ex(srv.getsockname())
        waiting.append(s)
    return f"http://127.0.0.1:{{srv.getsockname()[1]}}/doc", srv, waiting

# Two letters at random: at compression level 9 they go at well under a megabyte a second.
def poorly_matching(size):
    return os.urandom(size).translate(bytes(97 + (i & 1) for i in range(256))).decode()

storage = os.path.dirname(core.File().source)
def stored():
    return sorted(os.listdir(storage))

# An XML document that expat takes seconds over: 4 bytes an empty element.
def long_document(elements=50_000_000):
    return io.BytesIO(b"<doc>" + b"<a/>" * elements + b"</doc>")

class FifoFile:
    # core.File's place: its one writer opens the FIFO, whose reader never reads, so the writer stalls.
    def open_binary(self):
        return open(fifo, "wb", buffering=0)
"""

# Each case: the set-up, the call that waits, and what must hold once it was interrupted.
CASES = {
    "fifo-read-bytes": ("feeding_writer(b'abc')", "core.File.from_path(fifo).getvalue_binary()", ""),
    "fifo-read-text": ("feeding_writer(b'abc')", "core.File.from_path(fifo).getvalue()", ""),
    "fifo-open-without-writer": ("", "core.File.from_path(fifo).getvalue_binary()", ""),
    "fifo-copy": ("feeding_writer(b'x' * 100_000); before = stored()", "core.File.from_path(fifo).copy()",
                  "assert stored() == before, (before, stored())"),
    "stalled-download": ("url = server(stalls_in_body); before = stored()",
                         "core.File.from_url(url).getvalue_binary()", "assert stored() == before, (before, stored())"),
    "stalled-download-copy": ("url = server(stalls_in_body); before = stored()", "core.File.from_url(url).copy()",
                              "assert stored() == before, (before, stored())"),
    "wait-for-another-threads-fetch": (
        textwrap.dedent("""
            f = core.File.from_url(server(stalls_in_body))
            threading.Thread(target=lambda: f.getvalue_binary(), daemon=True).start()
            time.sleep(0.2)
            """),
        "f.getvalue_binary()", ""),
    "stalled-session-get": ("url = server(stalls_in_body)", "core._Session().get(url)", ""),
    "stalled-connect": ("url, *held = full_backlog()", "core._Session().get(url)", ""),
    "stalled-upload": ("url = server(never_reads); body = b'x' * (64 << 20)", "core._Session().post(url, data=body)",
                       ""),
    "retry-back-off": ("url = server(busy)", "core._Session(retries=True).get(url)", ""),
    "background-writer-thread": (
        textwrap.dedent("""
            from kalvos.external.remote_runner import _StreamedDict
            d = _StreamedDict.from_dict({"v": base64.b64encode(b"x" * (8 << 20)).decode()})
            reader = os.open(fifo, os.O_RDONLY | os.O_NONBLOCK)  # never reads: the writer stalls
            core.File = FifoFile
            """),
        "d.get_value_as_file('v')", ""),
    # A document in another encoding is decoded from its text chunks: the wait for the writer lets
    # the app's other threads (here the one that sends the signal) run.
    "background-writer-thread-other-encoding": (
        textwrap.dedent("""
            from kalvos.external.remote_runner import _StreamedDict
            d = _StreamedDict.from_dict({"v": "x" * (8 << 20)}, encoding="utf-16")
            reader = os.open(fifo, os.O_RDONLY | os.O_NONBLOCK)
            core.File = FifoFile
            """),
        "d.get_value_as_file('v')", ""),
    "forsa-def-name-scan": (
        "from kalvos.external.forsa.forsa import ForsaAnalysis; doc = long_document()",
        "ForsaAnalysis.get_xml_def_name(doc)", ""),
    "forsa-table-scan": (
        "from kalvos.external.forsa.forsa import OutputFileParser; doc = long_document()",
        "OutputFileParser.get_result(doc, 'T')", ""),
    "xsecta-section-walk": (
        textwrap.dedent("""
            from kalvos.external.xsecta.xsecta import XsectaOutputFileParser
            walk = iter(XsectaOutputFileParser(long_document()).section_results())
            """),
        "next(walk)", ""),
    "xsecta-whole-document": (
        "from kalvos.external.xsecta.xsecta import OutputFileParser; doc = long_document()",
        "OutputFileParser(doc)", ""),
    # Its scan goes faster than expat's: a longer document.
    "dynamo-node-result-scan": (
        "from kalvos.external.dynamo import get_dynamo_result; doc = long_document(80_000_000)",
        "get_dynamo_result(doc, 'x')", ""),
    "compression-thread": (
        textwrap.dedent("""
            from kalvos.external.xsecta import xsecta
            from kalvos.external.xsecta.xsecta import OpenModel
            sent = []
            xsecta._post_on_addon_endpoint = lambda path, body, timeout=None: sent.append(body)
            slow = poorly_matching(3 << 20)
            class Form:
                def _serialize(self):
                    return {"v": [slow[:len(slow) // 2], slow[len(slow) // 2:]]}
            model = OpenModel()
            model._attribute_list.append(Form())
            """),
        "model.generate_xml_input()", "assert sent == []"),
    "forsa-document-compression": (
        textwrap.dedent("""
            from kalvos.external.forsa import forsa
            sent = []
            forsa._post_on_addon_endpoint = lambda path, body, timeout=None: sent.append(body)
            model = forsa.Model()
            model.create_node(poorly_matching(3 << 20), 0, 0, 0)
            """),
        "model.generate_xml_input()", "assert sent == []"),
}

# Work that holds the GIL throughout (as the interpreter's own C code may) leaves a timer thread no
# turn to send the signal: for these it comes from another process, as Ctrl-C does.
FROM_ANOTHER_PROCESS = {"forsa-table-scan", "dynamo-node-result-scan"}

SENDER = ("import os, signal, sys, time; time.sleep(1); print(time.monotonic(), flush=True); "
          "os.kill(int(sys.argv[1]), signal.SIGINT)")

SCRIPT = """
{setup}
signal_at = []
def interrupt():
    signal_at.append(time.monotonic())
    os.kill(os.getpid(), signal.SIGINT)
if {from_another_process}:
    sender = subprocess.Popen([sys.executable, "-c", {sender!r}, str(os.getpid())], stdout=subprocess.PIPE, text=True)
    signalled_at = lambda: float(sender.stdout.read())
else:
    threading.Timer(1.0, interrupt).start()
    signalled_at = lambda: signal_at[0]
try:
    {call}
except KeyboardInterrupt:
    ended = time.monotonic()
    {after}
    print("interrupted", ended - signalled_at(), flush=True)
else:
    print("returned", flush=True)
os._exit(0)
"""


def run_case(name: str) -> str:
    setup, call, after = CASES[name]
    script = PRELUDE + SCRIPT.format(setup=textwrap.indent(setup, ""), call=call, after=after or "pass",
                                     from_another_process=name in FROM_ANOTHER_PROCESS, sender=SENDER)
    tmp = tempfile.mkdtemp(prefix="kalvos-interrupt-")
    env = dict(os.environ, TMPDIR=tmp, PYTHONDONTWRITEBYTECODE="1")
    try:
        run = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, env=env, cwd=tmp,
                             timeout=CHILD_BOUND)
    except subprocess.TimeoutExpired:
        return f"{name}: still waiting after {CHILD_BOUND:.0f} s"
    finally:
        subprocess.run(["rm", "-rf", tmp])
    words = run.stdout.split()
    if run.returncode != 0 or not words:
        return f"{name}: exit status {run.returncode}\n{run.stderr[-3000:]}"
    if words[0] != "interrupted":
        return f"{name}: {run.stdout.strip()}"
    if float(words[1]) > BOUND:
        return f"{name}: ended {float(words[1]):.2f} s after the signal"
    return ""


@pytest.mark.forks
def test_ctrl_c_ends_every_wait():
    with ThreadPoolExecutor(max_workers=len(CASES)) as pool:
        failures = [f for f in pool.map(run_case, CASES) if f]
    assert not failures, "\n".join(failures)
