"""Geometry documents for the GLB tests, a small reader of the GLB content, the reference validator, and the
conversion written plainly."""
import base64
import json
import math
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


# The conversion written plainly from its description, with the kit's own choices of what the mesh library
# leaves open: colour groups in the order their colours first appear, a face colour the rounded mean of
# its corners, the GLB laid out view after view. `twin_glb` gives the GLB's header fields, its JSON and
# its BIN chunk, or raises what the conversion raises.

def unpack_elements(text, code):
    raw = base64.b64decode(text)
    return [struct.unpack(code, raw[i:i + 4])[0] for i in range(0, len(raw), 4)]


def unpack_vertices(text):
    values = unpack_elements(text, "<f")
    return [values[i:i + 3] for i in range(0, len(values) - len(values) % 3, 3)]


def unpack_counts(text):
    return unpack_elements(text, "<I")


def unpack_colors(text):
    return [(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF, c >> 24) for c in unpack_elements(text, "<I")]


class TwinScene:
    def __init__(self):
        self.bin = bytearray()
        self.views, self.accessors, self.meshes, self.materials = [], [], [], []

    def view(self, data, target):
        self.views.append({"buffer": 0, "byteOffset": len(self.bin), "byteLength": len(data), "target": target})
        self.bin += data + bytes(-len(data) % 4)
        return len(self.views) - 1

    def accessor(self, view, component, count, kind, **extra):
        self.accessors.append({"bufferView": view, "componentType": component, "count": count, "type": kind, **extra})
        return len(self.accessors) - 1

    def positions(self, vertices, indices, key):
        for i in indices:
            if not all(math.isfinite(c) for c in vertices[i]):
                raise ValueError(f'"{key}" holds a coordinate that is not finite at vertex {i}')
        chosen = [vertices[i] for i in indices]
        data = struct.pack(f"<{3 * len(chosen)}f", *[c for v in chosen for c in v])
        return self.accessor(self.view(data, 34962), 5126, len(chosen), "VEC3",
                             min=[min(v[k] for v in chosen) for k in range(3)],
                             max=[max(v[k] for v in chosen) for k in range(3)])

    def colors(self, colors):
        data = bytes(channel for color in colors for channel in color)
        return self.accessor(self.view(data, 34962), 5121, len(colors), "VEC4", normalized=True)

    def add_mesh(self, record):
        vertices = unpack_vertices(record["TriangleVertices"])
        if not vertices:
            return
        normals = unpack_vertices(record["TriangleNormals"])
        vertex_colors = unpack_colors(record["TriangleVertexColors"])
        faces = [[3 * k, 3 * k + 1, 3 * k + 2] for k in range(len(vertices) // 3)]
        if not faces:
            return
        if len(vertex_colors) < 3 * len(faces):
            raise ValueError(f'"TriangleVertexColors" holds {len(vertex_colors)} colours for the {3 * len(faces)} '
                             "corners of whole faces")
        face_colors = [tuple(round(sum(vertex_colors[i][c] for i in face) / 3) for c in range(4)) for face in faces]
        groups = list(dict.fromkeys(face_colors))
        if len(normals) < 3 * len(faces):
            raise IndexError("list index out of range")
        for color in groups:
            corners = [i for face, fc in zip(faces, face_colors) if fc == color for i in face]
            position = self.positions(vertices, corners, "TriangleVertices")
            normal = self.accessor(self.view(struct.pack(f"<{3 * len(corners)}f", *[c for i in corners for c in normals[i]]),
                                             34962), 5126, len(corners), "VEC3")
            uv = self.accessor(self.view(bytes(8 * len(corners)), 34962), 5126, len(corners), "VEC2")
            self.materials.append({"pbrMetallicRoughness": {"baseColorFactor": [c / 255 for c in color]},
                                   "alphaMode": "BLEND" if color[3] < 255 else "OPAQUE", "doubleSided": True})
            self.meshes.append({"primitives": [{"attributes": {"POSITION": position, "NORMAL": normal, "TEXCOORD_0": uv},
                                                "material": len(self.materials) - 1, "mode": 4}]})

    def add_path(self, record):
        vertices = unpack_vertices(record["LineStripVertices"])
        if not vertices:
            return
        strip_colors = unpack_colors(record["LineStripColors"])
        strips, start = [], 0
        for number, count in enumerate(unpack_counts(record["LineStripCounts"])):
            if count == 0:
                continue
            strips.append((number, list(range(start, start + count)), strip_colors[start]))
            start += count
        for number, points, _ in strips:
            if points[-1] >= len(vertices):
                raise ValueError(f'"LineStripCounts" sum to {points[-1] + 1} vertices by strip {number}, more than '
                                 f'the {len(vertices)} of "LineStripVertices"')
        # A glTF line list: each strip's segments, every vertex coloured as its strip's first.
        indices = [i for _, points, _ in strips for a, b in zip(points, points[1:]) for i in (a, b)]
        if not indices:
            return
        position = self.positions(vertices, range(start), "LineStripVertices")
        color = self.colors([c for _, points, c in strips for _ in points])
        index = self.accessor(self.view(struct.pack(f"<{len(indices)}I", *indices), 34963), 5125, len(indices), "SCALAR")
        self.meshes.append({"primitives": [{"attributes": {"POSITION": position, "COLOR_0": color}, "indices": index,
                                            "mode": 1}]})

    def add_points(self, record):
        vertices = unpack_vertices(record["PointVertices"])
        if not vertices:
            return
        colors = unpack_colors(record["PointVertexColors"])
        if len(colors) < len(vertices):
            raise ValueError(f'"PointVertexColors" holds {len(colors)} colours for {len(vertices)} points')
        position = self.positions(vertices, range(len(vertices)), "PointVertices")
        color = self.colors(colors[:len(vertices)])
        self.meshes.append({"primitives": [{"attributes": {"POSITION": position, "COLOR_0": color}, "mode": 0}]})

    def document(self):
        out = {"asset": {"version": "2.0", "generator": "kalvos"}, "scene": 0, "scenes": [{}]}
        if self.meshes:
            out["scenes"] = [{"nodes": list(range(len(self.meshes)))}]
            out["nodes"] = [{"mesh": i} for i in range(len(self.meshes))]
            out["meshes"] = self.meshes
            if self.materials:
                out["materials"] = self.materials
            out.update(accessors=self.accessors, bufferViews=self.views, buffers=[{"byteLength": len(self.bin)}])
        return out


def twin_glb(data, filter=None):
    """(JSON, BIN) of the conversion of the document `data`, by the plain road."""
    entries = json.loads(data)
    selection = None if filter is None else set(filter)
    scene = TwinScene()
    for entry in entries:
        if selection and entry["Id"].replace("-", "") not in selection:
            continue
        for record in entry["GeometryEntries"]:
            scene.add_mesh(record)
            scene.add_path(record)
            scene.add_points(record)
    return scene.document(), bytes(scene.bin)


def glb_parts(glb):
    """(JSON, BIN) of a GLB, its container checked: header, chunk kinds, lengths and padding."""
    magic, version, length = struct.unpack_from("<4sII", glb)
    assert (magic, version, length) == (b"glTF", 2, len(glb))
    json_length, kind = struct.unpack_from("<I4s", glb, 12)
    text = glb[20:20 + json_length]
    assert kind == b"JSON" and json_length % 4 == 0 and len(text) == json_length
    assert len(text) - len(text.rstrip(b" ")) < 4  # padded with at most three spaces
    rest = glb[20 + json_length:]
    if not rest:
        return json.loads(text), b""
    bin_length, kind = struct.unpack_from("<I4s", rest)
    assert kind == b"BIN\x00" and bin_length == len(rest) - 8 and bin_length % 4 == 0
    return json.loads(text), rest[8:]
