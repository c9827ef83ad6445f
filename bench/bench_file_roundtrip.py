"""File round trip of a 200 MB content: memory and throughput against shutil.copyfileobj.

The streaming steps (writing through open_binary, copy, reading through open_binary in 64 KiB reads)
must stay within 64 MB of resident memory above the interpreter's. from_data and getvalue_binary take
or give the whole content as one bytes object, so they are reported on their own.

The baseline of File.copy() and of the 64 KiB reads is what a user would write with the standard library:
shutil.copyfileobj with the same 64 KiB pieces, from one plain file to another and from a plain file to a
sink that drops what it gets. It is the fair peer because it is the standard library's own copy loop over
the same bytes on the same disk, with no File around them. The copies are checked equal to the source
before any timing. Each comparison runs both sides once a round, in alternating order, over 5 rounds or
more (bench/_timing.py); the times and ratios printed are medians, the peaks the highest of the rounds.
"""
import filecmp
import gc
import os
import shutil
import sys
import tempfile
import time

from kalvos.core import File

from _timing import compare, report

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


def measure(label, step, baseline):
    gc.collect()
    reset_peak()
    start = time.perf_counter()
    result = step()
    elapsed = time.perf_counter() - start
    above = peak() - baseline
    rate = SIZE / elapsed / MIB
    print(f"{label:<48} {elapsed:7.3f} s {rate:8.0f} MiB/s   peak +{above / MIB:6.1f} MiB")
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
    worst = max(worst, above)

    def read_file():
        with copied.open_binary() as s:
            assert read_stream(s) == SIZE

    _, above = measure("open_binary 64 KiB reads", read_file, baseline)
    worst = max(worst, above)

    with tempfile.TemporaryDirectory() as tmp:
        plain_src, plain_dst = os.path.join(tmp, "src"), os.path.join(tmp, "dst")
        shutil.copyfile(copied.source, plain_src)

        def plain_copy():
            with open(plain_src, "rb") as a, open(plain_dst, "wb") as b:
                shutil.copyfileobj(a, b, CHUNK)

        def plain_read():
            with open(plain_src, "rb") as a:
                shutil.copyfileobj(a, Null(), CHUNK)

        plain_copy()
        assert filecmp.cmp(copied.source, source.source, shallow=False)
        assert filecmp.cmp(plain_dst, plain_src, shallow=False)

        peaks = []

        def timed_with_peak(step):
            # the streaming limit holds in every round
            gc.collect()
            reset_peak()
            start = time.perf_counter()
            step()
            elapsed = time.perf_counter() - start
            peaks.append(peak() - baseline)
            return elapsed

        copies = compare(source.copy, plain_copy, measure=timed_with_peak)
        reads = compare(read_file, plain_read, measure=timed_with_peak)
        worst = max([worst] + peaks)

    print(f"copy(): {SIZE / copies.kit / MIB:.0f} MiB/s, copyfileobj file -> file {SIZE / copies.base / MIB:.0f} MiB/s")
    print(f"64 KiB reads: {SIZE / reads.kit / MIB:.0f} MiB/s, "
          f"copyfileobj file -> sink {SIZE / reads.base / MIB:.0f} MiB/s")
    report("copy() time / copyfileobj file -> file", copies.ratio, rounds=copies.rounds)
    report("64 KiB reads time / copyfileobj file -> sink", reads.ratio, rounds=reads.rounds)
    within = report("streaming steps, worst peak of every run above the interpreter's", worst / MIB, LIMIT / MIB,
                    bound="under", unit=" MiB", digits=1)

    data, _ = measure("getvalue_binary (holds the whole content)", copied.getvalue_binary, baseline)
    assert len(data) == SIZE
    made, _ = measure("from_data of those bytes (holds them too)", lambda: File.from_data(data), baseline)
    del data
    gc.collect()
    with made.open_binary() as s:
        assert read_stream(s) == SIZE
    print(f"RSS after dropping the bytes: +{(rss() - baseline) / MIB:.1f} MiB")
    return 0 if within else 1


if __name__ == "__main__":
    sys.exit(main())
