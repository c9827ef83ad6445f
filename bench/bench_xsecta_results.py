"""Cross-section check result parsing, measured in the same run.

A UTF-16 result document of about 120 MB (thousands of sections, all eight checks per extreme):
1. a walk that reads each section's id_, as a throughput ratio against
   xml.etree.ElementTree.iterparse(path, events=("end",)) over the same file clearing each section
   element (target: at least 1.5);
2. the same ratio for a walk that also reads extremes() of every section;
3. the peak memory of that walk, in a child process that only opens the file (the kernel's high-water
   mark of the child's resident size, set when the walk starts; target under 32 MB).

Each round runs both walks and the iterparse baseline, the walks and the baseline in alternating order,
over 5 rounds or more (the shared loop in _timing.py); every run counts the sections it read. The ratios
printed are the medians of the rounds' ratios.
"""
import os
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

from kalvos.external.xsecta.xsecta import XsectaOutputFileParser

from _timing import compare, itself, report, wall

TARGET_MB = float(os.environ.get("XSECTA_BENCH_MB", "120"))


def leaves(**values):
    return "".join(f"<{k}>{v}</{k}>" for k, v in values.items())


def check(kind, body, base=True):
    inner = f"<ConcreteCheckResultBase>{body}</ConcreteCheckResultBase>" if base else body
    return f"<Result><ResultType>{kind}</ResultType><CheckResults>{inner}</CheckResults></Result>"


FORCES = leaves(N="-100.5", Qy="0", Qz="12.25", Mx="0", My="55.125", Mz="0")
SHEAR = leaves(Ved=12.5, Vrd=80.1, Vrdc=40.2, Vrdmax=300.3, Vrdr=0, Vrds=90.4, CheckValue=0.156, Result="OK")


def extreme():
    crack = "".join("<ConcreteCheckResultBase>" + leaves(Check=t, N=1, My=2, Mz=3, W=0.1, Wlim=0.3, CheckValue=0.33,
                                                          Result="OK") + "</ConcreteCheckResultBase>"
                    for t in ("CrackWidthShort", "CrackWidthLong"))
    stress = "".join("<ConcreteCheckResultBase>" + leaves(Check=t, TypeCheck=c, Stress=12.5, CheckValue=0.4,
                                                           Result="OK") + "</ConcreteCheckResultBase>"
                     for t in ("StressLimitationShort", "StressLimitationLong")
                     for c in ("Check_7_2_2_Concrete_fck", "Check_7_2_5_ReinforcementBars_fyk"))
    fatigue = ("<ConcreteCheckResultBase><Check>Fatigue</Check><InternalForceMax>" + FORCES + "</InternalForceMax>"
               "<InternalForceMin>" + FORCES + "</InternalForceMin>" + leaves(CheckValue=0.2, DecissionMethod="M1",
                                                                            Result="OK")
               + "</ConcreteCheckResultBase><ConcreteCheckResultBase><Check>Shear</Check><F>" + FORCES + "</F>"
               + SHEAR + "</ConcreteCheckResultBase>")
    return ("<ExtremeResult><Description>E</Description>"
            + check("Capacity", "<Fu>" + FORCES + "</Fu><Fu1>" + FORCES + "</Fu1>" + leaves(CheckValue=0.5, Result="OK"))
            + check("Shear", SHEAR)
            + check("Torsion", leaves(Ted=1, Trdc=2, Trdmax=3, Trds=4, Trd=5, CheckValue=0.1, Result="OK"))
            + check("Interaction", leaves(Ned=1, Medy=2, Medz=3, Ved=4, Ted=5, CheckValue=0.1,
                                          CheckValueShearAndTorsion=0.2, CheckValueShearTorsionAndBending=0.3,
                                          Result="OK"))
            + check("CrackWidth", crack, base=False)
            + check("Detailing", leaves(CheckValueLongReinf=0.3, CheckValueShearReinf=0.2, CheckValue=0.3, Result="OK"))
            + check("StressLimitation", stress, base=False)
            + check("Fatigue", fatigue, base=False)
            + "</ExtremeResult>")


def write_document(path):
    body = "<ExtremeResults>" + extreme() * 3 + "</ExtremeResults>"
    one = len(body) * 2
    count = max(1, int(TARGET_MB * 1e6 / one))
    with open(path, "w", encoding="utf-16") as f:
        f.write('<?xml version="1.0" encoding="utf-16"?>\n<CheckResults>')
        for i in range(1, count + 1):
            f.write(f"<SectionConcreteCheckResult><SectionId>{i}</SectionId>{body}</SectionConcreteCheckResult>")
        f.write("</CheckResults>")
    return count


def iterparse_baseline(path):
    n = 0
    for _, element in ET.iterparse(path, events=("end",)):
        if element.tag == "SectionConcreteCheckResult":
            n += 1
            element.clear()
    return n


def walk(path, read_extremes):
    n = 0
    with open(path, "rb") as f:
        for result in XsectaOutputFileParser(f).section_results():
            result.id_
            if read_extremes:
                result.extremes()
            n += 1
    return n


def counted(sections, fn, *args):
    """The wall time of fn(*args), which reads every one of the sections."""
    def run():
        assert fn(*args) == sections, f"{fn.__name__} did not read the {sections} sections"
    return wall(run)


# The child's high-water mark is set when the walk starts: a new process inherits the peak of the one
# that started it (this one, after the timed walks), which getrusage would report.
CHILD = """
import sys
from kalvos.external.xsecta.xsecta import XsectaOutputFileParser
def peak_kb():
    with open("/proc/self/status") as f:
        return next(int(line.split()[1]) for line in f if line.startswith("VmHWM:"))
f = open(sys.argv[1], "rb")
with open("/proc/self/clear_refs", "w") as marks:
    marks.write("5")
before = peak_kb()
for r in XsectaOutputFileParser(f).section_results():
    r.id_
    r.extremes()
print(peak_kb() - before)
"""


def main():
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "result.xml")
        sections = write_document(path)
        size = os.path.getsize(path) / 1e6
        walks = compare(lambda: (counted(sections, walk, path, False), counted(sections, walk, path, True)),
                        lambda: counted(sections, iterparse_baseline, path), measure=itself)
        peak_kb = int(subprocess.run([sys.executable, "-c", CHILD, path], capture_output=True, text=True,
                                     check=True, env=os.environ).stdout)
    ids, full = walks.figure(0), walks.figure(1)
    print(f"document {size:.0f} MB, {sections} sections; iterparse {ids.base:.2f} s, walk {ids.kit:.2f} s, "
          f"walk with extremes() {full.kit:.2f} s")
    report("walk throughput / iterparse's", ids.speedup, 1.5, bound="at least", rounds=ids.rounds)
    report("walk with extremes() throughput / iterparse's", full.speedup, rounds=full.rounds)
    report("peak memory of the walk", peak_kb / 1024, 32, bound="under", unit=" MB", digits=1)


if __name__ == "__main__":
    main()
