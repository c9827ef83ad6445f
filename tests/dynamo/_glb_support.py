"""Geometry documents for the GLB tests, a small reader of the GLB content, and the reference validator."""
import base64
import json
import os
import struct
import subprocess
import tempfile

from kalvos.core import File
from kalvos.external.dynamo import convert_geometry_to_glb

VALIDATOR = os.path.join(os.path.dirname(os.path.dirname(__file__)), "gltf", "validate.js")
INSTALL = "npm ci --prefix tests/gltf (scripts/ensure-deps.sh runs it)"


def floats(*values):
    return base64.b64encode(struct.pack(f"<{len(values)}f", *values)).decode()


def counts(*values):
    return base64.b64encode(struct.pack(f"<{len(values)}I", *values)).decode()


def rgba(*colors):
    return base64.b64encode(bytes(channel for color in colors for channel in color)).decode()


UP = (0.0, 0.0, 1.0)


def record(triangles=(), triangle_colors=(), normals=None, strips=(), strip_colors=(), strip_counts=(),
           points=(), point_colors=(), **raw):
    """A geometry record from vertices (triples), colours (4-tuples) and counts; `raw` overrides keys."""
    corners = [c for v in triangles for c in v]
    out = {"TriangleVertices": floats(*corners),
           "TriangleNormals": floats(*[c for _ in triangles for c in UP]) if normals is None else normals,
           "TriangleVertexColors": rgba(*triangle_colors),
           "LineStripVertices": floats(*[c for v in strips for c in v]), "LineStripColors": rgba(*strip_colors),
           "LineStripCounts": counts(*strip_counts),
           "PointVertices": floats(*[c for v in points for c in v]), "PointVertexColors": rgba(*point_colors)}
    out.update(raw)
    return out


def document(*records, id_="node-1"):
    return File.from_data(json.dumps([{"Id": id_, "GeometryEntries": list(records)}]).encode())


class Glb:
    """The JSON of a GLB and its accessors' values."""

    def __init__(self, data):
        magic, version, length = struct.unpack_from("<4sII", data)
        assert (magic, version, length) == (b"glTF", 2, len(data))
        json_length, kind = struct.unpack_from("<I4s", data, 12)
        assert kind == b"JSON" and json_length % 4 == 0
        self.json = json.loads(data[20:20 + json_length])
        rest = data[20 + json_length:]
        self.bin = b""
        if rest:
            bin_length, kind = struct.unpack_from("<I4s", rest)
            assert kind == b"BIN\x00" and bin_length == len(rest) - 8 == self.json["buffers"][0]["byteLength"]
            self.bin = rest[8:]

    def values(self, index):
        a = self.json["accessors"][index]
        view = self.json["bufferViews"][a["bufferView"]]
        width = {"SCALAR": 1, "VEC2": 2, "VEC3": 3, "VEC4": 4}[a["type"]]
        code = {5126: "f", 5125: "I", 5121: "B"}[a["componentType"]]
        flat = struct.unpack_from(f"<{a['count'] * width}{code}", self.bin, view["byteOffset"])
        return [flat[i:i + width] if width > 1 else flat[i] for i in range(0, len(flat), width)]

    def primitives(self):
        """(mode, {attribute: values}, indices or None, material or None) per mesh, in scene order."""
        nodes = self.json["scenes"][0].get("nodes", [])
        out = []
        for n in nodes:
            [p] = self.json["meshes"][self.json["nodes"][n]["mesh"]]["primitives"]
            attributes = {name: self.values(i) for name, i in p["attributes"].items()}
            indices = self.values(p["indices"]) if "indices" in p else None
            material = self.json["materials"][p["material"]] if "material" in p else None
            out.append((p["mode"], attributes, indices, material))
        return out


def validate(*glbs):
    """The validator's reports: no error, no warning, and only the expected information message."""
    if not os.path.isdir(os.path.join(os.path.dirname(VALIDATOR), "node_modules", "gltf-validator")):
        raise AssertionError(f"the glTF validator is not installed: run {INSTALL}")
    with tempfile.TemporaryDirectory() as tmp:
        paths = []
        for i, glb in enumerate(glbs):
            paths.append(os.path.join(tmp, f"{i}.glb"))
            with open(paths[-1], "wb") as f:
                f.write(glb)
        out = subprocess.run(["node", VALIDATOR, *paths], capture_output=True, text=True, check=True).stdout
    for line in out.splitlines():
        issues = json.loads(line)["issues"]
        assert issues["numErrors"] == 0 and issues["numWarnings"] == 0, issues
        assert {m["code"] for m in issues["messages"]} <= {"UNUSED_OBJECT"}, issues
        assert all(m["pointer"].endswith("/TEXCOORD_0") for m in issues["messages"]), issues


def convert(file, filter=None, *, check=True):
    glb = convert_geometry_to_glb(file, filter).getvalue_binary()
    if check:
        validate(glb)
    return Glb(glb)
