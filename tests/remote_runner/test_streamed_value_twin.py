"""The streamed values against their plain recipe: the chunked word search, the stream between two markers,
a member's string value in text chunks, and the value copied into a File (base64 decoded in pieces of
65,536 characters and then of shrinking sizes, gzip inflated piece by piece). Both run over generated
documents, clean and damaged, with a fixed seed; the bytes, the chunks, the stream's position, None with its
one record, and the errors raised must be the same."""
import base64
import binascii
import gzip
import io
import json
import logging
import random
import zlib

import pytest

from kalvos.core import File
from kalvos.external.remote_runner import _StreamedDict

MISSING = "result_content is None, first call .execute() before calling get_output()"


def find_word_position(file, word, *, start=0, buffer_size=65536):
    if buffer_size < len(word):
        raise ValueError("The buffer size must be equal or larger than the string being searched for.")
    file.seek(0, io.SEEK_END)
    file_size = file.tell()
    file.seek(start)
    overlap = len(word) - 1
    while True:
        if overlap <= file.tell() < file_size:
            file.seek(file.tell() - overlap)
        buffer = file.read(buffer_size)
        if not buffer:
            return -1
        pos = buffer.find(word)
        if pos >= 0:
            return file.tell() - (len(buffer) - pos)


def stream_between_strings(file, string_from, string_to=None, *, start=0, buffer_size=65536):
    pos_start = find_word_position(file, string_from, start=start, buffer_size=buffer_size)
    if pos_start == -1:
        raise ValueError(f"Could not find {string_from!r} in file.")
    pos_start += len(string_from)
    if string_to:
        pos_end = find_word_position(file, string_to, start=pos_start, buffer_size=buffer_size)
        if pos_end == -1:
            raise ValueError(f"Could not find {string_to!r} in file.")
    else:
        file.seek(0, io.SEEK_END)
        pos_end = file.tell()
    file.seek(pos_start)
    while True:
        n = min(buffer_size, pos_end - file.tell())
        # An end marker found by the search's step back can begin before the start: nothing lies between.
        if n <= 0:
            return
        yield file.read(n)


def stream_dict_value(data, key, *, buffer_size=65536, encoding="utf-8"):
    key_string = f'"{key}":'.encode(encoding)
    quotes = '"'.encode(encoding)
    with io.BytesIO(data) as stream:
        pos = find_word_position(stream, key_string)
        if pos == -1:
            raise ValueError(f"Could not find key {key} in file")
        for chunk in stream_between_strings(stream, quotes, quotes, start=pos + len(key_string),
                                            buffer_size=buffer_size):
            yield chunk.decode(encoding)


def get_value_as_file(data, key, *, base64_decode=True, decompress=False, log=None):
    base64_size = 4 ** 8
    base64_decode = base64_decode or decompress
    decompressor = zlib.decompressobj(16 + zlib.MAX_WBITS)
    out = bytearray()

    def pieces(pending, size):
        while len(pending) >= size:
            piece, pending = pending[:size], pending[size:]
            decoded = binascii.a2b_base64(piece)
            out.extend(decompressor.decompress(decoded) if decompress else decoded)
        return pending

    try:
        pending = ""
        for chunk in stream_dict_value(data, key):
            if base64_decode:
                pending = pieces(pending + chunk, base64_size)
            else:
                out.extend(chunk.encode("utf-8"))
        if base64_decode:
            while base64_size >= 4:
                pending = pieces(pending, base64_size)
                base64_size //= 4
            if pending:
                raise ValueError("Value could not be decoded with base64 properly")
        return bytes(out)
    except ValueError:
        log.append(MISSING)
        return None


def outcome(op):
    try:
        return ("value", op())
    except Exception as e:  # noqa: BLE001 - the error is what is compared
        return ("error", type(e), str(e))


@pytest.fixture
def records(caplog):
    caplog.set_level(logging.ERROR, logger="kalvos.external.remote_runner")

    def taken():
        got = [r.getMessage() for r in caplog.records if r.name == "kalvos.external.remote_runner"]
        caplog.clear()
        return got
    return taken


# ---- the word search and the stream between markers ------------------------------------------------

def small_stream(rng):
    return bytes(rng.choice(b'ab"c:\n') for _ in range(rng.randrange(40)))


@pytest.mark.parametrize("seed", range(3))
def test_word_search_and_marker_streams(seed):
    rng = random.Random(seed)
    for _ in range(1500):
        data = small_stream(rng)
        word = bytes(rng.choice(b'ab"c') for _ in range(rng.randrange(1, 4)))
        to = rng.choice([None, b"", b'"', b"c", b"ab", b":\n"])
        start, size = rng.randrange(-1, 45), rng.randrange(-1, 8)
        kit_stream, twin_stream = io.BytesIO(data), io.BytesIO(data)
        kit_stream.seek(rng.randrange(len(data) + 1))
        got = outcome(lambda: _StreamedDict._find_word_position(kit_stream, word, start=start, buffer_size=size))
        want = outcome(lambda: find_word_position(twin_stream, word, start=start, buffer_size=size))
        assert got == want, (data, word, start, size)
        if got[0] == "value":
            assert kit_stream.tell() == twin_stream.tell(), (data, word, start, size)
        got = outcome(lambda: list(_StreamedDict._stream_between_strings(
            io.BytesIO(data), word, to, start=max(start, 0), buffer_size=size)))
        want = outcome(lambda: list(stream_between_strings(io.BytesIO(data), word, to, start=max(start, 0),
                                                           buffer_size=size)))
        assert got == want, (data, word, to, start, size)


# ---- values of generated documents ---------------------------------------------------------------

# Lengths that fall on, before and after the borders of the decode pieces and of the reads.
LENGTHS = [0, 4, 8, 12, 60, 64, 68, 252, 1020, 4096, 16380, 16384, 65532, 65536, 65540, 65536 + 16384 + 4,
           131072, 131076]


def payload(rng, gz):
    raw = rng.randbytes(rng.randrange(400)) if rng.random() < 0.5 else rng.choice([b"", b"a", b"ab", b"abc"])
    if gz:
        raw = gzip.compress(raw * rng.randrange(1, 4), mtime=0)
        if rng.random() < 0.15:
            raw += b"trailing"
    return base64.b64encode(raw).decode()


def long_payload(rng):
    """Base64 text of one of the border lengths (the bytes it decodes to do not matter)."""
    n = rng.choice(LENGTHS)
    return base64.b64encode(rng.randbytes(n // 4 * 3)).decode()[:n]


DAMAGE = ["\n", " ", "=", "==", "!", "\u00e9", "\\/", "\\n", "A", "AB", "ABC", "====", "QQ==", "*"]


# Characters at which one decode piece ends and the next begins, for the lengths above.
BORDERS = [4, 16, 64, 256, 1024, 4096, 16384, 65536, 65536 + 16384, 65536 + 16384 + 4096, 131072]


def damaged(rng, text):
    for _ in range(rng.randrange(1, 3)):
        at = rng.randrange(len(text) + 1)
        if rng.random() < 0.5:
            near = [b for b in BORDERS if b <= len(text)]
            at = min(len(text), max(0, rng.choice(near or [0]) + rng.randrange(-3, 4)))
        how = rng.randrange(3)
        if how == 0:
            text = text[:at] + rng.choice(DAMAGE) + text[at:]
        elif how == 1:
            text = text[:at] + text[at + 1:]
        else:
            text = text[:at]
    return text


def doc_of(rng, value):
    shape = rng.randrange(8)
    if shape == 0:
        return '{"n": 12, "v": 3, "w": "%s"}' % value  # a value that is not a string: the next string is taken
    if shape == 1:
        return '{"outer": {"v": "QUJD"}, "v": "%s"}' % value  # the first occurrence, nested
    if shape == 2:
        return '{"v" : "%s"}' % value  # a blank before the colon: not found
    if shape == 3:
        return '{"v": "%s' % value  # no closing quote
    if shape == 4:
        return '{"v":"%s", "x": "y"}' % value
    return '{"pre": "x", "v": "%s"}' % value


def ends_early(value):
    try:
        inflater = zlib.decompressobj(16 + zlib.MAX_WBITS)
        inflater.decompress(base64.b64decode(value))
    except (ValueError, zlib.error):
        return False
    return not inflater.eof


@pytest.mark.parametrize("seed", range(4))
def test_get_value_as_file_over_generated_documents(seed, records):
    rng = random.Random(seed)
    for _ in range(120):
        gz = rng.random() < 0.35
        value = long_payload(rng) if rng.random() < 0.25 and not gz else payload(rng, gz)
        if rng.random() < 0.5:
            value = damaged(rng, value)
        data = doc_of(rng, value).encode("utf-8")
        key = rng.choice(["v", "v", "v", "missing"])
        flags = {"base64_decode": rng.random() < 0.8, "decompress": gz and rng.random() < 0.9}
        log = []
        got = outcome(lambda: _StreamedDict(File.from_data(data)).get_value_as_file(key, **flags))
        if got[0] == "value" and got[1] is not None:
            got = ("value", got[1].getvalue_binary())
        want = outcome(lambda: get_value_as_file(data, key, **flags, log=log))
        if flags["decompress"] and got == ("value", None) and want[0] == "value" and ends_early(value):
            records()  # a gzip stream that ends early: refused by the kit, kept as far as it inflates by the recipe
            continue
        assert got == want, (data[:200], key, flags)
        assert records() == log, (data[:200], key, flags)


@pytest.mark.parametrize("seed", range(2))
def test_stream_dict_value_chunks(seed):
    rng = random.Random(50 + seed)
    for _ in range(200):
        value = damaged(rng, payload(rng, False)) if rng.random() < 0.5 else payload(rng, False)
        value = value.replace("\u00e9", "\u00e9\U0001f600") if rng.random() < 0.5 else value
        data = doc_of(rng, value).encode("utf-8")
        key, size = rng.choice(["v", "missing", "pre"]), rng.choice([0, 1, 2, 3, 5, 64, 65536])
        got = outcome(lambda: list(_StreamedDict(File.from_data(data)).stream_dict_value(key, buffer_size=size)))
        want = outcome(lambda: list(stream_dict_value(data, key, buffer_size=size)))
        assert got == want, (data, key, size)


# Where decoding the value as one text and decoding it piece by piece part ways.
@pytest.mark.parametrize("value, flags, expected", [
    ("QQ==QUJD", {}, b"AABC"),  # a padding ends its piece, not the value
    ("YWJj\nYWJj", {}, None),  # the blank moves the second piece off its groups
    ("YWJj" * 16384 + "\n" + "YWJj" * 3 + "YWJ", {}, None),
    ("x" * 65535 + "\u00e9", {"base64_decode": False}, None),  # a character cut by the border of two reads
    ("x" * 65534 + "\u00e9", {"base64_decode": False}, ("x" * 65534 + "\u00e9").encode()),
], ids=["padding", "blank", "blank-after-first-piece", "cut-character", "whole-character"])
def test_values_decoded_by_pieces(records, value, flags, expected):
    data = ('{"v": "%s"}' % value).encode("utf-8")
    got = _StreamedDict(File.from_data(data)).get_value_as_file("v", **flags)
    assert (got if got is None else got.getvalue_binary()) == expected
    assert get_value_as_file(data, "v", **flags, log=[]) == expected
    assert records() == ([] if expected is not None else [MISSING])
