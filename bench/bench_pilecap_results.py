"""results() of a version-19 verification output of a few MB (200 tables of 500 rows, six columns),
against building the same frames with pandas from rows already split, in the same run (target: a ratio of
at most 1.3: reading the text adds little to what the frames cost).
"""
import io
import time

import pandas as pd

from kalvos.external import pilecap as p

TABLES, ROWS = 200, 500
COLUMNS = ["Level", "Qc", "Fs", "Rs", "Rb", "Name"]


def rows_of(t):
    return [[f"-{r}.25", f"{(r * 7) % 30}.5", f"{r % 11}", f"{t}.{r}", f"{r * 3}", f'"CPT {t}"'] for r in range(ROWS)]


def output():
    tables = "".join(
        f"[PILE GROUP {t}]\n1 : group\n[END OF PILE GROUP {t}]\n"
        f"[RESULTS {t}]\n[TABLE]\n[COLUMN INDICATION]\n" + "".join(c + "\n" for c in COLUMNS)
        + "[END OF COLUMN INDICATION]\n[DATA]\n" + "".join(" ".join(r) + "\n" for r in rows_of(t))
        + f"[END OF DATA]\n[END OF TABLE]\n[END OF RESULTS {t}]\n"
        for t in range(TABLES))
    return ("[VERSION EXTERNALS]\nPilecapCalc.dll=19.2.1\n[END OF VERSION EXTERNALS]\n[MODEL]\n0 : Model = Bearing Piles\n"
            "[END OF MODEL]\n[CALCULATIONTYPE]\n 1 : Main calculationtype\n 0 : Sub calculationtype\n"
            "[END OF CALCULATIONTYPE]\n[END OF INPUT DATA]\n[DUMPFILE OUTPUT]\n" + tables + "[END OF DUMPFILE OUTPUT]\n")


def best(fn, runs=3):
    times = []
    for _ in range(runs):
        start = time.perf_counter()
        fn()
        times.append(time.perf_counter() - start)
    return min(times)


def main():
    text = output()
    parser = p.OutputFileParser(io.StringIO(text))
    split = [(f"RESULTS {t}", rows_of(t)) for t in range(TABLES)]

    def frames():
        return {name: pd.DataFrame(rows, columns=COLUMNS).apply(p._to_numeric) for name, rows in split}

    assert len(parser.results()) == TABLES
    kit, baseline = best(parser.results), best(frames)
    print(f"output of {len(text) / 1e6:.1f} MB: results() {kit * 1000:.0f} ms, frames from split rows "
          f"{baseline * 1000:.0f} ms")
    print(f"ratio: {kit / baseline:.2f} (target: at most 1.3)")


if __name__ == "__main__":
    main()
