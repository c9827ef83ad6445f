"""Hostile values and the walk of the kit's callables that hands them over.

The same code serves both sides: the test process lists the batches (one per module's functions, one
per class) and every batch runs in a child interpreter (`python _hostile.py BATCH PLAN DIR BOUND`,
PLAN the JSON of where the batch's objects are found). That child imports the modules the plan names
and forks one process per hostile value, which makes every call of the batch
with that value; a crash or a hang (past BOUND seconds) ends that process alone. Before each call the
process appends `#N [value] call` to its log, so the last line names the call that crashed or hung.
The outcome of every value lands in DIR/results.json. A parser does its work when its results are
asked for, so what a call with a document (a text, its bytes or a stream over it) gives back is read
through as well.

Any exception from a call is fine; SystemError is not (a native function returned NULL without an
error, or a result with an error set) and is reported on stdout as `SYSTEMERROR <call>: <text>`; nor is
harm a call does without raising (a class's dict written behind the method cache), reported as
`FAULT <call>: <text>`.
"""
from __future__ import annotations

import abc
import enum
import gc
import importlib
import inspect
import io
import math
import os
import pathlib
import re
import sys
from typing import Any, Callable, Iterator

# -- the hostile values ---------------------------------------------------------------------------


class Boom(Exception):
    """What the hostile objects raise."""


PROTOCOLS = ("__eq__", "__hash__", "__iter__", "__len__", "__index__", "__int__", "__float__", "__bool__",
             "__str__", "__repr__", "items", "keys", "values", "__getitem__", "__contains__", "__fspath__")


class Plain:
    """An object that answers every protocol plausibly: one key "a" whose value is 1, a length of 1,
    the number 1, the text "a"."""

    def __eq__(self, other): return self is other
    def __hash__(self): return 7
    def __iter__(self): return iter(["a"])
    def __len__(self): return 1
    def __index__(self): return 1
    def __int__(self): return 1
    def __float__(self): return 1.0
    def __bool__(self): return True
    def __str__(self): return "a"
    def __repr__(self): return "Plain()"
    def items(self): return [("a", 1)]
    def keys(self): return ["a"]
    def values(self): return [1]
    def __getitem__(self, key): return 1
    def __contains__(self, key): return True
    def __fspath__(self): return "a"


def _raising(name):
    def method(self, *args, **kwargs):
        raise Boom(name)
    method.__name__ = name
    return method


# One class per protocol method, raising from that one only; and one raising from all of them.
RAISES_ONE = {name: type(f"Raises{name.strip('_').title()}", (Plain,), {name: _raising(name)}) for name in PROTOCOLS}
RaisesAll = type("RaisesAll", (Plain,), {name: _raising(name) for name in PROTOCOLS})


class EvilStr(str):
    """A real str (isinstance passes) whose Python-level methods raise."""
    __eq__ = _raising("__eq__")
    __hash__ = _raising("__hash__")
    __str__ = _raising("__str__")
    __repr__ = _raising("__repr__")
    __len__ = _raising("__len__")
    __iter__ = _raising("__iter__")
    encode = _raising("encode")


class EqRaisingStr(str):
    """A str that hashes as its text but raises when compared: a keyword name, say."""
    __hash__ = str.__hash__
    __eq__ = _raising("__eq__")
    __ne__ = _raising("__ne__")


class EvilInt(int):
    __index__ = _raising("__index__")
    __int__ = _raising("__int__")
    __float__ = _raising("__float__")
    __eq__ = _raising("__eq__")
    __hash__ = _raising("__hash__")
    __bool__ = _raising("__bool__")
    __repr__ = _raising("__repr__")


class EvilFloat(float):
    __float__ = _raising("__float__")
    __eq__ = _raising("__eq__")
    __hash__ = _raising("__hash__")
    __repr__ = _raising("__repr__")


class EvilDict(dict):
    """A real dict whose Python-level mapping methods raise (the C-level storage is intact)."""
    items = _raising("items")
    keys = _raising("keys")
    values = _raising("values")
    __getitem__ = _raising("__getitem__")
    __iter__ = _raising("__iter__")
    __len__ = _raising("__len__")
    __contains__ = _raising("__contains__")
    get = _raising("get")


class EvilList(list):
    __iter__ = _raising("__iter__")
    __len__ = _raising("__len__")
    __getitem__ = _raising("__getitem__")


class LyingLength(Plain):
    """Claims a million items; has none."""
    def __len__(self): return 10**6
    def __iter__(self): return iter(())
    def __getitem__(self, key): raise IndexError(key)
    def items(self): return []
    def keys(self): return []


class HugeLength(Plain):
    def __len__(self): return sys.maxsize


class ItemsYielding(dict):
    """A dict (so the fast paths may take it) and a mapping whose items() yields `shape` entries."""

    def __init__(self, shape):
        super().__init__(a=1, b=2)
        self._shape = shape

    def items(self):
        return list(self._shape)

    def keys(self):
        return [k[0] if isinstance(k, (list, tuple)) and k else "a" for k in self._shape]


class MappingYielding(Plain):
    """A mapping that is no dict, whose items() yields `shape` entries."""

    def __init__(self, shape):
        self._shape = shape

    def items(self):
        return list(self._shape)


def _munch_base():
    """munch.Munch where it is installed, else a dict with munch's attribute access."""
    try:
        from munch import Munch
        return Munch
    except ImportError:
        class AttributeDict(dict):
            def __getattr__(self, name):
                try:
                    return self[name]
                except KeyError:
                    raise AttributeError(name) from None
        return AttributeDict


class MunchYielding(_munch_base()):
    """An attribute dictionary (params and soil properties come as Munch) whose items() yields
    `shape` entries; its attributes still read its real keys."""

    def __init__(self, shape):
        super().__init__(a=1, b=2)
        object.__setattr__(self, "_shape", shape)

    def items(self):
        return list(object.__getattribute__(self, "_shape"))


class MutatingItems(dict):
    """A dict whose items()/keys()/iteration empty it and add other keys while they are walked."""

    def __init__(self):
        super().__init__({f"k{i}": [i, {"x": i}] for i in range(8)})

    def _walk(self, pairs):
        for n, key in enumerate(list(super().keys())):
            value = super().get(key)
            self.clear()
            self[f"new{n}"] = [n] * 100
            yield (key, value) if pairs else key

    def items(self): return self._walk(True)
    def keys(self): return self._walk(False)
    def __iter__(self): return self._walk(False)


class Clearing:
    """An item that empties the container holding it from every protocol method it is asked."""

    def __init__(self, box):
        self._box = box

    def _clear(self):
        box = self._box
        if box is not None:
            box.clear()

    def __eq__(self, other): self._clear(); return False
    def __hash__(self): self._clear(); return 3
    def __iter__(self): self._clear(); return iter(["a"])
    def __len__(self): self._clear(); return 1
    def __index__(self): self._clear(); return 1
    def __int__(self): self._clear(); return 1
    def __float__(self): self._clear(); return 1.0
    def __bool__(self): self._clear(); return True
    def __str__(self): self._clear(); return "a"
    def __repr__(self): self._clear(); return "Clearing()"
    def __fspath__(self): self._clear(); return "a"
    def items(self): self._clear(); return [("a", 1)]
    def keys(self): self._clear(); return ["a"]
    def __getitem__(self, key): self._clear(); return 1
    def __getattr__(self, name):
        if name.startswith("__"):
            raise AttributeError(name)
        self._clear()
        raise AttributeError(name)


class ClearingStr(str):
    """A str item that empties its list when hashed, compared or converted."""

    def __new__(cls, text, box):
        self = super().__new__(cls, text)
        self.box = box
        return self

    def __hash__(self): self.box.clear(); return str.__hash__(self)
    def __eq__(self, other): self.box.clear(); return str.__eq__(self, other)
    def __str__(self): self.box.clear(); return str.__str__(self)


class ClearingDict(dict):
    """A dict item that empties its container when its mapping methods are asked."""

    def __init__(self, box):
        super().__init__(a=1, b=[1, 2])
        self._box = box

    def _clear(self):
        self._box.clear()

    def items(self): self._clear(); return list(dict.items(self))
    def keys(self): self._clear(); return list(dict.keys(self))
    def values(self): self._clear(); return list(dict.values(self))
    def __iter__(self): self._clear(); return iter(list(dict.keys(self)))
    def __getitem__(self, key): self._clear(); return dict.__getitem__(self, key)
    def get(self, key, default=None): self._clear(); return dict.get(self, key, default)
    def __contains__(self, key): self._clear(); return dict.__contains__(self, key)
    def copy(self): self._clear(); return dict(self)


class SplitsIntoShrinkingList(Plain):
    """A key that is no str: split() (and its other text methods) give a list whose items empty it
    when hashed or compared, as a mapping lookup does."""

    def _parts(self, *args, **kwargs):
        return list_of_strs_emptied_by_its_items(len(PATH))

    split = rsplit = strip = lower = encode = decode = copy = _parts
    def __str__(self): return ".".join(PATH)


def list_emptied_by_its_dict_items(n=64):
    box: list = []
    box.extend(ClearingDict(box) for _ in range(n))
    return box


def list_emptied_by_its_items(n=64):
    box: list = []
    box.extend(Clearing(box) for _ in range(n))
    box.extend([1, "a", 2.0, None] * 4)
    return box


# The key path that NESTED holds: a walk along its parts finds every one of them.
PATH = ("a", "b", "c")


def nested():
    return {"a": {"b": {"c": 1}}, "x": 1}


def list_of_strs_emptied_by_its_items(n=64):
    box: list = []
    box.extend(ClearingStr(PATH[i % len(PATH)], box) for i in range(n))
    return box


def dict_emptied_by_its_values(n=64):
    box: dict = {}
    for i in range(n):
        box[f"k{i}"] = Clearing(box)
    return box


def cyclic_list():
    x: list = [1, "a"]
    x.append(x)
    return x


def cyclic_dict():
    x: dict = {"a": 1}
    x["self"] = x
    x["list"] = [x]
    return x


def deep_list(depth=100_000):
    x: list = []
    for _ in range(depth):
        x = [x]
    return x


def deep_dict(depth=100_000):
    x: dict = {}
    for _ in range(depth):
        x = {"a": x}
    return x


# -- documents and streams: the shapes that stall or crash a parser or reader --------------------------


def _once(make):
    """make(), called once: a value process makes a big text at its first use and then hands out
    forms of it (a fresh stream per call) without making it again."""
    made = []

    def get():
        if not made:
            made.append(make())
        return made[0]
    return get


def deep_xml(depth=100_000):
    return "<a>" * depth + "</a>" * depth


def deep_json(depth=100_000):
    """Objects and arrays in turn, `depth` levels."""
    return '{"a": [' * (depth // 2) + "]}" * (depth // 2)


# A token this long read in pieces this small: a reader that rescans an unfinished token on every
# piece it feeds (its work grows with the square of the token) takes about a minute for one call,
# one that reads it in linear time a tenth of a second.
LONG_TOKEN = 16 << 20
LONG_TOKEN_PIECE = 4096


def long_attribute_xml():
    return b'<Results b="' + b"x" * LONG_TOKEN + b'"><Header>h</Header></Results>'


def unclosed_tags_xml(n=400_000):
    return b"<a " * n


# The block openings the output parsers look for, each repeated with no closing: a parser that
# searches for the closing from every opening again takes time that grows with the square of the text.
def unclosed_fod(n=40_000):
    head = ("[VERSION EXTERNALS]\nPilecapCalc.dll=19.1\n[END OF VERSION EXTERNALS]\n"
            "[MODEL]\n1 : Model = Tension Piles\n[END OF MODEL]\n"
            "[CALCULATIONTYPE]\n  0 : Main calculationtype = \n  0 : Sub calculationtype\n[END OF CALCULATIONTYPE]\n")
    return head + "[END OF INPUT DATA]\n[DUMPFILE]\n[T]\n[TABLE]\n[COLUMN INDICATION]\n" * n


SLD_OPENINGS = ("[Results]", "[Vertical]", "[Depths]", "[Leakages]", "[Drained Layers]", "[Stresses]",
                "[Column Indication]", "[Stress Data]", "[Time-dependent Data]", "[Vertical Data at Time]",
                "[RESIDUAL SETTLEMENTS]", "[DATA COUNT]", "[RESIDUAL SETTLEMENT DATA]", "[Time-Settlement per Load]")


def unclosed_sld(n=12_000):
    return "FILENAME : C:\\a.sld\n" + "\n".join(SLD_OPENINGS * n) + "\n"


def blanks_before_coordinate(n=1 << 20):
    """A coordinate line whose axis is neither X nor Z after a long run of blanks: a backtracking
    match of `value = axis co-ordinate` tries every split of the run."""
    return "[Results]\n[Vertical]\n" + " " * n + "= Y co-ordinate\n[End of Vertical]\n[End of Results]\n"


class ShortReads(io.RawIOBase):
    """A seekable raw stream over `data` whose read and readinto give at most `most` bytes per call, as
    a pipe or socket may: a reader must go on until a read gives nothing (the end)."""

    def __init__(self, data: bytes, most: int):
        super().__init__()
        self._data = data
        self._most = most
        self._pos = 0

    def readable(self): return True
    def seekable(self): return True
    def tell(self): return self._pos

    def seek(self, pos, whence=0):
        self._pos = max(0, [pos, self._pos + pos, len(self._data) + pos][whence])
        return self._pos

    def readinto(self, buffer):
        piece = self._data[self._pos:self._pos + min(self._most, len(buffer))]
        buffer[:len(piece)] = piece
        self._pos += len(piece)
        return len(piece)

    def readline(self, size=-1):
        # A whole line, as readline() must give; the base class would read it one byte per call.
        end = self._data.find(b"\n", self._pos)
        end = len(self._data) if end < 0 else end + 1
        if size is not None and size >= 0:
            end = min(end, self._pos + size)
        line = self._data[self._pos:end]
        self._pos = max(self._pos, end)
        return line


SMALL_XML = (b'<?xml version="1.0" encoding="utf-8"?><Results><Header>h</Header>'
             + b"".join(b"<SectionConcreteCheckResult><SectionId>%d</SectionId><ExtremeResults><E><C><ResultType>"
                        b"Shear</ResultType><CheckResults><ConcreteCheckResultBase><CheckValue>0.5</CheckValue>"
                        b"<Result>OK</Result></ConcreteCheckResultBase></CheckResults></C></E></ExtremeResults>"
                        b"</SectionConcreteCheckResult>" % i for i in range(3))
             + b'<Node guid="a"><output0 value="1"/></Node></Results>')
SMALL_JSON = b'{"a": "b", "k": "' + b"v" * 300 + b'", "n": [1, {"x": null}], "x": "y"}'


def _document_forms(name, text, forms):
    """Table rows for `text` (a maker of str or bytes) in each of `forms`: the text itself, it encoded
    or decoded, and streams over it (made for each call, as a call reads them)."""
    text = _once(text)
    as_str = _once(lambda: text() if isinstance(text(), str) else text().decode("utf-8"))
    as_bytes = _once(lambda: text() if isinstance(text(), bytes) else text().encode("utf-8"))
    makers = {
        "str": (as_str, True),
        "bytes": (as_bytes, True),
        "bytesio": (lambda: io.BytesIO(as_bytes()), False),
        "stringio": (lambda: io.StringIO(as_str()), False),
        "file": (lambda: importlib.import_module("kalvos.core").File.from_data(as_bytes()), True),
        "4k-reads": (lambda: ShortReads(as_bytes(), LONG_TOKEN_PIECE), False),
    }
    return [(f"{name}-{form}", *makers[form]) for form in forms]


DOCUMENTS: list[tuple[str, Callable[[], Any], bool]] = [
    *_document_forms("xml-deep", deep_xml, ("str", "bytes", "bytesio")),
    *_document_forms("json-deep", deep_json, ("str", "bytes", "bytesio", "file")),
    *_document_forms("xml-long-attribute", long_attribute_xml, ("4k-reads",)),
    *_document_forms("xml-unclosed-tags", unclosed_tags_xml, ("bytes", "bytesio")),
    *_document_forms("fod-unclosed-blocks", unclosed_fod, ("str", "stringio")),
    *_document_forms("sld-unclosed-blocks", unclosed_sld, ("str", "stringio")),
    *_document_forms("sld-blanks-before-coordinate", blanks_before_coordinate, ("str", "stringio")),
    ("stream-one-byte-per-read-xml", lambda: ShortReads(SMALL_XML, 1), False),
    ("stream-one-byte-per-read-json", lambda: ShortReads(SMALL_JSON, 1), False),
]

DOCUMENT_VALUES = frozenset(name for name, _, _ in DOCUMENTS)

# The documents go to the batches that take a document: a callable with a parameter for a stream, a
# file, bytes or a text, by its annotation or its name. Elsewhere they would repeat what the plain text
# values show, at the cost of a process per batch and value.
_DOCUMENT_ANNOTATION = re.compile(r"\b(IO|BinaryIO|TextIO|BytesIO|StringIO|File|bytes|bytearray|AnyStr)\b")
_DOCUMENT_NAME_PARTS = {"file", "stream", "xml", "json", "text", "content", "data", "string", "document", "body"}


def _takes_document(fn) -> bool:
    try:
        params = inspect.signature(fn).parameters.values()
    except (TypeError, ValueError):
        return False
    for p in params:
        ann = p.annotation
        text = "" if ann is inspect.Parameter.empty else ann if isinstance(ann, str) else getattr(ann, "__name__", repr(ann))
        if _DOCUMENT_ANNOTATION.search(str(text)):
            return True
        # A text by its name (`data`, `file_content`), unless its annotation says otherwise (`as_file: bool`).
        if _DOCUMENT_NAME_PARTS & set(p.name.lower().split("_")) and (not text or re.search(r"\b(str|Any)\b", str(text))):
            return True
    return False


def takes_documents(batch: str, objs: dict[str, Any]) -> bool:
    member = batch.partition(":")[2]
    if member == "functions":
        return any(_takes_document(o) for o in objs.values() if not isinstance(o, type))
    cls = objs[member]
    return _takes_document(cls) or any(
        callable(getattr(cls, name, None)) and _takes_document(getattr(cls, name))
        for name, raw in class_members(cls) if not isinstance(raw, type))


def _kit_objects():
    """A few of the kit's own objects, handed where others are expected."""
    made = []
    for module, expr in (("kalvos.core", "m.File.from_data(b'x')"), ("kalvos.core", "m.Color(1, 2, 3)"),
                         ("kalvos.geometry", "m.Point(1, 2)"), ("kalvos.geometry", "m.GeoPoint(1, 2)")):
        try:
            m = importlib.import_module(module)
            made.append((f"kit:{expr[2:]}", lambda m=m, expr=expr: eval(expr, {"m": m})))
        except Exception:
            pass
    return made


# (name, factory, shared): a shared value is made once per batch, the others anew for every call
# because the call may change them.
HOSTILE: list[tuple[str, Callable[[], Any], bool]] = [
    ("None", lambda: None, True),
    ("2**64", lambda: 2**64, True),
    ("-2**63-1", lambda: -2**63 - 1, True),
    ("10**400", lambda: 10**400, True),
    ("-10**400", lambda: -10**400, True),
    ("nan", lambda: math.nan, True),
    ("inf", lambda: math.inf, True),
    ("-inf", lambda: -math.inf, True),
    ("str-4MB", lambda: "x" * (4 << 20), True),
    ("str-NUL", lambda: "a\0b", True),
    ("str-CRLF", lambda: "a\r\nX-Injected: 1\r\n\r\n", True),
    ("str-surrogate", lambda: "\ud800", True),
    ("str-surrogate-pair-halves", lambda: "a\udc80\ud800b", True),
    ("bytes-not-utf8", lambda: b"\xff\xfe\x80\xc3", True),
    ("bytearray-not-utf8", lambda: bytearray(b"\xff\x00\xc3"), False),
    ("memoryview-strided", lambda: memoryview(b"abcdefgh")[::2], True),
    ("list-cyclic", cyclic_list, False),
    ("dict-cyclic", cyclic_dict, False),
    ("list-deep", deep_list, True),
    ("dict-deep", deep_dict, True),
    ("raises-all", RaisesAll, True),
    *((f"raises-{name}", cls, True) for name, cls in RAISES_ONE.items()),
    ("str-subclass-raising", lambda: EvilStr("value"), True),
    ("int-subclass-raising", lambda: EvilInt(3), True),
    ("float-subclass-raising", lambda: EvilFloat(2.5), True),
    ("dict-subclass-raising", lambda: EvilDict(a=1), True),
    ("list-subclass-raising", lambda: EvilList([1, 2]), True),
    ("length-lies", LyingLength, True),
    ("length-maxsize", HugeLength, True),
    ("items-yield-lists", lambda: ItemsYielding([["a", 1], ["b", 2]]), False),
    ("items-yield-1-tuples", lambda: ItemsYielding([("a",), ("b",)]), False),
    ("items-yield-3-tuples", lambda: ItemsYielding([("a", 1, 2)]), False),
    ("items-yield-non-iterables", lambda: ItemsYielding([1, None]), False),
    ("mapping-items-yield-1-tuples", lambda: MappingYielding([("a",)]), False),
    ("mapping-items-yield-lists", lambda: MappingYielding([["a", 1]]), False),
    ("items-yield-iterators", lambda: ItemsYielding([iter(["a", 1]), iter(["b", 2])]), False),
    ("munch-items-yield-lists", lambda: MunchYielding([["a", 1], ["b", {"c": 2}]]), False),
    ("items-mutate-while-iterated", MutatingItems, False),
    ("list-emptied-by-its-items", list_emptied_by_its_items, False),
    ("list-of-str-emptied-by-its-items", list_of_strs_emptied_by_its_items, False),
    ("list-emptied-by-its-dict-items", list_emptied_by_its_dict_items, False),
    ("dict-in-list-emptying-it", lambda: {"a": list_emptied_by_its_dict_items(8)}, False),
    ("split-into-shrinking-list", SplitsIntoShrinkingList, False),
    ("dict-emptied-by-its-values", dict_emptied_by_its_values, False),
    ("type-object", lambda: object, True),
    ("stream-closed", lambda: _closed_stream(), False),
    *DOCUMENTS,
]


def _closed_stream():
    s = io.BytesIO(b"abc")
    s.close()
    return s


# Hostile keyword names: (value name, maker from a parameter name).
KEYWORD_NAMES = [
    ("keyword-name-surrogate", lambda name: "\ud800"),
    ("keyword-name-NUL", lambda name: name + "\0"),
    ("keyword-name-eq-raising", lambda name: EqRaisingStr(name)),
]

# The value name of calls that hand over no hostile value (reading a property, repr of an instance).
PLAIN = "plain-use"


class Unrelated:
    """An app's class that no kit method expects as its self."""


def _other_kit_instance(cls):
    """An instance of another class of cls's module, the likeliest to share attribute names with cls's
    own instances (a base's counts: cls's methods rely on more), else a File or a Point."""
    module = sys.modules.get(cls.__module__)
    for _, other in sorted(vars(module).items()) if module else ():
        if (isinstance(other, type) and _is_kit(other) and other.__module__ == cls.__module__
                and not issubclass(other, (cls, BaseException, enum.Enum))):
            made = instance_of(other)
            if made is not None and not isinstance(made, cls):
                return made
    core = importlib.import_module("kalvos.core")
    if issubclass(cls, core.File):
        return importlib.import_module("kalvos.geometry").Point(1, 2)
    return core.File.from_data(b"x")


# Selves of another type than the class whose members are called with them, unbound
# (`Cls.method(self, ...)`), the other arguments plausible: (value name, maker from the class).
FOREIGN_SELVES: list[tuple[str, Callable[[type], Any]]] = [
    ("self-its-class", lambda cls: cls),
    ("self-unrelated-class", lambda cls: Unrelated),
    ("self-type", lambda cls: type),
    ("self-other-kit-instance", _other_kit_instance),
    ("self-object", lambda cls: object()),
    ("self-None", lambda cls: None),
    ("self-int", lambda cls: 1),
]

FOREIGN_SELF_VALUES = frozenset(name for name, _ in FOREIGN_SELVES)


def value_names() -> list[str]:
    """Every value name a call can be filed under, in the table's order."""
    return ([name for name, _, _ in Values().table] + [name for name, _ in KEYWORD_NAMES]
            + [name for name, _ in FOREIGN_SELVES] + [PLAIN])


class Values:
    """Hands out the hostile values of one batch; with `only`, that one alone (the process of a value
    makes only that value's calls, so it need not walk the calls of the others)."""

    def __init__(self, only: str | None = None) -> None:
        self.table = HOSTILE + [(name, make, False) for name, make in _kit_objects()]
        self._only = only
        self._made: dict[str, Any] = {}

    def __iter__(self) -> Iterator[tuple[str, Callable[[], Any]]]:
        for name, make, shared in self.table:
            if self._only is not None and name != self._only:
                continue
            if shared:
                yield name, self._shared(name, make)
            else:
                yield name, make

    def _shared(self, name, make):
        def get():
            if name not in self._made:
                self._made[name] = make()
            return self._made[name]
        return get


# -- the kit's surface ------------------------------------------------------------------------------


def kit_modules() -> list[str]:
    """The dotted names of the package's extension modules: every .so under the package."""
    import kalvos
    base = pathlib.Path(kalvos.__file__).parent
    names = set()
    for so in base.rglob("*.so"):
        rel = so.relative_to(base.parent)
        names.add(".".join(rel.parts[:-1] + (rel.name.split(".")[0],)))
    return sorted(names)


# Packages from outside the kit that a module may need; an interpreter without them (the further
# interpreters of the test run have none) walks the other modules only.
OUTSIDE_PACKAGES = ("numpy", "munch", "pandas", "matplotlib")


def importable_kit_modules() -> dict[str, Any]:
    """{name: module} of the kit modules this interpreter can import; a module that fails only for a
    missing outside package is left out, any other import failure raises."""
    out = {}
    for name in kit_modules():
        try:
            out[name] = importlib.import_module(name)
        except ImportError as exc:
            chain, seen = [], exc
            while seen is not None and seen not in chain:
                chain.append(seen)
                seen = seen.__cause__ or seen.__context__
            if not any(isinstance(e, ModuleNotFoundError) and (e.name or "").split(".")[0] in OUTSIDE_PACKAGES
                       for e in chain):
                raise
    return out


def _is_kit(obj) -> bool:
    return str(getattr(obj, "__module__", None) or "").split(".")[0] == "kalvos"


def _sources(modules: dict[str, Any]) -> dict[str, dict[str, tuple[str, str, bool]]]:
    """{module: {name: (module, attribute, whether its type is meant)}}: where each callable and class
    of the kit is found, under the module that defines it (names a module imports from another are
    walked there only). A class no module names has (module, qualified name, "unnamed")."""
    owned: dict[str, dict[str, tuple[str, str, bool]]] = {}
    seen: set[int] = set()
    # Objects a module defines first, then kit objects only re-exported by a module.
    for pass_ in ("own", "reexported"):
        for name, mod in modules.items():
            for attr, obj in sorted(vars(mod).items()):
                if attr.startswith("__") or not callable(obj) or not _is_kit(obj) or id(obj) in seen:
                    continue
                if pass_ == "own" and obj.__module__ != name:
                    continue
                seen.add(id(obj))
                owned.setdefault(name, {})[attr] = (name, attr, False)
    # The toolkit's own types (function objects and the like), instantiated by the modules.
    toolkit = {}
    for objs in list(owned.values()):
        for module, attr, _ in objs.values():
            t = type(getattr(modules[module], attr))
            if _is_kit(t) and id(t) not in seen:
                seen.add(id(t))
                toolkit[t.__qualname__] = (module, attr, True)
    if toolkit:
        owned["kalvos.<toolkit>"] = toolkit
    # Classes no module names (the type of an attribute the kit makes, a class kept by another), found
    # among every class there is; enumerations have only Enum's own methods.
    for cls in _every_class():
        if _is_kit(cls) and id(cls) not in seen and cls.__module__ in modules and not issubclass(cls, enum.Enum):
            seen.add(id(cls))
            owned.setdefault(cls.__module__, {})[cls.__qualname__] = (cls.__module__, cls.__qualname__, "unnamed")
    return owned


def _every_class() -> list[type]:
    found, todo, seen = [], [object], set()
    while todo:
        cls = todo.pop()
        for sub in type.__subclasses__(cls):
            if id(sub) not in seen:
                seen.add(id(sub))
                found.append(sub)
                todo.append(sub)
    return found


def _resolve(source: tuple[str, str, bool | str]) -> Any:
    module, attr, kind = source
    if kind == "unnamed":
        importlib.import_module(module)
        return next(c for c in _every_class() if c.__module__ == module and c.__qualname__ == attr)
    obj = getattr(importlib.import_module(module), attr)
    return type(obj) if kind else obj


def batch_plans() -> dict[str, dict[str, tuple[str, str, bool]]]:
    """{batch: where its objects are found}: `module:functions` for a module's functions,
    `module:Class` for each class. A batch's child imports only what its plan names."""
    out = {}
    for module, sources in _sources(importable_kit_modules()).items():
        objs = {name: _resolve(src) for name, src in sources.items()}
        functions = {name: sources[name] for name, o in objs.items() if not isinstance(o, type)}
        if functions:
            out[f"{module}:functions"] = functions
        out.update({f"{module}:{name}": {name: sources[name]} for name, o in objs.items() if isinstance(o, type)})
    return out


def batch_objects(plan: dict[str, Any]) -> dict[str, Any]:
    """The objects of a batch's plan (as batch_plans gives it, or read back from JSON)."""
    return {name: _resolve(tuple(src)) for name, src in plan.items()}


# The child's exit status when a call raised SystemError (a sanitizer report exits with 1).
SYSTEM_ERROR_STATUS = 3

# -- calling ---------------------------------------------------------------------------------------

# Callables not called at all, by qualified name, with the reason.
SKIPPED = {
    # Removes the process's file storage directory: every later File of the batch would fail.
    "kalvos.core._remove_file_storage": "removes the storage directory",
}

# What a parameter naming an address gets: the test process's loopback server that answers every
# request with 404 at once (a refused connection would make each download wait through its back-off).
# The platform (KALVOS_API_ENDPOINT) is the same server.
PLATFORM_URL = os.environ.get("KALVOS_HOSTILE_URL", os.environ.get("KALVOS_API_ENDPOINT", "http://127.0.0.1:9/"))


def sample_for(param: inspect.Parameter) -> Any:
    """A plain, valid-looking value for a required parameter, guessed from its annotation and name."""
    ann = param.annotation
    text = ann if isinstance(ann, str) else getattr(ann, "__name__", repr(ann))
    text = str(text)
    name = param.name.lower()
    if "url" in name or "address" in name or "endpoint" in name:
        return PLATFORM_URL
    if name in ("params", "parametrization", "summary", "body", "dictionary", "fields", "param_types"):
        return nested()
    if name in ("entity_id", "workspace_id", "upgrade_id", "argument_index", "r", "g", "b"):
        return 1
    for key, value in (("bool", True), ("float", 1.0), ("int", 1), ("Number", 1.0), ("dict", {}), ("Mapping", {}),
                       ("Munch", {}), ("list", []), ("List", []), ("Sequence", ["a"]), ("bytes", b"x"),
                       ("Callable", lambda *a, **k: None)):
        if key in text:
            return value
    if "GeoPoint" in text:
        return importlib.import_module("kalvos.geometry").GeoPoint(1, 2)
    if "Point" in text:
        return importlib.import_module("kalvos.geometry").Point(1, 2)
    if "Color" in text:
        return importlib.import_module("kalvos.core").Color(1, 2, 3)
    if "File" in text:
        return importlib.import_module("kalvos.core").File.from_data(b"x")
    return "a"


def _needs_no_argument(fn) -> bool:
    """Whether the method `fn` can be called with its self alone."""
    try:
        params = list(inspect.signature(fn).parameters.values())[1:]
    except (TypeError, ValueError):
        return False
    P = inspect.Parameter
    return all(p.default is not P.empty or p.kind in (P.VAR_POSITIONAL, P.VAR_KEYWORD) for p in params)


class Caller:
    def __init__(self, log_path: str, value: str) -> None:
        self.value = value
        self.made = 0  # calls this process made; the others were another value's
        self._made_at_collect = 0
        self._log = os.open(log_path, os.O_WRONLY | os.O_CREAT | os.O_APPEND, 0o644)
        self.values = Values(only=value)
        self._followed: set[str] = set()
        self.calls = 0
        self.system_errors: list[str] = []
        self.faults: list[str] = []  # harm a call did without raising

    def note(self, text: str) -> None:
        os.write(self._log, (text.replace("\n", " ")[:400] + "\n").encode("utf-8", "backslashreplace"))

    def call(self, value: str, desc: str, thunk: Callable[[], Any], *, follow: bool = True) -> Any:
        """thunk() (which makes its arguments, then calls) as the call `desc` with the value `value`."""
        self.calls += 1
        if value != self.value:  # another process of the batch makes this call
            return None
        self.made += 1
        self.note(f"#{self.calls} [{value}] {desc}")
        try:
            result = thunk()
        except SystemError as exc:
            self.system_errors.append(f"[{value}] {desc}: {exc!r}"[:600])
        except BaseException:  # noqa: B036 - anything else raised is acceptable, even exits
            pass
        else:
            if follow and value in DOCUMENT_VALUES:
                self.use(value, desc, result, self.USE_DEPTH)
            return result
        return None

    # How far a result of a document is used: the object made, what its methods give, their items.
    USE_DEPTH = 3
    # Items taken from an iterator; an endless one (a schedule of wait times) stops there.
    USE_ITEMS = 1000

    def use(self, value: str, desc: str, result: Any, depth: int) -> None:
        """A kit object or iterator that a call with a document gave back, used as an app would: every
        property read, every method that needs no argument called, an iterator run. Once per class, so a
        parser handed the document in five positions is read through once."""
        cls = type(result)
        if depth <= 0 or result is None or isinstance(result, type):
            return
        # The kit's iterators and the interpreter's (over a list the kit made); a stream handed back,
        # the document itself, is no result of the kit's to read.
        if hasattr(cls, "__next__") and (_is_kit(cls) or cls.__module__ == "builtins"):
            def run():
                items = []
                for item in result:
                    items.append(item)
                    if len(items) >= self.USE_ITEMS:
                        break
                return items
            # Every item is taken before any is used: a later step may change what an earlier item reads.
            items = self.call(value, f"{desc} iterated", run, follow=False) or []
            for n, item in enumerate(items[:3]):
                self.use(value, f"{desc} item {n}", item, depth - 1)
            return
        if not _is_kit(cls) or callable(result):
            return
        key = f"{cls.__module__}.{cls.__qualname__}"
        if key in self._followed:
            return
        self._followed.add(key)
        for name, raw in class_members(cls):
            if name.startswith("__") and name not in ("__iter__", "__len__", "__repr__"):
                continue
            if isinstance(raw, property) or (hasattr(raw, "__get__") and hasattr(raw, "__set__") and not callable(raw)):
                got = self.call(value, f"{desc} .{name}", lambda: getattr(result, name), follow=False)
            elif callable(raw) and not isinstance(raw, (type, classmethod, staticmethod)) and _needs_no_argument(raw):
                got = self.call(value, f"{desc} .{name}()", lambda: getattr(result, name)(), follow=False)
            else:
                continue
            self.use(value, f"{desc} .{name}", got, depth - 1)

    # One callable: every hostile value in every position and keyword the signature offers.
    def hammer(self, qualname: str, fn: Callable, *, skip_first: bool = False) -> None:
        if qualname in SKIPPED:
            self.note(f"skip {qualname}: {SKIPPED[qualname]}")
            return
        try:
            sig = inspect.signature(fn)
            params = list(sig.parameters.values())
        except (TypeError, ValueError):
            params = None
        if params is not None and skip_first and params and params[0].kind in (
                inspect.Parameter.POSITIONAL_ONLY, inspect.Parameter.POSITIONAL_OR_KEYWORD):
            params = params[1:]
        P = inspect.Parameter
        positional = [p for p in params or [] if p.kind in (P.POSITIONAL_ONLY, P.POSITIONAL_OR_KEYWORD)]
        var_pos = params is None or any(p.kind == P.VAR_POSITIONAL for p in params)
        var_kw = params is None or any(p.kind == P.VAR_KEYWORD for p in params)
        named = [p for p in params or [] if p.kind in (P.POSITIONAL_ONLY, P.POSITIONAL_OR_KEYWORD, P.KEYWORD_ONLY)]
        required = [p for p in named if p.default is P.empty]

        def filled(target):
            """(args, kwargs) with the required parameters other than `target` sampled; `target` goes
            after args (positional-only) or into kwargs."""
            if target.kind == P.POSITIONAL_ONLY:
                before = positional[:positional.index(target)]
                args = [p.default if p.default is not P.empty else sample_for(p) for p in before]
                kwargs = {p.name: sample_for(p) for p in required if p.kind == P.KEYWORD_ONLY}
                return args, kwargs
            args = [sample_for(p) for p in required if p.kind == P.POSITIONAL_ONLY]
            kwargs = {p.name: sample_for(p) for p in required if p.kind != P.POSITIONAL_ONLY and p is not target}
            return args, kwargs

        for hname, make in self.values:
            if positional or var_pos:
                self.call(hname, f"{qualname}({hname})", lambda: fn(make()))
            if len(positional) > 1 or var_pos:
                n = max(len(positional), 3) if var_pos else len(positional)
                self.call(hname, f"{qualname}({hname} x{n})", lambda: fn(*[make() for _ in range(n)]))
            for p in named:
                args, kwargs = filled(p)
                if p.kind == P.POSITIONAL_ONLY:
                    self.call(hname, f"{qualname}(..., {p.name}={hname} positionally)", lambda: fn(*args, make(), **kwargs))
                else:
                    self.call(hname, f"{qualname}(..., {p.name}={hname})",
                              lambda: fn(*args, **kwargs, **{p.name: make()}))
            if var_kw:
                self.call(hname, f"{qualname}(**{{'extra': {hname}}})", lambda: fn(extra=make()))
        # Keyword names that are hostile themselves.
        for value, key in KEYWORD_NAMES:
            key = key(named[0].name if named else "x")
            self.call(value, f"{qualname}(**{{{str.__repr__(key):.20}: 1}})", lambda: fn(**{key: 1}))
        self.collect()

    def collect(self) -> None:
        """A collection after a callable's calls: the kit's objects are traversed and cleared while
        they still hold the hostile values."""
        if self.made != self._made_at_collect:
            self._made_at_collect = self.made
            self.note(f"#{self.calls} [{self.value}] garbage collection")
            gc.collect()

    def hammer_result(self, qualname: str, result: Any) -> None:
        """A kit callable handed back by a call (a decorator, a bound function) gets the values too."""
        if callable(result) and _is_kit(type(result)) and not isinstance(result, type):
            for hname, make in self.values:
                self.call(hname, f"{qualname}(...)({hname})", lambda: result(make()))


# -- instances of the kit's classes -------------------------------------------------------------------


def _concrete(cls):
    """`cls` itself, or an app-style subclass that implements its abstract methods."""
    abstract = getattr(cls, "__abstractmethods__", None)
    if not abstract:
        return cls
    ns = {name: (lambda self, *a, **k: {}) for name in abstract}
    if "_type" in abstract:
        ns["_type"] = "app"
    return type(f"App{cls.__name__}", (cls,), ns)


def _make_form(cls):
    p = importlib.import_module("kalvos.parametrization")
    ns = {"text": p.TextField("Text"), "number": p.NumberField("Number", default=1),
          "tab": p.Tab("Tab")}
    ns["tab"].inner = p.IntegerField("Inner")
    return type("AppForm", (cls,), ns)()


# Ready instances for classes whose constructor the samples would not satisfy, by qualified name.
FACTORIES: dict[str, Callable[[type], Any]] = {
    "kalvos.core.File": lambda cls: cls.from_data(b"x"),
    "kalvos.core._Headers": lambda cls: cls([("A", "b")]),
    "kalvos.core._MultipartEncoder": lambda cls: cls({"a": "b"}, io.BytesIO(b"data")),
    "kalvos.parametrization.Parametrization": _make_form,
    "kalvos.parametrization.KalvosParametrization": _make_form,
    "kalvos.geometry.GeoPolyline": lambda cls: cls(*[importlib.import_module("kalvos.geometry").GeoPoint(1, 2)] * 2),
    "kalvos.geometry.GeoPolygon": lambda cls: cls(*[importlib.import_module("kalvos.geometry").GeoPoint(i, 2) for i in range(3)]),
    "kalvos.external.generic.GenericAnalysis": lambda cls: cls(files=[("a.txt", io.BytesIO(b"x"))], executable_key="k"),
    "kalvos.external.python.PythonAnalysis": lambda cls: cls(script_key="k", files=[("a.txt", io.BytesIO(b"x"))]),
    "kalvos.result.DownloadResult": lambda cls: cls("x", "a.txt"),
    "kalvos.external.dynamo.DynamoFile": lambda cls: cls(importlib.import_module("kalvos.core").File.from_data(b'{"View": {"NodeViews": [{"Name": "n", "Id": "i"}]}, "Nodes": [{"Id": "i"}]}')),
}


def _factory(cls) -> Callable[[type], Any] | None:
    """The ready instance's factory of `cls`, or of the nearest base whose constructor it inherits (a
    program variant that only names its queue is made as its base is)."""
    for klass in cls.__mro__:
        if klass is not cls and klass.__init__ is not cls.__init__:
            return None
        qual = f"{klass.__module__}.{klass.__qualname__}"
        if qual in FACTORIES:
            return FACTORIES[qual]
    return None


def _required_arguments(params) -> tuple[list, dict]:
    """Plausible values for the parameters among `params` that have no default."""
    P = inspect.Parameter
    args, kwargs = [], {}
    for p in params:
        if p.default is not P.empty or p.kind in (P.VAR_POSITIONAL, P.VAR_KEYWORD):
            continue
        if p.kind == P.KEYWORD_ONLY:
            kwargs[p.name] = sample_for(p)
        else:
            args.append(sample_for(p))
    return args, kwargs


def instance_of(cls) -> Any:
    """A working instance of `cls`, or None when none could be made."""
    if issubclass(cls, BaseException):
        return None
    if issubclass(cls, enum.Enum):
        return next(iter(cls), None)
    try:
        factory = _factory(cls)
        if factory is not None:
            return factory(cls)
        concrete = _concrete(cls)
        args, kwargs = _required_arguments(inspect.signature(concrete).parameters.values())
        return concrete(*args, **kwargs)
    except Exception:
        try:
            return _concrete(cls)()
        except Exception:
            return None


def _uninitialised(cls):
    """An instance of an app subclass whose __init__ never called the kit's."""
    try:
        sub = type(f"Uninit{cls.__name__}", (_concrete(cls),), {"__init__": lambda self, *a, **k: None})
        return sub()
    except Exception:
        return None


def class_members(cls):
    """(name, raw attribute) of what the kit's classes in cls's MRO define, first definition wins."""
    seen = {}
    for klass in cls.__mro__:
        if not _is_kit(klass):
            continue
        for name, raw in vars(klass).items():
            if name in seen or name in ("__module__", "__doc__", "__dict__", "__weakref__", "__abstractmethods__",
                                        "_abc_impl", "__slotnames__", "__annotations__"):
                continue
            seen[name] = raw
    return list(seen.items())


def hammer_class(caller: Caller, qual: str, cls) -> None:
    # The constructor.
    caller.hammer(f"{qual}", cls)
    # Class-level callables.
    for name, raw in class_members(cls):
        target = f"{qual}.{name}"
        if isinstance(raw, (classmethod, staticmethod)):
            caller.hammer(target, getattr(cls, name))
    # Members against a working instance, an uninitialised app subclass instance and hostile selves.
    caller.note(f"making instances of {qual}")
    selves = [("instance", instance_of(cls)), ("uninitialised", _uninitialised(cls))]
    for name, raw in class_members(cls):
        target = f"{qual}.{name}"
        if isinstance(raw, (classmethod, staticmethod)):
            continue
        if isinstance(raw, property) or (hasattr(raw, "__get__") and hasattr(raw, "__set__")
                                         and not callable(raw)):
            for label, obj in selves:
                if obj is not None:
                    caller.call(PLAIN, f"{target} get on {label}", lambda: getattr(obj, name))
                    for hname, make in caller.values:
                        caller.call(hname, f"{target} set {hname} on {label}", lambda: setattr(obj, name, make()))
                    caller.call(PLAIN, f"{target} del on {label}", lambda: delattr(obj, name))
            for hname, make in caller.values:
                getter = getattr(raw, "fget", None) or getattr(raw, "__get__", None)
                if getter is not None:
                    caller.call(hname, f"{target}.fget({hname})", lambda: getter(make()))
            continue
        if not callable(raw) or isinstance(raw, type) and issubclass(raw, enum.Enum):
            continue
        if isinstance(raw, type):
            caller.hammer(target, raw)
            continue
        for label, obj in selves:
            if obj is None:
                continue
            try:
                bound = getattr(obj, name)
            except Exception:
                continue
            if callable(bound):
                caller.hammer(f"{target} on {label}", bound)
        # Unbound, with a hostile self.
        function = getattr(cls, name, None)
        if callable(function):
            for hname, make in caller.values:
                caller.call(hname, f"{target}(self={hname})", lambda: function(make()))
                caller.call(hname, f"{target}(self={hname}, {hname})", lambda: function(make(), make()))
    # The instances' own protocols that the walk above calls implicitly.
    for label, obj in selves:
        if obj is not None:
            for op in (repr, str, hash, bool, lambda o: o == caller, lambda o: o == o, lambda o: list(vars(o))):
                caller.call(PLAIN, f"{qual} {getattr(op, '__name__', 'op')} of {label}", lambda: op(obj))
    hammer_foreign_selves(caller, qual, cls)
    caller.collect()


def _arguments_after_self(fn) -> tuple[list, dict] | None:
    """Plausible values for the required parameters after the first of `fn`; None without a
    signature or a first parameter that takes a self."""
    try:
        params = list(inspect.signature(fn).parameters.values())
    except (TypeError, ValueError):
        return None
    P = inspect.Parameter
    if not params or params[0].kind not in (P.POSITIONAL_ONLY, P.POSITIONAL_OR_KEYWORD):
        return None
    return _required_arguments(params[1:])


def stale_class_names(cls: type, names) -> list[str]:
    """The names whose lookup on the class `cls` disagrees with the dicts of its MRO and metaclass: a
    write into a class's dict that bypassed type's setter, which tells the interpreter's method cache
    (the lookups were made, and so cached, before the write)."""
    stale = []
    meta_getattr = hasattr(type(cls), "__getattr__")
    for name in names:
        try:
            in_dicts = any(name in vars(k) for k in (*cls.__mro__, *type(cls).__mro__))
            found = hasattr(cls, name)
        except Exception:
            continue
        if (in_dicts and not found) or (found and not in_dicts and not meta_getattr):
            stale.append(name)
    return stale


def hammer_foreign_selves(caller: Caller, qual: str, cls) -> None:
    """Every member the kit's classes define for cls, called unbound with the foreign self that this
    process's value names: a body that takes its self's layout or native state for granted meets a
    class object, None, an int or another kit object."""
    maker = dict(FOREIGN_SELVES).get(caller.value)
    if maker is None:
        return
    value = caller.value
    foreign = maker(cls)
    is_class = isinstance(foreign, type)

    def call(desc, thunk, texts=("a",)):
        if is_class:
            for name in texts:  # looked up, and so cached, before the call
                try:
                    hasattr(foreign, name)
                except Exception:
                    pass
        caller.call(value, desc, thunk)
        if is_class:
            for name in stale_class_names(foreign, texts):
                caller.faults.append(f"[{value}] {desc}: changed {name!r} of the class behind the method cache")

    for name, raw in class_members(cls):
        target = f"{qual}.{name}"
        if isinstance(raw, (classmethod, staticmethod, type)):
            continue
        if isinstance(raw, property) or (hasattr(raw, "__get__") and hasattr(raw, "__set__") and not callable(raw)):
            if isinstance(raw, property):
                parts = [(part, getattr(raw, part)) for part in ("fget", "fset", "fdel")]
            else:
                parts = [("__get__", lambda s: raw.__get__(s, type(s))), ("__set__", raw.__set__),
                         ("__delete__", getattr(raw, "__delete__", None))]
            for part, accessor in parts:
                if accessor is None:
                    continue
                args = ("a",) if part in ("fset", "__set__") else ()
                call(f"{target}.{part}(self={value}{', a' if args else ''})", lambda: accessor(foreign, *args))
            continue
        function = getattr(cls, name, None)
        if not callable(function):
            continue
        arguments = _arguments_after_self(function)
        if arguments is None:
            call(f"{target}(self={value})", lambda: function(foreign))
            continue
        args, kwargs = arguments
        texts = {"a", *(v for v in (*args, *kwargs.values()) if isinstance(v, str))}
        call(f"{target}(self={value}, ...)", lambda: function(foreign, *args, **kwargs), texts)


def _quiet_logging_and_warnings():
    import logging
    import warnings

    class Sink(logging.Handler):
        """Formats every record, as a handler would, and keeps nothing."""

        def emit(self, record):
            try:
                self.format(record)
            except Exception:
                pass

    logging.getLogger().addHandler(Sink())
    warnings.simplefilter("ignore")


def run_value(batch: str, objs: dict[str, Any], value: str, log_path: str) -> int:
    """Every call of the batch with the hostile value `value`; the exit status of its process."""
    module, _, member = batch.partition(":")
    caller = Caller(log_path, value)
    if member == "functions":
        for name, obj in objs.items():
            if isinstance(obj, type):
                continue
            qual = f"{module}.{name}"
            caller.hammer(qual, obj)
            if qual not in SKIPPED and value == "None":
                result = caller.call(value, f"{qual}(None) for its result", lambda: obj(None))
                caller.hammer_result(qual, result)
    else:
        hammer_class(caller, f"{module}.{member}", objs[member])
    caller.note("done")
    for line in caller.system_errors:
        print("SYSTEMERROR", line)
    for line in caller.faults:
        print("FAULT", line)
    print(f"CALLS {caller.calls}")
    sys.stdout.flush()
    return SYSTEM_ERROR_STATUS if caller.system_errors or caller.faults else 0


def _tail(path: str, size: int) -> str:
    try:
        with open(path, "rb") as f:
            f.seek(max(0, os.path.getsize(path) - size))
            return f.read().decode("utf-8", "backslashreplace")
    except OSError:
        return ""


def run_batch(batch: str, plan: dict[str, Any], outdir: str, bound: float) -> dict[str, dict]:
    """Each value of the batch in a process of its own, forked from this one once the batch's module is
    imported, so that what one value breaks cannot show up under another. Waits `bound` seconds for
    each. Only the modules the batch needs are imported: each process leaves through the interpreter's
    exit, whose cost grows with everything imported."""
    import faulthandler
    import json
    import signal
    import time

    _quiet_logging_and_warnings()
    objs = batch_objects(plan)  # imports the batch's modules before the forks
    # The retrying session would wait through its back-off (seconds) on every request that fails,
    # while a hostile value shows the same on the plain session.
    core = importlib.import_module("kalvos.core")
    core._Context.session_with_retries = core._Context.session
    gc.collect()
    gc.freeze()  # what is imported stays out of the processes' collections
    documents = takes_documents(batch, objs)
    member = batch.partition(":")[2]
    results = {}
    for index, value in enumerate(value_names()):
        unused = ("the batch takes no document" if value in DOCUMENT_VALUES and not documents else
                  "the batch has no class" if value in FOREIGN_SELF_VALUES and member == "functions" else None)
        if unused:
            results[value] = {"status": 0, "completed": True, "last": f"not handed over: {unused}",
                              "before_last": "", "system_errors": [], "faults": [], "stderr": ""}
            continue
        log, out, err = (os.path.join(outdir, f"{index}.{ext}") for ext in ("log", "out", "err"))
        sys.stdout.flush()
        sys.stderr.flush()
        pid = os.fork()
        if pid == 0:
            status = 70
            try:
                os.dup2(os.open(out, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644), 1)
                os.dup2(os.open(err, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644), 2)
                # Every thread's stack shortly before this process is given up on.
                faulthandler.dump_traceback_later(max(1.0, bound - 3), exit=False)
                status = run_value(batch, objs, value, log)
                faulthandler.cancel_dump_traceback_later()
            finally:
                # Leaves through the interpreter's own exit: finalising after hostile calls is tested too.
                raise SystemExit(status)
        deadline = time.monotonic() + bound
        while True:
            done, wait_status = os.waitpid(pid, os.WNOHANG)
            if done:
                break
            if time.monotonic() > deadline:
                os.kill(pid, signal.SIGKILL)
                os.waitpid(pid, 0)
                wait_status = None
                break
            time.sleep(0.005)
        stdout = _tail(out, 20000)
        lines = _tail(log, 4000).splitlines()
        results[value] = {
            "status": None if wait_status is None else os.waitstatus_to_exitcode(wait_status),
            "completed": "CALLS " in stdout,
            "last": lines[-1] if lines else "",
            "before_last": lines[-2] if len(lines) > 1 else "",
            "system_errors": [line[len("SYSTEMERROR "):] for line in stdout.splitlines()
                              if line.startswith("SYSTEMERROR ")],
            "faults": [line[len("FAULT "):] for line in stdout.splitlines() if line.startswith("FAULT ")],
            "stderr": _tail(err, 8000),
        }
    return results


if __name__ == "__main__":
    import faulthandler
    import json
    # Under AddressSanitizer its own report of a fatal signal is the one to keep.
    if "libasan" not in os.environ.get("LD_PRELOAD", ""):
        faulthandler.enable()
    outcome = run_batch(sys.argv[1], json.loads(sys.argv[2]), sys.argv[3], float(sys.argv[4]))
    with open(os.path.join(sys.argv[3], "results.json"), "w") as f:
        json.dump(outcome, f)
