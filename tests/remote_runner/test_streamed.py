"""The streamed result dictionary: word search, chunk streams, the key view, and values extracted
into files (base64, then gzip) without holding the document or the value."""
import base64
import gc
import gzip
import io
import json
import logging
import os
import subprocess
import sys
import textwrap
import tracemalloc
import zlib

import pytest

from kalvos.core import File, _HTTPError
from kalvos.external.remote_runner import _StreamedDict

from _runner_support import DictAnalysis, clock, job  # noqa: F401 (fixtures)

MISSING = "result_content is None, first call .execute() before calling get_output()"
find = _StreamedDict._find_word_position


@pytest.fixture
def records(caplog):
    caplog.set_level(logging.ERROR, logger="kalvos.external.remote_runner")
    return lambda: [r.getMessage() for r in caplog.records if r.name == "kalvos.external.remote_runner"]


def storage_bytes():
    """Bytes in the process's file storage directory."""
    folder = os.path.dirname(File().source)
    return sum(e.stat().st_size for e in os.scandir(folder) if e.is_file())


@pytest.mark.parametrize("data, word, kwargs, found, left_at", [
    (b"abcdefgh", b"def", {"buffer_size": 4}, 3, 6),
    (b"abcdefgh", b"abcd", {"buffer_size": 4}, 0, 4),
    (b"abcdefgh", b"gh", {"buffer_size": 3}, 6, 8),
    (b"abcdef", b"cd", {"start": 3}, 2, 6),
    (b"abcdef", b"c", {"start": 3}, -1, 6),
    (b"abcdef", b"x", {}, -1, 6),
    (b"", b"x", {}, -1, 0),
    (b"abc", b"c", {"start": 9}, -1, 9),
])
def test_find_word_position(data, word, kwargs, found, left_at):
    stream = io.BytesIO(data)
    assert find(stream, word, **kwargs) == found
    assert stream.tell() == left_at


def test_find_word_position_refuses_a_buffer_below_the_word_and_leaves_the_stream():
    stream = io.BytesIO(b"abcdefgh")
    stream.seek(5)
    for size in (3, 0, -1):
        with pytest.raises(ValueError, match=r"^The buffer size must be equal or larger than the string being searched for\.$"):
            find(stream, b"abcd", buffer_size=size)
    assert stream.tell() == 5


@pytest.mark.parametrize("data, args, kwargs, chunks", [
    (b"xx<abcdefg>yy", (b"<", b">"), {"buffer_size": 3}, [b"abc", b"def", b"g"]),
    (b"xx<abcdefg", (b"<",), {"buffer_size": 4}, [b"abcd", b"efg"]),
    (b"xx<abc", (b"<", b""), {}, [b"abc"]),
    (b"xx<", (b"<",), {}, []),
    (b"xx<>yy", (b"<", b">"), {}, []),
    (b"<a><b>", (b"<", b">"), {"start": 2}, [b"b"]),
])
def test_stream_between_strings(data, args, kwargs, chunks):
    assert list(_StreamedDict._stream_between_strings(io.BytesIO(data), *args, **kwargs)) == chunks


@pytest.mark.parametrize("data, args, message", [
    (b"abc", (b"<", b">"), "Could not find b'<' in file."),
    (b"a<bc", (b"<", b">"), "Could not find b'>' in file."),
])
def test_stream_between_strings_fails_at_the_first_request(data, args, message):
    chunks = _StreamedDict._stream_between_strings(io.BytesIO(data), *args)
    with pytest.raises(ValueError) as caught:
        next(chunks)
    assert str(caught.value) == message
    assert list(chunks) == []


@pytest.mark.parametrize("document, key, kwargs, chunks", [
    ({"a": "hello"}, "a", {"buffer_size": 1}, list("hello")),
    ({"a": {"k": "inner"}, "k": "outer"}, "k", {}, ["inner"]),
    ({"n": 3, "s": "x"}, "n", {}, ["s"]),
    ({"e": ""}, "e", {}, []),
])
def test_stream_dict_value(document, key, kwargs, chunks):
    assert list(_StreamedDict.from_dict(document).stream_dict_value(key, **kwargs)) == chunks


@pytest.mark.parametrize("key, kwargs, message", [
    ("b", {}, "Could not find key b in file"),
    ("a", {"buffer_size": 0}, "The buffer size must be equal or larger than the string being searched for."),
])
def test_stream_dict_value_is_lazy_and_fails_at_the_first_request(key, kwargs, message):
    chunks = _StreamedDict.from_dict({"a": "v"}).stream_dict_value(key, **kwargs)
    with pytest.raises(ValueError) as caught:
        next(chunks)
    assert str(caught.value) == message


# A name with a lone surrogate is text like any other: the document's encoding refuses it as str.encode
# does, or the message names it as given. Neither is a failure of making the message.
@pytest.mark.parametrize("call, error, message", [
    (lambda: next(_StreamedDict.from_dict({"a": "v"}).stream_dict_value("\ud800")), UnicodeEncodeError,
     "'utf-8' codec can't encode character '\\ud800' in position 1: surrogates not allowed"),
    (lambda: next(_StreamedDict(File.from_data(b'{"a": "v"}'), "unicode_escape").stream_dict_value("\ud800")),
     ValueError, "Could not find key \ud800 in file"),
    (lambda: next(_StreamedDict._stream_between_strings(io.StringIO("abc"), "\udc80")), ValueError,
     "Could not find \udc80 in file."),
], ids=["utf-8-refuses", "key-named", "marker-named"])
def test_names_with_a_lone_surrogate(call, error, message):
    with pytest.raises(error) as caught:
        call()
    assert type(caught.value) is error and str(caught.value) == message


def test_mapping_face_and_the_kept_key_view():
    d = _StreamedDict.from_dict({"a": [1, {"b": 2}], "\u00e9": float("inf")})
    assert d._file.getvalue_binary() == b'{"a": [1, {"b": 2}], "\\u00e9": Infinity}'
    first, second = d.to_dict(), d.to_dict()
    assert first == {"a": [1, {"b": 2}], "\u00e9": float("inf")} and first is not second
    view = d.keys()
    assert list(view) == ["a", "\u00e9"] and d.keys() is view
    assert dict(d.items()) == first
    d._file = None  # after the first keys(), `in` reads nothing
    assert "a" in d and "b" not in d and 3 not in d


# The missing key is the error's one argument, as a dict's lookup gives it: a tuple key is not spread
# into several arguments, nor an exception key raised as itself.
@pytest.mark.parametrize("key", ["b", ("a",), ("a", "b"), KeyError("a")])
def test_missing_keys(key):
    d = _StreamedDict.from_dict({"a": 1})
    with pytest.raises(KeyError) as caught:
        d[key]
    assert caught.value.args == (key,)
    assert d.get(key) is None and d.get(key, 7) == 7 and d.get("a") == 1


@pytest.mark.parametrize("document", [
    b'{"a": 1', b'{"a": 1,}', b'{"a" 1}', b'{"a": tru}', b'{"a": "x\x01"}', b'{"a": 1} x', b'{"a": 01}',
    b'{"a": "\\q"}', b'{"a": "\xff"}', b'[1, 2]', b'', b'{"a": [1, 2}',
    b'{"a\xc4\\n\x9c": 1}', b'{"a": "\xe7\\ud83d\\ude00\xbb\xbf"}',  # an escape inside a character's bytes
])
def test_keys_of_a_malformed_document_is_a_value_error_and_keeps_nothing(document):
    d = _StreamedDict(File.from_data(document))
    with pytest.raises(ValueError):
        d.keys()
    with pytest.raises(ValueError):
        "a" in d
    assert d._keys is None


# A fault is named as the reader names it: its message and its place in characters of the document.
@pytest.mark.parametrize("document", [
    b'{"a": "x\x01"}', b'{"a": "\\q"}', b'{"a": "\\', b'{"a": "\\ud800\\', b'{"a": "\\u12"}',
    b'{"a": "\\ud800\\uZZ"}', b'{"a": "\\u0041', b'{"a": "\xc3', b'{"a": "\xff"}', b'{"a": "\xc3"}',
    b'{"a": "\xed\xa0"}', b'{"a": 1.}', b'{"a": 1e+}', b'{"a": -}', b'{"a": tru}', b'{"a": -Inf}', b'{"a": 01}',
    '{"\u00e9\U0001f600": [1,\n 2,]}'.encode(),
])
def test_keys_of_a_malformed_document_name_the_fault_and_its_place(document):
    with pytest.raises(ValueError) as expected:
        json.loads(document)
    with pytest.raises(type(expected.value)) as caught:
        _StreamedDict(File.from_data(document)).keys()
    assert str(caught.value) == str(expected.value)


# The scan reads its file in chunks of 64 KiB: each byte of a key full of escapes and characters beyond
# ASCII falls on the border once, and so does a fault, named as the reader names it in the whole document.
@pytest.mark.parametrize("shift", range(-26, 2))
def test_keys_across_the_scan_s_chunks(shift):
    key = b'\xc3\xa9\\u00e9\\ud83d\\ude00\xf0\x9f\x98\x80\\n'
    head = b'{"pad": "' + b"x" * (65524 + shift) + b'", "'
    document = head + key + b'": [1.5e3, "\\ud800"]}'
    assert list(_StreamedDict(File.from_data(document)).keys()) == list(json.loads(document))
    for broken in (head + key[:2] + b"\xff" + key[2:] + b'": 1}', head + key + b'": [1.5e3 "x"]}'):
        with pytest.raises(ValueError) as expected:
            json.loads(broken)
        with pytest.raises(type(expected.value)) as caught:
            _StreamedDict(File.from_data(broken)).keys()
        assert str(caught.value) == str(expected.value)


def test_key_names_with_escapes_and_surrogates_are_those_json_reads():
    document = (b'{"\\ud800\\udc00x": 1, "\\ud800": 2, "\\ud800\\ud800\\udc00": [3, {"\\ud800": 4}], '
                b'"\\ud800\\n": -1.5e3, "\xed\xa0\x80\\u00e9": "\\"", "": null}')
    assert list(_StreamedDict(File.from_data(document)).keys()) == list(json.loads(document))


@pytest.mark.parametrize("document, keys", [
    (b'\xef\xbb\xbf {"a": {"a2": [1, -2.5e3, "s"]}, "b\\u00e9\\ud83d\\ude00": null}\n', ["a", "b\u00e9\U0001f600"]),
    (b'{"a\\"q": NaN, "x": -Infinity, "a\\"q": true}', ['a"q', "x"]),
    (b'{}', []),
    # Surrogates json.loads takes: encoded in UTF-8 as its bytes decoding lets them through, and a lone
    # high one of an escape before a pair, which is not that pair's half.
    (b'{"\xed\xa0\x80": 1, "a": "\xed\xb0\x80", "\xed\xa0\x80\xed\xb0\x80": 2}', ["\ud800", "a", "\ud800\udc00"]),
    (b'{"\\ud800\\ud800\\udc00": 1, "\\udbff\\udbff\\ud800\\udc00x": 2, "\\udbff\\u0041\\ud800\\n": 3}',
     ["\ud800\U00010000", "\udbff\udbff\U00010000x", "\udbffA\ud800\n"]),
])
def test_keys_scan_agrees_with_the_json_reader(document, keys):
    d = _StreamedDict(File.from_data(document))
    assert list(d.keys()) == keys
    if not document.startswith(b"\xef"):
        assert list(json.loads(document)) == keys


def test_other_encodings():
    d = _StreamedDict.from_dict({"a": "b"}, encoding="utf-16")
    assert d.encoding == "utf-16" and d.to_dict() == {"a": "b"} and list(d.keys()) == ["a"]


@pytest.mark.parametrize("encoding", ["utf-16", "utf-16-be", "utf-32", "utf-8-sig", "latin-1"])
def test_values_stream_from_documents_in_other_encodings(records, encoding):
    # The document's byte-order mark is at its start only: the searched names carry none.
    d = _StreamedDict.from_dict({"pad": "x" * 70000, "v": "YWJj", "n": 1}, encoding=encoding)
    assert "".join(d.stream_dict_value("v")) == "YWJj"
    assert d.get_value_as_file("v").getvalue_binary() == b"abc"
    # A name the encoding cannot write is a value that cannot be read.
    assert d.get_value_as_file("\ud800") is None and records() == [MISSING]


def gz_b64(data):
    return base64.b64encode(gzip.compress(data, mtime=0)).decode()


@pytest.mark.parametrize("value, kwargs, expected", [
    (base64.b64encode(b"\x07" * 98304).decode(), {}, b"\x07" * 98304),
    ("YWJj", {}, b"abc"),
    ("", {}, b""),
    ("YWJj\\n", {"base64_decode": False}, b"YWJj\\\\n"),  # the bytes as they stand, escape and all
    (gz_b64(b"model " * 10000), {"decompress": True, "base64_decode": False}, b"model " * 10000),
    (base64.b64encode(gzip.compress(b"first", mtime=0) + b"trailing").decode(), {"decompress": True}, b"first"),
])
def test_get_value_as_file(records, value, kwargs, expected):
    d = _StreamedDict.from_dict({"pre": 1, "v": value})
    f = d.get_value_as_file("v", **kwargs)
    assert isinstance(f, File) and f.getvalue_binary() == expected
    assert records() == []


@pytest.mark.parametrize("document, key, decompress", [
    (json.dumps({"v": "A" * 65535}), "v", False),
    (json.dumps({"v": "YWJj"}), "missing", False),
    ('{"v" : "YWJj"}', "v", False),
    (json.dumps({"v": gz_b64(os.urandom(5000))[:-400]}), "v", True),  # a gzip stream that ends early
    (json.dumps({"v": "YWJj\u00e9"}), "v", False),
    ('{"v": "YWJj', "v", False),
    ('{"v": "YWJj', "v", True),  # not gzip either: the missing quote is what counts
    (json.dumps({"v": "QQ==\u00e9"}, ensure_ascii=False), "v", False),
], ids=["unpadded-tail", "missing-key", "blank-before-colon", "truncated-gzip", "non-ascii", "no-closing-quote",
        "gzip-without-closing-quote", "non-ascii-after-padding"])
def test_values_that_cannot_be_read_give_none_one_record_and_leave_no_output(records, document, key, decompress):
    d = _StreamedDict(File.from_data(document.encode()))
    before = storage_bytes()
    assert d.get_value_as_file(key, decompress=decompress) is None
    gc.collect()
    assert records() == [MISSING]
    assert storage_bytes() <= before


def test_data_that_is_not_gzip_raises_zlibs_own_error_and_leaves_no_output(records):
    d = _StreamedDict.from_dict({"v": base64.b64encode(b"plainly not gzip").decode()})
    before = storage_bytes()
    with pytest.raises(zlib.error):
        d.get_value_as_file("v", decompress=True)
    gc.collect()
    assert records() == [] and storage_bytes() <= before


def test_a_large_streamed_result_over_the_wire(job):
    payload = os.urandom(3 * 1024 * 1024 + 7)
    value = base64.b64encode(payload)
    document = b'{"status": "done", "output": "' + value + b'", "after": "x"}'
    job.worker_job("forsa", result_body=document)
    analysis = DictAnalysis(queue="forsa")
    gc.collect()
    before = storage_bytes()
    tracemalloc.start()
    try:
        analysis.execute()
        after_download = storage_bytes()
        out = analysis._get_result("output", as_file=True)
        _, peak = tracemalloc.get_traced_memory()
    finally:
        tracemalloc.stop()
    assert isinstance(analysis._result_content, _StreamedDict)
    assert after_download - before == len(document)  # the document is on disk once
    assert peak < 1024 * 1024  # neither the document nor the value passes through Python
    assert out.getvalue_binary() == payload
    assert list(analysis._result_content.keys()) == ["status", "output", "after"]
    del out, analysis
    gc.collect()
    assert storage_bytes() == before  # a dropped result frees its disk


@pytest.mark.parametrize("result_status, result_body, error", [
    (500, b'{"a": "b"}', _HTTPError), (404, b'', _HTTPError), (200, b'[1]', ValueError)])
def test_a_failed_streamed_download_keeps_no_result_and_no_file(job, result_status, result_body, error):
    job.worker_job("xsecta", result_body=result_body, result_status=result_status)
    analysis = DictAnalysis(queue="xsecta")
    gc.collect()
    before = storage_bytes()
    with pytest.raises(error):
        analysis.execute()
    gc.collect()
    assert analysis._result_content is None and storage_bytes() == before


# -- streams that read short, and iterators asked again during a step -------------------------------
# Each case runs in a child interpreter: before the mends they looped for ever or freed the state of a
# running step.

def run_child(code, timeout=60):
    """The lines that `code` prints in a new interpreter; a crash or a hang fails the test, not the run."""
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(os.path.abspath(p) for p in sys.path))
    done = subprocess.run([sys.executable, "-c", textwrap.dedent(code)], capture_output=True, text=True, env=env,
                          timeout=timeout)
    assert done.returncode == 0, done.stderr
    return done.stdout.splitlines()


STREAMS = """
import io, json
from kalvos.external.remote_runner import _StreamedDict

class Trickle(io.RawIOBase):
    '''A seekable raw stream that gives at most `most` bytes a read, as io.RawIOBase allows; `size`
    is the length it claims at its end, as a file that shrank after it was measured would.'''
    def __init__(self, data, most, size=None):
        self._inner, self._most, self._size = io.BytesIO(data), most, size
    def readable(self):
        return True
    def seekable(self):
        return True
    def seek(self, pos, whence=0):
        if whence == 2 and self._size is not None:
            return self._inner.seek(self._size + pos)
        return self._inner.seek(pos, whence)
    def tell(self):
        return self._inner.tell()
    def readinto(self, buffer):
        chunk = self._inner.read(min(len(buffer), self._most))
        buffer[:len(chunk)] = chunk
        return len(chunk)

class Doc:
    '''Stands for the File of a _StreamedDict: each stream it opens comes from `opener`.'''
    def __init__(self, data, opener):
        self.data, self.opener = data, opener
    def open_binary(self):
        return self.opener(self.data)

def outcome(call):
    try:
        return repr(call())
    except ValueError as e:
        return "ValueError: " + str(e)

find, between = _StreamedDict._find_word_position, _StreamedDict._stream_between_strings

def found(stream, word, **kw):
    return find(stream, word, **kw), stream.tell()
"""


def test_short_reads_give_what_whole_reads_give():
    out = run_child(STREAMS + textwrap.dedent("""
        def outcomes(stream):
            cases = [
                lambda: found(stream(b"abcdefgh"), b"def", buffer_size=4),
                lambda: found(stream(b"abcdefgh"), b"gh", buffer_size=3),
                lambda: found(stream(b"abcdef"), b"cd", start=3),
                lambda: found(stream(b"abcdef"), b"x"),
                lambda: found(stream(b"x" * 200_000 + b"needle"), b"needle"),
                lambda: list(between(stream(b"xx<abcdefg>yy"), b"<", b">", buffer_size=3)),
                lambda: list(between(stream(b"xx<abcdefg"), b"<", buffer_size=4)),
                lambda: list(_StreamedDict(Doc(b'{"a": "x", "v": "hello world"}', stream)).stream_dict_value("v", buffer_size=4)),
            ]
            return [outcome(case) for case in cases]

        print(json.dumps(outcomes(io.BytesIO)))
        for most in (1, 3):
            print(json.dumps(outcomes(lambda data: Trickle(data, most))))
    """))
    whole, *short = out
    assert json.loads(whole)[0] == "(3, 6)" and json.loads(whole)[-1] == "['hell', 'o wo', 'rld']"
    assert short == [whole, whole]


@pytest.mark.parametrize("most", [1, 100])
def test_stream_that_ends_before_the_length_it_showed(most):
    out = run_child(STREAMS + textwrap.dedent(f"""
        shrunk = lambda data: Trickle(data, {most}, size=20)
        print(outcome(lambda: found(shrunk(b"abcdef"), b"xy")))
        print(outcome(lambda: list(between(shrunk(b"xx<abc"), b"<"))))
    """))
    assert out == ["(-1, 6)", "ValueError: The stream ended at byte 6, before byte 20."]


GUARD_PRELUDE = """
import io, threading
from kalvos.external.remote_runner import _StreamedDict

class Doc:
    '''Stands for the File of a _StreamedDict and keeps every stream it opened.'''
    def __init__(self, data):
        self.data, self.streams = data, []
    def open_binary(self):
        self.streams.append(io.BytesIO(self.data))
        return self.streams[-1]

doc = Doc(b'{"v": "abcdefgh"}')
refusals = set()
it = None
"""

GUARD_CASES = {
    # A subclass's search closes the iterator from inside its own step: the step ends, then the iterator.
    "close-inside-the-step": ("""
        class Closing(_StreamedDict):
            @staticmethod
            def _find_word_position(file, word, **kw):
                it.close()
                return _StreamedDict._find_word_position(file, word, **kw)

        it = Closing(doc).stream_dict_value("v", buffer_size=3)
        print(list(it), list(it), all(s.closed for s in doc.streams))
    """, ["['abc'] [] True"]),
    # ... or asks it for the next chunk, which a running step refuses as a running generator does.
    "next-inside-the-step": ("""
        class Asking(_StreamedDict):
            @staticmethod
            def _find_word_position(file, word, **kw):
                try:
                    next(it)
                except ValueError as e:
                    refusals.add(str(e))
                return _StreamedDict._find_word_position(file, word, **kw)

        it = Asking(doc).stream_dict_value("v", buffer_size=3)
        print(list(it), sorted(refusals), all(s.closed for s in doc.streams))
    """, ["['abc', 'def', 'gh'] ['generator already executing'] True"]),
    # The stream a _stream_between_strings iterator reads closes that iterator while it reads.
    "close-from-the-stream": ("""
        class ClosingRead(io.BytesIO):
            def read(self, n=-1):
                if it is not None:
                    it.close()
                return super().read(n)

        it = _StreamedDict._stream_between_strings(ClosingRead(b"xx<abcdefg>yy"), b"<", b">", buffer_size=3)
        print(list(it), list(it))
    """, ["[b'abc'] []"]),
    # Another thread closes the iterator and asks it for a chunk while its step waits in app code.
    "another-thread": ("""
        entered, go_on = threading.Event(), threading.Event()

        class Waiting(_StreamedDict):
            @staticmethod
            def _find_word_position(file, word, **kw):
                entered.set()
                go_on.wait(30)
                return _StreamedDict._find_word_position(file, word, **kw)

        it = Waiting(doc).stream_dict_value("v", buffer_size=3)
        got = []
        reader = threading.Thread(target=lambda: got.extend(it))
        reader.start()
        entered.wait(30)
        it.close()  # returns at once; it takes effect when the running step ends
        try:
            next(it)
        except ValueError as e:
            print(e)
        go_on.set()
        reader.join(30)
        print(got, all(s.closed for s in doc.streams))
    """, ["generator already executing", "['abc'] True"]),
}


@pytest.mark.parametrize("name", sorted(GUARD_CASES))
def test_iterator_keeps_the_state_of_a_running_step(name):
    code, expected = GUARD_CASES[name]
    assert run_child(GUARD_PRELUDE + textwrap.dedent(code)) == expected
