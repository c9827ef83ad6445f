"""Reading pile program outputs (.fod) of about 10 MB and 100 MB: OutputFileParser(fod_file).results(),
construction included, against the plain Python line parser below building the same result, measured in
the same run. Target: at most 0.5 of the plain parser at both sizes, and the same MB/s at both (linear).

Two outputs, each the tests' fixtures repeated: a version-19 verification output (the parameter section,
then table blocks of 500 rows: a quoted name, a whole number and four decimals per row) and a version-17
tension output (the parameter section, then one result table of pile-group blocks as in the tests: a CPT
line, a pile type, the pile group with its piles, and 200 rows of level, force, name and two decimals).

The baseline is what a user who knows the file would write without the kit: take the text, find the dump
section with str.find, cut it into lines once (str.split on the line feed), walk them with a small state
machine on the block markers, split each row with str.split, convert each column with int() or else
float() (a column keeps its texts when one of them is no number, as the kit's conversion does), and make
one DataFrame per table from those lists. It builds the same result (same keys, order, frames, dtypes and
values; checked before any timing). It is the fair peer because it is the obvious fast way in plain
Python: every step runs in the interpreter's or pandas' C code (no regular expressions, no per-character
Python loop, no DataFrame of strings converted afterwards), and it reads each line once. It knows the
layout the program writes and checks nothing the kit checks, which only favours it.

Both sides run once a round, in alternating order, over 5 rounds or more (the shared loop in _timing.py);
the ratio printed is the median of the rounds' ratios. BENCH_SIZES (default "10,100") sets the sizes in MB.
"""
import io
import os

import pandas as pd

from kalvos.external.pilecap import OutputFileParser

from _timing import compare, report

SIZES = [float(s) for s in os.environ.get("BENCH_SIZES", "10,100").split(",")]
TARGET = 0.5
V19_ROWS, V17_ROWS = 500, 200


def headers(version, model, main):
    return (f"[VERSION EXTERNALS]\nPilecapCalc.dll={version}\n[END OF VERSION EXTERNALS]\n"
            f"[MODEL]\n{model} : Model = Piles\n[END OF MODEL]\n"
            f"[CALCULATIONTYPE]\n  {main} : Main calculationtype\n  0 : Sub calculationtype\n"
            "[END OF CALCULATIONTYPE]\n")


def dump(body):
    return f"[END OF INPUT DATA]\n[DUMPFILE OUTPUT]\n{body}\n[END OF DUMPFILE OUTPUT]\n"


V19_COLUMNS = ["lead", "c 2", "c3", "c4", "c5", "c6"]
V19_PARAMETERS = ("[CALCULATION PARAMETERS BEARING PILES EC 7]\nA = 1.25\nB = 1.1\nC = 1.2\nD = 1.3\nE = 1\n"
                  "[END OF CALCULATION PARAMETERS BEARING PILES EC 7]\n")


def v19_table(t):
    rows = "".join(f"\"a{r % 7}\" {r} {r * 0.25 - 10:.2f} {(r * 7) % 30}.5 {t}.{r} {r * 0.0125:.4f}\n"
                   for r in range(V19_ROWS))
    return (f"[RESULTS {t}]\n[TABLE]\n[COLUMN INDICATION]\n" + "".join(c + "\n" for c in V19_COLUMNS)
            + f"[END OF COLUMN INDICATION]\n[DATA]\n{rows}[END OF DATA]\n[END OF TABLE]\n[END OF RESULTS {t}]\n")


def v19_output(megabytes):
    size = len(v19_table(0))
    tables = "".join(v19_table(t) for t in range(max(1, int(megabytes * 1e6 / size))))
    return headers("19.2.1", "0", "1") + dump(V19_PARAMETERS + tables)


V17_PARAMETERS = ("[CALCULATION PARAMETERS TENSION PILES]\n1.5 : Gamma\n2 : Xi\n"
                  "[END OF CALCULATION PARAMETERS TENSION PILES]\n")


def v17_block(b):
    rows = "".join(f"-{r * 0.25:.2f} {10 * r} n{r % 5} {r * 1.5:.1f} {b}.{r}\n" for r in range(V17_ROWS))
    return (f"CPT {b % 50}\nType {b // 50}\n   PILE GROUP {b % 9 + 1}\n   2 : Number of piles in group\n   1\n"
            f"   {b}\n   {V17_ROWS} : Number of data rows\nlevel force name shaft tip\n{rows}\n")


def v17_output(megabytes):
    size = len(v17_block(0))
    blocks = "".join(v17_block(b) for b in range(max(1, int(megabytes * 1e6 / size))))
    return headers("17.4", "1", "0") + dump(V17_PARAMETERS + "[RESULTS]\n" + blocks + "[END OF RESULTS]")


# The plain Python line parser.

def column(texts):
    for kind in (int, float):
        try:
            return [kind(x) for x in texts]
        except ValueError:
            pass
    return list(texts)


def frame(names, rows):
    return pd.DataFrame({n: column(c) for n, c in zip(names, zip(*rows))})


def body_lines(text):
    start = text.find("\n", text.find("[DUMPFILE", text.find("[END OF INPUT DATA]"))) + 1
    return text[start:text.find("\n[END OF DUMPFILE", start)].split("\n")


def plain_v19(text):
    lines, tables = body_lines(text), {}
    i = 0
    while i < len(lines):
        if lines[i] == "[TABLE]":
            name = lines[i - 1][1:-1]
            end = lines.index("[END OF COLUMN INDICATION]", i)
            names = lines[i + 2:end]
            i = end + 2
            end = lines.index("[END OF DATA]", i)
            tables[name] = frame(names, [line.split() for line in lines[i:end]])
            i = end
        i += 1
    return tables


def plain_v17(text):
    lines, groups, data = body_lines(text), [], {}
    i = 0
    while i < len(lines):
        line = lines[i]
        if line == "[CALCULATION PARAMETERS TENSION PILES]":
            i = lines.index("[END OF CALCULATION PARAMETERS TENSION PILES]", i) + 1
            continue
        i += 1
        if not (line.startswith("[") and line.endswith("]")) or line.startswith("[END OF "):
            continue
        name, table = line[1:-1], {}
        while lines[i] != f"[END OF {name}]":
            cpt = None
            if not lines[i + 1].lstrip().startswith("PILE GROUP"):
                cpt = lines[i]
                i += 1
            pile_type, group = lines[i], int(lines[i + 1].split()[-1])
            count = int(lines[i + 2].split()[0])
            piles = [int(x) for x in lines[i + 3:i + 3 + count]]
            i += 4 + count  # past the piles and the row count
            names = lines[i].split()
            end = lines.index("", i)
            if group - 1 < len(groups):
                groups[group - 1] = piles
            else:
                groups.append(piles)
            target = table if cpt is None else table.setdefault(cpt, {})
            target.setdefault(pile_type, []).append(frame(names, [row.split() for row in lines[i + 1:end]]))
            i = end + 1
        data[name] = table
        i += 1
    return {"pile_groups": groups, "data": data}


def kit_parse(fod_file):
    return OutputFileParser(fod_file).results()


def same(a, b):
    """Equal with the same types all the way down; frames by value, dtype, index and labels."""
    if type(a) is not type(b):
        return False
    if isinstance(a, pd.DataFrame):
        try:
            pd.testing.assert_frame_equal(a, b, check_exact=True)
            return True
        except AssertionError:
            return False
    if isinstance(a, dict):
        return list(a) == list(b) and all(same(a[k], b[k]) for k in a)
    if isinstance(a, list):
        return len(a) == len(b) and all(same(x, y) for x, y in zip(a, b))
    return a == b


def measure(label, text, plain):
    size = len(text) / 1e6
    fod_file = io.StringIO(text)
    assert same(kit_parse(fod_file), plain(text)), f"{label}: the kit's results differ from the plain parser's"
    runs = compare(lambda: kit_parse(fod_file), lambda: plain(text))
    k, p = runs.kit, runs.base
    print(f"{size:.1f} MB {label}: kit {k:.3f} s ({size / k:.1f} MB/s), plain Python {p:.3f} s "
          f"({size / p:.1f} MB/s)")
    report(f"  {size:.1f} MB {label}, time kit / plain", runs.ratio, TARGET, digits=3, rounds=runs.rounds)
    return size / k


def main():
    for label, output, plain in (("version-19 verification", v19_output, plain_v19),
                                 ("version-17 tension", v17_output, plain_v17)):
        speeds = [measure(label, output(megabytes), plain) for megabytes in SIZES]
        if len(speeds) > 1:
            report(f"{label}: kit MB/s at {SIZES[-1]:g} MB over {SIZES[0]:g} MB (linear: about 1)",
                   speeds[-1] / speeds[0])


if __name__ == "__main__":
    main()
