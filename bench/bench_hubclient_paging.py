"""Listing 10,000 entities in pages of 100 from the loopback test platform through the client
(`list(API().get_root_entities())`: requests, decoding, entity objects), against the same 100 pages
fetched with a requests.Session and decoded with `json`; prints both times and their ratio (target <= 0.5).

The test platform runs in its own process, with every page encoded once beforehand, so that what is
measured is the client. Its time per request is in both sides.

What the two sides do differs in two ways, both part of what the client is:
- `list()` asks the list's length first, which costs the client one more (small) request;
- an entity's params and summary stay JSON text until they are first read, where `json` decodes every
  page whole. Reading every entity's params after the listing is timed once and printed beside it.

The baseline is what a user would write without the kit: a requests.Session (kept alive, as the kit's
client keeps its session) fetching the same pages and json.loads of each body, walked with the same loop.
It is the fair peer because it is the standard pick for HTTP and JSON in Python, over the same connection
to the same server; it builds no entity objects, which only favours it. Both sides list the same entities
(the same ids in the same order, checked before any timing).

Each round times one listing per side, in alternating order, over 5 rounds or more (bench/_timing.py), each
run started from a collected heap, so that a full collection of the cyclic garbage collector (tens of ms
with all of the kit's modules loaded) is not left for the next run to pay; the figures are medians.

Run: PYTHONPATH=build/python python3 bench/bench_hubclient_paging.py
"""
import json
import os
import subprocess
import sys
import time

import requests

from _timing import compare, report

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
COUNT = 10_000

SERVER = r"""
import json, socketserver, sys, time
sys.path.insert(0, sys.argv[1])
# Headers go out in several writes: without this, Nagle's algorithm and delayed ACKs add 40 ms a request.
socketserver.StreamRequestHandler.disable_nagle_algorithm = True
from testplatform import Reply, TestPlatform
count = int(sys.argv[2])
entity = lambda i: {"id": i, "name": f"Entity {i}", "entity_type": 11, "entity_type_name": "Beam",
                    "properties": {"length": i, "material": {"grade": "S355"}}, "param_types": {}, "summary": {}}
pages = {o: json.dumps({"count": count, "results": [entity(i) for i in range(o, min(o + 100, count))]}).encode()
         for o in range(0, count, 100)}
replies = {o: Reply(body=b, headers={"Content-Type": "application/json"}) for o, b in pages.items()}
platform = TestPlatform()
platform.route("GET", "/workspaces/3/entities/", lambda req: replies[int(req.query["offset"][0])])
print(platform.url, flush=True)
sys.stdin.read()
"""


def kit_listing(url):
    os.environ["KALVOS_API_ENDPOINT"] = url
    import kalvos.parametrization  # noqa: F401  (the client deserialises through it)
    from kalvos.core import _Context
    from kalvos.hubclient import API

    def run():
        _Context.api_local_cache.clear()
        entities = list(API(token="bench").get_root_entities(workspace_id=3))
        assert len(entities) == COUNT and entities[-1].id == COUNT - 1
        return entities
    return run


def read_params(entities):
    """Every entity's params, read once after the listing."""
    start = time.perf_counter()
    for entity in entities:
        entity.last_saved_params
    return time.perf_counter() - start


QUERY = {"properties": "true", "param_types": "true", "limit": 100, "privileged": "false"}
HEADERS = {"Authorization": "Bearer bench"}


def walk(fetch):
    """The ids of every item of the pages that fetch(offset) returns as decoded answers."""
    items = []
    offset = 0
    while True:
        page = fetch(offset)
        items.extend(page["results"])
        offset += 100
        if offset >= page["count"] or not page["results"]:
            break
    assert len(items) == COUNT
    return [item["id"] for item in items]


def session_listing(url):
    """The same pages through the kit's session and its .json(), without building entities."""
    from kalvos.core import _Context
    get = _Context.session_with_retries.get
    address = url + "workspaces/3/entities/"
    return lambda: walk(lambda offset: get(address, params={**QUERY, "offset": offset}, headers=HEADERS,
                                           timeout=10).json())


def requests_listing(url):
    session = requests.Session()
    address = url + "workspaces/3/entities/"
    return lambda: walk(lambda offset: json.loads(session.get(address, params={**QUERY, "offset": offset},
                                                              headers=HEADERS, timeout=10).text))


def main():
    server = subprocess.Popen([sys.executable, "-c", SERVER, os.path.join(ROOT, "tests"), str(COUNT)],
                              stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    try:
        url = server.stdout.readline().strip()
        listing, pages, plain = kit_listing(url), session_listing(url), requests_listing(url)
        # warm connections; the same entities on every side
        assert [e.id for e in listing()] == pages() == plain() == list(range(COUNT))
        result = compare(listing, plain)
        pages_only = compare(pages, plain)
        reading = read_params(listing())
    finally:
        server.stdin.close()
        server.wait(10)
    print(f"client listing of {COUNT} entities: {result.kit * 1000:.1f} ms")
    print(f"  of which the pages alone (kit session and .json()): {pages_only.kit * 1000:.1f} ms")
    print(f"  reading every entity's params afterwards (not in the ratio): {reading * 1000:.1f} ms")
    print(f"requests + json, same pages:      {result.base * 1000:.1f} ms")
    report("client listing time / requests + json", result.ratio, 0.5, rounds=result.rounds)
    report("  the pages alone / requests + json", pages_only.ratio, rounds=pages_only.rounds)


if __name__ == "__main__":
    main()
