"""File round trip of a 200 MB content: memory and throughput against shutil.copyfileobj.

The streaming steps (writing through open_binary, copy, reading through open_binary in 64 KiB reads)
must stay within 64 MB of resident memory above the interpreter's. from_data and getvalue_binary take
or give the whole content as one bytes object, so they are reported on their own.
"""
import gc
import os
import shutil
import sys
import tempfile
import time

from kalvos.core import File

SIZE = 200 * 1024 * 1024
CHUNK = 64 * 1024
LIMIT = 64 * 1024 * 1024
MIB = 1024 * 1024


def rss():
    with open("/proc/self/status") as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) * 1024
    raise RuntimeError("no VmRSS")


def peak():
    with open("/proc/self/status") as status:
        for line in status:
            if line.startswith("VmHWM:"):
                return int(line.split()[1]) * 1024
    raise RuntimeError("no VmHWM")


def reset_peak():
    with open("/proc/self/clear_refs", "w") as f:
        f.write("5")  # resets VmHWM to the current RSS


def measure(label, step, baseline, *, bound=True):
    gc.collect()
    reset_peak()
    start = time.perf_counter()
    result = step()
    elapsed = time.perf_counter() - start
    above = peak() - baseline
    rate = SIZE / elapsed / MIB
    verdict = "" if not bound else ("  ok" if above < LIMIT else "  OVER THE LIMIT")
    print(f"{label:<48} {elapsed:7.3f} s {rate:8.0f} MiB/s   peak +{above / MIB:6.1f} MiB{verdict}")
    measure.last_elapsed = elapsed
    return result, above


class Null:
    def write(self, data):
        return len(data)


def read_stream(stream):
    total = 0
    while True:
        block = stream.read(CHUNK)
        if not block:
            return total
        total += len(block)


def main():
    chunk = bytes(range(256)) * (CHUNK // 256)
    gc.collect()
    baseline = rss()
    print(f"content {SIZE / MIB:.0f} MiB, interpreter RSS {baseline / MIB:.1f} MiB, streaming limit +{LIMIT / MIB:.0f} MiB")
    worst = 0

    def write_through_stream():
        f = File()
        with f.open_binary() as s:
            for _ in range(SIZE // CHUNK):
                s.write(chunk)
        return f

    source, above = measure("File() + open_binary 64 KiB writes", write_through_stream, baseline)
    worst = max(worst, above)

    copied, above = measure("copy()", source.copy, baseline)
    copy_time = measure.last_elapsed
    worst = max(worst, above)

    def read_file():
        with copied.open_binary() as s:
            assert read_stream(s) == SIZE

    _, above = measure("open_binary 64 KiB reads", read_file, baseline)
    read_time = measure.last_elapsed
    worst = max(worst, above)

    with tempfile.TemporaryDirectory() as tmp:
        plain_src = os.path.join(tmp, "src")
        shutil.copyfile(copied.source, plain_src)

        def plain_copy():
            with open(plain_src, "rb") as a, open(os.path.join(tmp, "dst"), "wb") as b:
                shutil.copyfileobj(a, b, CHUNK)

        measure("shutil.copyfileobj file -> file (compare copy)", plain_copy, baseline)
        plain_copy_time = measure.last_elapsed

        def plain_read():
            with open(plain_src, "rb") as a:
                shutil.copyfileobj(a, Null(), CHUNK)

        measure("shutil.copyfileobj file -> sink (compare reads)", plain_read, baseline)
        plain_read_time = measure.last_elapsed

    print(f"ratio copy() / copyfileobj: {copy_time / plain_copy_time:.2f}   "
          f"ratio 64 KiB reads / copyfileobj: {read_time / plain_read_time:.2f}")

    print(f"streaming steps: worst peak +{worst / MIB:.1f} MiB above the interpreter "
          f"({'within' if worst < LIMIT else 'OVER'} the +{LIMIT / MIB:.0f} MiB limit)")

    data, _ = measure("getvalue_binary (holds the whole content)", copied.getvalue_binary, baseline, bound=False)
    assert len(data) == SIZE
    made, _ = measure("from_data of those bytes (holds them too)", lambda: File.from_data(data), baseline, bound=False)
    del data
    gc.collect()
    with made.open_binary() as s:
        assert read_stream(s) == SIZE
    print(f"RSS after dropping the bytes: +{(rss() - baseline) / MIB:.1f} MiB")
    return 0 if worst < LIMIT else 1


if __name__ == "__main__":
    sys.exit(main())
