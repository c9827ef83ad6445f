"""get_dynamo_result on an output XML of about 100 MB (10**6 Node elements, the sought one last) against
the same steps written with xml.etree.ElementTree.iterparse (target: at least 3 times faster), and the peak
memory of each above the interpreter's (target for get_dynamo_result: under 16 MB).

The baseline (tests/dynamo/_node_reference.py, which the tests also compare with) is what a user would
write with the standard library: iterparse over start and end events, the sought Node's output0 value
taken when its end comes, every element and the root cleared as it goes so that memory stays flat. It is
the fair peer because it is the standard incremental reader with expat underneath, doing the same steps
the kit's scan does, and nothing more. Both sides find the same value before any timing.

Each side runs in a fresh interpreter (child process), one run each per round in alternating order
(bench/_timing.py); each child prints its CPU time (other work on the machine does not count) and its peak
resident memory above its own before the call (resource.getrusage). The figures are medians.
"""
import os
import subprocess
import sys
import tempfile

from _timing import compare, itself, report

NODES = 10 ** 6
SOUGHT = "ffffffffeeeeddddccccbbbbbbbbbbbb"
REFERENCE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "dynamo")

CHILD = r"""
import resource, sys, time
from kalvos.external.dynamo import get_dynamo_result
sys.path.insert(0, sys.argv[4])
from _node_reference import reference_result as reference

fn = get_dynamo_result if sys.argv[2] == "kit" else reference
before = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
with open(sys.argv[1], "rb") as f:
    start = time.process_time()  # CPU time: other work on the machine does not count
    value = fn(f, sys.argv[3])
    elapsed = time.process_time() - start
after = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
print(elapsed, (after - before) * 1024, value)
"""


def write_document(path):
    with open(path, "w", encoding="ascii") as f:
        f.write('<?xml version="1.0" encoding="utf-8"?>\n<DynamoResults>\n')
        block = []
        for i in range(NODES - 1):
            guid = f"{i:08x}-aaaa-bbbb-cccc-{i:012x}"
            block.append(f'  <Node guid="{guid}" type="Number"><output0 value="{i * 0.5}"/></Node>\n')
            if len(block) == 10000:
                f.write("".join(block))
                block.clear()
        f.write("".join(block))
        f.write(f'  <Node guid="ffffffff-eeee-dddd-cccc-bbbbbbbbbbbb"><output0 value="found"/></Node>\n')
        f.write("</DynamoResults>\n")


def run(path, which):
    env = dict(os.environ)
    out = subprocess.run([sys.executable, "-c", CHILD, path, which, SOUGHT, REFERENCE], capture_output=True,
                         text=True, check=True, env=env).stdout.split()
    assert out[2] == "found", out
    return float(out[0]), int(out[1])


def main():
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "output.xml")
        write_document(path)
        size = os.path.getsize(path)
        result = compare(lambda: run(path, "kit"), lambda: run(path, "reference"), measure=itself)
    times, peaks = result.figure(0), result.figure(1)
    mib = 1024 * 1024
    print(f"document: {size / mib:.0f} MiB, {NODES} Node elements, the sought one last")
    print(f"get_dynamo_result: {times.kit:.3f} s CPU, peak +{peaks.kit / mib:.1f} MiB")
    print(f"iterparse steps:   {times.base:.3f} s CPU, peak +{peaks.base / mib:.1f} MiB")
    report("get_dynamo_result, peak memory above the interpreter's", peaks.kit / mib, 16, bound="under", unit=" MiB",
           digits=1, rounds=result.rounds)
    report("get_dynamo_result, times as fast as the iterparse steps", times.speedup, 3, bound="at least", digits=1,
           rounds=result.rounds)


if __name__ == "__main__":
    main()
