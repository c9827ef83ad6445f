"""A memo-cache hit of the client: `_request_entity` answered from the per-process cache, against the
same memoisation written in plain Python; prints the time per hit of each and their ratio (target: a hit
of at most 2 us).

The baseline is what a user would write to memoise a client read with the same meaning of "the same
call": a dict keyed by json.dumps(sort_keys=True) of the method's name, the client's attribute dictionary
and the keyword arguments. It is the fair peer because it keeps the kit's semantics: clients with equal
host, token and headers share entries, a header changed in place is seen at the next call, and arguments
are equal exactly when they write the same JSON (True is not 1, 1 is not 1.0, a tuple is its list). It
leaves out the MD5 that gives the kit's keys a fixed length, which only favours it.
functools.lru_cache is the faster pick, printed beside it for information, but not a peer: keyed on the
client object, it keeps serving a client whose headers changed, shares nothing between equal clients and
takes True for 1.

Both sides return the same stored object for the call before any timing. Each round times a run of N
hits per side, in alternating order (bench/_timing.py); the figures are medians over the rounds.

Run: PYTHONPATH=build/python python3 bench/bench_hubclient_memo.py
"""
import functools
import json

import kalvos.parametrization  # noqa: F401  (loads before the client, as in an app)
from kalvos import hubclient
from kalvos.core import _Context

from _timing import compare, report

N = 100_000
TARGET_US = 2.0


def json_memoize(fun):
    """The plain memoisation: the call's JSON text as the key."""
    cache = {}
    name = fun.__name__

    @functools.wraps(fun)
    def wrapped(self, **kwargs):
        key = json.dumps({"name": name, "api_instance": vars(self), "args": [], "kwargs": kwargs}, sort_keys=True)
        try:
            return cache[key]
        except KeyError:
            result = cache[key] = fun(self, **kwargs)
            return result

    wrapped.cache = cache
    return wrapped


def main():
    read = hubclient._API._request_entity.__wrapped__
    stored = object()
    plain_read = json_memoize(read)
    # lru_cache keys on the arguments themselves; its entry is made by a first call that returns the object
    lru_read = functools.lru_cache(maxsize=10)(lambda self, **kw: stored)
    api = hubclient._API("bench-token", "http://127.0.0.1:9/")
    kwargs = dict(workspace_id=3, entity_id=5, include_params=True, privileged=False)
    _Context.api_local_cache.clear()
    _Context.api_local_cache[hubclient._serialize_target(read, (api,), kwargs)] = stored
    plain_read.cache[json.dumps({"name": read.__name__, "api_instance": vars(api), "args": [], "kwargs": kwargs},
                                sort_keys=True)] = stored
    kit_read = api._request_entity
    assert kit_read(**kwargs) is stored and plain_read(api, **kwargs) is stored

    def kit():
        for _ in range(N):
            kit_read(workspace_id=3, entity_id=5, include_params=True, privileged=False)

    def plain():
        for _ in range(N):
            plain_read(api, workspace_id=3, entity_id=5, include_params=True, privileged=False)

    def lru():
        for _ in range(N):
            lru_read(api, workspace_id=3, entity_id=5, include_params=True, privileged=False)

    assert lru_read(api, **kwargs) is stored
    result = compare(kit, plain)
    lru_result = compare(kit, lru)
    report("memo-cache hit, time a call", result.kit / N * 1e6, TARGET_US, unit=" us", rounds=result.rounds)
    print(f"dict keyed by json.dumps:      {result.base / N * 1e6:6.2f} us a call")
    report("memo-cache hit time / dict keyed by json.dumps", result.ratio, rounds=result.rounds)
    print(f"functools.lru_cache on the client object (not the same semantics): "
          f"{lru_result.base / N * 1e6:.2f} us a call")
    report("memo-cache hit time / functools.lru_cache", lru_result.ratio, rounds=lru_result.rounds)


if __name__ == "__main__":
    main()
