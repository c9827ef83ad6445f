"""The output parser's patterns as the native scanners find them: against the same patterns searched
with re (the parsers search any pattern object that is not the kit's own as it is), and, in a child
process each, on texts where re retries without end."""

import io
import random
import re
import subprocess
import sys
import textwrap

import pytest

from kalvos.errors import ParsingError
from kalvos.external import pilecap as p


class AsRe:
    """The kit's compiled pattern behind another object: a parser that finds it searches it with re."""

    def __init__(self, pattern):
        self._pattern = pattern

    def __getattr__(self, name):
        return getattr(self._pattern, name)


def by_re(cls, *names):
    return type("Re" + cls.__name__, (cls,), {name: AsRe(getattr(cls, name)) for name in names})


ReVerification = by_re(p._VerificationParserV19, "_OUTPUT_PATTERN", "_CALCULATION_PARAMETERS_PATTERN")
ReBearing = by_re(p._PreliminaryBearingParserV17, "_OUTPUT_PATTERN", "_CALCULATION_PARAMETERS_PATTERN")
ReTension = by_re(p._PreliminaryTensionParserV17, "_OUTPUT_PATTERN", "_CALCULATION_PARAMETERS_PATTERN",
                  "_DATA_PATTERN", "_RESULTS_PATTERN")
HEADER_PATTERNS = ("_VERSION_PATTERN", "_MODEL_PATTERN", "_CALCULATION_TYPE_PATTERN", "_OUTPUT_PATTERN")


def outcome(fn):
    """The value's repr, or the error's type and text."""
    try:
        return repr(fn())
    except (ParsingError, ValueError, TypeError, AttributeError, IndexError) as e:
        return type(e).__name__, str(e)


def dump(body, b="\n"):
    return f"[END OF INPUT DATA]{b}[DUMPFILE OUTPUT]{b}{body}{b}[END OF DUMPFILE OUTPUT]{b}"


# Pieces of which the generated texts are made: every marker with its near misses, the three line
# breaks, blanks and digits beyond ASCII, and the parts of the sections.
PIECES = [
    "[VERSION EXTERNALS]", "PilecapCalc.dll=", "PilecapCalc-dll=", "19.1", "17", "[END OF VERSION EXTERNALS]",
    "[MODEL]", "1 : Model = ", "0 : Model = ", "Tension", "[END OF MODEL]", "[CALCULATIONTYPE]",
    " 0 : Main calculationtype", "  1 : Main calculationtype", " = ", "  0 : Sub calculationtype",
    "[END OF CALCULATIONTYPE]", "[END OF INPUT DATA]", "[DUMPFILE]", "[DUMPFILE OUTPUT]", "[END OF DUMPFILE]",
    "[END OF DUMPFILE OUTPUT]", "[CALCULATION PARAMETERS BEARING PILES EC 7 ]",
    "[CALCULATION PARAMETERS BEARING PILES EC 7]", "[END OF CALCULATION PARAMETERS BEARING PILES EC 7]",
    "[CALCULATION PARAMETERS TENSION PILES]", "[END OF CALCULATION PARAMETERS TENSION PILES]", "1.5 : G", "A = 1",
    "x", "1", " ", "\t", "\n", "\r", "\r\n", "\u00a0", "\u3000", "\u0663", "\x1c", "\x85", "é", "\U0001f600",
]


def generated(seed):
    rng = random.Random(seed)
    return "".join(rng.choice(PIECES) for _ in range(rng.randint(0, 40)))


def headed(seed):
    """The four sections the dispatch and the initialiser read, each perhaps unclosed, repeated or broken
    into, with line breaks of every kind."""
    rng = random.Random(seed)
    b = rng.choice(["\n", "\r\n", "\r"])
    sections = [
        ["[VERSION EXTERNALS]", rng.choice(["PilecapCalc.dll=", "PilecapCalc_dll=", "PilecapCalc.dl="])
         + rng.choice(["19.1.2", "17", "18.0", "", "19\r", "x.y"]), "[END OF VERSION EXTERNALS]"],
        ["[MODEL]", rng.choice(["0", "1", "2", "\u0663", "x"]) + " : Model = "
         + rng.choice(["Bearing Piles", "Tension", "", " \u00a0"]), "[END OF MODEL]"],
        ["[CALCULATIONTYPE]", rng.choice(["  ", " ", "", "\t", "\n ", "\u3000"]) + rng.choice(["0", "1", "\u0663"])
         + " : Main calculationtype" + rng.choice(["", " = ", " ="]),
         rng.choice(["  ", ""]) + "0 : Sub calculationtype" + rng.choice(["", " = "]), "[END OF CALCULATIONTYPE]"],
        ["[END OF INPUT DATA]", rng.choice(["[DUMPFILE]", "[DUMPFILE OUTPUT]", "[DUMPFILE OUTPU]"]),
         rng.choice(["body", "", "a\r\nb"]),
         rng.choice(["[END OF DUMPFILE]", "[END OF DUMPFILE OUTPUT]", "[END OF DUMP]"])],
    ]
    lines = []
    for section in sections:
        roll = rng.random()
        if roll < 0.15:
            section = section[:-1]
        elif roll < 0.3:
            section = section * 2
        elif roll < 0.45:
            section.insert(rng.randrange(len(section) + 1), rng.choice(PIECES))
        lines += section
    return "".join(line + (rng.choice(["\n", "\r\n", "\r"]) if rng.random() < 0.2 else b) for line in lines)


def parsed(text):
    parser = p.OutputFileParser(io.StringIO(text))
    return type(parser).__name__, parser.raw_results


def test_header_and_dump_sections_as_re_finds_them(monkeypatch):
    texts = [headed(seed) for seed in range(2000)] + [generated(seed) for seed in range(1000)]
    native = [outcome(lambda: parsed(text)) for text in texts]
    with monkeypatch.context() as m:
        for name in HEADER_PATTERNS:
            m.setattr(p.OutputFileParser, name, AsRe(getattr(p.OutputFileParser, name)))
        searched = [outcome(lambda: parsed(text)) for text in texts]
    for text, a, b in zip(texts, native, searched):
        assert a == b, repr(text)
    kinds = {a[1].split(" (")[0] if isinstance(a, tuple) else "parsed" for a in native}
    assert "parsed" in kinds and len(kinds) >= 6  # each refusal is met, and texts that parse


# Each kind of parameter section with lines of its own form and of the others'.
SECTIONS = [("[CALCULATION PARAMETERS BEARING PILES EC 7]", "[END OF CALCULATION PARAMETERS BEARING PILES EC 7]",
             ["A = 1.25", "B = 1", " C = 2 ", "D = x"]),
            ("[CALCULATION PARAMETERS BEARING PILES EC 7 ]", "[END OF CALCULATION PARAMETERS BEARING PILES EC 7]",
             ["1.5", " 2e0 ", "1", "0", "\u0663"]),
            ("[CALCULATION PARAMETERS TENSION PILES]", "[END OF CALCULATION PARAMETERS TENSION PILES]",
             ["1.5 : G", "2 : H", " 3 : G ", "x : K"])]
ODD_LINES = ["", " ", "x = y = z", "1 : a : b", "[END OF CALCULATION PARAMETERS TENSION PILES]x"]


def sectioned(seed):
    """Parameter sections of the three kinds, opened more than once, unclosed or closed twice, with
    lines of every parser's forms, in a dump body."""
    rng = random.Random(seed)
    lines = []
    for _ in range(rng.randint(1, 3)):
        opening, closing, own = rng.choice(SECTIONS)
        lines += [opening] * rng.choice([1, 1, 1, 2])
        lines += [rng.choice(own if rng.random() < 0.9 else ODD_LINES) for _ in range(rng.choice([0, 4, 5, 5, 5, 6]))]
        if rng.random() < 0.8:
            lines += [rng.choice([closing, closing, closing + " ", rng.choice(SECTIONS)[1]])] * rng.choice([1, 1, 2])
    b = rng.choice(["\n", "\r\n", "\r"])
    return dump("".join(line + (rng.choice(["\n", "\r\n", "\r"]) if rng.random() < 0.2 else b) for line in lines), b)


@pytest.mark.parametrize("native, searched", [(p._VerificationParserV19, ReVerification),
                                              (p._PreliminaryBearingParserV17, ReBearing),
                                              (p._PreliminaryTensionParserV17, ReTension)],
                         ids=["verification", "bearing", "tension"])
def test_parameter_sections_as_re_finds_them(native, searched):
    read = 0
    for body in [sectioned(seed) for seed in range(1500)] + [dump(generated(seed)) for seed in range(500)]:
        a = outcome(lambda: native(io.StringIO(body)).calculation_parameters)
        assert a == outcome(lambda: searched(io.StringIO(body)).calculation_parameters), repr(body)
        read += a[0] != "ParsingError"
    assert read > 300


@pytest.mark.parametrize("text", [
    "",
    "[DUMPFILE OUTPUT]\n[END OF DUMPFILE OUTPUT]",
    dump(""),
    dump("a", "\r\n").replace("\r\n[END", "\r\r\n[END"),  # the body keeps a lone CR before CR LF
    "[END OF INPUT DATA]\r\n[DUMPFILE OUTPUT]\r\n\r\n[END OF DUMPFILE]",  # CR LF, then an empty body
    "[END OF INPUT DATA]\n[DUMPFILE OUTPUT]\n[END OF DUMPFILE OUTPUT]\n[END OF DUMPFILE]",
    "[END OF INPUT DATA]\n[END OF INPUT DATA]\n[DUMPFILE]\nx\n[END OF DUMPFILE OUTPU]\n[END OF DUMPFILE]",
    "[END OF INPUT DATA]\r[DUMPFILE]\r\u2028x\u00a0\r[END OF DUMPFILE OUTPUT]",
    "[END OF INPUT DATA]\n[DUMPFILE]\n\ud800\n[END OF DUMPFILE]",  # a lone surrogate is a character too
])
def test_dump_bodies_as_re_finds_them(text):
    native = outcome(lambda: p._VerificationParserV19(io.StringIO(text)).raw_results)
    assert native == outcome(lambda: ReVerification(io.StringIO(text)).raw_results)


@pytest.mark.parametrize("value, message", [
    (b"[END OF INPUT DATA]", "cannot use a string pattern on a bytes-like object"),
    (bytearray(b"x"), "cannot use a string pattern on a bytes-like object"),
    (12, "expected string or bytes-like object, got 'int'"),
    (None, "expected string or bytes-like object, got 'NoneType'"),
])
def test_a_stream_that_holds_no_text_fails_as_re_fails(value, message):
    class Stream:
        def getvalue(self):
            return value

    for parser in (p._VerificationParserV19, ReVerification, p.OutputFileParser):
        with pytest.raises(TypeError) as e:
            parser(Stream())
        assert str(e.value) == message


def test_a_pattern_an_app_puts_in_place_is_searched_as_it_is():
    class Own(p._VerificationParserV19):
        _OUTPUT_PATTERN = re.compile(r"<(?P<data>.*?)>")

    assert Own(io.StringIO("a <b> c")).raw_results == "b"


# Version-17 tension tables: blocks whose every line may be replaced by one of its near misses (blank
# and white lines, white space over several lines, markers standing where names go), tables whose
# closing is missing, misspelt or names another table, names holding brackets.
def tension_block(rng, names):
    def lead():
        return rng.choice(["", " ", "  ", "\t", "\n ", "\n\n ", " \n  ", "  \n", "\n", "\u3000"])

    lines = [rng.choice(["CPT", "  ", "[T]", "[END OF T]", f"[{rng.choice(names)}]", ""])
             for _ in range(rng.choice([0, 0, 1, 1, 2]))]
    lines.append(rng.choice(["Type A", "  ", "[T]", "[END OF T]", "E"]))
    lines.append(lead() + "PILE GROUP " + rng.choice(["1", "2", "10", "\u0663"]))
    lines.append(lead() + rng.choice(["0", "1", "22"]) + " : Number of piles in group")
    lines += [lead() + rng.choice(["1", "23"]) for _ in range(rng.choice([0, 1, 2, 3]))]
    lines.append(lead() + rng.choice(["0", "1"]) + " : Number of data rows")
    lines.append(rng.choice(["a b", "a", " ", "  PILE GROUP 1", "[END OF T]"]))
    lines += [rng.choice(["1 2", "3", " ", "[END OF T]", "  PILE GROUP 1", " 1 : Number of piles in group"])
              for _ in range(rng.choice([1, 1, 2, 3]))]
    lines.append("")
    if rng.random() < 0.5:
        lines += [rng.choice(["extra", " ", "[END OF T]", "[T]"]), ""]
    return lines


def tension_text(seed):
    rng = random.Random(seed)
    names = rng.sample(["T", "U", "a]b", "a"], rng.randint(1, 2))
    lines = []
    for _ in range(rng.randint(1, 2)):
        lines.append("[%s]" % rng.choice(names + ["T"]))
        for _ in range(rng.randint(1, 4)):
            lines += tension_block(rng, names)
        if rng.random() < 0.8:
            lines.append(rng.choice([f"[END OF {rng.choice(names)}]", "[END OF T]", "[END OF T]]x"]))
    for _ in range(rng.choice([0, 0, 1, 2])):
        lines[rng.randrange(len(lines))] = rng.choice(["", " ", "[END OF T]", "[T]"])
    if rng.random() < 0.3:
        lines[:0] = ["[CALCULATION PARAMETERS TENSION PILES]", "1.5 : G",
                     "[END OF CALCULATION PARAMETERS TENSION PILES]"]
    b = rng.choice(["\n", "\n", "\r\n", "\r"])
    return b.join(lines) + (b if rng.random() < 0.8 else "")


@pytest.mark.filterwarnings("ignore:DataFrame columns are not unique")
def test_tension_tables_as_re_finds_them():
    tables = 0
    for seed in range(1500):
        body = dump(tension_text(seed))
        native = outcome(lambda: p._PreliminaryTensionParserV17(io.StringIO(body)).results(False))
        assert native == outcome(lambda: ReTension(io.StringIO(body)).results(False)), repr(body)
        tables += "'data': {}" not in native
    assert tables > 300


def test_tension_tables_named_with_brackets_as_re_finds_them():
    block = "P\n  PILE GROUP 1\n  0 : Number of piles in group\n  1 : Number of data rows\na\n1\n\n"
    rng = random.Random(5)
    compared = 0
    for _ in range(600):
        opened, lines = [], []
        for _ in range(rng.randint(1, 5)):
            name = "".join(rng.choice("ab]é") for _ in range(rng.randint(1, 4)))
            roll = rng.random()
            if roll < 0.4:
                opened.append(name)
                lines.append(f"[{name}]")
            elif roll < 0.7:
                closed = rng.choice(opened) if opened and rng.random() < 0.7 else name
                lines.append(f"[END OF {closed}]" + rng.choice(["", "]", "x", "a]"]))
            lines.append(block[:-1])
        body = dump("\n".join(lines) + "\n")
        native = outcome(lambda: p._PreliminaryTensionParserV17(io.StringIO(body)).results(False))
        assert native == outcome(lambda: ReTension(io.StringIO(body)).results(False)), repr(body)
        compared += "'data': {}" not in native
    assert compared > 50


SECTION = "[CALCULATION PARAMETERS TENSION PILES]\n1.5 : G\n[END OF CALCULATION PARAMETERS TENSION PILES]"
TABLE_BLOCK = "Type A\n  PILE GROUP 1\n  1 : Number of piles in group\n  4\n  1 : Number of data rows\na b\n1 2.5\n\n"


# Where the parameter sections stand decides what removing them joins: before the tables, with or
# without text or brackets ahead; inside a table, between its blocks, at a line's end; twice.
@pytest.mark.parametrize("body", [
    SECTION + "\n[T]\n" + TABLE_BLOCK + "[END OF T]",
    "free text\n" + SECTION + "\n[T]\n" + TABLE_BLOCK + "[END OF T]",
    "free text" + SECTION + "[T]\n" + TABLE_BLOCK + "[END OF T]",
    "[U]\n" + SECTION + "\n[T]\n" + TABLE_BLOCK + "[END OF T]",
    "[T]" + SECTION + "\n" + TABLE_BLOCK + "[END OF T]",
    "[T]\n" + SECTION + TABLE_BLOCK + "[END OF T]",
    "[T]\n" + TABLE_BLOCK[:-1] + SECTION + "\n" + TABLE_BLOCK + "[END OF T]",
    "[T]\n" + TABLE_BLOCK[:-2] + SECTION + "\n\n[END OF T]",
    "[T]\n" + TABLE_BLOCK + "[END OF T]" + SECTION + "[T]\n" + TABLE_BLOCK + "[END OF T]",
    SECTION + SECTION + "[T]\n" + TABLE_BLOCK + "[END OF T]",
    SECTION + "\n" + SECTION + "\n[T]\n" + TABLE_BLOCK + "[END OF T]",
])
@pytest.mark.parametrize("b", ["\n", "\r\n", "\r"], ids=["LF", "CRLF", "CR"])
def test_tension_tables_around_parameter_sections_as_re_finds_them(body, b):
    text = dump(body.replace("\n", b), b)
    native = outcome(lambda: p._PreliminaryTensionParserV17(io.StringIO(text)).results(False))
    assert native == outcome(lambda: ReTension(io.StringIO(text)).results(False))


def finishes(code, bound=60):
    """Runs `code` in a fresh interpreter, bounded far above the time it needs; gives what it prints."""
    prelude = "import io\nfrom kalvos.errors import ParsingError\nfrom kalvos.external import pilecap as p\n"
    run = subprocess.run([sys.executable, "-c", prelude + textwrap.dedent(code)], capture_output=True, text=True,
                         timeout=bound)
    assert run.returncode == 0, run.stderr
    return run.stdout.strip()


LADDER = "  \\n  PILE GROUP 1\\n   0 : Number of piles in group\\n   1 : Number of data rows\\na\\nb\\n\\nE\\n\\n"
CHAINED = "[T]\\nX\\n  PILE GROUP 1\\n   0 : Number of piles in group\\n   1 : Number of data rows\\na b\\n1 2\\n\\n"
DUMP = "[END OF INPUT DATA]\\n[DUMPFILE]\\n{}\\n[END OF DUMPFILE]"

# (text, what is done with it, what it prints): sections that open again and again and never close,
# line ends that `.` runs over, and tables that re backtracks through (about 1 MB each, where re takes
# minutes, hours for the ladder).
STALLS = {
    "dump-opened-without-end": ('"[END OF INPUT DATA]\\n[DUMPFILE]\\n" * 32_000',
                                "p._VerificationParserV19(io.StringIO(text))",
                                "ParsingError: Could not extract output ([DUMPFILE OUTPUT]) from the output file."),
    "version-on-cr-lines": (
        '"[VERSION EXTERNALS]\\rPilecapCalc.dll=19\\r" * 25_000', "p.OutputFileParser(io.StringIO(text))",
        "ParsingError: Could not extract version number ([VERSION EXTERNALS]) from the output file."),
    "model-on-cr-lines": ('"[VERSION EXTERNALS]\\n'
                          'PilecapCalc.dll=19\\n[END OF VERSION EXTERNALS]\\n" + "[MODEL]\\r1 : Model = x\\r" * 40_000',
                          "p.OutputFileParser(io.StringIO(text))",
                          "ParsingError: Could not extract model-type ([MODEL]) from the output file."),
    "verification-parameters-without-end": (
        'DUMP.format("[CALCULATION PARAMETERS BEARING PILES EC 7]\\n" * 22_000)',
        "p._VerificationParserV19(io.StringIO(text)).calculation_parameters",
        "ParsingError: Could not extract calculation parameters ([CALCULATION PARAMETERS BEARING PILES EC 7]) "
        "from the output file."),
    "bearing-parameters-without-end": (
        'DUMP.format("[CALCULATION PARAMETERS BEARING PILES EC 7 ]\\n" * 22_000)',
        "p._PreliminaryBearingParserV17(io.StringIO(text)).calculation_parameters",
        "ParsingError: Could not extract calculation parameters ([CALCULATION PARAMETERS BEARING PILES EC 7 ]) "
        "from the output file."),
    "tension-parameters-without-end": (
        'DUMP.format("[CALCULATION PARAMETERS TENSION PILES]\\n" * 25_000)',
        "p._PreliminaryTensionParserV17(io.StringIO(text)).results(False)", "{'pile_groups': [], 'data': {}}"),
    "tension-table-of-extra-lines-without-end": (
        f'DUMP.format("[T]\\n" + "{LADDER}" * 40)',
        "p._PreliminaryTensionParserV17(io.StringIO(text)).results(False)", "{'pile_groups': [], 'data': {}}"),
    "tension-tables-inside-tables-without-end": (
        f'DUMP.format("{CHAINED}" * 12_000)',
        "p._PreliminaryTensionParserV17(io.StringIO(text)).results(False)", "{'pile_groups': [], 'data': {}}"),
    "tension-tables-closed-out-of-reach": (
        f'DUMP.format("".join("{CHAINED}".replace("T", f"T{{i}}") for i in range(6000)) + "x\\n"'
        f' + "".join(f"[END OF T{{i}}]\\n" for i in range(6000)))',
        "p._PreliminaryTensionParserV17(io.StringIO(text)).results(False)", "{'pile_groups': [], 'data': {}}"),
    "huge-version-token": ('"[VERSION EXTERNALS]\\nPilecapCalc.dll=" + "1" * 8_000_000'
                           ' + "\\n[END OF VERSION EXTERNALS]"',
                           "p.OutputFileParser(io.StringIO(text))",
                           "ParsingError: Could not extract model-type ([MODEL]) from the output file."),
}


@pytest.mark.forks
@pytest.mark.parametrize("text, action, printed", STALLS.values(), ids=STALLS.keys())
def test_sections_that_never_close_are_read_in_linear_time(text, action, printed):
    code = f"""
        DUMP = "{DUMP}"
        text = {text}
        try:
            print(repr({action}))
        except ParsingError as e:
            print("ParsingError:", e)
    """
    assert finishes(code) == printed
