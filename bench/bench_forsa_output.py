"""Reading the forsa program's XML, measured against the standard library in the same run.

1. OutputFileParser.get_result on a 200 MB output XML whose wanted table comes last, against
   ET.iterparse(events=("end",)) with clear() over the same bytes (target: at most 0.4; expat alone,
   with namespaces and no handlers, takes about 0.26 of it), and the peak resident memory above the
   interpreter's (target: under 64 MB).
2. ForsaAnalysis.get_xml_def_name on a 100 MB input XML against the same iterparse loop.

BENCH_SCALE (default 1) scales the sizes, e.g. BENCH_SCALE=0.05 for a quick run.
"""
import gc
import os
import tempfile
import time
import xml.etree.ElementTree as ET

from kalvos.external.forsa.forsa import ForsaAnalysis, OutputFileParser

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


def iterparse(path):
    t = time.perf_counter()
    with open(path, "rb") as f:
        for _, element in ET.iterparse(f, events=("end",)):
            element.clear()
    return time.perf_counter() - t


def timed(fn, path):
    with open(path, "rb") as f:
        gc.collect()
        base = status("VmRSS")
        reset_peak()
        t = time.perf_counter()
        result = fn(f)
        elapsed = time.perf_counter() - t
        peak = status("VmHWM") - base
    return elapsed, peak, result


def main():
    with tempfile.TemporaryDirectory() as tmp:
        output, input_xml = os.path.join(tmp, "output.xml"), os.path.join(tmp, "input.xml")
        write_output(output, int(200 * MIB * SCALE))
        baseline = iterparse(output)
        ours, peak, result = timed(lambda f: OutputFileParser.get_result(f, "Reactions"), output)
        assert len(result["Result"]["Node"]) == 100
        print(f"get_result: {ours:.2f} s, iterparse {baseline:.2f} s, ratio {ours / baseline:.2f} (target <= 0.4); "
              f"peak memory {peak / MIB:.1f} MB above the interpreter's (target < 64)")
        os.unlink(output)
        write_input(input_xml, int(100 * MIB * SCALE))
        baseline = iterparse(input_xml)
        ours, peak, name = timed(ForsaAnalysis.get_xml_def_name, input_xml)
        assert name == "model.def"
        print(f"get_xml_def_name: {ours:.2f} s, iterparse {baseline:.2f} s, ratio {ours / baseline:.2f}; "
              f"peak memory {peak / MIB:.1f} MB")


if __name__ == "__main__":
    main()
