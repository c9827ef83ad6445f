"""Peak memory of one GEF parse request over the size of its text: GEFFile(text).parse() against the plain
Python way of making the same request, json.dumps of {"file_content": base64.b64encode(text.encode())}
sent with http.client; prints each side's peak over the input (target for the kit: at most 2.0).

The baseline is what a user writes for this service with the standard library alone; http.client sends
the body bytes it is given without a copy of its own, so what it holds is the body the user built.
Both sides send the very same bytes: the peer answers with their digest, and the two digests are checked
equal before anything is measured.

Each figure comes from a fresh interpreter per side, size and round, after a small warm-up request: the peak
resident size (reset through /proc/self/clear_refs, or the process's high-water mark where that cannot
be written) counts native and Python memory alike; tracemalloc's peak shows the Python allocations
alone. The text exists before the measurement and is not counted; the answer is small, so the figures
are those of the request. The input size is that of the text's UTF-8 bytes. Both sides run once a round,
in alternating order, over 5 rounds or more (the shared loop in _timing.py); the figures are medians.

Run: PYTHONPATH=build/python python3 bench/bench_geo_gef_memory.py
"""
import json
import os
import subprocess
import sys

from _timing import compare, itself, report

MB = 1 << 20
SIZES = [16 * MB, 64 * MB]
TARGET = 2.0
PARSE = "parsecptfile/v2/jobs/"
TESTS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests")

PEER = r"""
import hashlib, sys
sys.path.insert(0, sys.argv[1])
from testplatform import Reply, TestPlatform
platform = TestPlatform()
platform.requests = type("NoRecord", (list,), {"append": lambda self, item: None})()  # bodies of MBs: keep none
def digest(rec):
    return Reply(json={"headers": {"name": hashlib.sha256(rec.body).hexdigest(), "size": len(rec.body)},
                       "measurement_data": {"elevation": [0.0], "qc": [1.0], "Rf": [0.01]}})
platform.route("POST", "/" + sys.argv[2], digest)
print(platform.url, flush=True)
sys.stdin.read()
"""

PROBE = r"""
import base64, http.client, json, os, resource, sys, tracemalloc, urllib.parse
side, url, path, size = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])


def gef_text(size):
    head = "#GEFID= 1, 1, 0\n#COLUMN= 6\n#PROJECTNAME= Benchmark \u00e9\n#EOH=\n"
    line = "".join(f"{i * 0.02:.3f};{1.0 + i % 7:.3f};{0.01 * (i % 5):.4f};0.100;0.000;{i * 0.02:.3f};\n"
                   for i in range(1000))
    return head + line * ((size - len(head)) // len(line) + 1)


def status(field):
    with open("/proc/self/status") as f:
        return next(int(l.split()[1]) * 1024 for l in f if l.startswith(field + ":"))


def reset_peak():
    try:
        with open("/proc/self/clear_refs", "w") as f:
            f.write("5")
        return status("VmRSS"), lambda: status("VmHWM")
    except OSError:  # the high-water mark of the whole life: only growth beyond it shows
        high = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss * 1024
        return high, lambda: resource.getrusage(resource.RUSAGE_SELF).ru_maxrss * 1024


if side == "kalvos":
    os.environ["KALVOS_API_ENDPOINT"] = url
    from kalvos.core import _Context
    from kalvos.geo import GEFFile
    _Context.job_token = "bench"

    def run(text):
        return GEFFile(text).parse(return_gef_data_obj=False)["headers"]
else:
    where = urllib.parse.urlsplit(url)
    connection = http.client.HTTPConnection(where.hostname, where.port)

    def run(text):
        body = json.dumps({"file_content": base64.b64encode(text.encode()).decode()}).encode()
        connection.request("POST", "/" + path, body=body, headers={"Content-Type": "application/json"})
        answer = connection.getresponse().read()
        del body
        return json.loads(answer)["headers"]


run(gef_text(1 << 16))  # connection, imports and caches warm
text = gef_text(size)
tracemalloc.start()
traced_before = tracemalloc.get_traced_memory()[0]
before, peak = reset_peak()
answer = run(text)
rss = peak() - before
traced = tracemalloc.get_traced_memory()[1] - traced_before
print(json.dumps({"input": len(text.encode()), "rss": rss, "traced": traced, "digest": answer["name"],
                  "sent": answer["size"]}))
"""


def measure(side, url, size):
    out = subprocess.run([sys.executable, "-c", PROBE, side, url, PARSE, str(size)], capture_output=True, text=True,
                         timeout=600)
    if out.returncode:
        raise SystemExit(f"{side} probe failed:\n{out.stderr}")
    return json.loads(out.stdout.splitlines()[-1])


def main():
    peer = subprocess.Popen([sys.executable, "-c", PEER, TESTS, PARSE], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                            text=True)
    try:
        url = peer.stdout.readline().strip()
        print(f"peak memory of one GEF parse request over the input (kit target <= {TARGET}):")
        for size in SIZES:
            runs = compare(lambda: measure("kalvos", url, size), lambda: measure("python", url, size), measure=itself)
            for kit, plain in zip(runs.kit_runs, runs.base_runs):
                assert kit["digest"] == plain["digest"] and kit["sent"] == plain["sent"], "the two requests differ"
            n, sent = kit["input"], kit["sent"]
            rss, traced = runs.figure("rss"), runs.figure("traced")
            print(f"text of {n / MB:5.1f} MB ({sent / MB:5.1f} MB sent): "
                  f"kit {rss.kit / n:5.2f} (Python objects {traced.kit / n:5.2f}), "
                  f"json + base64 {rss.base / n:5.2f} (Python objects {traced.base / n:5.2f})")
            report(f"  text of {n / MB:.1f} MB, kit peak over the input", rss.kit / n, TARGET, rounds=runs.rounds)
            report(f"  text of {n / MB:.1f} MB, kit peak / json + base64", rss.ratio, rounds=runs.rounds)
    finally:
        peer.stdin.close()
        peer.wait(10)


if __name__ == "__main__":
    main()
