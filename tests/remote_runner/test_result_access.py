"""Reading kept results and file bodies, and the geosuite family's messages and file lookup."""
import io
import logging

import pytest

from kalvos.errors import ExecutionError
from kalvos.external import remote_runner as rr
from kalvos.external.remote_runner import RESULT_CONTENT_NOT_PRESENT, _StreamedDict

from _runner_support import DictAnalysis

MISSING = "result_content is None, first call .execute() before calling get_output()"


@pytest.fixture
def records(caplog):
    caplog.set_level(logging.ERROR, logger="kalvos.external.remote_runner")
    return lambda: [r.getMessage() for r in caplog.records if r.name == "kalvos.external.remote_runner"]


def test_no_kept_result_logs_once_and_raises(records):
    assert RESULT_CONTENT_NOT_PRESENT == MISSING
    with pytest.raises(ValueError) as caught:
        DictAnalysis()._get_result_content()
    assert str(caught.value) == MISSING and records() == [MISSING]


def test_an_empty_kept_result_is_returned_as_it_is(records):
    analysis = DictAnalysis()
    analysis._result_content = kept = {}
    assert analysis._get_result_content() is kept and records() == []


@pytest.mark.parametrize("text, expected, logged", [
    ("", None, [MISSING]),
    (" ", b"", []),
    ("YWJj", b"abc", []),
    ("YW\nJj\r\n", b"abc", []),
    ("YW\u00e9Jj", b"abc", []),
], ids=["null-value", "blank", "abc", "line-breaks", "non-ascii-dropped"])
def test_file_body(records, text, expected, logged):
    body = rr._get_file_body(text)
    if expected is None:
        assert body is None
    else:
        assert isinstance(body, io.BytesIO) and body.tell() == 0 and body.getvalue() == expected
    assert records() == logged


def test_file_body_agrees_with_b64decode_across_block_borders():
    # Long runs take the wide decoding path; a stray byte anywhere sends the rest of its block
    # through the character-by-character one, so both must agree with the standard decoder.
    import base64
    import random
    rng = random.Random(7)
    for _ in range(400):
        text = bytearray(base64.b64encode(rng.randbytes(rng.randrange(1, 300))))
        for _ in range(rng.randrange(3)):
            text.insert(rng.randrange(len(text)), rng.choice(b"\n \x00-_\x7f"))
        assert rr._get_file_body(text.decode("ascii")).getvalue() == base64.b64decode(bytes(text)), bytes(text)


@pytest.mark.parametrize("text", ["YWJ", "Y"])
def test_file_body_with_wrong_padding_raises_the_decoder_error(records, text):
    import binascii
    with pytest.raises(binascii.Error):
        rr._get_file_body(text)
    assert records() == []


def test_file_body_of_something_else_fails_at_encoding(records):
    with pytest.raises(AttributeError):
        rr._get_file_body(None)
    assert records() == []


class Unequal(str):
    """A text unequal to everything, itself included."""

    def __eq__(self, other):
        return False

    __hash__ = str.__hash__


UNEQUAL = Unequal(".fod")


@pytest.mark.parametrize("result, extension, expected, logged", [
    ({"files": [{"extension": ".foi", "body": "Zm9p"}, {"extension": ".fod", "body": "Zm9k"}]}, ".fod", b"fod", []),
    ({"files": [{"extension": ".fod", "body": "Zmly"}, {"extension": ".fod", "body": "c2Vj"}]}, ".fod", b"fir", []),
    ({"files": [{"extension": ".fod", "body": "Zm9k"}], "body": "Ym9keQ=="}, "fod", None,
     ["No file with extension 'fod' returned by analysis"]),
    ({"files": []}, ".fod", None, ["No file with extension '.fod' returned by analysis"]),
    ({"body": "Ym9keQ=="}, ".anything", b"body", []),
    ({"other": 1}, ".fod", None, [MISSING]),
    ({"files": [{"extension": ".fod", "body": ""}]}, ".fod", None, [MISSING]),
    ({"files": []}, ".\udc80", None, ["No file with extension '.\\udc80' returned by analysis"]),
    # equality of the extensions, not identity: the very object asked for may be unequal to itself
    ({"files": [{"extension": UNEQUAL, "body": "Zm9k"}]}, UNEQUAL, None,
     ["No file with extension '.fod' returned by analysis"]),
], ids=["second-entry", "first-of-two", "exact-extension", "empty-list", "single-body", "neither", "empty-body",
        "surrogate-extension", "unequal-to-itself"])
def test_geosuite_file_lookup(records, result, extension, expected, logged):
    body = rr._get_geosuite_file_body(result, extension)
    assert (body.getvalue() if body is not None else None) == expected
    assert records() == logged


def test_geosuite_messages_map_to_execution_error():
    table = rr._geosuite_exception_map
    assert len(table) == 6
    assert all(cls is ExecutionError for _, cls in table.values())
    assert table["Geosuite did not start properly. Check correctness of input file and installation"][0] == \
        "Cannot start program, please check external calculation server and input file"
    assert "Geosuite application is stuck." not in table and "geosuite application is stuck" not in table


def test_get_result_on_a_parsed_result_always_decodes_to_bytes_io():
    analysis = DictAnalysis()
    analysis._result_content = {"out": "YWJj"}
    for as_file in (True, False):
        body = analysis._get_result("out", as_file=as_file, base64_decode=False)
        assert type(body) is io.BytesIO and body.getvalue() == b"abc"
    with pytest.raises(KeyError):
        analysis._get_result("missing", as_file=False)
    with pytest.raises(TypeError, match="as_file"):
        analysis._get_result("out")


def test_get_result_on_a_streamed_result(records):
    analysis = DictAnalysis()
    analysis._result_content = _StreamedDict.from_dict({"out": "YWJj"})
    f = analysis._get_result("out", as_file=True)
    assert type(f).__name__ == "File" and f.getvalue_binary() == b"abc"
    assert analysis._get_result("gone", as_file=True) is None and records() == [MISSING]
    assert analysis._get_result("out", as_file=False).getvalue() == b"abc"
    with pytest.raises(KeyError):
        analysis._get_result("gone", as_file=False)
