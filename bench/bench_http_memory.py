"""Memory the kit's HTTP layer holds beyond the bodies themselves, against requests doing the same in the
same run; prints each figure, the baseline's and their ratio (target <= 1.0).

- post(data=N bytes): the peak beyond the input.
- get of an N-byte body: the peak beyond the body that the response hands over.
- 100k failed JSON decodes of a 1 kB body: what the process keeps afterwards (json.loads as baseline).

The baseline is what a user would pick for HTTP in Python: requests (a Session, as the kit's client keeps
one), and json.loads of the body for the failed decodes. It is the fair peer because it is the library the
kit's session stands in for, doing the same request with the same body. Each probe checks its answer (the
status, the body's length, that every decode fails) before its figure counts.

The server is the test platform (tests/testplatform) in a process of its own; every figure is measured in a
fresh interpreter, from its peak resident size, so that one measurement does not hide another. Each figure
is measured once a round for both sides, in alternating order, over 5 rounds or more (bench/_timing.py), and
the medians are printed.

Run: PYTHONPATH=build/python python3 bench/bench_http_memory.py
"""
import os
import subprocess
import sys

from _timing import compare, itself, report

MB = 1 << 20
SIZES = [16 * MB, 64 * MB]
FAILURES = 100_000
SLACK = 4 * MB
TESTS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests")

PEER = r"""
import sys
sys.path.insert(0, sys.argv[1])
from testplatform import Reply, TestPlatform
platform = TestPlatform()
for size in map(int, sys.argv[2:]):
    platform.route("GET", f"/body/{size}", Reply(body=b"b" * size))
platform.route("POST", "/sink", lambda rec: (platform.requests.clear(), Reply(status=204))[1])
platform.route("GET", "/bad", Reply(body=b'{"values": [' + b"1, " * 330 + b"oops]}"))
print(platform.url, flush=True)
sys.stdin.read()
"""

# Prints the growth of the peak resident size over one call of `run`, minus `expected` bytes.
PROBE = r"""
import resource, sys
def peak():
    return resource.getrusage(resource.RUSAGE_SELF).ru_maxrss * 1024
client, case, url, size = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
if client == "kalvos":
    from kalvos.core import _Context
    session = _Context.session
else:
    import requests
    session = requests.Session()
session.get(url + "body/1")  # connection, imports and caches warm
if case == "post":
    payload = b"p" * size
    before = peak()
    assert session.post(url + "sink", data=payload).status_code == 204
    print(peak() - before)
elif case == "get":
    before = peak()
    r = session.get(url + f"body/{size}")
    assert len(r.content) == size
    print(peak() - before - size)
else:
    import json
    r = session.get(url + "bad")
    body = r.content
    decode = r.json if client == "kalvos" else (lambda: json.loads(body))
    def fail(n):
        for _ in range(n):
            try:
                decode()
            except ValueError:
                pass
            else:
                raise AssertionError("decoded")
    fail(1000)
    def resident():
        with open("/proc/self/statm") as f:
            return int(f.read().split()[1]) * resource.getpagesize()
    before = resident()
    fail(size)
    print(resident() - before)
"""


def measure(client, case, url, size):
    out = subprocess.run([sys.executable, "-c", PROBE, client, case, url, str(size)], capture_output=True,
                         text=True, check=True, timeout=120)
    return int(out.stdout.split()[-1])


def row(label, figures, baseline, held=0):
    """One figure against its baseline; the ratio compares what each holds in all (`held`: the body). The
    kit keeps within SLACK of the baseline's figure, or of zero when that is below zero."""
    ours, theirs = figures.kit, figures.base
    ratio = (held + ours) / (held + theirs) if held + theirs > 0 else float("nan")
    shown = f"{ratio:5.2f}" if ratio == ratio else "  -  "
    print(f"{label:<34} kalvos {ours / MB:7.1f} MB   {baseline:<10} {theirs / MB:7.1f} MB   ratio {shown}")
    report(f"  {label}: kalvos beyond {baseline}", (ours - max(theirs, 0)) / MB, SLACK / MB, unit=" MB", digits=1,
           rounds=figures.rounds)


def main():
    peer = subprocess.Popen([sys.executable, "-c", PEER, TESTS, "1", *map(str, SIZES)], stdin=subprocess.PIPE,
                            stdout=subprocess.PIPE, text=True)
    try:
        url = peer.stdout.readline().strip()
        print("memory beyond the body; ratio of what each holds in all, body included (target <= 1.0: the kit at "
              f"most {SLACK // MB} MB beyond the baseline):")
        for size in SIZES:
            for case, what in (("post", "post(data=N)"), ("get", "get of an N-byte body")):
                figures = compare(lambda: measure("kalvos", case, url, size), lambda: measure("requests", case, url, size),
                                  measure=itself)
                row(f"{what}, N = {size // MB} MB", figures, "requests", held=size)
        figures = compare(lambda: measure("kalvos", "json", url, FAILURES), lambda: measure("json", "json", url, FAILURES),
                          measure=itself)
        row(f"{FAILURES // 1000}k failed JSON decodes of 1 kB", figures, "json.loads", held=1024)
    finally:
        peer.stdin.close()
        peer.wait(10)


if __name__ == "__main__":
    main()
