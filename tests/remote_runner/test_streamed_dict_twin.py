"""The streamed result dictionary against a plain reading of its behaviour: every dictionary operation
is json.loads of the document's bytes (the names kept from the first one that succeeds), so over
generated documents, valid and broken, the kit must give the same values in the same order, and the
same errors: the reader's own class, message and position."""
import io
import json
import math
import random

import pytest

from kalvos.core import File
from kalvos.external.remote_runner import _StreamedDict


class Twin:
    """The dictionary operations written out plainly over the document's bytes."""

    def __init__(self, data):
        self.data = data
        self._keys = None

    def to_dict(self):
        return json.loads(self.data)

    def keys(self):
        if self._keys is None:
            self._keys = self.to_dict().keys()
        return self._keys

    def __contains__(self, item):
        return item in self.keys()

    def __getitem__(self, item):
        if item not in self.keys():
            raise KeyError(item)
        return self.to_dict()[item]

    def get(self, key, default=None):
        try:
            return self[key]
        except KeyError:
            return default

    def items(self):
        return self.to_dict().items()


def same(a, b):
    """Equal values of the same types, NaN equal to itself and the sign of a zero kept."""
    if type(a) is not type(b):
        return False
    if isinstance(a, dict):
        return list(a) == list(b) and all(same(a[k], b[k]) for k in a)
    if isinstance(a, (list, tuple)):
        return len(a) == len(b) and all(same(x, y) for x, y in zip(a, b))
    if isinstance(a, float):
        return (math.isnan(a) and math.isnan(b)) or (a == b and math.copysign(1, a) == math.copysign(1, b))
    return a == b


def outcome(op):
    try:
        value = op()
    except Exception as e:  # noqa: BLE001 - the error is what is compared
        facts = [type(e), str(e)]
        if isinstance(e, json.JSONDecodeError):
            facts += [e.msg, e.pos, e.lineno, e.colno, e.doc]
        return ("error", facts)
    return ("value", value)


def agree(got, want):
    if got[0] != want[0]:
        return False
    if got[0] == "error":
        return got[1] == want[1]
    g, w = got[1], want[1]
    if isinstance(w, type({}.keys())) or isinstance(w, type({}.items())):
        g, w = list(g), list(w)
        return len(g) == len(w) and all(same(x, y) for x, y in zip(g, w))
    return same(g, w)


# ---- generated documents --------------------------------------------------------------------------

TEXT_UNITS = ["a", "Z", " ", "\u00e9", "\u4e2d", "\U0001f600", "\U00010348", '\\"', "\\\\", "\\/", "\\n", "\\t",
              "\\u00e9", "\\ud83d\\ude00", "\\ud800", "\\udfff", "\\u0000", "\\uD834\\uDD1E", "\x7f"]
NUMBERS = ["0", "-0", "7", "-12", "3.25", "-0.0", "1e5", "1E-3", "2.5e+10", "-4.0E2", "12345678901234567890123",
           "1e400", "-1e400", "5e-400", "0.1", "NaN", "Infinity", "-Infinity"]
BLANKS = ["", "", " ", "\n", "\t", "\r\n  "]


def text(rng):
    return '"' + "".join(rng.choice(TEXT_UNITS) for _ in range(rng.randrange(6))) + '"'


def value(rng, depth):
    kind = rng.randrange(8 if depth < 3 else 4)
    if kind == 0:
        return rng.choice(NUMBERS)
    if kind == 1:
        return text(rng)
    if kind == 2:
        return rng.choice(["true", "false", "null"])
    if kind == 3:
        return rng.choice(NUMBERS + ["[]", "{}"])
    if kind in (4, 5):
        items = [value(rng, depth + 1) for _ in range(rng.randrange(4))]
        return "[" + ("," + rng.choice(BLANKS)).join(items) + "]"
    return obj(rng, depth + 1)


def obj(rng, depth, names=None):
    names = names or [text(rng) for _ in range(3)]
    members = []
    for _ in range(rng.randrange(5)):
        name = rng.choice(names) if rng.random() < 0.4 else text(rng)  # repeated names now and then
        members.append(name + rng.choice(BLANKS) + ":" + rng.choice(BLANKS) + value(rng, depth))
    return "{" + rng.choice(BLANKS) + ("," + rng.choice(BLANKS)).join(members) + rng.choice(BLANKS) + "}"


def document(rng):
    doc = rng.choice(BLANKS) + obj(rng, 0, ['"a"', '"\\u0061"', '"\U0001f600"', '"b"']) + rng.choice(BLANKS)
    form = rng.randrange(10)
    if form == 0:
        return doc.encode("utf-16")
    if form == 1:
        return doc.encode("utf-32-le")
    if form == 2:
        return b"\xef\xbb\xbf" + doc.encode("utf-8")
    return doc.encode("utf-8")


def broken(rng, data):
    cut = rng.randrange(len(data) + 1)
    how = rng.randrange(5)
    if how == 0:
        return data[:cut]
    if how == 1:
        return data[:cut] + data[cut + 1:]
    if how == 2:
        return data[:cut] + rng.choice([b"{", b"}", b"[", b"]", b",", b":", b'"', b"\\", b"x", b"\x01", b"\xff",
                                        b"\xc3", b"\xed\xa0\x80", b"-", b"."]) + data[cut:]
    if how == 3:
        return data[:cut] + bytes([rng.randrange(256)]) + data[cut + 1:]
    return data + rng.choice([b" x", b",", b"{}", b"\x00"])


def probes(rng, data):
    try:
        names = list(json.loads(data))
    except (ValueError, TypeError):
        names = []
    return names[:3] + [rng.choice(["a", "b", "\U0001f600", "zz", ""])]


def operations(d, key):
    return [
        ("keys", lambda: d.keys()),
        ("in", lambda: key in d),
        ("[]", lambda: d[key]),
        ("get", lambda: d.get(key, "default")),
        ("items", lambda: d.items()),
        ("to_dict", lambda: d.to_dict()),
        ("iteration", lambda: list(d)),  # through [] from 0 up, as for any class with __getitem__
    ]


def run_both(data, rng):
    kit, twin = _StreamedDict(File.from_data(data)), Twin(data)
    try:
        parsed = json.loads(data)
    except ValueError:
        parsed = {}
    if not isinstance(parsed, dict):  # what the names of a document of another kind are is the kit's own
        return
    keys = probes(rng, data)
    # The order of the operations matters: the names are kept from the first that succeeds.
    steps = [(name, key) for key in keys for name in ("keys", "in", "[]", "get", "items", "to_dict", "iteration")]
    rng.shuffle(steps)
    for name, key in steps:
        got = outcome(dict(operations(kit, key))[name])
        want = outcome(dict(operations(twin, key))[name])
        assert agree(got, want), (data, name, key, got, want)
        assert (kit._keys is None) == (twin._keys is None), (data, name)


@pytest.mark.parametrize("seed", range(4))
def test_valid_documents_read_as_json_reads_them(seed):
    rng = random.Random(seed)
    for _ in range(150):
        run_both(document(rng), rng)


@pytest.mark.parametrize("seed", range(4))
def test_broken_documents_fail_as_json_fails(seed):
    rng = random.Random(100 + seed)
    for _ in range(300):
        run_both(broken(rng, document(rng)), rng)


# A document the reader refuses fails the same way through every operation, and keeps no names.
@pytest.mark.parametrize("data", [
    b"", b"   ", b"not json", b'{"a": 1', b'{"a": 1,}', b'{"a" 1}', b'{"a": 1} x', b'[1, 2',
    b'{"a": "\xff"}', b'{"a": "x\x01"}', b'\n\n  {"a":\n tru}', '{"\U0001f600": 1, "b": 01}'.encode(),
])
def test_every_operation_passes_the_reader_s_error_out(data):
    with pytest.raises(ValueError) as expected:
        json.loads(data)
    d = _StreamedDict(File.from_data(data))
    for name, op in operations(d, "a"):
        with pytest.raises(type(expected.value)) as caught:
            op()
        assert str(caught.value) == str(expected.value), name
        if isinstance(expected.value, json.JSONDecodeError):
            assert (caught.value.pos, caught.value.doc) == (expected.value.pos, expected.value.doc), name
    assert d._keys is None


class AppFile:
    """A File of the app's own, whose stream has no descriptor: read through read() as any stream."""

    def __init__(self, data):
        self.data = data

    def open_binary(self):
        return io.BytesIO(self.data)


@pytest.mark.parametrize("data", [b'{"a": 1, "v": "YWJj", "a": [2]}', b'{"a": ', b"\xef\xbb\xbf{}"])
def test_a_document_in_an_app_s_own_file(data):
    kit, twin = _StreamedDict(AppFile(data)), Twin(data)
    for name, op in operations(kit, "a"):
        assert agree(outcome(op), outcome(dict(operations(twin, "a"))[name])), name
    if b"v" in data:
        assert kit.get_value_as_file("v").getvalue_binary() == b"abc"
