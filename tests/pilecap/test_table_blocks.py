"""The version-19 table blocks and the field splitting, against re and shlex on generated texts."""

import random
import re
import shlex

import pandas as pd
import pytest

from kalvos.external import pilecap as p

PATTERN = p._ParserV19._DATAFRAME_PATTERN
BREAKS = ["\n", "\r\n", "\r"]
NAMES = ["A", "B", "a", "T 1", "[A", "A]", "x ] y"]


def reference(text, as_pandas=False):
    """What the specified pattern gives, with the end of the text counting as the closing line's break."""
    if not text.endswith(("\n", "\r")):
        text += "\n"
    tables = {}
    for m in PATTERN.finditer(text):
        if "\n" in m["name"] or "\r" in m["name"]:
            return None
        rows = [shlex.split(line, posix=False) for line in m["data"].splitlines()]
        frame = pd.DataFrame(rows, columns=m["columns"].splitlines()).apply(p._to_numeric)
        tables[m["name"]] = frame if as_pandas else frame.to_dict()
    return tables


def same(a, b):
    """Equality of nested results with NaN equal to NaN."""
    def normal(x):
        if isinstance(x, dict):
            return {k: normal(v) for k, v in x.items()}, list(x)
        return "NaN" if isinstance(x, float) and x != x else x
    return normal(a) == normal(b)


def outcome(fn, *args):
    try:
        return fn(*args)
    except ValueError as e:
        return f"ValueError: {e}"


def block_lines(rng, serial):
    name = rng.choice(NAMES)
    columns = rng.choice([["c1"], ["c1", "c2"], []])
    data = [f"{serial} {serial + 1}"[: 2 * len(columns)].strip() for _ in range(rng.randint(0, 2))] if columns else []
    lines = [rng.choice(["", "text "]) + f"[{name}]", "[TABLE]", "[COLUMN INDICATION]", *columns,
             "[END OF COLUMN INDICATION]", "[DATA]", *data, "[END OF DATA]", "[END OF TABLE]",
             f"[END OF {rng.choice([name, name, name, name.lower(), 'B'])}]"]
    # damage: drop, repeat or misspell one line; leave a section empty
    roll = rng.random()
    if roll < 0.15:
        del lines[rng.randrange(len(lines))]
    elif roll < 0.3:
        i = rng.randrange(len(lines))
        lines.insert(i, lines[i])
    elif roll < 0.4:
        i = rng.randrange(len(lines))
        lines[i] = rng.choice([lines[i].lower(), lines[i] + " ", " " + lines[i]])
    return lines


def generated(seed):
    rng = random.Random(seed)
    lines = []
    for serial in range(rng.randint(1, 5)):
        roll = rng.random()
        if roll < 0.2:
            lines += ["[CALCULATION PARAMETERS]", "1 : x", "[END OF CALCULATION PARAMETERS]"]
        elif roll < 0.3:
            lines += rng.choice([["[OUTER]"], ["[END OF OUTER]"], ["]"], ["[", "]"], [""]])
        lines += block_lines(rng, 10 * serial)
    breaks = [rng.choice(BREAKS) if rng.random() < 0.3 else BREAKS[seed % 3] for _ in lines]
    text = "".join(line + brk for line, brk in zip(lines, breaks))
    return text if rng.random() < 0.7 else text.rstrip("\r\n")


@pytest.mark.filterwarnings("ignore:DataFrame columns are not unique")
def test_blocks_as_re_finds_them_on_generated_texts():
    compared = 0
    for seed in range(3000):
        text = generated(seed)
        try:
            expected = reference(text)
        except ValueError:  # a frame pandas refuses: both sides must refuse it
            with pytest.raises(ValueError):
                p._ParserV19._parse_tables(text, False)
            continue
        if expected is None:
            continue
        assert same(p._ParserV19._parse_tables(text, False), expected), repr(text)
        compared += 1
    assert compared > 2000


BLOCK = "[{name}]{b}[TABLE]{b}[COLUMN INDICATION]{b}{columns}[END OF COLUMN INDICATION]{b}[DATA]{b}{data}" \
        "[END OF DATA]{b}[END OF TABLE]{b}[END OF {name}]{b}"


@pytest.mark.parametrize("b", BREAKS, ids=["LF", "CRLF", "CR"])
def test_named_cases(b):
    def block(name="T", columns="c1{b}c2{b}", data="1 2{b}"):
        return BLOCK.format(name=name, b=b, columns=columns.format(b=b), data=data.format(b=b))

    cases = [
        "[CALCULATION PARAMETERS]" + b + "1 : x" + b + "[END OF CALCULATION PARAMETERS]" + b + block("A") + block("B"),
        block("A") + block("A", data="3 4{b}"),
        "prefix " + block("x [y]"),
        "[OUTER]" + b + block() + "[END OF OUTER]" + b,
        block(data="") + block(name="U"),
        block(columns="") + block(name="U"),
        block(data="{b}"),
        block(name="Low").replace("[END OF Low]", "[END OF low]") + block(name="Low"),
        block().replace("[TABLE]", "[TABLE] "),
        block()[: -len(b)],
        # text beyond ASCII, as the interpreter holds it at each width: names, fields, line breaks
        block(name="Schacht \u00e9", columns="\u00e9{b}\u4e2d{b}", data="\u00e9 \U0001f600{b}1\u20282\x853{b}"),
        block(name="\u3000", data="'\u00e9\u3000x' 2{b}"),
        block(name="\ud800", data="\udfff 1{b}"),
    ]
    for text in cases:
        assert same(outcome(p._ParserV19._parse_tables, text, False), outcome(reference, text)), repr(text)


def test_frames_and_conversion():
    text = BLOCK.format(name="T", b="\n", columns=" lead\nc 2\nc3\n", data='"a b" 1 2.5\n\'q\' 2 3\n')
    [(name, frame)] = p._ParserV19._parse_tables(text).items()
    assert name == "T" and list(frame.columns) == [" lead", "c 2", "c3"]
    assert frame[" lead"].tolist() == ['"a b"', "'q'"]
    assert frame["c 2"].dtype.kind == "i" and frame["c3"].dtype.kind == "f"
    assert p._ParserV19._parse_tables(text, None)["T"]["c 2"] == {0: 1, 1: 2}
    with pytest.raises(ValueError, match="No closing quotation"):
        p._ParserV19._parse_tables(text.replace('"a b"', '"a b'))


def test_field_splitting_as_shlex():
    rng = random.Random(7)
    alphabet = "xyz'\" \t#\\"
    for _ in range(3000):
        line = "".join(rng.choice(alphabet) for _ in range(rng.randint(1, 12)))
        try:
            fields = shlex.split(line, posix=False)
        except ValueError:
            fields = None
        if fields == []:
            continue
        columns = "".join(f"c{i}\n" for i in range(len(fields or [line])))
        text = BLOCK.format(name="T", b="\n", columns=columns, data=line + "\n")
        if fields is None:
            with pytest.raises(ValueError, match="No closing quotation"):
                p._ParserV19._parse_tables(text)
        else:
            frame = p._ParserV19._parse_tables(text)["T"]
            assert frame.iloc[0].tolist() == fields, repr(line)


def test_many_blocks_after_bracketed_sections_are_read_quickly():
    section = "[PARAMETERS]\n" + "1 : a parameter of the section\n" * 100 + "[END OF PARAMETERS]\n"
    table = BLOCK.format(name="T{}", b="\n", columns="a\nb\n", data="1 2\n" * 5)
    text = "".join(section + table.replace("T{}", f"T{i}") for i in range(3000))
    assert len(text) > 9_000_000
    tables = p._ParserV19._parse_tables(text, False)
    assert len(tables) == 3000 and tables["T2999"]["b"] == {i: 2 for i in range(5)}
