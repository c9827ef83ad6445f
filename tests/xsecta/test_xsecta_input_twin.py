"""The input text sent by generate_xml_input against its plain road: json.dumps of the document that
_serialize gives (the model written with _EnumEncoder and read back), over app forms of generated
values with a fixed seed: the same text, or the same error."""
import enum
import json
import random

import pytest

from kalvos.external.xsecta.xsecta import OpenModel

from _app_values import Backwards, Counted, Shown, Tail


class Form:
    """An app object whose form is the value it holds."""

    def __init__(self, form):
        self.form = form

    def _serialize(self):
        return self.form


def plain_road(model):
    return json.dumps(model._serialize()).encode("ascii")


def sent(service, model):
    model.generate_xml_input()
    return service.sent_document()


def outcome(call, *args):
    try:
        return "text", call(*args)
    except (TypeError, ValueError, AttributeError, RecursionError) as e:
        return type(e), str(e)


def model_of(*forms):
    model = OpenModel()
    model._attribute_list.extend(Form(f) for f in forms)
    return model


class Ident(str):
    """A key equal only to itself, so one dict holds many of the same text."""

    __eq__ = object.__eq__
    __hash__ = object.__hash__


class Twin(str):
    """A key whose every instance hashes alike and none equals another: the same text, twice."""

    def __eq__(self, other):
        return self is other

    def __hash__(self):
        return 1


# Keys of one object that json writes alike: the document read back keeps one member, the last value
# in the first place.
@pytest.mark.parametrize("form", [
    {"\U0001f600": 1, "\ud83d\ude00": 2},
    {"x": {"a\ud83d\ude00b": 1, "b": 0, "a\U0001f600b": 2}},
    {Ident("k"): 1, Ident("k"): 2},
    {Twin("k"): 1, "k": 2, Twin("k"): 3},
    [{"\ud83d\ude00": 1}, {"\U0001f600": 2, "\ud83d" + "\ude00": 3}],
    {1: "int", "1": "text", 1.5: "float", "1.5": "text"},
    {True: 1, "true": 2, None: 3, "null": 4},
    {"\ud800": 1, "\udc00": 2, "\ud800\udc00": 3, "\U00010000": 4},
], ids=["non-bmp-and-its-surrogates", "nested-inside-a-text", "str-subclass-keys-equal-to-themselves",
        "str-subclass-keys-beside-their-text", "in-a-later-object", "numbers-and-their-texts", "constants-and-their-texts",
        "lone-surrogates-and-their-pair"])
def test_keys_written_alike_keep_one_member(service, form):
    model = model_of(form)
    assert sent(service, model) == plain_road(model)


class Pairs(dict):
    """A mapping whose items() is what it was given, whatever it stores."""

    def __init__(self, stored, items):
        super().__init__(stored)
        self._items = items

    def items(self):
        return self._items


class Level(enum.Enum):
    LOW = "low"
    HIGH = 2


@pytest.mark.parametrize("form", [
    {"x": Tail([1, 2])},
    {"x": Backwards([1, {"y": Backwards([2, 3])}])},
    {"x": Pairs({}, [("a", 1)])},
    {"x": Pairs({"s": 0}, [("a", 1), ("a", 2)])},
    {"x": Pairs({"s": 0}, [["a", 1]])},
    {"x": Pairs({"s": 0}, [("b", Form({"c": Level.LOW}))])},
    {"x": [Shown(2.5), Counted(4), Level.HIGH, Form([Form(Level.LOW)])]},
    {"x": Form(None)._serialize},
], ids=["list-iterating-nothing", "iteration-order", "empty-stored-mapping", "items-repeating-a-key",
        "items-not-tuples", "items-holding-forms", "subclassed-numbers-enums-forms", "no-form"])
def test_app_values_are_written_as_the_plain_road_writes_them(service, form):
    model = model_of(form)
    assert outcome(sent, service, model) == outcome(plain_road, model)


TEXTS = ["", "a", "\"\\\n\x00", "\u00e9", "\U0001f600", "\ud83d\ude00", "\ud83d", "\ude00", "\ud83d\ude00x"]
FLOATS = [0.0, -0.0, 0.1, 1e300, 5e-324, float("nan"), float("inf"), float("-inf")]
INTS = [0, -7, 2 ** 63, -2 ** 63 - 1, 10 ** 40]


def generated(rng, depth=0):
    r = rng.random()
    if depth >= 4 or r < 0.45:
        kind = rng.randrange(8)
        if kind == 0:
            return rng.choice([None, True, False, Level.LOW, Level.HIGH])
        if kind == 1:
            return rng.choice(INTS + [Counted(5)])
        if kind == 2:
            return rng.choice(FLOATS + [Shown(1.25)])
        if kind == 3:
            return Form(generated(rng, depth + 1))
        return rng.choice(TEXTS) + rng.choice(TEXTS)
    values = [generated(rng, depth + 1) for _ in range(rng.randrange(5))]
    if r < 0.7:
        return rng.choice([list, tuple, Tail, Backwards])(values)
    keys = [rng.choice(TEXTS + INTS[:2] + FLOATS[:3] + [True, None, Ident("k"), Twin("a")]) for _ in values]
    pairs = list(zip(keys, values))
    if rng.random() < 0.2:
        return Pairs(dict(pairs[:1]), pairs[::-1])
    out = {}
    for k, v in pairs:
        out[k] = v
    return out


@pytest.mark.parametrize("seed", range(3))
def test_generated_forms_are_sent_as_the_plain_road_writes_them(service, seed):
    rng = random.Random(seed)
    for _ in range(80):
        model = model_of(*(generated(rng) for _ in range(rng.randrange(1, 4))))
        assert outcome(sent, service, model) == outcome(plain_road, model)
