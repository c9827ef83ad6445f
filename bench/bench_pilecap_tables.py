"""The version-19 table blocks of pile program output found by the native scanner.

1. A dump of more than 50 MB, thousands of tables each after a bracketed section that is no table (the
   text on which the specified pattern backtracks for minutes): the scanner's speed, its ratio against
   str.splitlines() of the same text (target: at least 1) and the ratio of its times on the whole dump and
   on its first half (target: at most 2.2, linear).
2. 1,000 contiguous tables, on which the pattern stays linear: the speed-up over the same reading done with
   re.finditer and the pattern, str.splitlines and shlex.split (target: at least 3).

The frames are left out: pandas is replaced by a stand-in whose frames cost nothing, so the times are
those of finding the blocks and splitting their lines and fields.
"""
import shlex
import time

from kalvos.external import pilecap as p


class _Frame:
    def __init__(self, rows, columns=None):
        pass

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


def best(fn, runs=7):
    times = []
    for _ in range(runs):
        start = time.perf_counter()
        fn()
        times.append(time.perf_counter() - start)
    return min(times)


def main():
    p.pd = _Pandas
    parse = p._ParserV19._parse_tables
    big = "".join(section(i, 300) + table(i, 5) for i in range(4000))
    half = big[: len(big) // 2]
    assert len(parse(big)) == 4000
    whole_time, half_time = best(lambda: parse(big)), best(lambda: parse(half))
    lines_time = best(big.splitlines)
    mb = len(big) / 1e6
    print(f"dump of {mb:.1f} MB with 4000 tables after sections: {mb / whole_time:.0f} MB/s")
    print(f"ratio against str.splitlines(): {lines_time / whole_time:.2f} (target: at least 1)")
    print(f"ratio whole dump / first half: {whole_time / half_time:.2f} (target: at most 2.2)")

    contiguous = "".join(table(i, 5) for i in range(1000))
    pattern = p._ParserV19._DATAFRAME_PATTERN

    def with_re():
        return [(m["name"], m["columns"].splitlines(),
                 [shlex.split(line, posix=False) for line in m["data"].splitlines()])
                for m in pattern.finditer(contiguous)]

    assert len(with_re()) == len(parse(contiguous)) == 1000
    print(f"1000 contiguous tables: speed-up over re: {best(with_re) / best(lambda: parse(contiguous)):.1f} "
          f"(target: at least 3)")


if __name__ == "__main__":
    main()
