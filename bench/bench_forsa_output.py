"""Reading the forsa program's XML, measured against the standard library in the same run.

1. OutputFileParser.get_result on a 200 MB output XML whose wanted table comes last (target: at most 0.4;
   expat alone, with namespaces and no handlers, takes about 0.26 of the baseline), and the peak resident
   memory above the interpreter's (target: under 64 MB).
2. ForsaAnalysis.get_xml_def_name on a 100 MB input XML (the def element that ends last counts, so the
   whole document is read).

Each baseline is what a user would write with the standard library: ET.iterparse(events=("end",)) over the
same bytes, every other table cleared when it ends, the wanted table's result rows read into the same
dictionary of columns (1), the uri of each def element kept as it ends (2). It is the fair peer because it
is the standard incremental reader with expat underneath, and it gives the same result (checked before any
timing). Each comparison runs both sides once a round, in alternating order, over 5 rounds or more
(bench/_timing.py); the times and ratios printed are medians, the peak the highest of the kit's rounds.

BENCH_SCALE (default 1) scales the sizes, e.g. BENCH_SCALE=0.05 for a quick run.
"""
import gc
import os
import tempfile
import time
import xml.etree.ElementTree as ET

from kalvos.external.forsa.forsa import ForsaAnalysis, OutputFileParser

from _timing import compare, report

SCALE = float(os.environ.get("BENCH_SCALE", "1"))
MIB = 1024 * 1024
NS = "urn:kalvos:forsa:xml"


def status(field):
    with open("/proc/self/status") as f:
        for line in f:
            if line.startswith(field + ":"):
                return int(line.split()[1]) * 1024
    raise RuntimeError(field)


def reset_peak():
    with open("/proc/self/clear_refs", "w") as f:
        f.write("5")


def table(name, rows):
    cells = "".join(f'<row><p0 v="N{i}"/><p1 v="{i * 0.5}"/><p2 v="{i * 1.5}"/></row>' for i in range(rows))
    return (f'<container id="1" t="c"><table id="2" t="t" name="{name}"><obj id="3"><res h="Result">'
            f'<h><h0 t="Node"/><h1 t="Rx"/><h2 t="Rz"/></h>{cells}</res></obj></table></container>\n')


def write_output(path, size):
    filler = table("Other", 1000).encode()
    with open(path, "wb") as f:
        f.write(f'<?xml version="1.0"?>\n<project xmlns="{NS}">\n'.encode())
        written = 0
        while written < size:
            f.write(filler)
            written += len(filler)
        f.write(table("Reactions", 100).encode() + b"</project>\n")


def write_input(path, size):
    filler = ('<obj nm="EP_DSG_Elements.EP_Beam.1" id="{0}"><p0 v="B1"/><p1 v="N1"/><p2 v="N2"/></obj>\n' * 100).encode()
    with open(path, "wb") as f:
        f.write(f'<?xml version="1.0"?>\n<project xmlns="{NS}">\n<def uri="model.def"/>\n'.encode())
        written = 0
        while written < size:
            f.write(filler)
            written += len(filler)
        f.write(b"</project>\n")


def q(tag):
    return f"{{{NS}}}{tag}"


def iterparse_result(f, name):
    for _, element in ET.iterparse(f, events=("end",)):
        if element.tag != q("table"):
            continue
        if element.get("name") != name:
            element.clear()
            continue
        result = {}
        for res in element.iter(q("res")):
            titles = [h.get("t") for h in res.find(q("h"))]
            columns = {t: [] for t in titles}
            for row in res.iter(q("row")):
                for t, cell in zip(titles, row):
                    columns[t].append(cell.get("v"))
            result[res.get("h")] = columns
        return result
    raise ValueError(name)


def iterparse_def_name(f):
    uri = ""
    for _, element in ET.iterparse(f, events=("end",)):
        if element.tag == q("def"):
            uri = element.get("uri")
        element.clear()
    return uri


def on_file(fn, path):
    def run():
        with open(path, "rb") as f:
            return fn(f)
    return run


def timed(step):
    """One run's time and its peak memory above the resident size before it."""
    gc.collect()
    base = status("VmRSS")
    reset_peak()
    t = time.perf_counter()
    step()
    elapsed = time.perf_counter() - t
    return elapsed, status("VmHWM") - base


def main():
    with tempfile.TemporaryDirectory() as tmp:
        output, input_xml = os.path.join(tmp, "output.xml"), os.path.join(tmp, "input.xml")
        write_output(output, int(200 * MIB * SCALE))
        kit = on_file(lambda f: OutputFileParser.get_result(f, "Reactions"), output)
        baseline = on_file(lambda f: iterparse_result(f, "Reactions"), output)
        result = kit()
        assert len(result["Result"]["Node"]) == 100 and result == baseline()
        runs = compare(kit, baseline, measure=timed)
        times, peaks = runs.figure(0), runs.figure(1)
        print(f"get_result: {times.kit:.2f} s, iterparse {times.base:.2f} s")
        report("get_result time / iterparse", times.ratio, 0.4, rounds=runs.rounds)
        report("get_result, peak memory above the interpreter's", peaks.kit_highest / MIB, 64, bound="under",
               unit=" MB", digits=1, rounds=runs.rounds, taken="highest")
        os.unlink(output)
        write_input(input_xml, int(100 * MIB * SCALE))
        kit = on_file(ForsaAnalysis.get_xml_def_name, input_xml)
        baseline = on_file(iterparse_def_name, input_xml)
        assert kit() == baseline() == "model.def"
        runs = compare(kit, baseline, measure=timed)
        times, peaks = runs.figure(0), runs.figure(1)
        print(f"get_xml_def_name: {times.kit:.2f} s, iterparse {times.base:.2f} s")
        report("get_xml_def_name time / iterparse", times.ratio, rounds=runs.rounds)
        report("get_xml_def_name, peak memory above the interpreter's", peaks.kit_highest / MIB, unit=" MB", digits=1,
               rounds=runs.rounds, taken="highest")


if __name__ == "__main__":
    main()
