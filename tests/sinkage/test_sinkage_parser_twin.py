"""The .sld parser against its plain twin (the steps as written, over Python's re) where an app changes
what the parser reads: subclasses that put other patterns in place, patterns whose search runs app code,
and texts holding lone surrogates, as reading a file with errors="surrogateescape" leaves them."""
import gc
import io
import random
import re

import pytest

from kalvos.errors import ParsingError
from kalvos.external.sinkage import OutputFileParser

from _app_patterns import BR, VARIANTS, Delegating, FindsNothing
from _sld_support import PATTERNS, ParsingFailed, PlainParser, document, generated_vertical, residual_block

NAMES = list(PATTERNS)


def outcome(fn):
    """The value's repr (key order, int against float, nan shown), or the error's type and text."""
    try:
        return repr(fn())
    except (ParsingError, ParsingFailed) as e:
        return "ParsingError", str(e)
    except Exception as e:  # noqa: BLE001 - the error itself is the outcome compared
        return type(e).__name__, str(e)


def everything(cls, text):
    """What an app reads of a document: the parser's three results and the class methods called directly."""
    def parsed():
        p = cls(io.StringIO(text))
        return p.raw_results, outcome(lambda: p.vertical_results), outcome(lambda: p.residual_times)

    return (outcome(parsed), outcome(lambda: cls._parse_vertical(text)),
            outcome(lambda: cls._parse_residual_settlements(text)), outcome(lambda: cls._parse_verticals(text)))


def twins(**attributes):
    """The kit's parser and the plain one, each subclassed with the same class attributes."""
    return (type("AppParser", (OutputFileParser,), dict(attributes)),
            type("AppParser", (PlainParser,), dict(attributes)))


# Lone surrogates where a stray byte of a file read with surrogateescape puts them: in the block, in
# header keys, numbers, the file name of the error, beside line breaks; and two halves of one pair,
# which stay two characters.
def from_file(tmp_path_factory, data):
    path = tmp_path_factory.mktemp("sld") / "case.sld"
    path.write_bytes(data)
    with open(path, encoding="utf-8", errors="surrogateescape", newline="") as f:
        return f.read()


SURROGATE_TEXTS = {
    "in-the-results-block": "[Results]\nx\udc80\n[End of Results]",
    "in-header-keys": document().replace("Total stress", "Total\udc80stress").replace("Time\n", "T\udcffime\n"),
    "in-a-leakage": document().replace("\n0.5\n", "\n0.\udc805\n"),
    "in-a-residual-number": document(residuals=("1 0.0 0.0\udc80",)),
    "in-a-vertical-number": document(residuals=("\udc801 0.0 0.0",)),
    "in-a-coordinate": document(newline="\r\n").replace("25.000 =", "25.0\udc80 ="),
    "as-the-axis": "[Results]\n[Vertical]\n1 =  \udc80 co-ordinate\n[End of Vertical]\n[End of Results]",
    "between-cr-and-lf": document(newline="\r\n").replace("[Depths]\r\n", "[Depths]\r\udc80\n"),
    "in-the-file-name": "FILENAME : C:\\work\\c\udce9se.sld\r\nno results",
    "halves-of-a-pair": document().replace("Settlement", "\ud83d\ude00").replace("Depth\n", "\ud83d\n"),
    "beside-text-beyond-ascii": document().replace("Pore pressure", "\u03c3\udc80\u6587\U0001f600"),
}


@pytest.mark.parametrize("text", SURROGATE_TEXTS.values(), ids=SURROGATE_TEXTS.keys())
def test_lone_surrogates_are_characters_like_any_other(text):
    assert everything(OutputFileParser, text) == everything(PlainParser, text)


def test_a_file_with_stray_bytes_is_read_as_the_twin_reads_it(tmp_path_factory):
    data = document(newline="\r\n").encode().replace(b"Settlement", b"Settl\xe9ment").replace(b"0.5\r", b"0.5\xff\r")
    text = from_file(tmp_path_factory, data)
    assert "\udce9" in text and "\udcff" in text
    parser = OutputFileParser(io.StringIO(text))
    assert parser.raw_results.encode("utf-8", "surrogateescape") in data
    assert "Settl\udce9ment" in parser.residual_times[1]
    with pytest.raises(ValueError, match=r"^could not convert string to float: '0\.5\\udcff'$"):
        parser.vertical_results
    assert everything(OutputFileParser, text) == everything(PlainParser, text)


VARIANTS = dict(VARIANTS, **{
    "blank-before-breaks": lambda p: re.compile(p.pattern.replace(BR, " ?" + BR), p.flags),
})


@pytest.mark.parametrize("variant", VARIANTS)
@pytest.mark.parametrize("name", NAMES)
def test_each_pattern_an_app_puts_in_place_is_the_one_read(name, variant):
    replacement = VARIANTS[variant](getattr(OutputFileParser, name))
    kit, plain = twins(**{name: replacement})
    for text in (document(), document(newline="\r\n"), document(newline="\r"),
                 document().replace("[End of Depths]\n", "[End of Depths] \n").replace("[results]", "[Results]")):
        assert everything(kit, text) == everything(plain, text)


def mutated(rng, text):
    """The text with a few characters put in: a lone surrogate, a blank or break, text beyond ASCII."""
    for _ in range(rng.choice([0, 0, 1, 2])):
        i = rng.randrange(len(text) + 1)
        text = text[:i] + rng.choice(["\udc80", "\ud800", " ", "\r", "\n", "\u00e9", "\U0001f600", "]"]) + text[i:]
    return text


def generated_document(rng):
    verticals = "".join(generated_vertical(rng) for _ in range(rng.randint(0, 3)))
    residuals = ["1 0.0 0.5", "2 1 2", "1 3 4", "x 1 1", "1", ""]
    table = "\n".join(residual_block(rng.sample(residuals, rng.randint(0, 3))))
    return mutated(rng, "FILENAME : C:\\a\\b.sld\n[Results]\n" + verticals + "\n" + table + "\n[End of Results]\n")


def test_generated_documents_with_patterns_put_in_place_match_the_twin():
    rng = random.Random(51)
    kinds = [v for v in VARIANTS if v != "recompiled"]
    for _ in range(600):
        chosen = {name: VARIANTS[rng.choice(kinds)](getattr(OutputFileParser, name))
                  for name in rng.sample(NAMES, rng.randint(1, 4))}
        kit, plain = twins(**chosen)
        text = generated_document(rng)
        assert everything(kit, text) == everything(plain, text), (sorted(chosen), text)


# App code inside the parse: a pattern whose search puts another pattern (or method) in place on its
# class; each later step reads what is there when it runs.
class Rebinding:
    """The kit's own pattern, whose search and finditer first set `name` on `owner` to `value`."""

    def __init__(self, pattern, owner, name, value):
        self._pattern, self._owner, self._name, self._value = pattern, owner, name, value

    def _rebind(self):
        setattr(self._owner, self._name, self._value)

    def search(self, text):
        self._rebind()
        return self._pattern.search(text)

    def finditer(self, text):
        for i, m in enumerate(self._pattern.finditer(text)):
            if i == 1:  # between two matches
                self._rebind()
            yield m


def line_feeds_only(name):
    return VARIANTS["line-feeds-only"](getattr(OutputFileParser, name))


REBINDINGS = {
    "coordinates-then-depths": ("_COORDINATE_PATTERN", "_DEPTHS_PATTERN", line_feeds_only("_DEPTHS_PATTERN")),
    "stresses-then-times": ("_STRESSES_PATTERN", "_VERTICAL_DATA_AT_TIME", FindsNothing()),
    "time-data-then-the-kit's-own": ("_TIME_DEPENDENT_DATA_PATTERN", "_VERTICAL_DATA_AT_TIME",
                                     OutputFileParser._VERTICAL_DATA_AT_TIME),
    "between-verticals-the-coordinates": ("_VERTICAL_PATTERN", "_COORDINATE_PATTERN", FindsNothing()),
    "between-verticals-the-method": ("_VERTICAL_PATTERN", "_parse_vertical", classmethod(lambda cls, v: len(v))),
    "results-then-file-name": ("_RESULTS_PATTERN", "_FILE_NAME_PATTERN", FindsNothing()),
    "residuals-then-themselves": ("_RESIDUAL_SETTLEMENTS_PATTERN", "_RESIDUAL_SETTLEMENTS_PATTERN", FindsNothing()),
}


@pytest.mark.parametrize("searched, name, value", REBINDINGS.values(), ids=REBINDINGS.keys())
def test_a_pattern_put_in_place_during_the_parse_is_read_by_the_later_steps(searched, name, value):
    outcomes = []
    for base in (OutputFileParser, PlainParser):
        for text in (document(verticals=3, newline="\r\n"), "FILENAME : a\\b\n"):
            cls = type("AppParser", (base,), {})
            setattr(cls, searched, Rebinding(getattr(OutputFileParser, searched), cls, name, value))
            outcomes.append(everything(cls, text))
    assert outcomes[:2] == outcomes[2:]


class TurnsCollectorOff(Delegating):
    def search(self, text):
        gc.disable()
        return self._pattern.search(text)


@pytest.mark.parametrize("name, read", [
    ("_DEPTHS_PATTERN", lambda cls: cls(io.StringIO(document())).vertical_results),
    ("_DEPTHS_PATTERN", lambda cls: cls._parse_vertical(document())),
    ("_RESIDUAL_SETTLEMENTS_PATTERN", lambda cls: cls(io.StringIO(document())).residual_times),
])
def test_app_code_in_a_search_leaves_the_collector_as_it_set_it(name, read):
    cls = type("AppParser", (OutputFileParser,), {name: TurnsCollectorOff(getattr(OutputFileParser, name))})
    assert gc.isenabled()
    try:
        read(cls)
        assert not gc.isenabled()
    finally:
        gc.enable()
