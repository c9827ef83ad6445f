"""Worker job contents and streamed results at their stated sizes.

1. A 500 MB streamed result holding a 200 MB base64 value, extracted with get_value_as_file:
   throughput against reading the same file with shutil.copyfileobj (target: at least 0.5 of it) and
   peak resident memory above the interpreter's (target: under 64 MB).
2. A job document with 100 MB of file bodies written by _write_file_content_to_file: throughput
   against base64.b64encode of the same bytes.

BENCH_SCALE (default 1) scales every size, e.g. BENCH_SCALE=0.05 for a quick run.
"""
import base64
import gc
import io
import os
import shutil
import time

from kalvos.core import File
from kalvos.external.remote_runner import RemoteRunner, _StreamedDict

SCALE = float(os.environ.get("BENCH_SCALE", "1"))
MIB = 1024 * 1024
DOCUMENT = int(500 * MIB * SCALE)
VALUE = int(200 * MIB * SCALE) // 4 * 4  # base64 characters
BODIES = int(100 * MIB * SCALE)
LIMIT = 64 * MIB


def status(field):
    with open("/proc/self/status") as f:
        for line in f:
            if line.startswith(field + ":"):
                return int(line.split()[1]) * 1024
    raise RuntimeError(field)


def reset_peak():
    with open("/proc/self/clear_refs", "w") as f:
        f.write("5")


def timed(step, runs=3):
    """The step's last result, its best time of `runs` and the highest peak memory of its runs.
    The best of a few runs keeps the figure off the first writes of a fresh file, which the kernel
    makes slow now and then while it takes pages for its cache."""
    best, peak = float("inf"), 0
    for _ in range(runs):
        result = None
        gc.collect()
        reset_peak()
        base = status("VmRSS")
        start = time.perf_counter()
        result = step()
        best = min(best, time.perf_counter() - start)
        peak = max(peak, status("VmHWM") - base)
    return result, best, peak


class Null:
    def write(self, data):
        return len(data)


def write_document(path):
    """{"pad": "<filler>", "value": "<base64>", "tail": 1}, written in pieces."""
    piece = base64.b64encode(os.urandom(3 * MIB // 4 * 4))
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


def main():
    doc = File()
    with doc.open_binary() as w:
        pass
    write_document(doc.source)
    size = os.path.getsize(doc.source)

    def copy_baseline():
        with open(doc.source, "rb") as src:
            shutil.copyfileobj(src, Null(), 64 * 1024)

    copy_baseline()  # warm the page cache for both
    _, base_s, _ = timed(copy_baseline)
    streamed = _StreamedDict(File.from_path(doc.source))
    streamed.get_value_as_file("value")  # a first output file takes fresh pages, as the first read did
    out, extract_s, extract_peak = timed(lambda: streamed.get_value_as_file("value"))
    assert out is not None
    ratio = base_s / extract_s
    print(f"streamed result of {size / MIB:.0f} MiB, value of {VALUE / MIB:.0f} MiB of base64")
    print(f"  shutil.copyfileobj of the document   {base_s:7.3f} s  {size / base_s / MIB:8.0f} MiB/s")
    print(f"  get_value_as_file                    {extract_s:7.3f} s  {size / extract_s / MIB:8.0f} MiB/s"
          f"   ratio {ratio:.2f} (target >= 0.5) {'ok' if ratio >= 0.5 else 'BELOW TARGET'}")
    print(f"  peak memory above the interpreter's  +{extract_peak / MIB:.1f} MiB"
          f" (target < 64) {'ok' if extract_peak < LIMIT else 'OVER THE LIMIT'}")
    del out, streamed

    bodies = os.urandom(BODIES)
    source = io.BytesIO(bodies)
    _, b64_s, _ = timed(lambda: base64.b64encode(bodies))
    job = File()

    def write_content():
        with job.open(encoding="utf-8") as w:
            RemoteRunner._write_file_content_to_file(w, source, base64_encoding=True)

    _, write_s, write_peak = timed(write_content)
    print(f"job document with {BODIES / MIB:.0f} MiB of file bodies")
    print(f"  base64.b64encode                     {b64_s:7.3f} s  {BODIES / b64_s / MIB:8.0f} MiB/s")
    print(f"  _write_file_content_to_file          {write_s:7.3f} s  {BODIES / write_s / MIB:8.0f} MiB/s"
          f"   ratio {b64_s / write_s:.2f}   peak +{write_peak / MIB:.1f} MiB")


if __name__ == "__main__":
    main()
