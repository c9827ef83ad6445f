"""The job document of the worker-run spreadsheet program for a 20 MB workbook.

Excel._job_content (the workbook in base64 inside the job members, with "version") against the same
dictionary built in Python with base64.b64encode, in the same run. Targets: time ratio at most 1, and
peak resident memory above the interpreter's under 4 times the workbook.

BENCH_SCALE (default 1) scales the workbook, e.g. BENCH_SCALE=0.05 for a quick run.
"""
import base64
import ctypes
import gc
import io
import os
import time

from kalvos.external.excel import Excel, Macro
from kalvos.external.spreadsheet import DirectInputCell, DirectOutputCell, NamedInputCell, NamedOutputCell

SCALE = float(os.environ.get("BENCH_SCALE", "1"))
MIB = 1024 * 1024
SIZE = int(20 * MIB * SCALE)


def status(field):
    with open("/proc/self/status") as f:
        for line in f:
            if line.startswith(field + ":"):
                return int(line.split()[1]) * 1024
    raise RuntimeError(field)


def reset_peak():
    # Freed memory goes back to the system first, so that a run cannot reuse the previous run's pages.
    ctypes.CDLL("libc.so.6").malloc_trim(0)
    with open("/proc/self/clear_refs", "w") as f:
        f.write("5")


def timed(step, runs=5):
    """Best time of `runs` and the highest peak memory above the resident size before each run."""
    best, peak = float("inf"), 0
    for _ in range(runs):
        gc.collect()
        reset_peak()
        base = status("VmRSS")
        start = time.perf_counter()
        result = step()
        best = min(best, time.perf_counter() - start)
        peak = max(peak, status("VmHWM") - base)
        del result
    return best, peak


def main():
    template = io.BytesIO(os.urandom(SIZE))
    named_in = [NamedInputCell(f"in_{i}", i) for i in range(20)]
    direct_in = [DirectInputCell("Sheet1", "B", i, float(i)) for i in range(1, 21)]
    named_out = [NamedOutputCell(f"out_{i}") for i in range(20)]
    direct_out = [DirectOutputCell("Sheet1", "D", i) for i in range(1, 21)]
    macros = [Macro("Recalculate"), Macro("Export")]
    excel = Excel(template, named_in, direct_in, macros, named_out, direct_out)

    def baseline():
        content = {
            "template": base64.b64encode(template.getvalue()).decode("utf-8"),
            "input": {"named_cells": [c.serialize(False) for c in named_in],
                      "direct_cells": [c.serialize(False) for c in direct_in]},
            "macros": [m.serialize() for m in macros],
            "output": {"named_cells": [c.serialize() for c in named_out],
                       "direct_cells": [c.serialize() for c in direct_out]},
            "command_execution_timeout_seconds": 10,
            "extension": ".xlsm",
        }
        return {**content, "version": 1}

    assert baseline() == excel._job_content
    base_s, base_peak = timed(baseline)
    kit_s, kit_peak = timed(lambda: excel._job_content)
    ratio = kit_s / base_s
    print(f"Excel job document for a {SIZE / MIB:.0f} MiB workbook")
    print(f"  dictionary with base64.b64encode     {base_s:7.3f} s   peak +{base_peak / MIB:.1f} MiB")
    print(f"  Excel._job_content                   {kit_s:7.3f} s   peak +{kit_peak / MIB:.1f} MiB")
    print(f"  ratio {ratio:.2f} (target <= 1) {'ok' if ratio <= 1 else 'ABOVE TARGET'}")
    print(f"  peak {kit_peak / SIZE:.2f} x the workbook (target < 4) {'ok' if kit_peak < 4 * SIZE else 'OVER THE LIMIT'}")


if __name__ == "__main__":
    main()
