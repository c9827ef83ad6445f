"""get_output_file against a plain walk of the kept result's "files", run over sequences of lookups and of
changes an app can make to the kept result between them: entries renamed, replaced, added, removed and
swapped, names of other kinds and of str subclasses, entries of a dict subclass, and for a streamed result
its File rewritten in place. Every answer and every error must be the walk's."""
import base64
import io
import json
import random

import pytest

from kalvos.core import File
from kalvos.external.generic import GenericAnalysis
from kalvos.external.remote_runner import _StreamedDict


def file_body(file_content, encoding="utf-8"):
    if file_content == "":
        return None
    return io.BytesIO(base64.b64decode(file_content.encode(encoding)))


def walk(result, filename, as_file):
    """The lookup as written: the first entry whose name equals `filename`, walking from the start."""
    for entry in result["files"]:
        if entry["filename"] == filename:
            body = file_body(entry["body"])
            break
    else:
        return None
    if body is not None and as_file:
        return File.from_data(body.getvalue())
    return body


class StreamedTwin:
    """The streamed result's item access written out: names kept from the first parse, a parse per item."""

    def __init__(self, data):
        self.data = data
        self._keys = None

    def __getitem__(self, item):
        if self._keys is None:
            self._keys = json.loads(self.data).keys()
        if item not in self._keys:
            raise KeyError(item)
        return json.loads(self.data)[item]


def outcome(ask):
    try:
        out = ask()
    except Exception as e:  # noqa: BLE001 - the error is what is compared
        return ("error", type(e), str(e))
    if out is None:
        return ("value", None)
    return ("value", type(out).__name__, out.getvalue_binary() if isinstance(out, File) else out.getvalue())


class AnyCase(str):
    def __eq__(self, other):
        return isinstance(other, str) and self.lower() == other.lower()

    __hash__ = str.__hash__


class Popping(str):
    """A name whose comparison drops the last entry of the list it stands in: app code inside the walk."""

    def __eq__(self, other):
        if self.files:
            self.files.pop()
        return str.__eq__(self, other)

    __hash__ = str.__hash__


class Shouting(dict):
    """An entry whose name reads in capitals."""

    def __getitem__(self, key):
        value = dict.__getitem__(self, key)
        return value.upper() if key == "filename" and isinstance(value, str) else value


NAMES = ["a", "b", "c", "A"]


def entry(name, tag):
    return {"filename": name, "body": base64.b64encode(f"{name}:{tag}".encode()).decode()}


# ---- changes of a kept dict result, drawn once and made on each side's own objects ------------------

def draw(rng, size, streamed):
    kinds = ["rename", "non-dict", "no name", "append", "delete", "swap", "other kind", "no body", "empty body",
             "new list", "in place"]
    if not streamed:
        kinds += ["str subclass", "popping", "dict subclass"]
    kind = rng.choice(kinds)
    i, j = (rng.randrange(size), rng.randrange(size)) if size else (0, 0)
    return kind, i, j, rng.choice(NAMES), rng.randrange(1000), rng.choice(["x", 3, None, ["filename"], ("a",)]), \
        rng.random()


def change(result, drawn):
    kind, i, j, name, tag, other, r = drawn
    files = result["files"]
    if not files and kind not in ("append", "new list"):
        kind = "append"
    if kind == "rename" and isinstance(files[i], dict):
        files[i]["filename"] = name
    elif kind == "non-dict":
        files[i] = other
    elif kind == "no name":
        files[i] = {"body": entry(name, tag)["body"]}
    elif kind == "append":
        files.append(entry(name, tag))
    elif kind == "delete":
        del files[i]
    elif kind == "swap":
        files[i], files[j] = files[j], files[i]
    elif kind == "other kind" and isinstance(files[i], dict):
        files[i]["filename"] = other
    elif kind == "no body" and isinstance(files[i], dict):
        files[i].pop("body", None)
    elif kind == "empty body" and isinstance(files[i], dict):
        files[i]["body"] = ""
    elif kind == "new list":
        result["files"] = [entry(n, tag) for n in NAMES[: 1 + int(r * 4)]]
    elif kind == "in place":
        files[:] = files[::-1]
    elif kind == "str subclass" and isinstance(files[i], dict):
        files[i]["filename"] = AnyCase(name.upper() if r < 0.5 else name)
    elif kind == "popping" and isinstance(files[i], dict):
        popping = Popping(name)
        popping.files = files
        files[i]["filename"] = popping
    elif kind == "dict subclass":
        files[i] = Shouting(entry(name.lower(), tag))


def start(rng):
    return {"files": [entry(rng.choice(NAMES), t) for t in range(rng.randrange(1, 6))], "other": 1}


def ask(rng):
    name = rng.choice(NAMES + ["zz"])
    return (AnyCase(name) if rng.random() < 0.1 else name), rng.random() < 0.3


@pytest.mark.parametrize("seed", range(3))
def test_a_kept_dict_result_changed_between_lookups(seed):
    rng = random.Random(seed)
    for _ in range(120):
        state = start(rng)
        kept, mine = json.loads(json.dumps(state)), json.loads(json.dumps(state))
        analysis = GenericAnalysis(files=[])
        analysis._result_content = kept
        for _ in range(25):
            if rng.random() < 0.4:
                drawn = draw(rng, len(kept["files"]), streamed=False)
                change(kept, drawn)
                change(mine, drawn)
                continue
            name, as_file = ask(rng)
            got = outcome(lambda: analysis.get_output_file(name, as_file=as_file))
            want = outcome(lambda: walk(mine, name, as_file))
            assert got == want, (name, as_file, mine)


def rewrite(file, data):
    with file.open_binary() as stream:
        stream.write(data)
        stream.truncate()


@pytest.mark.parametrize("seed", range(3))
def test_a_streamed_result_whose_document_changes_between_lookups(seed):
    rng = random.Random(1000 + seed)
    for _ in range(60):
        model = start(rng)
        data = json.dumps(model).encode()
        kept, mine = _StreamedDict(File.from_data(data)), StreamedTwin(data)
        analysis = GenericAnalysis(files=[])
        analysis._result_content = kept
        for _ in range(20):
            if rng.random() < 0.4:
                change(model, draw(rng, len(model["files"]), streamed=True))
                data = json.dumps(model).encode()
                if rng.random() < 0.1:
                    data = data[: rng.randrange(len(data))]  # a document the reader refuses
                if rng.random() < 0.8:
                    rewrite(kept._file, data)  # the same File, rewritten in place
                else:
                    kept._file = File.from_data(data)
                mine.data = data
                continue
            name, as_file = ask(rng)
            got = outcome(lambda: analysis.get_output_file(name, as_file=as_file))
            want = outcome(lambda: walk(mine, name, as_file))
            assert got == want, (name, as_file, data)


# Each kind of change on its own, after every name was asked for once: what a lookup learnt of the
# list before the change must not answer after it.
@pytest.mark.parametrize("streamed", [False, True], ids=["dict", "streamed"])
@pytest.mark.parametrize("drawn", [
    ("rename", 0, 0, "b", 1, None, 0), ("rename", 1, 0, "c", 1, None, 0), ("non-dict", 0, 0, "a", 1, "x", 0),
    ("non-dict", 1, 0, "a", 1, 3, 0), ("no name", 0, 0, "c", 1, None, 0), ("no name", 1, 0, "a", 1, None, 0),
    ("append", 0, 0, "c", 1, None, 0), ("delete", 0, 0, "a", 1, None, 0), ("swap", 0, 1, "a", 1, None, 0),
    ("other kind", 0, 0, "a", 1, None, 0), ("no body", 1, 0, "a", 1, None, 0), ("empty body", 0, 0, "a", 1, None, 0),
    ("in place", 0, 0, "a", 1, None, 0), ("str subclass", 0, 0, "B", 1, None, 0), ("popping", 0, 0, "b", 1, None, 0),
    ("dict subclass", 1, 0, "a", 1, None, 0),
], ids=lambda d: f"{d[0]}-{d[1]}")
def test_one_change_after_every_name_was_asked(streamed, drawn):
    if streamed and drawn[0] in ("str subclass", "popping", "dict subclass"):
        pytest.skip("not a JSON value")
    model = {"files": [entry("a", "A"), entry("b", "B")]}
    mine = json.loads(json.dumps(model))
    analysis = GenericAnalysis(files=[])
    if streamed:
        kept = _StreamedDict.from_dict(model)
        analysis._result_content = kept
    else:
        analysis._result_content = model
    for name in ["a", "b", "c"]:
        analysis.get_output_file(name)
    change(mine, drawn)
    if streamed:
        rewrite(kept._file, json.dumps(mine).encode())
    else:
        change(model, drawn)
    for name in ["b", "a", "c", "B"]:
        got = outcome(lambda: analysis.get_output_file(name))
        want = outcome(lambda: walk(mine if not streamed else StreamedTwin(json.dumps(mine).encode()), name, False))
        assert got == want, name
