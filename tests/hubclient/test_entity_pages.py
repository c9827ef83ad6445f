"""Entity pages as the platform sends them, read into records exactly as decoding each answer whole
would give them: whatever the text holds, and whichever classes or readers an app has put in place."""
import copy
import json
import math

import pytest

import kalvos.parametrization as parametrization
from kalvos import hubclient
from munch import Munch
from testplatform import Reply

ROOT = "/workspaces/3/entities/"


def expected(item, api):
    """The record's values as the resolved-entity reader computes them from the decoded answer."""
    def attempt(f):
        try:
            return f()
        except Exception as exc:  # noqa: BLE001  (the error is part of what is compared)
            return type(exc)

    props, types, summary = item.get("properties"), item.get("param_types"), item.get("summary")
    params = parametrization._deserialize_params(types, props, 3, api) if props else AttributeError
    summary = attempt(lambda: parametrization._deserialize_summary(summary)) if summary is not None else AttributeError
    return item["id"], item["name"], item["entity_type"], item["entity_type_name"], params, summary


def seen(record):
    def attempt(name):
        try:
            value = getattr(record, name)
        except AttributeError:
            return AttributeError
        assert getattr(record, name) is value
        return value

    return (record.id, record.name, record.entity_type.id, record.entity_type.name, attempt("last_saved_params"),
            attempt("last_saved_summary"))


def serve(platform, body):
    platform.route("GET", ROOT, Reply(body=body if isinstance(body, bytes) else body.encode("utf-8"),
                                      headers={"Content-Type": "application/json"}))


def entity(id_, **members):
    return {"id": id_, "name": f"E{id_}", "entity_type": 11, "entity_type_name": "Beam", **members}


def page_text(*items):
    return json.dumps({"count": len(items), "results": list(items)})


PAGES = {
    "plain": page_text(entity(1, properties={"length": 1, "material": {"grade": "S355"}}, param_types={}, summary={}),
                       entity(2, properties={"a": [1, 2.5e3, -0.1, True, None, {"x": []}]}, param_types=None)),
    "text": page_text(entity(1, name="Br\u00fccke \"A\"\n", properties={"t": "line\nbreak\\", "u": "\u00e9\u20ac\U0001f600",
                                                                   "e": "\ud800"})),
    "no params": page_text(entity(1, properties=None, summary=None), entity(2), entity(3, properties={}, summary={})),
    "summaries": page_text(entity(1, summary={"s": {"value": 1, "unit": "m"}, "t": {}})),
    "types that name absent keys": page_text(entity(1, properties={"a": 1}, param_types={"b": {"type": "date"}})),
    "params that are not an object": page_text(entity(1, properties=[1, 2]), entity(2, properties="text")),
    "whitespace and extra members": ' {\n "next" : null , "count" : 2 ,\t"results" : [ '
                                    + json.dumps(entity(1, extra={"x": [1]}, properties={"a": 1}), indent=2) + " , "
                                    + json.dumps(entity(2)) + ' ] , "previous" : [ ] } \r\n',
    "duplicate keys": '{"count": 0, "results": [], "count": 1, "results": [{"id": 1, "id": 2, "name": "a", "name": "b",'
                      ' "entity_type": 11, "entity_type_name": "Beam", "properties": {"a": 1}, "properties": {"b": 2}}]}',
    "escaped keys": '{"count": 1, "results": [{"id": 1, "n\\u0061me": "x", "entity_type": 11, "entity_type_name": "B",'
                    ' "properties": {"a": 1}}]}',
    "infinity": '{"count": 1, "results": [{"id": 1, "name": "x", "entity_type": 11, "entity_type_name": "B",'
                ' "properties": {"v": Infinity, "w": -Infinity}}]}',
    "deep": page_text(entity(1, properties={"a": json.loads("[" * 80 + "]" * 80)})),
    "byte-order mark": b"\xef\xbb\xbf" + page_text(entity(1, properties={"a": 1})).encode(),
    # UTF-8 as it is, not escaped: two- to four-byte sequences, and a surrogate, which the decoder lets through.
    "raw UTF-8": json.dumps({"count": 2, "results": [
        entity(1, name="Br\u00fccke \u20ac\U0001f600", properties={"t": "\u00e9", "\u00fc": {"k": "\U0001f600"}}),
        entity(2, entity_type_name="Tr\u00e4ger", properties={"a": 1})]}, ensure_ascii=False).encode(),
    "raw surrogate": b'{"count": 1, "results": [{"id": 1, "name": "x", "entity_type": 11, "entity_type_name": "B",'
                     b' "properties": {"s": "\xed\xa0\x80"}}]}',
}


@pytest.mark.parametrize("name", sorted(PAGES))
def test_records_are_those_of_the_decoded_answer(platform, api, name):
    body = PAGES[name]
    serve(platform, body)
    items = json.loads(body)["results"]
    count, records = api._request_root_entities(workspace_id=3, entity_type_names=None, include_params=True,
                                                privileged=False, limit=100, offset=0)
    assert count == len(items)
    assert [seen(r) for r in records] == [expected(item, api) for item in items]
    assert all(type(r) is hubclient._ResolvedEntity and r._api is api for r in records)


# JSON texts of a member: plain integers and strings, and every form beside them that a record keeps
# with JSON's own type (large integers, fractions and exponents, escapes, text beyond ASCII, literals).
MEMBER_TEXTS = ["0", "-0", "-7", "999999999999999999", "1000000000000000000", "123456789012345678901234567890",
                "1.5", "1e2", "-2E-1", '""', '"Beam"', '"a\\u0042\\n"', '"\u00fcber"', '"\x7f~ "', "null", "true", "[1]"]


def member_page(texts):
    """A page whose entities take their id, name, type id and type name from `texts`, one per entity."""
    items = ",".join(f'{{"id": {t}, "name": {t}, "entity_type": {t}, "entity_type_name": {t}, "properties": {{"a": 1}}}}'
                     for t in texts)
    return f'{{"count": {len(texts)}, "results": [{items}]}}'


def test_members_keep_the_types_json_gives_them(platform, api):
    # Neighbours with the same text, and texts that differ only in form (11, 11.0), follow one another.
    texts = MEMBER_TEXTS + ["11", "11", "11.0", "1.1e1", '"11"', '"11"', '"Beam"', '"Beam2"', "[2]", "[2]"]
    serve(platform, member_page(texts))
    _, records = api._request_root_entities(workspace_id=3, entity_type_names=None, include_params=True,
                                            privileged=False, limit=100, offset=0)
    for record, text in zip(records, texts):
        want = json.loads(text)
        for got in (record.id, record.name, record.entity_type.id, record.entity_type.name):
            assert (type(got), got) == (type(want), want), text
    assert records[-1].entity_type.name is not records[-2].entity_type.name  # lists are never shared


def test_empty_summaries_and_type_records_are_each_records_own(platform, api):
    serve(platform, page_text(entity(1, properties={"a": 1}, param_types={}, summary={}),
                              entity(2, properties={"a": 1}, param_types={}, summary={})))
    first, second = api.get_root_entities()
    assert first.last_saved_summary == second.last_saved_summary == Munch()
    assert first.last_saved_summary is not second.last_saved_summary
    first.last_saved_summary.x = 1
    assert second.last_saved_summary == Munch() and first.last_saved_params == second.last_saved_params


def test_infinite_values_survive(platform, api):
    serve(platform, PAGES["infinity"])
    entity, = api.get_root_entities()
    assert entity.last_saved_params.v == math.inf and entity.last_saved_params.w == -math.inf


@pytest.mark.parametrize("body, error", [
    (page_text({"id": 1, "entity_type": 11, "entity_type_name": "B"}), KeyError),  # no name
    (page_text(entity(1, summary={"s": 5})), AttributeError),  # the summary reader fails on a plain item
    (page_text(entity(1))[:-3], ValueError),                   # cut short
    (b'{"count": 1, "results": [{"id": 1, "name": "\xff"}]}', ValueError),
    # Malformed UTF-8 in params, which would otherwise wait as text: overlong, cut short before the quote,
    # a lone continuation byte.
    *[(b'{"count": 1, "results": [{"id": 1, "name": "x", "entity_type": 11, "entity_type_name": "B", "properties":'
       b' {"a": "' + bad + b'"}}]}', ValueError) for bad in (b"\xc0\x80", b"\xf0\x9f\x98", b"\x80")],
    ('{"count": 1}', KeyError),
])
def test_failures_are_those_of_the_decoded_answer(platform, api, body, error):
    serve(platform, body)
    with pytest.raises(error):
        list(api.get_root_entities())


def test_kept_values_behave_like_decoded_ones(platform, api):
    serve(platform, PAGES["plain"])
    first, second = api.get_root_entities()
    params = first.last_saved_params
    params.length = 99  # the same Munch on every read, as for any record
    assert first.last_saved_params.length == 99 and first._resolved.last_saved_params is params
    clone = copy.deepcopy(second)
    assert clone.last_saved_params == second.last_saved_params and isinstance(clone.last_saved_params, Munch)
    assert dict(second.last_saved_params) == {"a": [1, 2500.0, -0.1, True, None, {"x": []}]}


def test_replaced_classes_and_readers_are_used(platform, api, monkeypatch):
    class Kind(hubclient.EntityType):
        pass

    class Record(hubclient._ResolvedEntity):
        pass

    class Ref(hubclient.Entity):
        pass

    calls = []

    def reader(types, values, workspace_id, api_):
        calls.append(values)
        return Munch(values)

    monkeypatch.setattr(hubclient, "EntityType", Kind)
    monkeypatch.setattr(hubclient, "_ResolvedEntity", Record)
    monkeypatch.setattr(hubclient, "Entity", Ref)
    monkeypatch.setattr(parametrization, "_deserialize_params", reader)
    serve(platform, PAGES["plain"])
    first, second = api.get_root_entities()
    assert (type(first), type(first._resolved), type(first.entity_type)) == (Ref, Record, Kind)
    assert calls == [{"length": 1, "material": {"grade": "S355"}}, {"a": [1, 2500.0, -0.1, True, None, {"x": []}]}]


def test_a_reader_is_looked_up_when_the_value_is_first_read(platform, api, monkeypatch):
    serve(platform, PAGES["plain"])
    entity = api.get_root_entities()[0]
    monkeypatch.setattr(parametrization, "_deserialize_params", lambda *args: Munch(read="later"))
    assert entity.last_saved_params == Munch(read="later")
