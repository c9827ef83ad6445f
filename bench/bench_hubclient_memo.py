"""A memo-cache hit of the client (`_request_entity` answered from the per-process cache: key text,
MD5, lookup) against a plain dict lookup of the same key; prints the cost per call of each and their ratio.

Run: PYTHONPATH=build/python python3 bench/bench_hubclient_memo.py
"""
import time

import kalvos.parametrization  # noqa: F401
from kalvos import hubclient
from kalvos.core import _Context

N = 100_000
ROUNDS = 5


def best(run):
    times = []
    for _ in range(ROUNDS):
        start = time.perf_counter()
        run()
        times.append(time.perf_counter() - start)
    return min(times) / N


def main():
    api = hubclient._API("bench-token", "http://127.0.0.1:9/")
    kwargs = dict(workspace_id=3, entity_id=5, include_params=True, privileged=False)
    key = hubclient._serialize_target(hubclient._API._request_entity.__wrapped__, (api,), kwargs)
    _Context.api_local_cache.clear()
    _Context.api_local_cache[key] = stored = object()
    assert api._request_entity(**kwargs) is stored
    plain = {key: stored}
    read = api._request_entity

    def hits():
        for _ in range(N):
            read(workspace_id=3, entity_id=5, include_params=True, privileged=False)

    def lookups():
        for _ in range(N):
            plain[key]

    hit = best(hits)
    lookup = best(lookups)
    print(f"memo-cache hit:    {hit * 1e9:8.0f} ns per call")
    print(f"dict lookup:       {lookup * 1e9:8.0f} ns per call")
    print(f"ratio: {hit / lookup:.1f}")


if __name__ == "__main__":
    main()
