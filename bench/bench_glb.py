"""convert_geometry_to_glb on a geometry export of 10**6 triangles in 100 colours, 10**5 line strips and
10**5 points in 100 node entries (about 120 MB), against a plain numpy GLB writer of the same scene.

The baseline is what a user would write with numpy and the standard library: json.loads of the document,
base64.b64decode and np.frombuffer of each array, the faces grouped by their colour with np.unique and a
stable argsort, the groups' corners gathered by fancy indexing, line indices made with np.repeat, and the
glTF JSON and the BIN chunk joined into one bytes object. It is the fair peer because every step runs in
numpy's or the interpreter's C code, and it writes the same scene (the same meshes, materials, accessors
and bytes; checked before any timing, by comparing both files' parsed JSON and their BIN chunks). It
checks nothing that the kit checks (counts, colours, finite coordinates), which only favours it.

Both sides run in fresh interpreters, one run each per round, in alternating order (bench/_timing.py).
Each child prints its CPU time (other work on the machine does not count) and its peak resident memory
above its own before the call (/proc/self/status VmHWM after clear_refs), which counts the document's
bytes as getvalue_binary gives them. Printed: the medians, the time ratio (target: at most 1) and each
side's peak over the document's size (target for the kit: at most 2).
"""
import base64
import json
import os
import struct
import subprocess
import sys
import tempfile

import numpy as np

from _timing import compare, itself, report

ENTRIES = 100
TRIANGLES, STRIPS, POINTS = 10 ** 6, 10 ** 5, 10 ** 5
STRIP_LENGTH = 4
TIME_TARGET, MEMORY_TARGET = 1.0, 2.0
BENCH = os.path.dirname(os.path.abspath(__file__))

CHILD = r"""
import sys, time
sys.path.insert(0, sys.argv[3])
from kalvos.core import File
from bench_glb import numpy_glb
from kalvos.external.dynamo import convert_geometry_to_glb

def status(field):
    with open("/proc/self/status") as f:
        for line in f:
            if line.startswith(field + ":"):
                return int(line.split()[1]) * 1024

path, which = sys.argv[1], sys.argv[2]
source = File.from_path(path)
with open("/proc/self/clear_refs", "w") as f:
    f.write("5")  # the high-water mark starts again from here
before = status("VmRSS")
start = time.process_time()
if which == "kit":
    size = len(convert_geometry_to_glb(source).getvalue_binary())
else:
    size = len(numpy_glb(source.getvalue_binary()))
elapsed = time.process_time() - start
print(elapsed, status("VmHWM") - before, size)
"""


# -- the plain numpy writer ----------------------------------------------------------------------

FLOAT, UNSIGNED_BYTE, UNSIGNED_INT = 5126, 5121, 5125
ARRAY_BUFFER, ELEMENT_ARRAY_BUFFER = 34962, 34963


def numpy_glb(data):
    views, accessors, meshes, materials, chunks = [], [], [], [], []
    offset = 0

    def view(array, target):
        nonlocal offset
        raw = array.tobytes()
        views.append({"buffer": 0, "byteOffset": offset, "byteLength": len(raw), "target": target})
        chunks.append(raw + b"\0" * (-len(raw) % 4))
        offset += len(raw) + (-len(raw) % 4)
        return len(views) - 1

    def accessor(array, component, kind, **extra):
        accessors.append({"bufferView": view(array, extra.pop("target", ARRAY_BUFFER)), "componentType": component,
                          **extra, "count": len(array), "type": kind})
        return len(accessors) - 1

    def positions(vertices):
        return accessor(vertices, FLOAT, "VEC3", min=vertices.min(axis=0).tolist(), max=vertices.max(axis=0).tolist())

    def colours(rgba):
        return accessor(rgba, UNSIGNED_BYTE, "VEC4", normalized=True)

    def decoded(record, key, dtype, width=1):
        values = np.frombuffer(base64.b64decode(record[key]), dtype=dtype)
        return values[:len(values) // width * width].reshape(-1, width) if width > 1 else values

    for entry in json.loads(data):
        for record in entry["GeometryEntries"]:
            corners = decoded(record, "TriangleVertices", "<f4", 3)
            if len(corners):
                faces = len(corners) // 3
                normals = decoded(record, "TriangleNormals", "<f4", 3)
                rgba = decoded(record, "TriangleVertexColors", "u1", 4)[:3 * faces].reshape(faces, 3, 4)
                face_rgba = ((rgba.sum(axis=1, dtype=np.uint16) + 1) // 3).astype(np.uint8)
                face_colour = face_rgba.view("<u4").ravel()
                colour, first, group = np.unique(face_colour, return_index=True, return_inverse=True)
                rank = np.empty(len(colour), dtype=np.intp)
                rank[np.argsort(first)] = np.arange(len(colour))  # groups in the order their colours appear
                face_rank = rank[group]
                by_group = np.argsort(face_rank, kind="stable")
                ends = np.cumsum(np.bincount(face_rank, minlength=len(colour)))
                for g, group_faces in enumerate(np.split(by_group, ends[:-1])):
                    index = (group_faces[:, None] * 3 + np.arange(3)).ravel()
                    position = positions(corners[index])
                    normal = accessor(normals[index], FLOAT, "VEC3")
                    uv = accessor(np.zeros((len(index), 2), dtype="<f4"), FLOAT, "VEC2")
                    r, gr, b, a = (int(c) for c in face_rgba[group_faces[0]])
                    materials.append({"pbrMetallicRoughness": {"baseColorFactor": [r / 255, gr / 255, b / 255, a / 255]},
                                      "alphaMode": "BLEND" if a < 255 else "OPAQUE", "doubleSided": True})
                    meshes.append({"primitives": [{"attributes": {"POSITION": position, "NORMAL": normal,
                                                                  "TEXCOORD_0": uv},
                                                   "material": len(materials) - 1, "mode": 4}]})
            vertices = decoded(record, "LineStripVertices", "<f4", 3)
            if len(vertices):
                strip_colours = decoded(record, "LineStripColors", "<u4")
                counts = decoded(record, "LineStripCounts", "<u4").astype(np.int64)
                counts = counts[counts > 0]
                starts = np.cumsum(counts) - counts
                segments = counts - 1
                first_point = np.repeat(starts, segments) + np.arange(segments.sum()) - np.repeat(
                    np.cumsum(segments) - segments, segments)
                indices = np.stack([first_point, first_point + 1], axis=1).ravel().astype("<u4")
                if len(indices):
                    used = int(counts.sum())
                    position = positions(vertices[:used])
                    colour = colours(np.repeat(strip_colours[starts], counts).view("u1").reshape(-1, 4))
                    index = accessor(indices, UNSIGNED_INT, "SCALAR", target=ELEMENT_ARRAY_BUFFER)
                    meshes.append({"primitives": [{"attributes": {"POSITION": position, "COLOR_0": colour},
                                                   "indices": index, "mode": 1}]})
            points = decoded(record, "PointVertices", "<f4", 3)
            if len(points):
                position = positions(points)
                colour = colours(decoded(record, "PointVertexColors", "u1", 4)[:len(points)])
                meshes.append({"primitives": [{"attributes": {"POSITION": position, "COLOR_0": colour}, "mode": 0}]})
    document = {"asset": {"version": "2.0", "generator": "kalvos"}, "scene": 0,
                "scenes": [{"nodes": list(range(len(meshes)))} if meshes else {}]}
    if meshes:
        document.update(nodes=[{"mesh": i} for i in range(len(meshes))], meshes=meshes)
        if materials:
            document["materials"] = materials
        document.update(accessors=accessors, bufferViews=views, buffers=[{"byteLength": offset}])
    text = json.dumps(document, separators=(",", ":")).encode()
    text += b" " * (-len(text) % 4)
    parts = [struct.pack("<4sII", b"glTF", 2, 12 + 8 + len(text) + (8 + offset if offset else 0)),
             struct.pack("<I4s", len(text), b"JSON"), text]
    if offset:
        parts.append(struct.pack("<I4s", offset, b"BIN\0"))
        parts.extend(chunks)
    return b"".join(parts)


# -- the document and the runs -------------------------------------------------------------------

def b64(array):
    return base64.b64encode(np.ascontiguousarray(array).tobytes()).decode()


def write_document(path):
    rng = np.random.default_rng(110)
    palette = rng.integers(0, 256, size=(100, 4), dtype=np.uint8)
    palette[:, 3] = 255
    entries = []
    for e in range(ENTRIES):
        faces, strips, points = TRIANGLES // ENTRIES, STRIPS // ENTRIES, POINTS // ENTRIES
        corner_colours = np.repeat(palette[rng.integers(0, 100, size=faces)], 3, axis=0)
        entries.append({"Id": f"node-{e}", "GeometryEntries": [{
            "TriangleVertices": b64(rng.uniform(-100, 100, size=9 * faces).astype("<f4")),
            "TriangleNormals": b64(np.tile(np.array([0, 0, 1], dtype="<f4"), 3 * faces)),
            "TriangleVertexColors": b64(corner_colours),
            "LineStripVertices": b64(rng.uniform(-100, 100, size=3 * strips * STRIP_LENGTH).astype("<f4")),
            "LineStripColors": b64(np.tile(palette[e], (strips * STRIP_LENGTH, 1))),
            "LineStripCounts": b64(np.full(strips, STRIP_LENGTH, dtype="<u4")),
            "PointVertices": b64(rng.uniform(-100, 100, size=3 * points).astype("<f4")),
            "PointVertexColors": b64(np.tile(palette[-e], (points, 1)))}]})
    with open(path, "w") as f:
        json.dump(entries, f)


def parsed(glb):
    json_length = struct.unpack_from("<I", glb, 12)[0]
    return json.loads(glb[20:20 + json_length]), glb[20 + json_length + 8:]


def check_same_scene(path):
    from kalvos.core import File
    from kalvos.external.dynamo import convert_geometry_to_glb
    kit = convert_geometry_to_glb(File.from_path(path)).getvalue_binary()
    with open(path, "rb") as f:
        baseline = numpy_glb(f.read())
    assert parsed(kit) == parsed(baseline), "the kit and the numpy writer wrote different scenes"


def run(path, which):
    out = subprocess.run([sys.executable, "-c", CHILD, path, which, BENCH], capture_output=True, text=True,
                         check=True).stdout.split()
    return float(out[0]), int(out[1])


def main():
    mib = 1024 * 1024
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "geometry.json")
        write_document(path)
        document = os.path.getsize(path)
        check_same_scene(path)
        result = compare(lambda: run(path, "kit"), lambda: run(path, "numpy"), measure=itself)
    times, peaks = result.figure(0), result.figure(1)
    print(f"document {document / mib:.0f} MiB; medians of {result.rounds} rounds")
    print(f"convert_geometry_to_glb: {times.kit:.3f} s CPU, peak +{peaks.kit / mib:.0f} MiB")
    print(f"numpy GLB writer:        {times.base:.3f} s CPU, peak +{peaks.base / mib:.0f} MiB")
    report("convert_geometry_to_glb time / numpy writer", times.ratio, TIME_TARGET, rounds=result.rounds)
    report("convert_geometry_to_glb, peak over the document", peaks.kit / document, MEMORY_TARGET,
           rounds=result.rounds)
    report("numpy writer, peak over the document", peaks.base / document, rounds=result.rounds)


if __name__ == "__main__":
    main()
