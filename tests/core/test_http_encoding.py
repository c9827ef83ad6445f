"""What the sessions put on the wire, as the test platform records it."""
import collections
import enum
import io
import json

import pytest

from kalvos.core import _Context, _MultipartEncoder

from _http_support import NonSeekable, multipart_parts


@pytest.fixture
def sink(platform):
    """Any request to /sink is answered 200 with an empty JSON object."""
    platform.route("GET", "/sink", json={})
    platform.route("POST", "/sink", json={})
    platform.route("PATCH", "/sink", json={})
    platform.route("DELETE", "/sink", json={})
    return platform.url + "sink"


class Level(enum.IntEnum):
    HIGH = 2


@pytest.mark.parametrize("params, expected", [
    ({"a": "1"}, "a=1"),
    ({"entity_type": ["Beam", "Column"]}, "entity_type=Beam&entity_type=Column"),
    ({"ids": (1, 2)}, "ids=1&ids=2"),
    ({"include_archived": True, "privileged": False}, "include_archived=true&privileged=false"),
    ({"limit": 100, "ratio": 1.5}, "limit=100&ratio=1.5"),
    ({"s": "a b&c=d/é?#+"}, "s=a%20b%26c%3Dd%2F%C3%A9%3F%23%2B"),
    ({"gone": None, "kept": "v", "mixed": ["x", None]}, "kept=v&mixed=x"),
    ([("b", "2"), ("a", "1"), ("b", "3")], "b=2&a=1&b=3"),
], ids=["plain", "list", "tuple", "booleans", "numbers", "reserved", "none-dropped", "pairs"])
def test_query_encoding(platform, sink, params, expected):
    _Context.session.get(sink, params=params)
    assert platform.requests[0].raw_query == expected


def test_query_extends_one_already_in_the_address(platform, sink):
    _Context.session.get(sink + "?view_type=x", params={"page": 2})
    assert platform.requests[0].raw_query == "view_type=x&page=2"


@pytest.mark.parametrize("value", [
    {"b": 1, "a": [1, 2], "c": {"z": 0, "y": 1}},
    {"points": ((0, 1.5), (2, 3))},
    {"nan": float("nan"), "inf": float("inf"), "ninf": float("-inf")},
    {"text": "é ☃ \U0001F600 \"q\" \\ / \n\t\r\b\f\x01\x7f", "lone": "\ud800"},
    {"big": 10 ** 40, "neg": -5, "tenth": 0.1, "huge": 1e300, "tiny": 5e-324, "negzero": -0.0, "whole": 3.0},
    {1: "int key", 2.5: "float key", True: "bool key", None: "none key"},
    {"level": Level.HIGH, "nested": [[[]]], "empty": {}, "flags": [None, True, False]},
    collections.OrderedDict([("z", 1), ("a", 2)]),
], ids=["order", "tuples", "non-finite", "escapes", "numbers", "key-kinds", "int-subclass", "ordered"])
def test_json_body_is_written_as_json_dumps_writes_it(platform, sink, value):
    _Context.session.post(sink, json=value)
    rec = platform.requests[0]
    assert rec.body == json.dumps(value).encode("ascii")
    assert rec.header("content-type") == "application/json"


def test_json_body_follows_the_order_of_a_reordered_ordered_dict(platform, sink):
    value = collections.OrderedDict(a=1, b=2)
    value.move_to_end("a")
    _Context.session.patch(sink, json=value)
    assert platform.requests[0].body == b'{"b": 2, "a": 1}'


@pytest.mark.parametrize("value, error, text", [
    ({"when": object()}, TypeError, "Object of type object is not JSON serializable"),
    ({(1, 2): "tuple key"}, TypeError, "keys must be str, int, float, bool or None, not tuple"),
    ({"set": {1}}, TypeError, "Object of type set is not JSON serializable"),
    ({"b": b"raw"}, TypeError, "Object of type bytes is not JSON serializable"),
])
def test_json_body_that_json_refuses_is_refused_before_sending(platform, sink, value, error, text):
    with pytest.raises(error, match=text):
        _Context.session.post(sink, json=value)
    assert platform.requests == []


def test_circular_json_body_is_refused(platform, sink):
    loop = []
    loop.append({"again": loop})
    with pytest.raises(ValueError, match="Circular reference detected"):
        _Context.session.post(sink, json={"loop": loop})
    assert platform.requests == []


def test_too_deeply_nested_json_body_is_refused_without_crashing(platform, sink):
    deep = []
    for _ in range(100_000):
        deep = [deep]
    with pytest.raises(RecursionError):
        _Context.session.post(sink, json=deep)
    assert platform.requests == []


def test_headers_are_sent_in_order_with_their_values(platform, sink):
    _Context.session.get(sink, headers={"X-Second": "2", "X-First": "one, two", "Authorization": "Bearer t",
                                        "X-Empty": ""})
    rec = platform.requests[0]
    names = [n for n in rec.headers if n.startswith("x-")]
    assert names == ["x-second", "x-first", "x-empty"]
    assert (rec.header("x-first"), rec.header("authorization"), rec.header("x-empty")) == ("one, two", "Bearer t", "")


@pytest.mark.parametrize("headers", [
    {"X-Evil": "a\r\nX-Injected: 1"},
    {"X-Evil": "a\nb"},
    {"X-Bad\r\nX-Injected": "1"},
    {"X:Colon": "1"},
], ids=["crlf-value", "lf-value", "crlf-name", "colon-name"])
def test_header_that_would_break_the_request_head_is_refused(platform, sink, headers):
    with pytest.raises(ValueError):
        _Context.session.get(sink, headers=headers)
    assert platform.requests == []


def test_header_value_of_another_type_is_refused(platform, sink):
    with pytest.raises(ValueError, match="must be of type str or bytes"):
        _Context.session.get(sink, headers={"X-Count": 3})
    assert platform.requests == []


@pytest.mark.parametrize("call", [
    lambda url, text: _Context.session.get(url, params={"q": text}),
    lambda url, text: _Context.session.get(url, params={text: "v"}),
    lambda url, text: _Context.session.get(url, headers={"X-Name": text}),
    lambda url, text: _Context.session.post(url, data={"field": text}),
    lambda url, text: _Context.session.post(url, data=text),
    lambda url, text: _Context.session.get(url + "/" + text),
    lambda url, text: _Context.session.post(url, data={"field": text}, files={"f": b"1"}),
    lambda url, text: _Context.session.post(url, files={"f": text}),
    lambda url, text: _Context.session.post(url, files={"f": io.StringIO(text)}),
], ids=["query-value", "query-key", "header", "form-field", "text-body", "url", "multipart-field", "multipart-text-file",
        "multipart-text-stream"])
def test_text_with_a_lone_surrogate_is_refused_as_encoding_it_refuses_it(platform, sink, call):
    # what reading a file with errors="surrogateescape" leaves for a stray byte
    with pytest.raises(UnicodeEncodeError) as info:
        call(sink, "x\udc80")
    e = info.value
    assert (e.encoding, e.reason, e.object[e.start:e.end]) == ("utf-8", "surrogates not allowed", "\udc80")
    assert platform.requests == []


def test_raw_bytes_body_goes_as_it_is_without_a_made_up_type(platform, sink):
    _Context.session.post(sink, data=b"\x00\x01 raw\r\n")
    rec = platform.requests[0]
    assert rec.body == b"\x00\x01 raw\r\n"
    assert rec.header("content-type") is None and rec.header("content-length") == "8"


def test_post_without_body_sends_an_empty_one(platform, sink):
    _Context.session.post(sink)
    rec = platform.requests[0]
    assert rec.body == b"" and rec.header("content-length") == "0"


def test_form_mapping_is_url_encoded(platform, sink):
    _Context.session.post(sink, data={"a": "1 2", "b": ["x", None, "y"], "gone": None})
    rec = platform.requests[0]
    assert rec.body == b"a=1%202&b=x&b=y"
    assert rec.header("content-type") == "application/x-www-form-urlencoded"


def test_form_fields_with_files_make_one_multipart_body(platform, sink):
    fields = {"key": "uploads/x.json", "gone": None, "policy": "p=1"}
    _Context.session.post(sink, data=fields, files={"file": b'{"a": 1}\r\n'})
    rec = platform.requests[0]
    parts = multipart_parts(rec.header("content-type"), rec.body)
    assert [(info["name"], info.get("filename"), body) for info, body in parts] == [
        ("key", None, b"uploads/x.json"), ("policy", None, b"p=1"), ("file", "file", b'{"a": 1}\r\n')]
    assert parts[2][0]["content-type"] == "application/octet-stream"
    assert rec.header("content-length") == str(len(rec.body))


class TestMultipartEncoder:
    def test_body_is_fields_then_the_file_with_a_matching_length(self, platform, sink):
        enc = _MultipartEncoder({"key": "a/b", "x-token": "t"}, io.BytesIO(b"\x00payload\xff"))
        _Context.session_with_retries.post(sink, data=enc, headers={"Content-Type": enc.content_type})
        rec = platform.requests[0]
        assert rec.header("content-type") == enc.content_type
        assert enc.content_type.startswith("multipart/form-data; boundary=")
        assert rec.header("content-length") == str(len(rec.body)) == str(enc.len)
        parts = multipart_parts(enc.content_type, rec.body)
        assert [(info["name"], info.get("filename"), body) for info, body in parts] == [
            ("key", None, b"a/b"), ("x-token", None, b"t"), ("file", "file", b"\x00payload\xff")]

    def test_file_is_sent_from_its_first_byte_whatever_its_position(self, platform, sink):
        stream = io.BytesIO(b"whole content")
        stream.read()  # left at its end, as callers hand buffers over
        enc = _MultipartEncoder({}, stream)
        _Context.session.post(sink, data=enc)
        rec = platform.requests[0]
        [(info, body)] = multipart_parts(rec.header("content-type"), rec.body)
        assert body == b"whole content"

    def test_unseekable_file_is_sent_chunked(self, platform, sink):
        enc = _MultipartEncoder({"k": "v"}, NonSeekable(b"x" * 200_000))
        assert enc.len is None
        _Context.session.post(sink, data=enc)
        rec = platform.requests[0]
        assert rec.header("transfer-encoding") == "chunked"
        parts = multipart_parts(rec.header("content-type"), rec.body)
        assert parts[1][1] == b"x" * 200_000

    def test_field_names_cannot_break_out_of_their_quotes(self, platform, sink):
        enc = _MultipartEncoder({'a"b\r\nX: 1': "v"}, io.BytesIO(b""))
        _Context.session.post(sink, data=enc)
        body = platform.requests[0].body
        assert b'name="a%22b%0D%0AX: 1"' in body

    @pytest.mark.parametrize("wrap", [lambda s: s, lambda s: _MultipartEncoder({}, s)], ids=["stream", "encoder"])
    def test_file_that_ends_before_its_length_is_refused(self, platform, sink, wrap):
        # The announced length was the file's when the request began; the server would wait for the rest.
        class EndsEarly(io.RawIOBase):
            def __init__(self):
                self._inner = io.BytesIO(b"x" * 10)

            def readable(self):
                return True

            def seekable(self):
                return True

            def seek(self, pos, whence=0):
                return 100 if whence == 2 else self._inner.seek(pos, whence)

            def readinto(self, buffer):
                chunk = self._inner.read(len(buffer))
                buffer[: len(chunk)] = chunk
                return len(chunk)

        with pytest.raises(ValueError, match="^The body stream ended after 10 of the 100 bytes it had when the request"):
            _Context.session.post(sink, data=wrap(EndsEarly()), timeout=60)

    def test_failing_file_reaches_the_caller(self, platform, sink):
        class Broken(io.RawIOBase):
            def readable(self):
                return True

            def readinto(self, buffer):
                raise PermissionError("disk says no")

        with pytest.raises(PermissionError, match="disk says no"):
            _Context.session.post(sink, data=_MultipartEncoder({}, Broken()))

    def test_text_stream_is_refused(self, platform, sink):
        with pytest.raises(TypeError, match="bytes"):
            _Context.session.post(sink, data=_MultipartEncoder({}, io.StringIO("text")))

    @pytest.mark.parametrize("fields, file, error, named", [
        ({}, b"not a stream", TypeError, "b'not a stream'"),
        ([("key", "a"), "policy"], io.BytesIO(b""), ValueError, "'policy'"),
    ], ids=["file-without-read", "field-not-a-pair"])
    def test_bad_arguments_are_refused_naming_them(self, fields, file, error, named):
        with pytest.raises(error) as info:
            _MultipartEncoder(fields, file)
        assert named in str(info.value)


class Pairs(dict):
    """A mapping whose items() yields whatever it was given, as a broken app mapping may."""

    def __init__(self, items):
        super().__init__()
        self._items = items

    def items(self):
        return list(self._items)


# What json.dumps(dict(obj.items())) makes of each items(): pairs given as any 2-item sequence are
# taken, anything else is refused with the error dict() raises.
ITEMS_CASES = [
    [["k", "v"]],
    [("a", 1), ["b", [2]]],
    [("a", 1), ("a", 2)],
    [("k",)],
    [("k", "v", "extra")],
    [42],
    ["ab"],
    [None],
    [(["unhashable"], 1)],
]


def dict_outcome(items):
    try:
        return json.dumps(dict(Pairs(items).items())).encode()
    except (TypeError, ValueError) as exc:
        return type(exc), str(exc)


@pytest.mark.parametrize("verb", ["post", "put", "patch", "delete", "get"])
@pytest.mark.parametrize("items", ITEMS_CASES, ids=repr)
def test_json_mapping_items_are_taken_as_dict_takes_them(platform, verb, items):
    # A path of its own: a request that an earlier test broke off may still reach /sink.
    platform.route(verb, "/pairs", json={})
    url, expected = platform.url + "pairs", dict_outcome(items)
    if isinstance(expected, bytes):
        getattr(_Context.session, verb)(url, json={"outer": Pairs(items)})
        assert platform.requests_to(verb, "/pairs")[0].body == b'{"outer": ' + expected + b"}"
    else:
        with pytest.raises(expected[0]) as info:
            getattr(_Context.session, verb)(url, json={"outer": Pairs(items)})
        assert str(info.value) == expected[1]
        assert platform.requests_to(verb, "/pairs") == []


class Emptying(dict):
    """A mapping that empties the list holding it when the encoder asks for its items."""

    def __init__(self, victim):
        super().__init__(a=1)
        self.victim = victim

    def items(self):
        self.victim.clear()
        return super().items()


def test_list_emptied_while_it_is_encoded_is_written_without_crashing(platform, sink):
    victim = []
    victim.extend([Emptying(victim), "gone", {"also": "gone"}] * 50)
    _Context.session.post(sink, json=victim)
    assert platform.requests[0].body == b'[{"a": 1}]'


@pytest.mark.parametrize("content_type", ["text/plain\r\nX-Injected: 1", "text/plain\nX: 1", "a\rb", "a\x00b"],
                         ids=["crlf", "lf", "cr", "nul"])
def test_file_content_type_that_would_break_the_part_head_is_refused(platform, sink, content_type):
    with pytest.raises(ValueError) as info:
        _Context.session.post(sink, files={"file": ("f.txt", b"x", content_type)})
    assert repr(content_type) in str(info.value)
    assert platform.requests == []


def test_file_content_type_is_sent_when_it_is_one_line(platform, sink):
    _Context.session.post(sink, files={"file": ("f.txt", b"x", "text/csv")})
    rec = platform.requests[0]
    [(info, body)] = multipart_parts(rec.header("content-type"), rec.body)
    assert (info["filename"], info["content-type"], body) == ("f.txt", "text/csv", b"x")
