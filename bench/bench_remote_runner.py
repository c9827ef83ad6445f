"""Worker job contents and streamed results at their stated sizes.

1. A 500 MB streamed result holding a 200 MB base64 value, extracted with get_value_as_file:
   throughput against reading the same file with shutil.copyfileobj (target: at least 0.5 of it) and
   peak resident memory above the interpreter's (target: under 64 MB). The baseline is a floor rather
   than an alternative: any reader of the value must read the document through once, and copyfileobj
   into a sink that only counts is the cheapest way a user has of doing that. Before timing, the
   baseline is checked to have read the whole document and the extracted file to hold exactly the
   bytes the value decodes to.
2. A job document with 100 MB of file bodies written by _write_file_content_to_file: throughput
   against base64.b64encode of the same bytes with the text written to a file (target: at least 0.5
   of it), and its peak memory above the interpreter's (target: under 64 MB). That baseline is what a
   user writes for the same document with the standard library, its encoder being the fastest one at
   hand; both files are checked to hold the same text before timing.

The sides alternate over at least 5 rounds (the shared loop in _timing.py), each run from a collected
heap; the ratio printed is the median of the rounds' throughput ratios, the peak the highest of the
kit's runs.

BENCH_SCALE (default 1) scales every size, e.g. BENCH_SCALE=0.05 for a quick run.
"""
import base64
import gc
import io
import os
import shutil
import sys
import time

from kalvos.core import File
from kalvos.external.remote_runner import RemoteRunner, _StreamedDict

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from _timing import compare, report  # noqa: E402

SCALE = float(os.environ.get("BENCH_SCALE", "1"))
MIB = 1024 * 1024
DOCUMENT = int(500 * MIB * SCALE)
VALUE = int(200 * MIB * SCALE) // 4 * 4  # base64 characters
BODIES = int(100 * MIB * SCALE)
LIMIT = 64 * MIB
EXTRACT_TARGET = 0.5
WRITE_TARGET = 0.5


def status(field):
    with open("/proc/self/status") as f:
        for line in f:
            if line.startswith(field + ":"):
                return int(line.split()[1]) * 1024
    raise RuntimeError(field)


def reset_peak():
    with open("/proc/self/clear_refs", "w") as f:
        f.write("5")


def measured(step):
    """One run of step: its wall time and its peak resident memory above what the process held before.
    The result is dropped before the next run."""
    gc.collect()
    reset_peak()
    base = status("VmRSS")
    begin = time.perf_counter()
    result = step()
    elapsed = time.perf_counter() - begin
    peak = status("VmHWM") - base
    del result
    return elapsed, peak


class Counter:
    """A sink that keeps only the count of what it was given."""

    def __init__(self):
        self.written = 0

    def write(self, data):
        self.written += len(data)
        return len(data)


def write_document(path):
    """{"pad": "<filler>", "value": "<base64>", "tail": 1}, written in pieces; returns the bytes whose
    base64 text, repeated and cut at VALUE characters, is the value."""
    raw = os.urandom(3 * MIB // 4 * 4)
    piece = base64.b64encode(raw)
    with open(path, "wb") as f:
        f.write(b'{"pad": "')
        filler = DOCUMENT - VALUE - 40
        while filler > 0:
            f.write(b"p" * min(filler, MIB))
            filler -= MIB
        f.write(b'", "value": "')
        left = VALUE
        while left > 0:
            f.write(piece[:min(left, len(piece))])
            left -= len(piece)
        f.write(b'", "tail": 1}')
    return raw


def same_as_repeated(path, raw, length):
    """Whether the file at path holds raw repeated and cut at length bytes; read in pieces of raw's size."""
    with open(path, "rb") as f:
        total = 0
        while chunk := f.read(len(raw)):
            if chunk != raw[:len(chunk)]:
                return False
            total += len(chunk)
    return total == length


def main():
    doc = File()
    with doc.open_binary() as w:
        pass
    raw = write_document(doc.source)
    size = os.path.getsize(doc.source)

    def copy_baseline():
        sink = Counter()
        with open(doc.source, "rb") as src:
            shutil.copyfileobj(src, sink, 64 * 1024)
        return sink.written

    streamed = _StreamedDict(File.from_path(doc.source))

    def extract():
        return streamed.get_value_as_file("value")

    # The first runs warm the page cache for both and give the first output file its fresh pages; they
    # are also the check: the value comes out decoded and whole, and the baseline reads the whole document.
    assert copy_baseline() == size, "the baseline did not read the whole document"
    out = extract()
    assert out is not None and same_as_repeated(out.source, raw, VALUE // 4 * 3), "the extracted value is wrong"
    del out
    runs = compare(extract, copy_baseline, measure=measured)
    times, peaks = runs.figure(0), runs.figure(1)
    print(f"streamed result of {size / MIB:.0f} MiB, value of {VALUE / MIB:.0f} MiB of base64")
    print(f"  shutil.copyfileobj of the document   {times.base:7.3f} s  {size / times.base / MIB:8.0f} MiB/s")
    print(f"  get_value_as_file                    {times.kit:7.3f} s  {size / times.kit / MIB:8.0f} MiB/s")
    report("  get_value_as_file throughput / copyfileobj's", times.speedup, EXTRACT_TARGET, bound="at least",
           rounds=runs.rounds)
    report("  get_value_as_file, peak memory above the interpreter's", peaks.kit_highest / MIB, LIMIT / MIB,
           bound="under", unit=" MiB", digits=1, rounds=runs.rounds, taken="highest")
    del streamed

    bodies = os.urandom(BODIES)
    source = io.BytesIO(bodies)
    job, plain = File(), File()
    with plain.open_binary():
        pass

    def write_content():
        with job.open(encoding="utf-8") as w:
            RemoteRunner._write_file_content_to_file(w, source, base64_encoding=True)

    def encode_baseline():
        with open(plain.source, "w", encoding="utf-8") as w:
            w.write(base64.b64encode(bodies).decode("ascii"))

    write_content()
    encode_baseline()
    assert job.getvalue_binary() == plain.getvalue_binary(), "the job document differs from b64encode's text"
    runs = compare(write_content, encode_baseline, measure=measured)
    times, peaks = runs.figure(0), runs.figure(1)
    print(f"job document with {BODIES / MIB:.0f} MiB of file bodies")
    print(f"  base64.b64encode + write             {times.base:7.3f} s  {BODIES / times.base / MIB:8.0f} MiB/s"
          f"   peak +{peaks.base_highest / MIB:.1f} MiB")
    print(f"  _write_file_content_to_file          {times.kit:7.3f} s  {BODIES / times.kit / MIB:8.0f} MiB/s")
    report("  _write_file_content_to_file throughput / b64encode + write's", times.speedup, WRITE_TARGET,
           bound="at least", rounds=runs.rounds)
    report("  _write_file_content_to_file, peak memory above the interpreter's", peaks.kit_highest / MIB, LIMIT / MIB,
           bound="under", unit=" MiB", digits=1, rounds=runs.rounds, taken="highest")


if __name__ == "__main__":
    main()
