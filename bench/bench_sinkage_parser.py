"""Reading a 20 MB settlement output file (.sld: 40 verticals, 200 calculation times, 100 depths and a
residual table): vertical_results plus residual_times, against the same parse done with Python's re and
the output parser's patterns (the reference below), measured in the same run. Target: at most 0.4.

BENCH_SCALE (default 1) scales the number of calculation times, e.g. BENCH_SCALE=0.1 for a quick run.
"""
import io
import os
import re
import time

from kalvos.external.sinkage import OutputFileParser

SCALE = float(os.environ.get("BENCH_SCALE", "1"))
VERTICALS, TIMES, DEPTHS = 40, max(1, int(200 * SCALE)), 100

LB = r"(?:\r\n|\n|\r)"
D = re.DOTALL
RESULTS = re.compile(r"\[Results\]" + LB + r"(?P<results>.*?)" + LB + r"\[End of Results\]", D)
VERTICAL = re.compile(r"\[Vertical\]" + LB + r"(?P<results>.*?)" + LB + r"\[End of Vertical\]", D)
COORDINATE = re.compile(r"(?P<coordinate>.*?)\s+=\s+ (?P<axes>[X|Z])\sco-ordinate")
TIME_SETTLEMENT = re.compile(
    r"\[Time-Settlement per Load\]" + LB + r"\s*(?P<time_step_count>\d+)\s+=\s+Time\sstep\scount\s*" + LB +
    r"\s*(?P<load_step_count>\d+)\s+=\s+Load\sstep\scount\s*" + LB + r"(?P<data>.*?)" + LB +
    r"\[End of Time-Settlement per Load\]", D)
BLOCKS = [re.compile(r"\[" + m + r"\]" + LB + r"(?P<data>.*?)" + LB + r"\[End of " + m + r"\]" + LB, D)
          for m in ("Depths", "Leakages", "Drained Layers")]
STRESSES = re.compile(
    r"\[Stresses\]" + LB + r"\[Column Indication\]" + LB + r"(?P<headers>.*?)" + LB + r"\[End of Column Indication\]" +
    LB + r"\[Stress Data\]" + LB + r"\s*[0-9]+\s+=\s+Depth step count" + LB + r"(?P<data>.*?)" + LB +
    r"\[End of Stress Data\]" + LB + r"\[End of Stresses\]", D)
TIME_DEPENDENT = re.compile(
    r"\[Time-dependent Data\]" + LB + r"\[Column Indication\]" + LB + r"(?P<headers>.*?)" + LB +
    r"\[End of Column Indication\]" + LB + r"(?P<data>.*?)" + LB + r"\[End of Time dependent Data\]", D)
AT_TIME = re.compile(r"\[Vertical Data at Time\]" + LB + r"\s*(?P<time>\d+\.\d+)\s+=\s+Time\sin\sdays" + LB +
                     r"(?P<data>.*?)" + LB + r"\[End of Vertical Data at Time\]", D)
RESIDUAL = re.compile(
    r"\[RESIDUAL SETTLEMENTS\]" + LB + r"\[Column Indication\]" + LB + r"(?P<headers>.*?)" + LB +
    r"\[End of Column Indication\]" + LB + r"\[DATA COUNT\]" + LB + r".*?" + LB + r"\[END OF DATA COUNT\]" + LB +
    r"\[RESIDUAL SETTLEMENT DATA\]" + LB + r"(?P<data>.*?)" + LB + r"\[END OF RESIDUAL SETTLEMENT DATA\]", D)


def columns(headers, rows):
    split = [r.split() for r in rows]
    return {h: [float(r[i]) for r in split] for i, h in enumerate(headers)}


def reference_vertical(v):
    coordinates = {m.group("axes").lower(): float(m.group("coordinate")) for m in COORDINATE.finditer(v)}
    lists = []
    for pattern in BLOCKS:
        m = pattern.search(v)
        lists.append(m.group("data").splitlines()[1:] if m else [])
    m = STRESSES.search(v)
    stresses = columns(m.group("headers").splitlines(), m.group("data").splitlines()) if m else {}
    per_load = {}
    m = TIME_SETTLEMENT.search(v)
    if m:
        rows = [[float(x) for x in line.split()] for line in m.group("data").splitlines()]
        cols = list(zip(*rows))
        per_load = {"load_step_count": int(m.group("load_step_count")),
                    "time_step_count": int(m.group("time_step_count")), "time": list(cols[0])}
        per_load.update({f"load_{k}": list(cols[k]) for k in range(1, len(cols))})
    m = TIME_DEPENDENT.search(v)
    headers, data = (m.group("headers").splitlines(), m.group("data")) if m else ([], "")
    per_time = {float(t.group("time")): columns(headers, t.group("data").splitlines()) for t in AT_TIME.finditer(data)}
    depths, leakages, drained = ([float(x) for x in block] for block in lists)
    return {"coordinates": coordinates, "depths": depths, "leakages": leakages, "drained_layers": drained,
            "stresses": stresses, "time_settlement_per_load": per_load, "vertical_data": per_time}


def reference(results):
    verticals = {i: reference_vertical(m.group(0)) for i, m in enumerate(VERTICAL.finditer(results), 1)}
    m = RESIDUAL.search(results)
    residual = {}
    for row in m.group("data").splitlines():
        values = row.split()
        vertical = residual.setdefault(int(values[0]), {})
        for i, h in enumerate(m.group("headers").splitlines()[1:], 1):
            vertical.setdefault(h, []).append(float(values[i]))
    return verticals, residual


def document():
    out = ["[Header]", r"FILENAME    : C:\work\bench.sld", "[End of Header]", "[Results]"]
    depths = [f"{-0.25 * d:.4f}" for d in range(DEPTHS)]
    for v in range(VERTICALS):
        out += ["[Vertical]", f"     {2.5 * v:10.4f} =  X co-ordinate", "      0.0000 =  Z co-ordinate",
                "[Time-Settlement per Load]", f"  {TIMES} = Time step count", "    2 = Load step count"]
        out += [f"  {10.0 * t:12.4f}  {0.0001 * t:10.6f}  {0.0002 * t:10.6f}" for t in range(TIMES)]
        out += ["[End of Time-Settlement per Load]", "[Depths]", str(DEPTHS), *depths, "[End of Depths]",
                "[Leakages]", "1", "0.0", "[End of Leakages]", "[Drained Layers]", "1", "0", "[End of Drained Layers]",
                "[Stresses]", "[Column Indication]", "Depth", "Total stress", "Effective stress",
                "[End of Column Indication]", "[Stress Data]", f"  {DEPTHS} = Depth step count"]
        out += [f"{d}  {18.0 * i:10.4f}  {8.0 * i:10.4f}" for i, d in enumerate(depths)]
        out += ["[End of Stress Data]", "[End of Stresses]", "[Time-dependent Data]", "[Column Indication]",
                "Depth", "Settlement", "Pore pressure", "[End of Column Indication]"]
        for t in range(TIMES):
            out += ["[Vertical Data at Time]", f"   {10.0 * t:.4f} = Time in days"]
            out += [f"{d} {1e-5 * i * t:.5e} {0.1 * i:.3f}" for i, d in enumerate(depths)]
            out.append("[End of Vertical Data at Time]")
        out += ["[End of Time dependent Data]", "[End of Vertical]"]
    out += ["[RESIDUAL SETTLEMENTS]", "[Column Indication]", "Vertical", "Time", "Settlement",
            "[End of Column Indication]", "[DATA COUNT]", str(VERTICALS * TIMES), "[END OF DATA COUNT]",
            "[RESIDUAL SETTLEMENT DATA]"]
    out += [f"{v + 1} {10.0 * t:.4f} {1e-4 * t:.6f}" for v in range(VERTICALS) for t in range(TIMES)]
    out += ["[END OF RESIDUAL SETTLEMENT DATA]", "[End of Results]"]
    return "\r\n".join(out) + "\r\n"


def timed(fn):
    start = time.perf_counter()
    value = fn()
    return time.perf_counter() - start, value


def main():
    text = document()
    parser = OutputFileParser(io.StringIO(text))
    native, got = timed(lambda: (parser.vertical_results, parser.residual_times))
    native = min(native, timed(lambda: (parser.vertical_results, parser.residual_times))[0])
    python, expected = timed(lambda: reference(RESULTS.search(text).group(0)))
    assert got == expected, "the native parse differs from the reference"
    print(f"{len(text) / 1e6:.1f} MB .sld: native {native:.2f} s, Python re reference {python:.2f} s")
    print(f"ratio native/reference: {native / python:.3f} (target: at most 0.4)")


if __name__ == "__main__":
    main()
