"""Graph files: reading in every JSON encoding, node ids and updates with their errors, writing back."""
import json

import pytest

from kalvos.core import File
from kalvos.external.dynamo import DynamoFile

GRAPH = {
    "Uuid": "g-1",
    "Nodes": [
        {"Id": "n1", "InputValue": 10, "Type": "Number"},
        {"Id": "n2", "Type": "Watch"},
        {"Id": "n1", "InputValue": "twin"},
        {"Id": "n3", "InputValue": True},
    ],
    "View": {"NodeViews": [
        {"Name": "Width", "Id": "n1"},
        {"Name": "Result", "Id": "n2"},
        {"Name": "Width", "Id": "n3"},
        {"Name": 5, "Id": "n3"},
    ], "Dynamo": {}},
    "Extra": [],
}

LAYOUT = ('{\n  "Nodes": [\n    {\n      "Id": "a",\n      "InputValue": 1e-07\n    }\n  ],\n  "View": {\n'
          '    "NodeViews": [\n      {\n        "Name": "\\u00e9",\n        "Id": "a"\n      }\n    ]\n  },\n'
          '  "Empty": {},\n  "List": [],\n  "Big": 123456789012345678901234567890,\n  "Nan": NaN\n}')


def graph(data=GRAPH):
    return DynamoFile(File.from_data(json.dumps(data).encode()))


@pytest.mark.parametrize("encode", [
    lambda t: t.encode("utf-8"), lambda t: b"\xef\xbb\xbf" + t.encode("utf-8"), lambda t: t.encode("utf-16"),
    lambda t: t.encode("utf-16-le"), lambda t: t.encode("utf-32"), lambda t: t.encode("utf-32-be"),
], ids=["utf-8", "utf-8-bom", "utf-16", "utf-16-le", "utf-32", "utf-32-be"])
def test_every_encoding_is_written_back_in_the_fixed_layout(encode):
    source = LAYOUT.replace('"\\u00e9"', '"\u00e9"').replace("1e-07", "1E-7")
    dyn = DynamoFile(File.from_data(encode(source)))
    assert dyn.generate().getvalue_binary() == LAYOUT.encode("ascii")
    assert dyn.get_node_id("\u00e9") == "a"


def test_reading_keeps_the_parsers_rules():
    dyn = DynamoFile(File.from_data(b'{"a": 1, "b": 2, "a": 3, "x": 1E2, "i": Infinity}'))
    assert list(dyn._data) == ["a", "b", "x", "i"] and dyn._data["a"] == 3
    assert dyn.generate().getvalue_binary() == b'{\n  "a": 3,\n  "b": 2,\n  "x": 100.0,\n  "i": Infinity\n}'
    with pytest.raises(ValueError):
        DynamoFile(File.from_data(b"{not json"))
    assert set(vars(dyn)) == {"_data"}


def test_node_ids_first_match_exact_text():
    dyn = graph()
    assert dyn.get_node_id("Width") == "n1" and dyn.get_node_id(name="Result") == "n2"
    for name in ("width", "Width ", 5.5, None, "w\udc80"):
        with pytest.raises(ValueError) as caught:
            dyn.get_node_id(name)
        assert str(caught.value) == f"Could not find Node with name '{name}'"
    assert dyn.get_node_id(5) == "n3"  # a number equals a number, never a text
    with pytest.raises(ValueError):
        dyn.get_node_id("5")


@pytest.mark.parametrize("value, written", [(None, "null"), (3, "3"), (3.0, "3.0"), ("3", '"3"'),
                                            ([1, (2, 3)], "[\n        1,\n        [\n          2,\n          3\n        ]\n      ]")])
def test_update_sets_the_first_node_with_the_id(value, written):
    dyn = graph()
    dyn.update("Width", value)
    nodes = dyn._data["Nodes"]
    assert nodes[0]["InputValue"] is value and nodes[2]["InputValue"] == "twin"
    assert list(nodes[0]) == ["Id", "InputValue", "Type"]
    assert f'"InputValue": {written},\n' in dyn.generate().getvalue()


def test_update_adds_a_missing_input_value_last_and_stores_the_object_itself():
    dyn = graph()
    value = [1]
    dyn.update("Result", value)
    value.append(2)
    assert list(dyn._data["Nodes"][1]) == ["Id", "Type", "InputValue"]
    assert json.loads(dyn.generate().getvalue())["Nodes"][1]["InputValue"] == [1, 2]


def test_update_uses_an_overridden_get_node_id():
    class Mapped(DynamoFile):
        def get_node_id(self, name):
            return {"alias": "n3"}.get(name) or super().get_node_id(name)

    dyn = Mapped(File.from_data(json.dumps(GRAPH).encode()))
    dyn.update("alias", 7)
    assert dyn._data["Nodes"][3]["InputValue"] == 7


@pytest.mark.parametrize("data, call, error, text", [
    ({}, "get", KeyError, "'View'"),
    ({"View": {}}, "get", KeyError, "'NodeViews'"),
    ({"View": {"NodeViews": [{"Id": "a"}]}}, "get", KeyError, "'Name'"),
    ({"View": {"NodeViews": [{"Name": "w"}]}}, "get", KeyError, "'Id'"),
    ({"View": {"NodeViews": [{"Name": "w", "Id": "a"}]}}, "update", KeyError, "'Nodes'"),
    ({"View": {"NodeViews": [{"Name": "w", "Id": "a"}]}, "Nodes": [{"X": 1}]}, "update", KeyError, "'Id'"),
    ({"View": {"NodeViews": [{"Name": "w", "Id": "a"}]}, "Nodes": [{"Id": "b"}]}, "update", ValueError,
     "Could not find Node with name 'w'"),
    ({"View": {"NodeViews": "no list"}}, "get", TypeError, "string indices must be integers"),
])
def test_document_errors(data, call, error, text):
    dyn = graph(data)
    before = dyn.generate().getvalue_binary()
    with pytest.raises(error) as caught:
        dyn.get_node_id("w") if call == "get" else dyn.update("w", 1)
    assert text in str(caught.value)
    assert dyn.generate().getvalue_binary() == before


def test_a_value_without_json_form_fails_at_generate():
    dyn = graph()
    dyn.update("Width", {1, 2})
    with pytest.raises(TypeError, match="Object of type set is not JSON serializable"):
        dyn.generate()
    dyn.update("Width", 1)
    first, second = dyn.generate(), dyn.generate()
    assert first is not second and first.getvalue_binary() == second.getvalue_binary()
