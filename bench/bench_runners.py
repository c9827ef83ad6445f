"""The thin worker-run analyses at their stated sizes.

1. A 100 MB input (a BytesIO) through RetainwallAnalysis up to the runner's JSON text of the job:
   time against base64.b64encode plus json.dumps of the same dictionary (target: at most 1.5), and
   peak memory above the interpreter's once the input exists, measured in a child process, as a
   multiple of the input (its base64 text and the JSON text make 2.67 at the least; target under 3).
2. A 200 MB input in a File on disk through SlopecheckAnalysis's job content: peak memory above the
   interpreter's (target under 32 MB).
3. StradoAnalysis.get_model() on a 100 MB stored archive: time against base64.b64decode plus
   zipfile reading the member (target: at most 1.2).

The baselines are what a user writes with the standard library for the same step, and its fastest way:
for 1, the job's dictionary with the input's base64 text made by b64encode, serialized by json.dumps
(the kit's side also goes all the way to the JSON text, so both end at the same bytes); for 3, the body
decoded by b64decode and the member read whole by zipfile into a BytesIO, which is what get_model
hands back. Neither baseline does any work the kit's step is spared. Before timing, the kit's job
content is checked equal to the baseline's dictionary and its JSON text as long as json.dumps' (the
text itself stays inside the kit), and get_model's bytes equal to the baseline's. Times alternate the
sides over at least 5 rounds (the shared loop in _timing.py); the ratio printed is the median of the
rounds' ratios. Step 2 has no baseline: its bound is absolute (the job content of a file on disk must
not be held in memory).

BENCH_SCALE (default 1) scales every size.
"""
import base64
import io
import json
import os
import subprocess
import sys
import zipfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from _timing import compare, report  # noqa: E402

SCALE = float(os.environ.get("BENCH_SCALE", "1"))
MIB = 1024 * 1024


def child_peak(code):
    """Peak resident memory, in bytes, that `code` adds in a fresh interpreter beyond what it had
    when it set `mark`. The peak is the child's own VmHWM: getrusage's maximum of a child started
    from this (by then large) process would carry this process's peak across the exec."""
    prelude = ("import gc\n"
               "def rss():\n"
               "    with open('/proc/self/status') as f:\n"
               "        return next(int(l.split()[1]) * 1024 for l in f if l.startswith('VmHWM:'))\n")
    out = subprocess.run([sys.executable, "-c", prelude + code], check=True, capture_output=True, text=True,
                         env=os.environ)
    return int(out.stdout.split()[-1])


def retainwall():
    from _toolkit_probe import json_text_length
    from kalvos.external.retainwall import RetainwallAnalysis
    size = int(100 * MIB * SCALE)
    data = os.urandom(size)
    source = io.BytesIO(data)
    analysis = RetainwallAnalysis(source)

    def kit():
        return json_text_length(analysis._get_job_content(25))

    def content():
        return {"body": base64.b64encode(data).decode(), "version": 1, "execution_timeout": 25}

    def baseline():
        return json.dumps(content())

    assert analysis._get_job_content(25) == content(), "the job content differs from the baseline's"
    assert kit() == len(baseline()), "the kit's JSON text differs in length from json.dumps'"
    runs = compare(kit, baseline)
    peak = child_peak(
        "import io, os\nfrom _toolkit_probe import json_text_length\n"
        "from kalvos.external.retainwall import RetainwallAnalysis\n"
        f"source = io.BytesIO(os.urandom({size}))\nanalysis = RetainwallAnalysis(source)\n"
        "gc.collect(); mark = rss()\n"
        "json_text_length(analysis._get_job_content(25))\n"
        "print(rss() - mark)")
    print(f"RetainwallAnalysis, {size / MIB:.0f} MiB input up to the job's JSON text")
    print(f"  b64encode + json.dumps   {runs.base:7.3f} s")
    print(f"  the kit                  {runs.kit:7.3f} s")
    report("  the kit's time / b64encode + json.dumps", runs.ratio, 1.5, rounds=runs.rounds)
    report("  peak memory above the interpreter's with the input, over the input", peak / size, 3, bound="under",
           unit="x")


def slopecheck():
    size = int(200 * MIB * SCALE)
    peak = child_peak(
        "import os\nfrom kalvos.core import File\nfrom kalvos.external.slopecheck import SlopecheckAnalysis\n"
        "f = File()\nwith f.open_binary() as w:\n"
        f"    for _ in range({size // MIB}): w.write(os.urandom({MIB}))\n"
        "analysis = SlopecheckAnalysis(f)\ngc.collect(); mark = rss()\n"
        "analysis._get_job_content(25)\nprint(rss() - mark)")
    print(f"SlopecheckAnalysis, {size / MIB:.0f} MiB input in a File, its job content")
    report("  peak memory above the interpreter's", peak / MIB, 32, bound="under", unit=" MiB", digits=1)


def strado():
    from kalvos.external.strado import StradoAnalysis
    size = int(100 * MIB * SCALE)
    buf = io.BytesIO()
    with zipfile.ZipFile(buf, "w", compression=zipfile.ZIP_STORED) as z:
        z.writestr("results.rfx", os.urandom(size))
    body = base64.b64encode(buf.getvalue()).decode()
    analysis = StradoAnalysis(io.BytesIO(b""), [])
    analysis._result_content = {"model": {"body": body}}

    def baseline():
        with zipfile.ZipFile(io.BytesIO(base64.b64decode(body))) as z, z.open("results.rfx") as member:
            return io.BytesIO(member.read())

    assert analysis.get_model().getvalue() == baseline().getvalue(), "get_model's bytes differ from the member's"
    runs = compare(analysis.get_model, baseline)
    print(f"StradoAnalysis.get_model, {size / MIB:.0f} MiB archive")
    print(f"  b64decode + zipfile      {runs.base:7.3f} s")
    print(f"  get_model                {runs.kit:7.3f} s")
    report("  get_model time / b64decode + zipfile", runs.ratio, 1.2, rounds=runs.rounds)


if __name__ == "__main__":
    retainwall()
    slopecheck()
    strado()
