"""Memory of one large cross-section check result section, against the standard element tree holding the
same section.

Two shapes of a document that holds one SectionConcreteCheckResult, at 20 and 100 MB of UTF-8 text:
- "checks": extremes with all eight checks, as the tests' fixture sections have them, repeated;
- "empty": millions of empty elements (<a/>), the shape that costs most per byte of text.

Each side runs in a fresh interpreter and prints the growth of its peak resident size (the kernel's
high-water mark, set at the start) over what it does, beyond the input it was given:
- walk: XsectaOutputFileParser over the file, the one section result kept;
- whole: OutputFileParser over a BytesIO of the file's bytes (read before the mark);
- ElementTree: xml.etree.ElementTree.parse of the file, the tree kept. Any Python code that keeps a section
  would pick this one; it holds the same tags, texts and tails.
The sides' sections are compared (id and number of extremes) before the figures are printed.
Targets: the walk and the whole parser at most 4x the text for "checks", at most 8x for "empty".

Each round runs the two kit sides and the element tree, the kit sides and the element tree in alternating
order, over 5 rounds or more (the shared loop in _timing.py); the figures printed are the medians. A side
whose child fails shows the child's last line of error instead of a figure.
"""
import os
import statistics
import subprocess
import sys
import tempfile

from _timing import compare, itself, report


MB = 1e6
SIZES = [20, 100]
SHAPES = {"checks": 4.0, "empty": 8.0}

# The child's high-water mark starts from its resident size when the mark is set: a new process inherits
# the peak of the one that started it, which getrusage would report.
CHILD = r"""
import io, sys
def peak():
    with open("/proc/self/status") as f:
        return next(int(line.split()[1]) for line in f if line.startswith("VmHWM:")) * 1024
def mark():
    with open("/proc/self/clear_refs", "w") as f:
        f.write("5")
    return peak()
side, path = sys.argv[1], sys.argv[2]
if side == "ElementTree":
    import xml.etree.ElementTree as ET
    before = mark()
    tree = ET.parse(path)
    grown = peak() - before
    section = tree.getroot().find("SectionConcreteCheckResult")
    print(grown, int(section.find("SectionId").text), len(section.find("ExtremeResults")))
else:
    from kalvos.external.xsecta.xsecta import OutputFileParser, XsectaOutputFileParser
    if side == "walk":
        f = open(path, "rb")
        before = mark()
        [section] = XsectaOutputFileParser(f).section_results()
        grown = peak() - before
        ident = section.id_
    else:
        with open(path, "rb") as f:
            stream = io.BytesIO(f.read())
        before = mark()
        parser = OutputFileParser(stream)
        grown = peak() - before
        [ident] = parser.section_ids
        section = XsectaOutputFileParser.SectionResult(ident, parser._section_element(ident))
    print(grown, ident, sum(1 for _ in section._iter_extreme_results()))
"""

SIDES = ["walk", "whole", "ElementTree"]
KIT_SIDES = SIDES[:2]


def leaves(**values):
    return "".join(f"<{k}>{v}</{k}>" for k, v in values.items())


def check(kind, body, base=True):
    inner = f"<ConcreteCheckResultBase>{body}</ConcreteCheckResultBase>" if base else body
    return f"<C><ResultType>{kind}</ResultType><CheckResults>{inner}</CheckResults></C>"


def base(**values):
    return "<ConcreteCheckResultBase>" + leaves(**values) + "</ConcreteCheckResultBase>"


# One extreme with the eight checks as the tests' fixture sections write them: short tags, short values.
SHEAR = leaves(Vrds=6, Ved=1, Vrd=2, Vrdc=3, Vrdmax=4, Vrdr=5, Other=9, CheckValue=" 5e-1 ", Result="OK")
SIX = leaves(N=1, Qy=0, Qz=0, Mx=0, My=5, Mz=0)
EXTREME = "<E>" + "".join([
    check("Shear", SHEAR),
    check("Capacity", "<Fu><My>1</My><N>2</N><My>3</My></Fu><Fu1/><CheckValue>inf</CheckValue><Result/>"),
    check("Torsion", leaves(Ted=1, Trdc=2, Trdmax=3, Trds=4, Trd=5, CheckValue="NaN", Result="NOT OK")),
    check("Interaction", leaves(Ned=1, Medy=2, Medz=3, Ved=4, Ted=5, CheckValue=6, CheckValueShearAndTorsion=7,
                                CheckValueShearTorsionAndBending=8, Result="OK")),
    check("CrackWidth", "".join(base(Check=t, Result="OK", N=1, My=2, Mz=3, W=0.2, Wlim=0.3, CheckValue=0.5)
                                for t in ("CrackWidthShort", "CrackWidthLong")), base=False),
    check("Detailing", leaves(CheckValueLongReinf=0.4, CheckValue=0.4, Result="OK")),
    check("StressLimitation", "".join(base(Check=t, TypeCheck="Check_7_2_2_Concrete_fck", Stress=1.5, CheckValue=1,
                                           Result="OK") for t in ("StressLimitationShort", "StressLimitationLong")),
          base=False),
    check("Fatigue", "<ConcreteCheckResultBase><Check>Fatigue</Check><InternalForceMax>" + SIX
          + "</InternalForceMax><InternalForceMin>" + SIX + "</InternalForceMin>"
          + leaves(CheckValue=0.7, DecissionMethod="M", Result="OK") + "</ConcreteCheckResultBase>"
          + "<ConcreteCheckResultBase><Check>Shear</Check><F>" + SIX + "</F>" + SHEAR + "</ConcreteCheckResultBase>",
          base=False),
]) + "</E>"


def write_section(path, shape, size_mb):
    body = EXTREME * 16 if shape == "checks" else "<a/>" * 4096
    count = max(1, int(size_mb * MB / len(body)))
    with open(path, "w", encoding="utf-8") as f:
        f.write("<Results><SectionConcreteCheckResult><SectionId>7</SectionId>")
        if shape == "checks":
            f.write("<ExtremeResults>" + body * count + "</ExtremeResults>")
        else:
            f.write("<ExtremeResults/><Padding>" + body * count + "</Padding>")
        f.write("</SectionConcreteCheckResult></Results>")


def measure(side, path):
    run = subprocess.run([sys.executable, "-c", CHILD, side, path], capture_output=True, text=True, env=os.environ)
    if run.returncode != 0:
        return None, run.stderr.strip().splitlines()[-1]
    grown, *seen = map(int, run.stdout.split())
    return grown, tuple(seen)


def main():
    print(f"{'shape':<8}{'text':>8}" + "".join(f"{s:>22}" for s in SIDES))
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "section.xml")
        for shape, target in SHAPES.items():
            for size_mb in SIZES:
                write_section(path, shape, size_mb)
                size = os.path.getsize(path)
                sides = compare(lambda: tuple(measure(side, path) for side in KIT_SIDES),
                                lambda: measure("ElementTree", path), measure=itself)
                results = {side: [run[i] for run in sides.kit_runs] for i, side in enumerate(KIT_SIDES)}
                results["ElementTree"] = sides.base_runs
                seen = {r[1] for runs in results.values() for r in runs if r[0] is not None}
                assert len(seen) == 1, results
                grown = {side: statistics.median(r[0] for r in runs) for side, runs in results.items()
                         if all(r[0] is not None for r in runs)}
                cells = [f"{grown[side] / MB:9.0f} MB {grown[side] / size:5.1f}x" if side in grown
                         else next(r[1] for r in results[side] if r[0] is None)[:20] for side in SIDES]
                print(f"{shape:<8}{size / MB:6.0f}MB" + "".join(f"{c:>22}" for c in cells))
                for side in SIDES:
                    if side in grown:
                        report(f"  {shape}, {size / MB:.0f} MB, {side}: peak over the text", grown[side] / size,
                               target if side in KIT_SIDES else None, unit="x", digits=1, rounds=sides.rounds)


if __name__ == "__main__":
    main()
