"""get_dynamo_result on an output XML of about 100 MB (10**6 Node elements, the sought one last) against
the same steps written with xml.etree.ElementTree.iterparse, in the same run (target: at least 3 times
faster), and the peak memory of each above the interpreter's, measured in a child process with
resource.getrusage (target for get_dynamo_result: under 16 MB).
"""
import os
import resource
import subprocess
import sys
import tempfile
import time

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
        kit_time, kit_memory = run(path, "kit")
        ref_time, ref_memory = run(path, "reference")
    mib = 1024 * 1024
    ratio = ref_time / kit_time
    print(f"document: {size / mib:.0f} MiB, {NODES} Node elements, the sought one last")
    print(f"get_dynamo_result: {kit_time:.3f} s CPU, peak +{kit_memory / mib:.1f} MiB "
          f"({'ok' if kit_memory < 16 * mib else 'OVER 16 MiB'})")
    print(f"iterparse steps:   {ref_time:.3f} s CPU, peak +{ref_memory / mib:.1f} MiB")
    print(f"ratio: {ratio:.1f} times faster ({'ok' if ratio >= 3 else 'BELOW the target of 3'})")


if __name__ == "__main__":
    main()
