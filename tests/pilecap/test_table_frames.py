"""The result frames of both table kinds: each column's dtype and values (bit for bit) as converting a
frame of texts column by column gives them, for fields of every numeric form; and a conversion or a
pandas that an app puts in the module's place is what makes the frames."""

import io
import random
import warnings

import numpy as np
import pandas as pd
import pytest

from kalvos.external import pilecap as p

# Fields that read as whole or decimal numbers, at and past the digits a double holds exactly, and
# fields that to_numeric reads otherwise or not at all.
WHOLE = ["0", "-0", "+7", "007", "-42", "123456789012345", "1234567890123456", "12345678901234567890",
         "-9223372036854775809"]
DECIMAL = ["1.5", "-0.0", "+0.25", "0.1", "-2.675", "0.000000000000001", "123456789.012345", "1.0000000000000001",
           "9007199254740993.0"]
ODD = ["1.", ".5", "-.5", "1e5", "1E-3", "inf", "-Infinity", "nan", "x", '"a"', "i", "\u0663", "1_0", "0x10", "+",
       "-", "..", "1.2.3", "\uff11"]


def column(rng, rows):
    pool = rng.choice([WHOLE, DECIMAL, WHOLE + DECIMAL, ODD])
    fields = [rng.choice(pool) for _ in range(rows)]
    if rng.random() < 0.3:
        fields[rng.randrange(rows)] = rng.choice(ODD)
    return fields


def table(seed):
    """Column names and rows of texts."""
    rng = random.Random(seed)
    rows, width = rng.randint(1, 6), rng.randint(1, 4)
    columns = [column(rng, rows) for _ in range(width)]
    return [f"c{j}" for j in range(width)], [list(r) for r in zip(*columns)]


def converted(names, rows):
    """The frame of texts, each column converted or else kept."""
    def convert(c):
        try:
            return pd.to_numeric(c)
        except Exception:
            return c
    return pd.DataFrame(rows, columns=names).apply(convert)


def identical(a, b):
    if list(a.columns) != list(b.columns) or not a.index.equals(b.index) or list(a.dtypes) != list(b.dtypes):
        return False
    for name in a.columns:
        x, y = a[name].to_numpy(), b[name].to_numpy()
        if x.dtype == object:
            if [(type(v), v) for v in x] != [(type(v), v) for v in y]:
                return False
        elif x.tobytes() != y.tobytes():  # NaN and the sign of zero count
            return False
    return True


def v19_text(tables, b="\n"):
    return "".join(f"[T{i}]{b}[TABLE]{b}[COLUMN INDICATION]{b}" + "".join(n + b for n in names)
                   + f"[END OF COLUMN INDICATION]{b}[DATA]{b}" + "".join(" ".join(r) + b for r in rows)
                   + f"[END OF DATA]{b}[END OF TABLE]{b}[END OF T{i}]{b}" for i, (names, rows) in enumerate(tables))


def v17_parser(tables, b="\n"):
    blocks = "".join(f"Type {i}\n  PILE GROUP 1\n  0 : Number of piles in group\n  {len(rows)} : Number of data rows\n"
                     + " ".join(names) + "\n" + "".join("\t".join(r) + "\n" for r in rows) + "\n"
                     for i, (names, rows) in enumerate(tables))
    body = ("[CALCULATION PARAMETERS TENSION PILES]\n1 : G\n[END OF CALCULATION PARAMETERS TENSION PILES]\n"
            "[R]\n" + blocks + "[END OF R]").replace("\n", b)
    text = f"[END OF INPUT DATA]{b}[DUMPFILE]{b}{body}{b}[END OF DUMPFILE]"
    return p._PreliminaryTensionParserV17(io.StringIO(text))


TABLES = [table(seed) for seed in range(400)]


@pytest.mark.parametrize("b", ["\n", "\r\n"], ids=["LF", "CRLF"])
def test_frames_as_converting_texts_gives_them(b):
    v19 = p._ParserV19._parse_tables(v19_text(TABLES, b))
    v17 = v17_parser(TABLES, b).results()["data"]["R"]
    kinds = set()
    for i, (names, rows) in enumerate(TABLES):
        expected = converted(names, rows)
        kinds.update(dtype.kind for dtype in expected.dtypes)
        assert identical(v19[f"T{i}"], expected), (names, rows)
        assert identical(v17[f"Type {i}"][0], expected), (names, rows)
    assert {"i", "f", "O"} <= kinds


def test_dicts_keep_types_and_signs():
    names, rows = ["a", "b", "c"], [["-0", "-0.0", "x"], ["7", "1.5", "1"]]
    expected = repr(converted(names, rows).to_dict())
    assert repr(p._ParserV19._parse_tables(v19_text([(names, rows)]), False)["T0"]) == expected
    assert repr(v17_parser([(names, rows)]).results(False)["data"]["R"]["Type 0"][0]) == expected


def test_rows_that_do_not_fit_their_columns_as_pandas_takes_them():
    padded = [(["a", "b"], [["1", "2"], ["3"]]), (["a", "a"], [["1", "2.5"]]), (["a"], [["x"], ["1"]])]
    v19 = p._ParserV19._parse_tables(v19_text(padded))
    v17 = v17_parser(padded).results()["data"]["R"]
    for i, (names, rows) in enumerate(padded):
        assert identical(v19[f"T{i}"], converted(names, rows))
        assert identical(v17[f"Type {i}"][0], converted(names, rows))
    with pytest.raises(ValueError):
        p._ParserV19._parse_tables(v19_text([(["a"], [["1", "2"]])]))


def test_a_wide_table_takes_a_column_without_a_fragmentation_warning():
    names = [f"c{j}" for j in range(120)]
    rows = [[str(j) if j % 2 else "x" for j in range(120)] for _ in range(3)]  # texts and numbers alternate
    for frame in (p._ParserV19._parse_tables(v19_text([(names, rows)]))["T0"],
                  v17_parser([(names, rows)]).results()["data"]["R"]["Type 0"][0]):
        assert identical(frame, converted(names, rows))
        with warnings.catch_warnings():
            warnings.simplefilter("error")
            frame["added"] = 1


# More distinct short fields than the texts shared in one reading, with repeated ones among them, in
# texts held at each width.
@pytest.mark.parametrize("wide", ["", "\u0101", "\U0001F600"], ids=["1 byte", "2 bytes", "4 bytes"])
def test_many_short_fields_keep_their_texts(wide):
    rows = [[f"v{i}", f"w{i % 7}", f"{wide}{i % 3}"] for i in range(20000)]
    frame = p._ParserV19._parse_tables(v19_text([(["a", "b", "c"], rows)]))["T0"]
    assert [list(r) for r in frame.itertuples(index=False)] == (
        rows if wide else [[a, b, int(c)] for a, b, c in rows])


# Texts of every length around what one reading shares, each told from another by one unit at its
# start or at its end: none may come back as another.
@pytest.mark.parametrize("wide", ["", "\u0101", "\U0001F600"], ids=["1 byte", "2 bytes", "4 bytes"])
def test_short_texts_one_unit_apart_stay_apart(wide):
    texts = [wide] if wide else []
    for n in range(1, 18):
        for at in (0, n - 1):
            texts += ["x" * at + c + "x" * (n - 1 - at) for c in "ab"]
    frame = p._ParserV19._parse_tables(v19_text([(["t"], [[t] for t in texts])]))["T0"]
    assert list(frame["t"]) == texts


class _Frame:
    made = []

    def __init__(self, rows, columns=None):
        _Frame.made.append(([list(r) for r in rows], list(columns)))

    def apply(self, fn):
        return self


@pytest.mark.parametrize("replace", ["_to_numeric", "pd"])
def test_what_an_app_puts_in_place_makes_the_frames(monkeypatch, replace):
    names, rows = ["a", "b"], [["1", "2.5"], ["3", "4.5"]]
    if replace == "_to_numeric":
        monkeypatch.setattr(p, "_to_numeric", lambda column: column)
    else:
        _Frame.made.clear()
        monkeypatch.setattr(p, "pd", type("Pandas", (), {"DataFrame": _Frame, "to_numeric": pd.to_numeric}))
    v19 = p._ParserV19._parse_tables(v19_text([(names, rows)]))["T0"]
    v17 = v17_parser([(names, rows)]).results()["data"]["R"]["Type 0"][0]
    if replace == "_to_numeric":
        for frame in (v19, v17):
            assert list(frame.dtypes) == [np.dtype(object)] * 2 and frame["b"].tolist() == ["2.5", "4.5"]
    else:
        assert _Frame.made == [(rows, names)] * 2 and isinstance(v19, _Frame) and isinstance(v17, _Frame)
