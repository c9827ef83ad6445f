"""convert_geometry_to_glb on a geometry export of 10**6 triangles in 100 colours, 10**5 line strips and
10**5 points (about 110 MB), against the floor measured in the same run: json.loads of the document
plus base64.b64decode of every value (target: at most 2.5 times the floor). Also the peak resident
memory of the conversion above the interpreter's before the call, as a ratio to the document's size
plus the GLB's (child process, resource.getrusage; target under 2.5).
"""
import base64
import json
import os
import random
import struct
import subprocess
import sys
import tempfile

ENTRIES = 100
TRIANGLES, STRIPS, POINTS = 10 ** 6, 10 ** 5, 10 ** 5
STRIP_LENGTH = 4

CHILD = r"""
import base64, json, resource, sys, time
from kalvos.core import File
from kalvos.external.dynamo import convert_geometry_to_glb

path, which = sys.argv[1], sys.argv[2]
source = File.from_path(path)
before = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
start = time.process_time()  # CPU time: other work on the machine does not count
if which == "kit":
    size = len(convert_geometry_to_glb(source).getvalue_binary())
else:
    size = 0
    for entry in json.loads(source.getvalue_binary()):
        for record in entry["GeometryEntries"]:
            for value in record.values():
                size += len(base64.b64decode(value))
elapsed = time.process_time() - start
after = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
print(elapsed, (after - before) * 1024, size)
"""


def b64(data):
    return base64.b64encode(data).decode()


def write_document(path):
    rng = random.Random(110)
    palette = [struct.pack("<4B", rng.randrange(256), rng.randrange(256), rng.randrange(256), 255) for _ in range(100)]
    normal = struct.pack("<3f", 0.0, 0.0, 1.0)
    entries = []
    for e in range(ENTRIES):
        faces = TRIANGLES // ENTRIES
        corners = struct.pack(f"<{9 * faces}f", *[rng.uniform(-100, 100) for _ in range(9 * faces)])
        colours = b"".join(palette[rng.randrange(100)] * 3 for _ in range(faces))
        strips = STRIPS // ENTRIES
        line_vertices = struct.pack(f"<{3 * strips * STRIP_LENGTH}f",
                                    *[rng.uniform(-100, 100) for _ in range(3 * strips * STRIP_LENGTH)])
        points = POINTS // ENTRIES
        point_vertices = struct.pack(f"<{3 * points}f", *[rng.uniform(-100, 100) for _ in range(3 * points)])
        entries.append({"Id": f"node-{e}", "GeometryEntries": [{
            "TriangleVertices": b64(corners), "TriangleNormals": b64(normal * 3 * faces),
            "TriangleVertexColors": b64(colours),
            "LineStripVertices": b64(line_vertices), "LineStripColors": b64(palette[e] * strips * STRIP_LENGTH),
            "LineStripCounts": b64(struct.pack("<I", STRIP_LENGTH) * strips),
            "PointVertices": b64(point_vertices), "PointVertexColors": b64(palette[-e] * points)}]})
    with open(path, "w") as f:
        json.dump(entries, f)


def run(path, which):
    out = subprocess.run([sys.executable, "-c", CHILD, path, which], capture_output=True, text=True, check=True)
    elapsed, peak, size = out.stdout.split()
    return float(elapsed), int(peak), int(size)


def main():
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "geometry.json")
        write_document(path)
        document = os.path.getsize(path)
        kit_time, kit_peak, glb = run(path, "kit")
        floor_time, _, _ = run(path, "floor")
    mib = 1024 * 1024
    ratio = kit_time / floor_time
    memory = kit_peak / (document + glb)
    print(f"document {document / mib:.0f} MiB, GLB {glb / mib:.0f} MiB")
    print(f"convert_geometry_to_glb: {kit_time:.3f} s CPU; floor (json.loads + b64decode): {floor_time:.3f} s CPU")
    print(f"time ratio: {ratio:.2f} ({'ok' if ratio <= 2.5 else 'ABOVE the target of 2.5'})")
    print(f"peak memory +{kit_peak / mib:.0f} MiB, ratio to document + GLB: {memory:.2f} "
          f"({'ok' if memory < 2.5 else 'ABOVE the target of 2.5'})")


if __name__ == "__main__":
    main()
