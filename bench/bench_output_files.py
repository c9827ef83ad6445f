"""GenericAnalysis.get_output_file over many returned files: a shuffled sample of the names of a result of
500 and of 2,000 output files (256 bytes each, a few names listed twice), each fetched by name.

Two kept results: the parsed dictionary that execute keeps for the worker queues, and the streamed result
(_StreamedDict) over the same document in a File, as execute keeps it for the streamed queues.

The kept result is the app's own: it can rename, replace or reorder the entries, or rewrite the streamed
result's File, between two calls, so every call walks the result's "files" as it stands. The baseline is
that walk in plain Python, what a user would write for one file by name: the first entry whose "filename"
is the name, its body base64-decoded into a BytesIO; for the streamed result the list read again from the
File's stream with json.load on each call. An index built once would be faster on both sides and wrong
after any such change, so neither side keeps one. Both sides' results are checked equal before any timing.

Both sides run in alternating order over at least 5 rounds (the shared loop in _timing.py); the ratio
printed is the median of the rounds' ratios kit / baseline. BENCH_FILES (default "500,2000") sets the sizes,
BENCH_LOOKUPS (default 200) the names fetched in a run.
"""
import base64
import io
import json
import os
import random
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from _timing import compare, report  # noqa: E402

from kalvos.external.generic import GenericAnalysis  # noqa: E402
from kalvos.external.remote_runner import _StreamedDict  # noqa: E402

SIZES = [int(s) for s in os.environ.get("BENCH_FILES", "500,2000").split(",")]
LOOKUPS = int(os.environ.get("BENCH_LOOKUPS", "200"))
TARGETS = {"dictionary result": 1.0, "streamed result": 1.0}


def result_of(count):
    rng = random.Random(count)
    files = [{"filename": f"out/{i:05d}.txt", "body": base64.b64encode(rng.randbytes(256)).decode()}
             for i in range(count)]
    for i in range(0, count, 500):  # a later entry of an earlier name: never the one returned
        files.append({"filename": f"out/{i:05d}.txt", "body": base64.b64encode(b"later").decode()})
    names = [f"out/{i:05d}.txt" for i in range(count)]
    rng.shuffle(names)
    return {"files": files, "status": "done"}, names[:LOOKUPS]


def walked(files, name):
    for entry in files:
        if entry["filename"] == name:
            body = entry["body"]
            return io.BytesIO(base64.b64decode(body)) if body else None
    raise KeyError(name)


def dict_baseline(result, names, use):
    for name in names:
        use(walked(result["files"], name))


def streamed_baseline(streamed, names, use):
    for name in names:
        with streamed._file.open_binary() as stream:
            use(walked(json.load(stream)["files"], name))


def kit(analysis, names, use):
    for name in names:
        use(analysis.get_output_file(name))


def drop(_):
    pass


def measure(label, count, analysis, baseline, kept, names):
    analysis._result_content = kept
    got, want = [], []
    kit(analysis, names, lambda f: got.append(f.getvalue()))
    baseline(kept, names, lambda f: want.append(f.getvalue()))
    assert got == want, f"{label}: the two sides differ"
    runs = compare(lambda: kit(analysis, names, drop), lambda: baseline(kept, names, drop))
    target = TARGETS[label]
    print(f"{count} files, {label}, {len(names)} lookups: kit {runs.kit * 1e3:.1f} ms, "
          f"Python walk {runs.base * 1e3:.1f} ms")
    report(f"{count} files, {label}: kit time / Python walk", runs.ratio, target, rounds=runs.rounds)


def main():
    analysis = GenericAnalysis(executable_key="k", output_filenames=[])
    for count in SIZES:
        result, names = result_of(count)
        measure("dictionary result", count, analysis, dict_baseline, json.loads(json.dumps(result)), names)
        streamed = _StreamedDict(_StreamedDict.from_dict(result)._file)
        measure("streamed result", count, analysis, streamed_baseline, streamed, names)


if __name__ == "__main__":
    main()
