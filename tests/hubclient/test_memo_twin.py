"""The memo wrapper against a plain-Python one written from its description, over generated call scripts:
the same answers, the same calls of the wrapped method, the same errors and the same cache, step by step.

A script is data (built once from a seed) and is played in two worlds, one wrapping its methods with the
kit's _memoize, the other with the plain wrapper below; each world builds its own objects from the data, so
what the app shares and later changes in place (an argument list, the client's headers) is shared and
changed alike in both.
"""
import collections
import gc
import hashlib
import json
import math
import random
import sys

import pytest

from kalvos import hubclient
from kalvos.core import _Context


def plain_key(fun, args, kwargs):
    text = json.dumps({"name": fun.__name__, "api_instance": args[0].__dict__, "args": list(args[1:]),
                       "kwargs": kwargs}, sort_keys=True)
    return "api-memoize-" + hashlib.md5(text.encode("utf-8")).hexdigest()


def plain_memoize(cache):
    def memoize(fun):
        def wrapped_fun(*args, **kwargs):
            try:
                key = plain_key(fun, args, kwargs)
            except TypeError:
                return fun(*args, **kwargs)
            if key in cache:
                return cache[key]
            if "include_params" in kwargs and kwargs["include_params"] is False:
                other = plain_key(fun, args, {**kwargs, "include_params": True})
                if other in cache:
                    return cache[other]
            result = fun(*args, **kwargs)
            cache[key] = result
            if len(cache) > 10:
                cache.popitem(last=False)
            return result
        return wrapped_fun
    return memoize


# App types the values may be made of.
class Int(int):
    def __repr__(self):
        return "app-int"


class Float(float):
    def __repr__(self):
        return "app-float"


class Text(str):
    def __str__(self):
        return "app-text"


class Backwards(str):
    """Sorts the other way round and is equal to every other Backwards."""

    def __lt__(self, other):
        return str.__gt__(self, other)

    def __eq__(self, other):
        return isinstance(other, Backwards) or str.__eq__(self, other)

    __hash__ = str.__hash__


class Listy(list):
    pass


class Tail(list):
    """Iterates its items without the first."""

    def __iter__(self):
        return iter(list(list.__iter__(self))[1:])


class Dicty(dict):
    pass


class Hidden(dict):
    """Shows one item fewer than it holds."""

    def items(self):
        return list(dict.items(self))[1:]


LEAVES = [0, 1, -1, True, False, 2 ** 70, 10 ** 20, 1.0, 0.0, -0.0, 0.1, 1e16, 1e-7, math.nan, math.inf, -math.inf,
          "", "a", "b", "é", "😀", "\ud83d", "\x00\n\"\\", None]
# Made afresh in each world: app objects, and values without a JSON form.
APP_LEAVES = [lambda: Int(3), lambda: Float(2.5), lambda: Text("t"), lambda: Backwards("k"), lambda: object(),
              lambda: b"raw", lambda: {1, 2}, lambda: 1j]
KEY_LEAVES = ["a", "b", "é", 1, 10, 9, 1.5, True, None, ""]
CONTAINERS = {"list": list, "tuple": tuple, "dict": dict, "Listy": Listy, "Tail": Tail, "Dicty": Dicty,
              "Hidden": Hidden}
PLAIN_CONTAINERS = ["list", "tuple", "dict"]


class Script:
    """A generated script: the shared objects and the steps, as data."""

    def __init__(self, rng, app_types):
        self.rng = rng
        self.app_types = app_types
        self.container_kinds = list(CONTAINERS) if app_types else PLAIN_CONTAINERS
        if app_types == "app types":
            self.container_kinds.remove("Tail")
        kinds = self.container_kinds
        self.kinds = [k for k in kinds if k != "tuple"]  # the shared objects are changed in place
        self.pool = []
        for _ in range(rng.randrange(1, 4)):  # each may hold the ones before it
            self.pool.append(self.container(rng.choice(self.kinds), 2))
        self.headers = self.container("dict", 1, keys=["Authorization", "User-Agent", "X"])
        self.steps = [self.step() for _ in range(rng.randrange(5, 30))]

    def leaf(self):
        rng = self.rng
        if self.app_types and rng.random() < 0.15:
            return ("app", rng.randrange(len(APP_LEAVES)))
        if rng.random() < 0.08:
            return ("app", rng.randrange(4, len(APP_LEAVES)))  # no JSON form
        return ("leaf", rng.randrange(len(LEAVES)))

    def container(self, kind, depth, keys=None):
        rng = self.rng
        n = rng.randrange(0, 4)
        if kind in ("dict", "Dicty", "Hidden"):
            pool = keys or KEY_LEAVES
            if keys is None and rng.random() < 0.6:
                pool = ["a", "b", "é", ""]  # keys that sort together
            items = [(("key", rng.choice(pool)), self.value(depth - 1)) for _ in range(n)]
            if self.app_types and rng.random() < 0.1:
                items.append((("app", 3), self.value(depth - 1)))
            return ("container", kind, items)
        return ("container", kind, [self.value(depth - 1) for _ in range(n)])

    def value(self, depth):
        rng = self.rng
        r = rng.random()
        if r < 0.15 and self.pool:
            return ("pool", rng.randrange(len(self.pool)))
        if depth > 0 and r < 0.45:
            return self.container(rng.choice(self.container_kinds), depth)
        return self.leaf()

    def step(self):
        rng = self.rng
        r = rng.random()
        if r < 0.55:
            kwargs = {}
            for name in rng.sample(["value", "x", "include_params", "offset"], rng.randrange(0, 4)):
                kwargs[name] = (("flag", rng.choice([True, False, 0, None]))
                                if name == "include_params" and rng.random() < 0.8 else self.value(2))
            positional = [self.value(2) for _ in range(rng.choice([0, 0, 0, 1]))]
            behaviour = rng.choice(["return", "return", "return", "none", "raise", "mutate", "reenter"])
            return ("call", rng.choice(["read", "read", "other"]), positional, kwargs, behaviour)
        if r < 0.75 and self.pool:
            return ("change", rng.randrange(len(self.pool)), rng.randrange(4), self.value(1))
        if r < 0.85:
            return ("header", rng.choice(["Authorization", "User-Agent", "X"]), self.leaf())
        if r < 0.9:
            return ("attribute", rng.choice(["host", "extra"]), self.value(1))
        if r < 0.94 and self.pool:
            return ("headers are shared", rng.randrange(len(self.pool)))
        if r < 0.97:
            return ("rename", rng.choice(["read", "other", "third"]))
        return ("clear",)


class Token:
    def __init__(self, n):
        self.n = n


class World:
    """The objects of one script, a client whose methods are wrapped by `memoize`, and what happened."""

    def __init__(self, script, memoize, cache):
        self.cache = cache
        self.calls = []
        self.outcomes = []
        self.behaviour = "return"
        self.pool = []
        for plan in script.pool:
            self.pool.append(self.build(plan))
        world = self

        def body(self, *args, **kwargs):
            world.calls.append(len(world.calls))
            if world.behaviour == "raise":
                raise ValueError(f"failed {len(world.calls)}")
            if world.behaviour == "reenter":  # a read inside the read, once
                world.behaviour = "return"
                inner = self.other(*args, **kwargs)
                world.calls.append(None if inner is None else inner.n)
            if world.behaviour == "mutate":
                for v in [*args, *kwargs.values()]:
                    if isinstance(v, list):
                        v.append(len(world.calls))
                    elif isinstance(v, dict):
                        v["m"] = len(world.calls)
            return None if world.behaviour == "none" else Token(len(world.calls))

        self.bodies = {}
        for name in ("read", "other"):
            def method(self, *args, _body=body, **kwargs):
                return _body(self, *args, **kwargs)
            method.__name__ = name
            self.bodies[name] = method

        class Client:
            read = memoize(self.bodies["read"])
            other = memoize(self.bodies["other"])

        self.client = Client()
        self.client._headers = self.build(script.headers)
        self.client.host = "h/"
        self.client._token = "t"

    def build(self, plan):
        tag = plan[0]
        if tag == "leaf":
            return LEAVES[plan[1]]
        if tag == "flag":
            return plan[1]
        if tag == "key":
            return plan[1]
        if tag == "app":
            return APP_LEAVES[plan[1]]()
        if tag == "pool":
            return self.pool[plan[1]]
        kind, items = plan[1], plan[2]
        if kind in ("dict", "Dicty", "Hidden"):
            return CONTAINERS[kind]((self.build(k), self.build(v)) for k, v in items)
        return CONTAINERS[kind](self.build(v) for v in items)

    def play(self, step):
        tag = step[0]
        if tag == "call":
            _, name, positional, kwargs, self.behaviour = step
            args = [self.build(v) for v in positional]
            kw = {k: self.build(v) for k, v in kwargs.items()}
            try:
                result = getattr(self.client, name)(*args, **kw)
            except Exception as exc:  # noqa: BLE001 (the error is the outcome compared)
                self.outcomes.append(("error", type(exc).__name__, str(exc)))
            else:
                self.outcomes.append(("result", None if result is None else result.n))
        elif tag == "change":
            _, i, how, value = step
            target = self.pool[i]
            new = self.build(value)
            if isinstance(target, dict):
                if how == 0 and target:
                    del target[next(iter(target))]
                else:
                    target[["a", "b", 1, "m"][how]] = new
            elif how == 0 and target:
                target.pop()
            elif how == 1 and target:
                target[0] = new
            else:
                target.append(new)
        elif tag == "header":
            headers = self.client._headers
            if isinstance(headers, dict):
                headers[step[1]] = self.build(step[2])
            else:  # a shared list in their place
                headers.append(self.build(step[2]))
        elif tag == "attribute":
            setattr(self.client, step[1], self.build(step[2]))
        elif tag == "headers are shared":
            self.client._headers = self.pool[step[1]]
        elif tag == "rename":
            self.bodies["read"].__name__ = step[1]
        elif tag == "clear":
            self.cache.clear()


def play_both(script):
    kit = World(script, hubclient._memoize, _Context.api_local_cache)
    twin_cache = collections.OrderedDict()
    twin = World(script, plain_memoize(twin_cache), twin_cache)
    for number, step in enumerate(script.steps):
        kit.play(step)
        twin.play(step)
        where = (number, step)
        assert kit.outcomes == twin.outcomes, where
        assert kit.calls == twin.calls, where
        assert list(kit.cache) == list(twin.cache), where


@pytest.mark.parametrize("seed, app_types", [(1, None), (2, "app types"), (3, "list subclasses that iterate")])
def test_the_memo_wrapper_is_the_plain_one(context, seed, app_types):
    # A client of an earlier test that the collector releases now would empty the kit's cache midway.
    gc.collect()
    gc.disable()
    try:
        play_scripts(context, seed, app_types)
    finally:
        gc.enable()


def play_scripts(context, seed, app_types):
    rng = random.Random(seed)
    for _ in range(600):
        context.api_local_cache.clear()
        play_both(Script(rng, app_types))


def reads(memoize):
    class Client:
        def __init__(self):
            self._headers = {"A": "b"}

        @memoize
        def read(self, **kwargs):
            return object()

    return Client()


def outcome(call):
    try:
        return ("result", call())
    except Exception as exc:  # noqa: BLE001
        return ("error", type(exc).__name__, str(exc))


def test_a_kept_key_follows_the_interpreters_int_text_limit(context):
    """A key made while a long int could be written is not served once it no longer can."""
    big = 10 ** 5000
    kit = reads(hubclient._memoize)
    twin_cache = collections.OrderedDict()
    twin = reads(plain_memoize(twin_cache))
    limit = sys.get_int_max_str_digits()
    try:
        sys.set_int_max_str_digits(6000)
        first = kit.read(value=big), twin.read(value=big)
        sys.set_int_max_str_digits(4300)
        seen = outcome(lambda: kit.read(value=big)), outcome(lambda: twin.read(value=big))
    finally:
        sys.set_int_max_str_digits(limit)
    assert seen[0][0] == seen[1][0] == "error" and seen[0] == seen[1]
    assert first[0] is not None


class Flipping(dict):
    """Has a JSON form the first time it is written, and none after."""

    written = 0

    def items(self):
        self.written += 1
        return [("a", 1 if self.written == 1 else object())]


@pytest.mark.parametrize("memoize", ["kit", "twin"])
def test_the_key_with_params_fails_as_the_plain_road_fails(context, memoize):
    wrap = hubclient._memoize if memoize == "kit" else plain_memoize(collections.OrderedDict())
    client = reads(wrap)
    with pytest.raises(TypeError, match="not JSON serializable"):
        client.read(value=Flipping(a=1), include_params=False)  # an empty one is written as {} unasked


@pytest.mark.parametrize("fun, args, error", [
    (object(), (), AttributeError),  # the name is read first
    (reads.__code__, (), AttributeError),
    (plain_key, (), IndexError),
    (plain_key, (object(),), AttributeError),  # no attribute dictionary
])
def test_key_errors_in_the_order_of_the_key_object(fun, args, error):
    with pytest.raises(error):
        hubclient._serialize_target(fun, args, {})
    with pytest.raises(error):
        plain_key(fun, args, {})
