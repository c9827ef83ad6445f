"""Reading settlement output files (.sld) of about 10 MB and 100 MB: OutputFileParser's vertical_results
and residual_times, construction included, against the plain Python line parser below, measured in the
same run. Target: at most 0.5 of the plain parser at both sizes, and about the same MB/s at both (linear);
and at most 0.4 on a document of many verticals with many rows each (20 verticals of 200 calculation
times of 100 depths, about 12 MB), where building the numbers' lists is most of the work.

The baseline is what a user who knows the file would write without the kit: take the text, cut it into
lines once (str.splitlines), walk them with a small state machine on the block markers, find each
block's end with list.index, split rows with str.split and convert with float() and int(), building the
same dictionaries (same keys, order, types and values; checked before any timing). It is the fair peer
because it is the obvious fast way in plain Python: every step runs in the interpreter's C code (no
regular expressions, no per-character Python loop), and it reads each line once. It knows the layout the
program writes and checks nothing the kit checks, which only favours it.

The documents are one vertical block (100 calculation times of 50 depths, a time-settlement table and
a stress table) repeated with its co-ordinate changed, and a residual table of a row per vertical and
time; the many-vertical document has blocks of 200 times of 100 depths. Both sides run through the
shared loop of _timing (alternating order, at least 5 rounds, the median of the rounds' ratios), timed in
CPU time. BENCH_SIZES (default "10,100") sets the sizes in MB.
"""
import io
import os
import tempfile
import time

from kalvos.external.sinkage import OutputFileParser

from _timing import compare, cpu, report

SIZES = [float(s) for s in os.environ.get("BENCH_SIZES", "10,100").split(",")]
TIMES, DEPTHS = 100, 50
TARGET = 0.5
MANY = dict(verticals=20, times=200, depths=100)
MANY_TARGET = 0.4


def vertical_lines(times=TIMES, depth_count=DEPTHS):
    """One vertical block, its X co-ordinate left as a field."""
    depths = [f"{-0.25 * d:.4f}" for d in range(depth_count)]
    out = ["[Vertical]", "     {x:10.4f} =  X co-ordinate", "      0.0000 =  Z co-ordinate",
           "[Time-Settlement per Load]", f"  {times} = Time step count", "    2 = Load step count"]
    out += [f"  {10.0 * t:12.4f}  {0.0001 * t:10.6f}  {0.0002 * t:10.6f}" for t in range(times)]
    out += ["[End of Time-Settlement per Load]", "[Depths]", str(depth_count), *depths, "[End of Depths]",
            "[Leakages]", "1", "0.0", "[End of Leakages]", "[Drained Layers]", "1", "0", "[End of Drained Layers]",
            "[Stresses]", "[Column Indication]", "Depth", "Total stress", "Effective stress",
            "[End of Column Indication]", "[Stress Data]", f"  {depth_count} = Depth step count"]
    out += [f"{d}  {18.0 * i:10.4f}  {8.0 * i:10.4f}" for i, d in enumerate(depths)]
    out += ["[End of Stress Data]", "[End of Stresses]", "[Time-dependent Data]", "[Column Indication]",
            "Depth", "Settlement", "Pore pressure", "[End of Column Indication]"]
    for t in range(times):
        out += ["[Vertical Data at Time]", f"   {10.0 * t:.4f} = Time in days"]
        out += [f"{d} {1e-5 * i * t:.5e} {0.1 * i:.3f}" for i, d in enumerate(depths)]
        out.append("[End of Vertical Data at Time]")
    return out + ["[End of Time dependent Data]", "[End of Vertical]"]


def document(megabytes=None, newline="\r\n", verticals=None, times=TIMES, depths=DEPTHS):
    """About `megabytes` of verticals, or the given number of them."""
    block = newline.join(vertical_lines(times, depths)) + newline  # its only field is the co-ordinate
    if verticals is None:
        residual_per_vertical = times * 30
        verticals = max(1, int(megabytes * 1e6 / (len(block) + residual_per_vertical)))
    head = newline.join(["[Header]", r"FILENAME    : C:\work\bench.sld", "[End of Header]", "[Results]"]) + newline
    residual = ["[RESIDUAL SETTLEMENTS]", "[Column Indication]", "Vertical", "Time", "Settlement",
                "[End of Column Indication]", "[DATA COUNT]", str(verticals * times), "[END OF DATA COUNT]",
                "[RESIDUAL SETTLEMENT DATA]"]
    residual += [f"{v + 1} {10.0 * t:.4f} {1e-4 * t:.6f}" for v in range(verticals) for t in range(times)]
    residual += ["[END OF RESIDUAL SETTLEMENT DATA]", "[End of Results]"]
    return head + "".join(block.format(x=2.5 * v) for v in range(verticals)) + newline.join(residual) + newline


# The plain Python line parser.

def columns(headers, rows):
    cells = list(zip(*[row.split() for row in rows]))
    return {h: list(map(float, cells[i])) for i, h in enumerate(headers)}


def read_vertical(lines, i):
    coordinates, depths, leakages, drained, stresses, per_load, per_time = {}, [], [], [], {}, {}, {}
    while True:
        line = lines[i]
        i += 1
        if line == "[End of Vertical]":
            break
        if line.endswith("co-ordinate"):
            value, axis = line.split("=")
            coordinates[axis.split()[0].lower()] = float(value)
        elif line == "[Time-Settlement per Load]":
            times, loads = int(lines[i].split("=")[0]), int(lines[i + 1].split("=")[0])
            end = lines.index("[End of Time-Settlement per Load]", i)
            cols = list(zip(*[[float(x) for x in row.split()] for row in lines[i + 2:end]]))
            per_load = {"load_step_count": loads, "time_step_count": times, "time": list(cols[0])}
            per_load.update({f"load_{k}": list(cols[k]) for k in range(1, len(cols))})
            i = end + 1
        elif line in ("[Depths]", "[Leakages]", "[Drained Layers]"):
            end = lines.index("[End of " + line[1:], i)
            values = [float(x) for x in lines[i + 1:end]]
            if line == "[Depths]":
                depths = values
            elif line == "[Leakages]":
                leakages = values
            else:
                drained = values
            i = end + 1
        elif line == "[Stresses]":
            end = lines.index("[End of Column Indication]", i)
            headers = lines[i + 1:end]
            data = end + 3  # past [Stress Data] and the depth step count
            i = lines.index("[End of Stress Data]", data)
            stresses = columns(headers, lines[data:i])
            i += 2
        elif line == "[Time-dependent Data]":
            end = lines.index("[End of Column Indication]", i)
            headers = lines[i + 1:end]
            i = end + 1
            while lines[i] == "[Vertical Data at Time]":
                time_ = float(lines[i + 1].split("=")[0])
                end = lines.index("[End of Vertical Data at Time]", i)
                per_time[time_] = columns(headers, lines[i + 2:end])
                i = end + 1
            i += 1  # [End of Time dependent Data]
    return {"coordinates": coordinates, "depths": depths, "leakages": leakages, "drained_layers": drained,
            "stresses": stresses, "time_settlement_per_load": per_load, "vertical_data": per_time}, i


def read_residual(lines, i, out):
    end = lines.index("[End of Column Indication]", i)
    headers = lines[i + 2:end]  # the first names the vertical number
    i = lines.index("[RESIDUAL SETTLEMENT DATA]", end) + 1
    end = lines.index("[END OF RESIDUAL SETTLEMENT DATA]", i)
    for row in lines[i:end]:
        values = row.split()
        vertical = out.setdefault(int(values[0]), {})
        for k, h in enumerate(headers, 1):
            vertical.setdefault(h, []).append(float(values[k]))
    return end + 1


def plain_parse(sld_file):
    lines = sld_file.getvalue().splitlines()
    i = lines.index("[Results]") + 1
    verticals, residual = {}, {}
    while lines[i] != "[End of Results]":
        if lines[i] == "[Vertical]":
            verticals[len(verticals) + 1], i = read_vertical(lines, i + 1)
        elif lines[i] == "[RESIDUAL SETTLEMENTS]":
            i = read_residual(lines, i + 1, residual)
        else:
            i += 1
    return verticals, residual


def kit_parse(sld_file):
    parser = OutputFileParser(sld_file)
    return parser.vertical_results, parser.residual_times


def same(a, b):
    """Equal with the same types all the way down (1 == 1.0 would hide an int for a float)."""
    if type(a) is not type(b):
        return False
    if isinstance(a, dict):
        return list(a) == list(b) and all(same(k, l) and same(a[k], b[l]) for k, l in zip(a, b))
    if isinstance(a, (list, tuple)):
        return len(a) == len(b) and all(same(x, y) for x, y in zip(a, b))
    return a == b


def read_floor(text):
    """Reading the document from a file: the least any parser of it costs."""
    with tempfile.NamedTemporaryFile("w", suffix=".sld", newline="", delete=False) as f:
        f.write(text)
    try:
        start = time.process_time()
        with open(f.name, newline="") as g:
            g.read()
        return time.process_time() - start
    finally:
        os.unlink(f.name)


def measure(text, target=TARGET):
    size = len(text) / 1e6
    sld_file = io.StringIO(text)
    assert same(kit_parse(sld_file), plain_parse(sld_file)), "the kit's results differ from the plain parser's"
    runs = compare(lambda: kit_parse(sld_file), lambda: plain_parse(sld_file), measure=cpu)
    floor = min(read_floor(text) for _ in range(3))
    k, p = runs.kit, runs.base
    print(f"{size:.1f} MB .sld: kit {k:.3f} s ({size / k:.1f} MB/s), plain Python {p:.3f} s ({size / p:.1f} MB/s), "
          f"file read {floor:.3f} s ({size / floor:.0f} MB/s, kit at {k / floor:.1f}x)")
    report(f"  {size:.1f} MB, time kit / plain", runs.ratio, target, digits=3, rounds=runs.rounds)
    return size / k, size / p


def main():
    speeds = [measure(document(megabytes)) for megabytes in SIZES]
    if len(speeds) > 1:
        (kit_small, plain_small), (kit_large, plain_large) = speeds[0], speeds[-1]
        # Fresh memory for strings of 100 MB (the text taken from the stream, the results block) costs
        # both sides alike beyond the parse itself.
        report(f"kit MB/s at {SIZES[-1]:g} MB over {SIZES[0]:g} MB (linear: about 1)", kit_large / kit_small)
        report(f"plain Python MB/s at {SIZES[-1]:g} MB over {SIZES[0]:g} MB", plain_large / plain_small)
    print(f"{MANY['verticals']} verticals of {MANY['times']} times x {MANY['depths']} depths:")
    measure(document(**MANY), MANY_TARGET)


if __name__ == "__main__":
    main()
