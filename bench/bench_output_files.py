"""GenericAnalysis.get_output_file over many returned files: every file of a result of 2,500 and of 10,000
output files (256 bytes each, a few names listed twice) fetched once by name, in a shuffled order.

Two kept results: the parsed dictionary that execute keeps for the worker queues, and the streamed result
(_StreamedDict) over the same document in a File, as execute keeps it for the streamed queues.

The baseline is what a user would write who had the result and no kit: for the dictionary, one dict by name
built from the result's "files" list (setdefault, so the first of two entries of one name wins, as in the
kit), then one lookup and one base64 decode into a BytesIO per file; for the streamed result, json.load of
the document from the File's stream, then the same dict and lookups. It is the fair peer because it is the
obvious linear way in plain Python and does the same work per file (the decode into a new BytesIO), while it
checks nothing that the kit checks (the missing-key errors, the empty body), which only favours it. Both
sides' results are checked equal before any timing.

Each round times both sides, in alternating order; the ratio printed is the median of the rounds' ratios.
The time per call at both sizes shows whether the lookup is linear: the same time per call at 4x the
files, up to what the baseline's own growth shows of the memory caches (the shuffled order reaches the
larger result all over). BENCH_FILES (default "2500,10000") sets the sizes and BENCH_ROUNDS (default 5, at
least 5) the rounds.
"""
import base64
import gc
import io
import json
import os
import random
import statistics
import time

from kalvos.external.generic import GenericAnalysis
from kalvos.external.remote_runner import _StreamedDict

SIZES = [int(s) for s in os.environ.get("BENCH_FILES", "2500,10000").split(",")]
ROUNDS = max(5, int(os.environ.get("BENCH_ROUNDS", "5")))
TARGET = 1.5


def result_of(count):
    rng = random.Random(count)
    files = [{"filename": f"out/{i:05d}.txt", "body": base64.b64encode(rng.randbytes(256)).decode()}
             for i in range(count)]
    for i in range(0, count, 500):  # a later entry of an earlier name: never the one returned
        files.append({"filename": f"out/{i:05d}.txt", "body": base64.b64encode(b"later").decode()})
    names = [f"out/{i:05d}.txt" for i in range(count)]
    rng.shuffle(names)
    return {"files": files, "status": "done"}, names


def decoded(body):
    return io.BytesIO(base64.b64decode(body)) if body else None


# Each side hands every file to `use`: the check keeps them, the timed runs drop each one at once.
def dict_baseline(result, names, use):
    by_name = {}
    for entry in result["files"]:
        by_name.setdefault(entry["filename"], entry)
    for name in names:
        use(decoded(by_name[name]["body"]))


def streamed_baseline(streamed, names, use):
    with streamed._file.open_binary() as stream:
        dict_baseline(json.load(stream), names, use)


def kit(analysis, names, use):
    for name in names:
        use(analysis.get_output_file(name))


def drop(_):
    pass


def timed(fn, *args):
    gc.collect()
    gc.disable()  # as timeit does: the collector's passes grow with all live objects, not with this work
    try:
        start = time.perf_counter()
        value = fn(*args)
        elapsed = time.perf_counter() - start
    finally:
        gc.enable()
    del value
    return elapsed


def measure(label, count, analysis, baseline, kept, names):
    # Each run gets a new kept result, made before its timing: what the kit learns in its one pass over a
    # result is learnt again in every timed run.
    analysis._result_content = kept()
    got, want = [], []
    kit(analysis, names, lambda f: got.append(f.getvalue()))
    baseline(kept(), names, lambda f: want.append(f.getvalue()))
    assert got == want, f"{label}: the two sides differ"
    def kit_run():
        analysis._result_content = kept()
        return timed(kit, analysis, names, drop)

    kit_times, base_times, ratios = [], [], []
    for r in range(ROUNDS):
        if r % 2:
            k = kit_run()
            b = timed(baseline, kept(), names, drop)
        else:
            b = timed(baseline, kept(), names, drop)
            k = kit_run()
        kit_times.append(k)
        base_times.append(b)
        ratios.append(k / b)
    k, b, ratio = statistics.median(kit_times), statistics.median(base_times), statistics.median(ratios)
    per_call = (k / count * 1e6, b / count * 1e6)
    print(f"{count} files, {label}: kit {k * 1e3:.1f} ms ({per_call[0]:.2f} us a call), "
          f"baseline {b * 1e3:.1f} ms ({per_call[1]:.2f} us a call)")
    print(f"  ratio kit/baseline (median of {ROUNDS} rounds): {ratio:.2f} (target: at most {TARGET}) "
          f"{'ok' if ratio <= TARGET else 'ABOVE TARGET'}")
    return per_call


def parsed(result):
    text = json.dumps(result)
    return lambda: json.loads(text)  # a new dictionary each time, as each execute keeps one


def streamed(result):
    document = _StreamedDict.from_dict(result)._file
    return lambda: _StreamedDict(document)  # a new one over the same File, its names not yet read


def main():
    analysis = GenericAnalysis(executable_key="k", output_filenames=[])
    for label, baseline, keeper in (("dictionary result", dict_baseline, parsed),
                                    ("streamed result", streamed_baseline, streamed)):
        per_call = []
        for count in SIZES:
            result, names = result_of(count)
            per_call.append(measure(label, count, analysis, baseline, keeper(result), names))
        if len(per_call) > 1:
            kit_growth, base_growth = (per_call[-1][i] / per_call[0][i] for i in (0, 1))
            print(f"{label}: time a call at {SIZES[-1]} files over {SIZES[0]}: kit {kit_growth:.2f}, baseline "
                  f"{base_growth:.2f} (linear: about 1, or what the baseline shows of the caches)")


if __name__ == "__main__":
    main()
