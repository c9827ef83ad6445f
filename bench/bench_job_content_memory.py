"""Peak memory of a dictionary-form job upload over the size of its JSON text, next to the plain Python
way of making the same bytes (json.dumps, then .encode()); prints both and their ratio to the text size
(target for the upload: <= 1.5).

Two shapes of job content, each at 10 and 100 MB of JSON text:
- text: one long member, the base64 of an input file, as most worker inputs are;
- records: a list of small objects with numbers and short texts.

The kit's figure covers the whole `RemoteRunner._upload_job_content`: the JSON text, the multipart body
and the request. The peer is the test platform (tests/testplatform) in a process of its own, which drops
what it receives. Every figure is measured in a fresh interpreter from its resident high-water mark
(VmHWM, reset through /proc/self/clear_refs once the content is built), so native allocations count and
the building of the input does not. Both sides run once a round, in alternating order, over 5 rounds or more
(the shared loop in _timing.py); the figures are medians.

Run: PYTHONPATH=build/python python3 bench/bench_job_content_memory.py
"""
import os
import subprocess
import sys

from _timing import compare, itself, report

MB = 1 << 20
SIZES = [10 * MB, 100 * MB]
SHAPES = ["text", "records"]
TARGET = 1.5
TESTS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests")

PEER = r"""
import sys
sys.path.insert(0, sys.argv[1])
from testplatform import Reply, TestPlatform
platform = TestPlatform()
platform.route("POST", "/upload", lambda rec: (platform.requests.clear(), Reply(status=204))[1])
print(platform.url, flush=True)
sys.stdin.read()
"""

# Prints the JSON text's size and the growth of the resident high-water mark over one upload (or one
# json.dumps(...).encode()), in bytes.
PROBE = r"""
import json, re, sys
side, shape, size, url = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4]

def status(name):
    with open("/proc/self/status") as f:
        return int(re.search(name + r":\s+(\d+) kB", f.read()).group(1)) * 1024

def content():
    if shape == "text":
        return {"program": "run.exe", "input": "QUJD" * (size // 4), "version": 1, "execution_timeout": 25}
    record = {"id": 123456, "x": 1.25, "y": -3.5, "name": "layer", "on": True}
    one = len(json.dumps(record)) + 2
    return {"records": [dict(record, id=i) for i in range(size // one)], "version": 1, "execution_timeout": 25}

data = content()
length = len(json.dumps(data))
if side == "kalvos":
    from kalvos.external.remote_runner import RemoteRunner
    RemoteRunner._upload_job_content(url + "upload", {"key": "in/1"}, {"warm": True})  # imports, connection
    def run():
        RemoteRunner._upload_job_content(url + "upload", {"key": "in/1"}, data)
else:
    def run():
        return json.dumps(data).encode()
with open("/proc/self/clear_refs", "w") as f:
    f.write("5")
before = status("VmRSS")
result = run()
print(length, status("VmHWM") - before)
"""


def measure(side, shape, size, url):
    out = subprocess.run([sys.executable, "-c", PROBE, side, shape, str(size), url], capture_output=True,
                         text=True, check=True, timeout=600)
    length, peak = map(int, out.stdout.split()[-2:])
    return length, peak


def main():
    peer = subprocess.Popen([sys.executable, "-c", PEER, TESTS], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                            text=True)
    try:
        url = peer.stdout.readline().strip()
        print(f"peak memory over the JSON text's size (target for the upload <= {TARGET}):")
        for shape in SHAPES:
            for size in SIZES:
                runs = compare(lambda: measure("kalvos", shape, size, url), lambda: measure("plain", shape, size, url),
                               measure=itself)
                length, peaks = runs.kit_runs[0][0], runs.figure(1)
                ours, theirs = peaks.kit, peaks.base
                print(f"{shape:<8} {length / MB:6.1f} MB of JSON   upload {ours / MB:7.1f} MB = {ours / length:4.2f}x"
                      f"   json.dumps+encode {theirs / MB:7.1f} MB = {theirs / length:4.2f}x")
                report(f"  {shape}, {length / MB:.1f} MB of JSON: upload peak over the text", ours / length, TARGET,
                       rounds=runs.rounds)
    finally:
        peer.stdin.close()
        peer.wait(10)


if __name__ == "__main__":
    main()
