"""convert_geometry_to_glb against the plain conversion of _glb_support over generated documents: the same
GLB container, the same JSON (member order aside), the same BIN bytes, or the same error."""
import base64
import json
import math
import random
import struct

import pytest

from kalvos.external.dynamo import convert_geometry_to_glb

from _glb_support import counts, floats, glb_parts, rgba, twin_glb

PALETTE = [(255, 0, 0, 255), (0, 0, 255, 128), (0, 255, 0, 0), (10, 20, 30, 254)]
ODD_FLOATS = [0.0, -0.0, 0.1, 1e-45, 3.4e38, -3.4e38, math.nan, math.inf, -math.inf]


class Bytes:
    def __init__(self, data):
        self.data = data

    def getvalue_binary(self):
        return self.data


def coordinate(rng, odd):
    if rng.random() < odd:
        return rng.choice(ODD_FLOATS)
    return rng.choice([rng.uniform(-10, 10), float(rng.randrange(-3, 4))])


def vertices(rng, n, odd):
    return [coordinate(rng, odd) for _ in range(3 * n)]


def colours(rng, n):
    if rng.random() < 0.3:  # corners of a face coloured apart
        return [rng.choice(PALETTE) if rng.random() < 0.8 else tuple(rng.randrange(256) for _ in range(4))
                for _ in range(n)]
    out = []
    for _ in range(0, n, 3):
        out += [rng.choice(PALETTE)] * 3
    return out[:n]


def short(rng, items):
    """Mostly the items, now and then fewer."""
    return items[:rng.randrange(len(items))] if items and rng.random() < 0.05 else items


def spoil(rng, text):
    """Now and then a base64 text that decodes otherwise or not at all."""
    r = rng.random()
    if r < 0.02:
        return text + "="
    if r < 0.04:
        return text[:-2] if len(text) > 2 else "A"
    if r < 0.06:
        return base64.b64encode(base64.b64decode(text) + b"\x01\x02").decode()  # not whole elements
    if r < 0.08 and text:
        at = rng.randrange(len(text))
        return text[:at] + rng.choice(" \n!") + text[at:]  # skipped
    return text


def record(rng, odd):
    corners = rng.choice([0, 0, 1, 2, 3, 6, 7, 9, 12, 20])
    strip_vertices = rng.choice([0, 0, 1, 2, 5, 8])
    strip_counts = [rng.choice([0, 1, 2, 3]) for _ in range(rng.randrange(4))]
    if strip_vertices and rng.random() < 0.5:  # counts that cover the vertices
        left, strip_counts = strip_vertices, []
        while left:
            strip_counts.append(rng.randrange(1, left + 1))
            left -= strip_counts[-1]
        strip_counts.insert(rng.randrange(len(strip_counts) + 1), 0)
    points = rng.choice([0, 0, 1, 4])
    out = {"TriangleVertices": floats(*vertices(rng, corners, odd)),
           "TriangleNormals": floats(*short(rng, vertices(rng, corners + rng.choice([0, 0, 1]), 0))),
           "TriangleVertexColors": rgba(*short(rng, colours(rng, corners))),
           "LineStripVertices": floats(*vertices(rng, strip_vertices, odd)),
           "LineStripColors": rgba(*short(rng, colours(rng, strip_vertices))),
           "LineStripCounts": counts(*strip_counts),
           "PointVertices": floats(*vertices(rng, points, odd)),
           "PointVertexColors": rgba(*short(rng, colours(rng, points)))}
    for key in out:
        out[key] = spoil(rng, out[key])
    if rng.random() < 0.03:
        del out[rng.choice(list(out))]
    return out


def scene(rng, odd):
    entries = []
    for _ in range(rng.randrange(4)):
        entry = {"Id": rng.choice(["a-b", "ab", "c", "n-1-2"]),
                 "GeometryEntries": [record(rng, odd) for _ in range(rng.randrange(4))]}
        if rng.random() < 0.03:
            del entry["Id"]
        entries.append(entry)
    return json.dumps(entries).encode(), rng.choice([None, None, [], ["ab"], ["c", "zz"], ["n12", "a-b"]])


def outcome(convert):
    try:
        return "GLB", convert()
    except Exception as exc:  # noqa: BLE001 (the error is the outcome compared)
        return type(exc).__name__, str(exc)


@pytest.mark.parametrize("seed, odd", [(27104, 0.0), (27105, 0.02)], ids=["finite", "odd numbers"])
def test_the_conversion_is_the_plain_one(seed, odd):
    rng = random.Random(seed)
    kinds = set()
    for _ in range(3000):
        data, filter_ = scene(rng, odd)
        expected = outcome(lambda: twin_glb(data, filter_))
        for source in (data, bytearray(data)):  # read in place, and by the JSON reader
            got = outcome(lambda: glb_parts(convert_geometry_to_glb(Bytes(source), filter_).getvalue_binary()))
            assert got == expected, (data, filter_)
        kinds.add(expected[0])
    assert {"GLB", "IndexError", "ValueError"} <= kinds


class Encoded(str):
    """A text whose ASCII encoding is its own."""

    def encode(self, *args, **kwargs):
        return base64.b64encode(struct.pack("<3f", 7, 8, 9))


@pytest.mark.parametrize("value, expected", [
    (Encoded("not base64 at all"), [(7.0, 8.0, 9.0)]),
    (bytearray(floats(1, 2, 3).encode()), [(1.0, 2.0, 3.0)]),
    (memoryview(floats(1, 2, 3).encode()), [(1.0, 2.0, 3.0)]),
])
def test_values_of_app_types_are_decoded_as_base64_decodes_them(monkeypatch, value, expected):
    rec = {"TriangleVertices": "", "LineStripVertices": "", "PointVertices": value,
           "PointVertexColors": rgba((1, 1, 1, 255))}
    with monkeypatch.context() as patch:
        patch.setattr(json, "loads", lambda *a, **k: [{"GeometryEntries": [rec]}])
        glb = convert_geometry_to_glb(Bytes(bytearray(b"[]"))).getvalue_binary()
    document, _ = glb_parts(glb)
    [point_accessor] = [a for a in document["accessors"] if a["type"] == "VEC3"]
    assert [tuple(point_accessor["min"])] == expected
