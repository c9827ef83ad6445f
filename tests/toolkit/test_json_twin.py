"""The kit's JSON writer and reader against the json module, through the module calls that use them:
the job content's dictionary form and an HTTP request's json= body (json.dumps at its defaults), a
streamed result document's to_dict() (json.loads of bytes). Values and texts are generated and
mutated with fixed seeds; a text must be the same text, a value the same value of the same types,
an error the same class and message (and, for a decoding error, the same position)."""
import enum
import json
import math
import random

import pytest

from kalvos.core import File, _Context
from kalvos.external.remote_runner import RemoteRunner, _StreamedDict

from _app_values import Backwards, Counted, Shown, Tail


# -- the roads ---------------------------------------------------------------------------------------

class _Upload:
    """The retrying session, replaced: keeps the file part of the job content's upload."""

    def post(self, url, data=None, timeout=None, headers=None, files=None):
        self.sent = files["file"]
        return type("Answer", (), {"status_code": 204})()


@pytest.fixture
def job_text(monkeypatch):
    upload = _Upload()
    monkeypatch.setattr(_Context, "session_with_retries", upload)

    def write(value):
        RemoteRunner._upload_job_content("http://worker/upload", {}, value)
        return upload.sent.decode("ascii")

    return write


def outcome(call, *args):
    try:
        return "text", call(*args)
    except (TypeError, ValueError, RecursionError) as e:
        return type(e), str(e)


def read_outcome(call, data):
    try:
        value = call(data)
    except json.JSONDecodeError as e:
        return json.JSONDecodeError, e.msg, e.pos
    except (ValueError, RecursionError) as e:  # UnicodeDecodeError, the limit on an int's digits
        return type(e), str(e)
    return "value", repr(value), shape(value)


def shape(value):
    """The types all the way down (repr alone tells 1 from 1.0 and True, not a list from a list subclass)."""
    if isinstance(value, dict):
        return "dict", [(type(k).__name__, shape(v)) for k, v in value.items()]
    if isinstance(value, list):
        return "list", [shape(v) for v in value]
    return type(value).__name__


def kit_loads(data):
    return _StreamedDict(File.from_data(data)).to_dict()


# -- values whose reading json's encoder fixes --------------------------------------------------------

class Doubled(tuple):
    def __iter__(self):
        for item in tuple.__iter__(self):
            yield item
            yield item


class Reordered(dict):
    """A mapping whose items() lists its pairs last first."""

    def items(self):
        return list(reversed(list(dict.items(self))))


class Listed(dict):
    """A mapping that stores nothing and lists the pairs it was given as its items()."""

    def __init__(self, pairs):
        super().__init__()
        self.pairs = pairs

    def items(self):
        return list(self.pairs)


class Named(str):
    def __str__(self):
        return "named"

    def __repr__(self):
        return "named"


class Colour(enum.IntEnum):
    RED = 7


class Pretender:
    """No JSON value, whatever its class says of itself."""

    @property
    def __class__(self):
        return Named


@pytest.mark.parametrize("value", [
    {"x": Tail([1, 2])},
    {"x": Backwards([1, [2, 3]]), "y": Doubled((1, "a"))},
    {"x": Reordered(a=1, b=Reordered(c=2, d=3))},
    {"x": [Shown(1.5), Shown("nan"), Counted(3), Counted(2 ** 80), Named("t\u00e9"), Colour.RED]},
    {Named("k"): 1, Counted(5): 2, Shown(0.5): 3, True: 4, None: 5, float("-inf"): 6},
    {"x": Pretender()},
    {"x": object()},
    {"x": [1, {(1, 2): 3}]},
    {"x": 10 ** 5000},
    {"x": Listed([("a", 1)])},
    {"x": Listed([("a", 1), ("a", 2)]), "y": Reordered(b=Listed([("c", 3)]))},
    {"x": Listed([["a", 1]])},
    {"x": Listed([("a", 1, 2)])},
], ids=["list-iterating-nothing", "list-and-tuple-subclasses-iterated", "mapping-items-order", "number-and-text-subclasses",
        "keys-of-subclasses", "class-named-by-its-own-__class__", "no-json-form", "tuple-key", "int-beyond-the-digit-limit",
        "mapping-storing-nothing", "mapping-items-repeating-a-key", "mapping-items-as-lists", "mapping-items-of-three"])
def test_job_content_is_what_json_dumps_writes(job_text, value):
    assert outcome(job_text, value) == outcome(json.dumps, value)


def test_a_text_whose_class_claims_str_is_refused_as_json_refuses_it(job_text):
    # json.dumps asks isinstance(value, str) of the whole document first.
    class Claims:
        __class__ = str

    assert outcome(job_text, Claims()) == outcome(json.dumps, Claims())


def test_circular_values_are_refused(job_text):
    loop = [1]
    loop.append({"back": loop})
    assert outcome(job_text, {"x": loop}) == outcome(json.dumps, {"x": loop})


# -- generated values ---------------------------------------------------------------------------------

TEXTS = ["", "a", "\"\\/", "\b\f\n\r\t\x00\x1f\x7f", "\u00e9", "\u2028\uffff", "\U0001f600", "\ud83d\ude00", "\ud800",
         "\udfff", "x\ud83d", "\ude00y", "A" * 40]
FLOATS = [0.0, -0.0, 0.1, 1e16, 1e300, -1e-300, 5e-324, 2.0 ** 53 + 1, float("nan"), float("inf"), float("-inf")]
INTS = [0, -1, 2 ** 63 - 1, 2 ** 63, -2 ** 63, -2 ** 63 - 1, 10 ** 30]


def generated(rng, depth=0):
    r = rng.random()
    if depth >= 4 or r < 0.45:
        kind = rng.randrange(9)
        if kind == 0:
            return rng.choice([None, True, False])
        if kind == 1:
            return rng.choice(INTS)
        if kind == 2:
            return rng.choice(FLOATS)
        if kind == 3:
            return Shown(rng.choice(FLOATS))
        if kind == 4:
            return Counted(rng.choice(INTS))
        if kind == 5:
            return Named(rng.choice(TEXTS))
        if kind == 6:
            return Colour.RED
        return rng.choice(TEXTS) + rng.choice(TEXTS)
    items = [generated(rng, depth + 1) for _ in range(rng.randrange(4))]
    if r < 0.7:
        return rng.choice([list, tuple, Tail, Backwards, Doubled])(items)
    keys = [rng.choice([rng.choice(TEXTS), rng.choice(INTS), rng.choice(FLOATS), True, False, None, Named("n")])
            for _ in items]
    return rng.choice([dict, Reordered])(zip(keys, items))


@pytest.mark.parametrize("seed", range(4))
def test_generated_job_contents_are_what_json_dumps_writes(job_text, seed):
    rng = random.Random(seed)
    for _ in range(150):
        value = {"v": generated(rng)}
        assert outcome(job_text, value) == outcome(json.dumps, value), value


def test_generated_request_bodies_are_what_json_dumps_writes(platform):
    rng = random.Random(7)
    platform.route("post", "/body", json={})
    for n in range(60):
        value = {"v": generated(rng)}
        expected = outcome(json.dumps, value)
        try:
            _Context.session.post(platform.url + "body", json=value)
        except (TypeError, ValueError) as e:
            assert (type(e), str(e)) == expected, value
            continue
        assert ("text", platform.requests_to("post", "/body")[-1].body.decode("ascii")) == expected, value


# -- the reader ---------------------------------------------------------------------------------------

@pytest.mark.parametrize("data", [
    b"", b" \t\n\r", b"\x0c1", b"[", b"[1,", b"[1,]", b"[1 2]", b'{"a":1,}', b'{"a" 1}', b"{1:2}", b'{"a":', b"{",
    b'"abc', b'"\\', b'"\\x"', b'"a\x01b"', b'"\\u12"', b'"\\u1234', b'"\\ud83d\\ude00', b'"\\ud83d\\ude00"',
    b'"\\ud83d"', b'"\\udc00\\ud800"', b'"\\ud800\\u00e9"', b'"\\ud800\\uzzzz"', b'"\xed\xa0\x80"', b"\xff",
    b"1e400", b"-1e400", b"-0.0", b"-0", b"-0e0", b"1.", b"1.e5", b"01", b"-", b"-I", b"-Infinity", b"NaN", b"Nan",
    b"1E+5", b"1e-", b"1.5e3x", b"tru", b"true false", b"1" * 5000, b"12345678901234567890123", b'{"a":1,"a":2}',
    b'\xef\xbb\xbf[1]', '[1, "\u00e9"]'.encode("utf-16"), '"\u00e9x'.encode("utf-16-le"), '{"\U0001f600": 1}'.encode("utf-32"),
], ids=repr)
def test_reading_is_what_json_loads_reads(data):
    assert read_outcome(kit_loads, data) == read_outcome(json.loads, data)


@pytest.mark.parametrize("opening", [b"[", b'{"a":'])
def test_nesting_beyond_the_recursion_limit_is_json_loads_recursion_error(opening):
    deep = opening * 100_000
    assert read_outcome(kit_loads, deep) == read_outcome(json.loads, deep)
    assert isinstance(kit_loads(opening * 200 + b"1" + (b"]" if opening == b"[" else b"}") * 200), (list, dict))


SPECIAL = b' \t\n\r,:[]{}"\\/u0123456789abcdefABCDEFeE.-+ntrfalsNIy\x00\x1f\x7f\xc3\xa9\xed\xa0\x80\xf0\x9f\x98\x80\xff'


def mutated(rng):
    value = generated(rng)
    text = json.dumps(value, ensure_ascii=rng.random() < 0.5, indent=rng.choice([None, 1]),
                      separators=rng.choice([None, (",", ":")]))
    data = bytearray(text.encode("utf-8", "surrogatepass"))
    r = rng.random()
    if r < 0.3:
        del data[rng.randrange(len(data) + 1):]
    elif r < 0.85:
        for _ in range(rng.randrange(1, 4)):
            at = rng.randrange(len(data) + 1)
            byte = SPECIAL[rng.randrange(len(SPECIAL))]
            how = rng.random()
            if how < 0.4 and at < len(data):
                data[at] = byte
            elif how < 0.7:
                data[at:at] = bytes([byte])
            elif at < len(data):
                del data[at]
    data = bytes(data)
    if rng.random() < 0.1:
        try:
            data = data.decode("utf-8").encode(rng.choice(["utf-16", "utf-16-le", "utf-32-be", "utf-8-sig"]))
        except UnicodeError:
            pass
    return data


@pytest.mark.parametrize("seed", range(3))
def test_generated_and_mutated_texts_read_as_json_loads_reads_them(seed):
    rng = random.Random(seed)
    for _ in range(800):
        data = mutated(rng)
        assert read_outcome(kit_loads, data) == read_outcome(json.loads, data), data


def test_numbers_keep_their_json_types():
    got = kit_loads(b"[1, 1.0, -0.0, 1e400, -1e400, 123456789012345678901234567890, 0.1, true]")
    assert [type(v) for v in got] == [int, float, float, float, float, int, float, bool]
    assert math.copysign(1, got[2]) == -1 and got[3] == math.inf and got[4] == -math.inf
