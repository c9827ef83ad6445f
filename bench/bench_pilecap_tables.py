"""Finding the version-19 table blocks of a pile program dump and splitting their rows: the kit's
_parse_tables against the plain Python line parser below, with the frames left out (pandas is replaced
by a stand-in whose frames only keep the rows and names they are given, so the times are those of
finding the blocks and splitting their lines and fields).

1. A dump of about 50 MB, thousands of tables each after a bracketed section that is no table (the text
   on which the specified pattern backtracks for minutes): the ratio against the plain parser (target:
   at most 0.5) and the ratio of the kit's times on the whole dump and on its first half (target: at most
   2.2, linear).
2. 1,000 contiguous tables of a few rows: the ratio against the plain parser (target: at most 0.5).

The baseline is what a user who knows the layout would write: cut the text into lines once (str.split
on the line feed), walk them with a small state machine on the block markers, split each row with
str.split and hand the rows and names to the same stand-in, converting through it as the kit does. It is
the fair peer because every step runs
in the interpreter's C code and each line is read once; it knows the layout and checks nothing, which
only favours it. Both sides' rows are checked equal before timing. Each round times both sides, in
alternating order (the shared loop in _timing.py); the ratio printed is the median of the rounds' ratios
(BENCH_ROUNDS, default 15: a run takes milliseconds, so a few disturbed rounds must not move the median).
The whole dump and its first half alternate in the same way, and the linearity figure is the median of the
rounds' ratios.
"""
from kalvos.external import pilecap as p

from _timing import compare, report, rounds

ROUNDS = rounds(15)


class _Frame:
    def __init__(self, rows, columns=None):
        self.rows, self.columns = rows, columns

    def apply(self, fn):
        return self


class _Pandas:
    DataFrame = _Frame


def table(i, rows):
    return (f"[RESULT TABLE {i}]\n[TABLE]\n[COLUMN INDICATION]\nlevel\nforce\n[END OF COLUMN INDICATION]\n[DATA]\n"
            + "".join(f"-{j}.5 {j * 3}.25\n" for j in range(rows))
            + f"[END OF DATA]\n[END OF TABLE]\n[END OF RESULT TABLE {i}]\n")


def section(i, lines):
    return f"[PILE TIP LEVEL {i}]\n" + "".join(f"   {j} : value of line {j} of the section\n" for j in range(lines)) \
        + f"[END OF PILE TIP LEVEL {i}]\n"


def plain(text):
    lines, tables = text.split("\n"), {}
    i = 0
    while i < len(lines):
        if lines[i] == "[TABLE]":
            name = lines[i - 1][1:-1]
            end = lines.index("[END OF COLUMN INDICATION]", i)
            names = lines[i + 2:end]
            i = end + 2
            end = lines.index("[END OF DATA]", i)
            tables[name] = _Frame([line.split() for line in lines[i:end]], names).apply(float)
            i = end
        i += 1
    return tables


def kit(text):
    return p._ParserV19._parse_tables(text)


def rows_of(tables):
    return {name: ([list(r) for r in f.rows], list(f.columns)) for name, f in tables.items()}


def measure(label, text):
    assert rows_of(kit(text)) == rows_of(plain(text)), f"{label}: the kit's rows differ from the plain parser's"
    runs = compare(lambda: kit(text), lambda: plain(text), rounds=ROUNDS)
    mb = len(text) / 1e6
    print(f"{label}, {mb:.1f} MB: kit {runs.kit * 1000:.0f} ms ({mb / runs.kit:.0f} MB/s)")
    report(f"  {label}, time kit / plain", runs.ratio, 0.5, digits=3, rounds=runs.rounds)


def main():
    p.pd = _Pandas
    big = "".join(section(i, 300) + table(i, 5) for i in range(4000))
    measure("4000 tables after sections", big)
    first_half = big[: len(big) // 2]
    scaling = compare(lambda: kit(big), lambda: kit(first_half), rounds=ROUNDS)
    report("  kit's time on the whole dump / on its first half", scaling.ratio, 2.2, rounds=scaling.rounds)
    measure("1000 contiguous tables", "".join(table(i, 5) for i in range(1000)))


if __name__ == "__main__":
    main()
