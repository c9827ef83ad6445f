"""convert_geometry_to_glb: decoding, entry selection, colour groups, strips, points, errors and the
logger flag; every GLB made is checked by the reference validator."""
import base64
import binascii
import json
import math
import random
import struct
import subprocess
import sys

import pytest

import kalvos.core
from kalvos.core import File
from kalvos.external import dynamo
from kalvos.external.dynamo import convert_geometry_to_glb

from _glb_support import Glb, convert, counts, document, floats, record, rgba, validate

RED, BLUE = (255, 0, 0, 255), (0, 0, 255, 128)
TRI_A = [(0, 0, 0), (1, 0, 0), (0, 1, 0)]
TRI_B = [(0, 0, 1), (1, 0, 1), (0, 1, 1)]
TRI_C = [(5, 5, 5), (6, 5, 5), (5, 6, 5)]


def test_two_colour_groups_and_their_materials():
    glb = convert(document(record(TRI_A + TRI_B, [RED] * 3 + [BLUE] * 3)))
    (m1, a1, i1, mat1), (m2, a2, i2, mat2) = glb.primitives()
    assert (m1, m2, i1, i2) == (4, 4, None, None)
    assert a1["POSITION"] == [tuple(map(float, v)) for v in TRI_A] and a2["POSITION"] == [tuple(map(float, v)) for v in TRI_B]
    assert a1["NORMAL"] == [(0.0, 0.0, 1.0)] * 3 and a1["TEXCOORD_0"] == [(0.0, 0.0)] * 3
    assert mat1 == {"pbrMetallicRoughness": {"baseColorFactor": [1.0, 0.0, 0.0, 1.0]}, "alphaMode": "OPAQUE",
                    "doubleSided": True}
    assert mat2 == {"pbrMetallicRoughness": {"baseColorFactor": [0.0, 0.0, 1.0, 0.5019607843137255]},
                    "alphaMode": "BLEND", "doubleSided": True}
    accessor = glb.json["accessors"][0]
    assert (accessor["min"], accessor["max"]) == ([0, 0, 0], [1, 1, 0])


@pytest.mark.parametrize("alpha, mode", [(255, "OPAQUE"), (254, "BLEND"), (0, "BLEND")])
def test_alpha_modes(alpha, mode):
    [(_, _, _, material)] = convert(document(record(TRI_A, [(10, 20, 30, alpha)] * 3))).primitives()
    assert material["alphaMode"] == mode
    assert material["pbrMetallicRoughness"]["baseColorFactor"] == [10 / 255, 20 / 255, 30 / 255, alpha / 255]


def test_faces_of_one_colour_keep_their_order_and_records_stay_apart():
    triangles = TRI_A + TRI_B + TRI_C + [(9, 9, 9)]  # a seventh... tenth corner reaches no mesh
    first = record(triangles, [RED] * 3 + [BLUE] * 3 + [RED] * 3 + [RED])
    glb = convert(document(first, record(TRI_A, [RED] * 3)))
    groups = [(p[1]["POSITION"], p[3]["alphaMode"]) for p in glb.primitives()]
    as_floats = lambda vs: [tuple(map(float, v)) for v in vs]  # noqa: E731
    assert groups == [(as_floats(TRI_A + TRI_C), "OPAQUE"), (as_floats(TRI_B), "BLEND"), (as_floats(TRI_A), "OPAQUE")]


def test_a_face_colour_from_unequal_corners_is_the_rounded_mean():
    [(_, _, _, material)] = convert(document(record(TRI_A, [(0, 0, 0, 255), (1, 2, 255, 255), (2, 2, 255, 254)]))).primitives()
    assert material["pbrMetallicRoughness"]["baseColorFactor"] == [1 / 255, 1 / 255, 170 / 255, 255 / 255]


@pytest.mark.parametrize("strip_counts, vertices, lines, colours", [
    ((3, 0, 2), 5, [0, 1, 1, 2, 3, 4], [(1, 1, 1, 255)] * 3 + [(4, 4, 4, 255)] * 2),
    ((2,), 4, [0, 1], [(1, 1, 1, 255)] * 2),
    ((1, 2), 3, [1, 2], [(1, 1, 1, 255), (2, 2, 2, 255), (2, 2, 2, 255)]),
], ids=["3-0-2", "trailing-vertices-not-written", "count-1-draws-nothing"])
def test_line_strips(strip_counts, vertices, lines, colours):
    strips = [(i, i, i) for i in range(vertices)]
    strip_colors = [(i + 1, i + 1, i + 1, 255) for i in range(vertices)]
    [(mode, attributes, indices, material)] = convert(document(record(
        strips=strips, strip_colors=strip_colors, strip_counts=strip_counts))).primitives()
    assert (mode, material, indices) == (1, None, lines)
    assert attributes["COLOR_0"] == colours and len(attributes["POSITION"]) == len(colours)


@pytest.mark.parametrize("strip_counts", [(0, 0), (1,), (1, 0, 1), ()])
def test_strips_with_nothing_to_draw_add_no_primitive(strip_counts):
    glb = convert(document(record(strips=[(0, 0, 0), (1, 1, 1)], strip_colors=[RED, RED], strip_counts=strip_counts)))
    assert glb.primitives() == [] and glb.json["scenes"] == [{}] and "buffers" not in glb.json


def test_points_carry_their_colours():
    [(mode, attributes, indices, _)] = convert(document(record(
        points=[(0.1, 0.2, 0.3), (-1, -2, -3)], point_colors=[RED, BLUE, (1, 1, 1, 1)]))).primitives()
    assert (mode, indices) == (0, None) and attributes["COLOR_0"] == [RED, BLUE]
    assert attributes["POSITION"][0] == (0.10000000149011612, 0.20000000298023224, 0.30000001192092896)


def test_the_scene_order_within_a_record_and_min_max_are_the_widened_values():
    glb = convert(document(record(TRI_A, [RED] * 3, strips=[(0.1, 0, 0), (0, 0.1, 0)], strip_colors=[RED] * 2,
                                  strip_counts=(2,), points=[(0.1, 0.1, 0.1)], point_colors=[RED])))
    assert [p[0] for p in glb.primitives()] == [4, 1, 0]
    points = glb.json["accessors"][glb.json["meshes"][2]["primitives"][0]["attributes"]["POSITION"]]
    assert points["min"] == points["max"] == [0.10000000149011612] * 3


@pytest.mark.parametrize("doc", [b"[]", b"{}", b'[{"GeometryEntries": []}]',
                                 json.dumps([{"GeometryEntries": [{"TriangleVertices": "", "LineStripVertices": "",
                                                                   "PointVertices": ""}]}]).encode()],
                         ids=["empty-array", "empty-object", "no-records", "empty-record"])
def test_documents_without_geometry_give_an_empty_scene(doc):
    glb = convert(File.from_data(doc))
    assert glb.json["scenes"] == [{}] and glb.bin == b"" and "buffers" not in glb.json


@pytest.mark.parametrize("filter_, selected", [
    (None, ["a-b-c", "abc", None]), ([], ["a-b-c", "abc", None]), (["abc"], ["a-b-c", "abc"]),
    (("abc", "abc"), ["a-b-c", "abc"]), (["a-b-c"], []), (["zzz"], []),
])
def test_entry_selection(filter_, selected):
    entries = [{"Id": "a-b-c", "GeometryEntries": [record(points=[(1, 1, 1)], point_colors=[RED])]},
               {"Id": "abc", "GeometryEntries": [record(points=[(2, 2, 2)], point_colors=[RED])]},
               {"GeometryEntries": [record(points=[(3, 3, 3)], point_colors=[RED])]}]
    if filter_:
        entries.pop()  # an entry without "Id" cannot be read while a filter is in force
    glb = convert(File.from_data(json.dumps(entries).encode()), filter_)
    got = [p[1]["POSITION"][0][0] for p in glb.primitives()]
    assert got == [{"a-b-c": 1.0, "abc": 2.0, None: 3.0}[s] for s in selected]


def test_a_filter_reads_the_id():
    with pytest.raises(KeyError, match="'Id'"):
        convert_geometry_to_glb(File.from_data(b'[{"GeometryEntries": []}]'), ["x"])


DECODING_FAULTS = [
    ({"TriangleVertices": "AAAAAAAA"}, struct.error, "unpack requires a buffer of 4 bytes"),  # 6 bytes
    ({"TriangleNormals": "AAAAAAAA"}, struct.error, "unpack requires a buffer of 4 bytes"),
    ({"TriangleVertexColors": "AAAAAAAA"}, struct.error, "unpack requires a buffer of 4 bytes"),
    ({"LineStripVertices": "AAAAAAAA"}, struct.error, "unpack requires a buffer of 4 bytes"),
    ({"LineStripCounts": "AAAAAAAA"}, struct.error, "unpack requires a buffer of 4 bytes"),
    ({"PointVertexColors": "AAAAAAAA"}, struct.error, "unpack requires a buffer of 4 bytes"),
    ({"PointVertices": "AAA"}, binascii.Error, "Incorrect padding"),
    ({"PointVertices": "A"}, binascii.Error, "cannot be 1 more than a multiple of 4"),
    ({"PointVertices": "\u00e9"}, ValueError, "string argument should contain only ASCII characters"),
    ({"PointVertices": 5}, TypeError, "not 'int'"),
    ({"TriangleNormals": floats(0, 0, 1)}, IndexError, "list index out of range"),
    ({"LineStripColors": ""}, IndexError, "list index out of range"),
    ({"TriangleVertexColors": rgba(RED, RED)}, ValueError, '"TriangleVertexColors" holds 2 colours for the 3 corners'),
    ({"LineStripCounts": counts(1, 2)}, ValueError, '"LineStripCounts" sum to 3 vertices by strip 1, more than the 2'),
    ({"PointVertexColors": ""}, ValueError, '"PointVertexColors" holds 0 colours for 1 points'),
    ({"PointVertices": floats(0, math.nan, 0)}, ValueError, '"PointVertices" holds a coordinate that is not finite'),
    ({"TriangleVertices": floats(0, 0, math.inf, 1, 0, 0, 0, 1, 0)}, ValueError, '"TriangleVertices" holds'),
]


@pytest.mark.parametrize("raw, error, message", DECODING_FAULTS)
def test_faults_of_the_data(raw, error, message):
    base = record(TRI_A, [RED] * 3, strips=[(0, 0, 0), (1, 1, 1)], strip_colors=[RED, RED], strip_counts=(2,),
                  points=[(0, 0, 0)], point_colors=[RED])
    base.update(raw)
    with pytest.raises(error, match=message.replace("(", r"\(").replace(")", r"\)")):
        convert_geometry_to_glb(document(base))
    assert dynamo.trimesh_logger.disabled is False


@pytest.mark.parametrize("doc, error, message", [
    (b"5", TypeError, "not iterable"), (b'{"a": 1}', TypeError, "string indices must be integers"),
    (b"[{}]", KeyError, "GeometryEntries"), (b'[{"GeometryEntries": [{}]}]', KeyError, "TriangleVertices"),
    (b'[{"GeometryEntries": [{"TriangleVertices": ""}]}]', KeyError, "LineStripVertices"),
    (b"[", ValueError, "Expecting value"),
])
def test_document_faults(doc, error, message):
    with pytest.raises(error, match=message):
        convert_geometry_to_glb(File.from_data(doc))


def test_skipped_characters_and_keys_read_only_when_needed():
    text = floats(1, 2, 3, 4)  # the fourth number is dropped
    noisy = "\n".join(text[i:i + 3] for i in range(0, len(text), 3)) + " !"
    rec = {"TriangleVertices": "", "LineStripVertices": "", "PointVertices": noisy, "PointVertexColors": rgba(RED)}
    [(_, attributes, _, _)] = convert(document(rec)).primitives()
    assert attributes["POSITION"] == [(1.0, 2.0, 3.0)]


def reference_points(text):
    """What the points of one record give, by the steps with the interpreter's own decoders."""
    try:
        raw = base64.b64decode(text)
    except binascii.Error as exc:
        return ("binascii.Error", str(exc))
    if len(raw) % 4:
        return ("struct.error",)
    values = [struct.unpack("<f", raw[i:i + 4])[0] for i in range(0, len(raw), 4)]
    vertices = [tuple(values[i:i + 3]) for i in range(0, len(values) - len(values) % 3, 3)]
    if not vertices:
        return ("points", [])
    if not all(math.isfinite(c) for v in vertices for c in v):
        return ("not finite",)
    return ("points", vertices)


def kit_points(text):
    rec = {"TriangleVertices": "", "LineStripVertices": "", "PointVertices": text,
           "PointVertexColors": rgba(*[RED] * 64)}
    try:
        glb = Glb(convert_geometry_to_glb(document(rec)).getvalue_binary())
    except binascii.Error as exc:
        return ("binascii.Error", str(exc))
    except struct.error:
        return ("struct.error",)
    except ValueError as exc:
        assert "not finite" in str(exc)
        return ("not finite",)
    return ("points", [p[1]["POSITION"] for p in glb.primitives()][0] if glb.primitives() else [])


def test_the_decoder_is_the_interpreters():
    rng = random.Random(36)
    for _ in range(1500):
        values = [rng.uniform(-1e3, 1e3) for _ in range(rng.randrange(0, 13))]
        data = struct.pack(f"<{len(values)}f", *values)
        text = list(base64.b64encode(data).decode())
        for _ in range(rng.randrange(4)):
            op = rng.randrange(4)
            at = rng.randrange(len(text) + 1)
            if op == 0:
                text.insert(at, rng.choice(" \n\t!*-_.\x00"))
            elif op == 1:
                text.insert(at, "=")
            elif op == 2 and text:
                del text[min(at, len(text) - 1)]
            else:
                text.insert(at, rng.choice("ABCxyz019+/"))
        text = "".join(text)
        assert kit_points(text) == reference_points(text), text


class Bytes:
    """A source that hands out the document as given (bytes, or a bytearray)."""

    def __init__(self, data):
        self.data = data

    def getvalue_binary(self):
        return self.data


def outcome(data, filter_=None):
    try:
        return "GLB", convert_geometry_to_glb(Bytes(data), filter_).getvalue_binary()
    except Exception as exc:  # noqa: BLE001 (the error is the outcome compared)
        return type(exc).__name__, str(exc)


PLAIN = {"TriangleVertices": floats(*[c for v in TRI_A for c in v]), "TriangleNormals": floats(*[0, 0, 1] * 3),
         "TriangleVertexColors": rgba(RED, RED, RED), "LineStripVertices": "", "PointVertices": floats(1, 2, 3),
         "PointVertexColors": rgba(BLUE)}
RECORD = json.dumps(PLAIN)
ENTRY = '{"Id": "n-1", "GeometryEntries": [' + RECORD + "]}"


def doc(*entries):
    return ("[" + ", ".join(entries) + "]").encode()


def with_value(key, raw):
    """The record with the value of `key` written as the JSON text `raw`."""
    return '{"Id": "n-1", "GeometryEntries": [' + RECORD.replace(f'"{key}": "{PLAIN[key]}"', f'"{key}": {raw}') + "]}"


# Documents read in place and documents left to the JSON reader (the last column), each giving what the
# JSON reader's reading of the same text gives: the same GLB or the same error.
DOCUMENTS = [
    ("plain", doc(ENTRY), None, True),
    ("white space of every kind", b" \t\r\n" + doc(ENTRY).replace(b", ", b",\t\r\n ") + b"\n", None, True),
    ("other keys hold every kind of value", doc(ENTRY.replace('"Id"', '"x": [1, -0, 0.5, -1.5e-3, 2E+7, 1e5, true, '
                                                              'false, null, NaN, Infinity, -Infinity, "s\\n\\u00e9\\"",'
                                                              ' {"k": {}}, []], "Id"')), None, True),
    ("an id beyond ASCII, selected", doc(ENTRY.replace("n-1", "n\u0153ud-1")), ["n\u0153ud1"], True),
    ("an id not selected", doc(ENTRY), ["other"], True),
    ("the last of a repeated key counts", doc(with_value("PointVertices", f'5, "PointVertices": "{floats(7, 8, 9)}"')),
     None, True),
    ("a repeated key's last value is no text", doc(with_value("PointVertices", f'"{floats(7, 8, 9)}", "PointVertices": 5')),
     None, False),
    ("the last of repeated records", doc(ENTRY.replace('"GeometryEntries"', '"GeometryEntries": 5, "GeometryEntries"')),
     None, True),
    ("records without geometry", doc('{"GeometryEntries": []}', '{"GeometryEntries": [], "Id": "x"}'), None, True),
    ("a missing record key", doc('{"GeometryEntries": [{"TriangleVertices": ""}]}'), None, True),
    ("a missing id", doc('{"GeometryEntries": []}'), ["x"], True),
    ("empty array", b"[]", None, True),
    ("a value with an escape", doc(with_value("PointVertices", '"\\u0041\\u0041\\u0041\\u0041"')), None, False),
    ("a value beyond ASCII", doc(with_value("PointVertices", '"\u00e9"')), None, False),
    ("a value beyond ASCII after ASCII", doc(with_value("PointVertices", '"AAA\u00e9"')), None, False),
    ("a value that is a number", doc(with_value("PointVertices", "5")), None, False),
    ("an id with an escape", doc(ENTRY.replace("n-1", "n\\u002d1")), ["n1"], False),
    ("an id that is a number", doc(ENTRY.replace('"n-1"', "7")), ["7"], False),
    ("a key with an escape", doc(ENTRY.replace('"Id"', '"\\u0049d"')), ["n1"], False),
    ("an entry that is no object", doc(ENTRY, "5"), None, False),
    ("a record that is no object", doc('{"GeometryEntries": [5]}'), None, False),
    ("top level an object", b'{"a": 1}', None, False),
    ("top level a number", b"5", None, False),
    ("a byte order mark", b"\xef\xbb\xbf" + doc(ENTRY), None, False),
    ("UTF-16", doc(ENTRY).decode().encode("utf-16"), None, False),
    ("a surrogate written in UTF-8", doc(ENTRY.replace('"x"', '"x"')).replace(b'"n-1"', b'"n-1", "k": "\xed\xa0\x80"'),
     None, False),
    ("nesting beyond 64", doc(ENTRY.replace('"Id"', '"x": ' + "[" * 70 + "]" * 70 + ', "Id"')), None, False),
    ("a number of 5,000 digits", doc(ENTRY.replace('"Id"', '"x": ' + "9" * 5000 + ', "Id"')), None, False),
    ("a number of 1,000 characters", doc(ENTRY.replace('"Id"', '"x": -' + "9" * 997 + 'e1, "Id"')), None, True),
    ("a number of 1,001 characters", doc(ENTRY.replace('"Id"', '"x": -' + "9" * 998 + 'e1, "Id"')), None, False),
    ("nothing", b"", None, False),
    ("white space only", b" \n", None, False),
    ("a trailing comma in an array", doc(ENTRY, "")[:-1] + b"]", None, False),
    ("a trailing comma in an object", doc(ENTRY.replace('"Id"', '"x": 1, "Id"')[:-1] + ", }"), None, False),
    ("extra data", doc(ENTRY) + b" []", None, False),
    ("a leading zero", doc(ENTRY.replace('"Id"', '"x": 01, "Id"')), None, False),
    ("a point without digits", doc(ENTRY.replace('"Id"', '"x": 1., "Id"')), None, False),
    ("an exponent without digits", doc(ENTRY.replace('"Id"', '"x": 1e, "Id"')), None, False),
    ("a lone minus", doc(ENTRY.replace('"Id"', '"x": -, "Id"')), None, False),
    ("a plus sign", doc(ENTRY.replace('"Id"', '"x": +1, "Id"')), None, False),
    ("a cut word", doc(ENTRY.replace('"Id"', '"x": nul, "Id"')), None, False),
    ("a control character in a text", doc(ENTRY.replace("n-1", "n\x01-1")), None, False),
    ("an unknown escape", doc(ENTRY.replace('"Id"', '"x": "\\x41", "Id"')), None, False),
    ("a short \\u escape", doc(ENTRY.replace('"Id"', '"x": "\\u41", "Id"')), None, False),
    ("a byte that is no UTF-8", doc(ENTRY).replace(b"n-1", b"n\xff1"), None, False),
    ("an overlong UTF-8 form", doc(ENTRY).replace(b"n-1", b"n\xc0\xaf1"), None, False),
    ("a cut UTF-8 form", doc(ENTRY).replace(b'n-1"', b'n\xe2\x82"'), None, False),
    ("a single quote", doc(ENTRY.replace('"Id": "n-1"', "'Id': 1")), None, False),
    ("a cut document", doc(ENTRY)[:-5], None, False),
]


@pytest.mark.parametrize("data, filter_, in_place", [d[1:] for d in DOCUMENTS], ids=[d[0] for d in DOCUMENTS])
def test_documents_read_in_place_give_what_the_json_reader_gives(monkeypatch, data, filter_, in_place):
    expected = outcome(bytearray(data), filter_)  # a bytearray goes to the JSON reader
    reads = []
    loads = json.loads
    monkeypatch.setattr(json, "loads", lambda *a, **k: reads.append(1) or loads(*a, **k))
    assert outcome(data, filter_) == expected
    assert (not reads) is in_place


def test_the_logger_flag_is_set_during_the_call_and_false_after():
    seen = []

    class Source:
        def getvalue_binary(self):
            seen.append(dynamo.trimesh_logger.disabled)
            return b"[]"

    dynamo.trimesh_logger.disabled = True
    convert_geometry_to_glb(Source())
    assert seen == [True] and dynamo.trimesh_logger.disabled is False
    dynamo.trimesh_logger.disabled = True
    with pytest.raises(AttributeError, match="getvalue_binary"):
        convert_geometry_to_glb(None)
    assert dynamo.trimesh_logger.disabled is False
    assert dynamo.trimesh_logger is __import__("logging").getLogger("trimesh")


def test_arguments_and_the_result_file(monkeypatch):
    with pytest.raises(TypeError):
        convert_geometry_to_glb(File.from_data(b"[]"), None, None)
    writes = []

    class Recording(File):
        def open_binary(self):
            stream = super().open_binary()
            original = stream.write

            class Stream:
                def __enter__(self):
                    return self

                def __exit__(self, *exc):
                    stream.close()

                def write(self, data):
                    writes.append(len(data))
                    return original(data)

            return Stream()

    monkeypatch.setattr(kalvos.core, "File", Recording)
    result = convert_geometry_to_glb(document(record(TRI_A, [RED] * 3)), filter=None)
    assert isinstance(result, Recording) and writes == [len(result.getvalue_binary())]


MENDED = r"""
import json, sys
sys.path.insert(0, {support!r})
from _glb_support import document, record
from kalvos.external.dynamo import convert_geometry_to_glb
cases = [record(strips=[(0, 0, 0)] * 3, strip_colors=[(1, 1, 1, 255)] * 3, strip_counts=(2, 4000000000)),
         record([(0, 0, 0)] * 6, [(1, 1, 1, 255)] * 2)]
for case in cases:
    try:
        convert_geometry_to_glb(document(case))
    except ValueError as exc:
        print(type(exc).__name__, exc)
"""


def test_the_mended_faults_raise_in_a_child_interpreter():
    import os
    code = MENDED.format(support=os.path.dirname(__file__))
    run = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, timeout=60)
    assert run.returncode == 0, run.stderr
    assert run.stdout.splitlines() == [
        'ValueError "LineStripCounts" sum to 4000000002 vertices by strip 1, more than the 3 of "LineStripVertices"',
        'ValueError "TriangleVertexColors" holds 2 colours for the 6 corners of whole faces']


def test_several_documents_pass_the_validator_together():
    rng = random.Random(7)
    glbs = []
    for _ in range(20):
        n = rng.randrange(1, 30)
        tris = [(rng.uniform(-9, 9), rng.uniform(-9, 9), rng.uniform(-9, 9)) for _ in range(3 * n)]
        colors = [rng.choice([RED, BLUE, (0, 255, 0, 0)]) for _ in range(n) for _ in range(3)]
        strips = [(rng.uniform(-1, 1), 0, 0) for _ in range(6)]
        rec = record(tris, colors, strips=strips, strip_colors=[RED] * 6, strip_counts=(3, 0, 3),
                     points=strips[:2], point_colors=[BLUE, RED])
        glbs.append(convert_geometry_to_glb(document(rec, rec)).getvalue_binary())
    validate(*glbs)
