"""Set-parameters and optimisation results: their serialised forms and the way back."""
import datetime
import io
import math

import numpy as np
import pytest
from munch import Munch

from kalvos.core import Color
from kalvos.geometry import GeoPoint
from kalvos.hubclient import API, FileResource
from kalvos.result import OptimizationResult, OptimizationResultElement, SetParamsResult
from kalvos.views import ImageResult

EXAMPLE = {"tab_1": {"section_1": {"numberfield_1": 1234}}}


@pytest.mark.parametrize("params, parameters", [
    ({}, {}),
    (EXAMPLE, EXAMPLE),
    ({"a": None}, {"a": None}),
    ({"b": 1, "a": 2}, {"b": 1, "a": 2}),
    (Munch(t=Munch(s=Munch(x=1.5))), {"t": {"s": {"x": 1.5}}}),
    ({"c": Color(255, 0, 16), "p": GeoPoint(52.0, 4.5)}, {"c": {"r": 255, "g": 0, "b": 16}, "p": {"lat": 52.0, "lon": 4.5}}),
    ({"n": np.float64(2.5), "i": np.int32(3), "arr": np.array([1, 2])}, {"n": 2.5, "i": 3, "arr": [1, 2]}),
    ({"nan": math.nan, "d": datetime.date(2024, 5, 1), "rows": ({"x": 1},)},
     {"nan": None, "d": "2024-05-01", "rows": [{"x": 1}]}),
])
def test_set_params_serialised(params, parameters):
    out = SetParamsResult(params)._serialize()
    assert out == {"set_params": {"parameters": parameters}}
    assert type(out["set_params"]["parameters"]) is dict
    assert list(out["set_params"]["parameters"]) == list(parameters)


def test_set_params_writes_entities_and_files_as_their_ids(in_app):
    entity = API().get_entity(41)
    params = {"s": {"entity": entity, "file": FileResource(3, 77), "many": [entity, API().get_entity(42)]}}
    assert SetParamsResult(params)._serialize() == {
        "set_params": {"parameters": {"s": {"entity": 41, "file": 77, "many": [41, 42]}}}}
    assert in_app.requests == []


def test_set_params_holds_the_mapping_by_reference():
    params = {"a": 1}
    res = SetParamsResult(params)
    params["b"] = 2
    assert res._serialize() == {"set_params": {"parameters": {"a": 1, "b": 2}}}
    assert res._data is params


def test_set_params_key_follows_the_instance_type():
    class Renamed(SetParamsResult):
        _type = "other"

    assert Renamed({"a": 1})._serialize() == {"other": {"parameters": {"a": 1}}}


def test_set_params_get_and_its_errors():
    res = SetParamsResult(EXAMPLE)
    assert res.get("tab_1") is EXAMPLE["tab_1"]
    with pytest.raises(KeyError):
        res.get("tab_1.section_1")
    with pytest.raises(KeyError):
        SetParamsResult(Munch(a=1)).get("b")
    with pytest.raises(TypeError):
        SetParamsResult(5).get("a")
    with pytest.raises(AttributeError, match="items"):
        SetParamsResult(None)._serialize()
    with pytest.raises(TypeError):
        SetParamsResult()
    with pytest.raises(TypeError):
        SetParamsResult({}, {})


def test_set_params_deserialize_returns_the_stored_object():
    stored = {"parameters": {"a": {"b": 1}}}
    assert SetParamsResult._deserialize(stored, api=None, workspace_id=0) is stored["parameters"]
    with pytest.raises(KeyError):
        SetParamsResult._deserialize({}, api=None, workspace_id=0)


def element(value, analysis):
    return OptimizationResultElement({"tab": {"section": {"field1": value}}}, analysis)


def test_documented_optimisation_example():
    first, second = element("a", {"result1": 10}), element("b", {"result1": 100})
    columns = ["tab.section.field1"]
    out = OptimizationResult([first, second], columns, {"result1": "Result 1"})._serialize()
    assert out == {"optimization": {
        "input_columns": ["tab.section.field1"],
        "optimization": [
            {"design": {"tab": {"section": {"field1": "a"}}}, "analysis": {"result1": 10}, "output_display_data": ["10"]},
            {"design": {"tab": {"section": {"field1": "b"}}}, "analysis": {"result1": 100},
             "output_display_data": ["100"]},
        ],
        "output_headers": ["Result 1"],
        "views": {"definitions": [], "data": []},
    }}
    assert out["optimization"]["input_columns"] is columns
    assert out["optimization"]["optimization"][0]["analysis"] is first._analysis_result


def test_empty_optimisation_result():
    assert OptimizationResult([])._serialize() == {"optimization": {
        "input_columns": [], "optimization": [], "output_headers": [], "views": {"definitions": [], "data": []}}}


@pytest.mark.parametrize("analysis, headers, row", [
    ({"x": 1}, None, {"design": {}, "analysis": {"x": 1}}),
    ({"x": 1}, {}, {"design": {}, "analysis": {"x": 1}, "output_display_data": []}),
    ({"x": "text", "y": None}, {"x": "X", "y": "Y", "z": "Z"},
     {"design": {}, "analysis": {"x": "text", "y": None}, "output_display_data": ["text", "None", ""]}),
    (None, {"x": "X"}, {"design": {}, "analysis": {}, "output_display_data": [""]}),
])
def test_optimisation_row(analysis, headers, row):
    assert OptimizationResultElement({}, analysis)._serialize(headers) == row
    with pytest.raises(TypeError):
        OptimizationResultElement({}, analysis)._serialize()


def test_rows_without_headers_still_carry_display_data_and_keep_order():
    rows = [element(i, {"r": 1}) for i in range(3)]
    out = OptimizationResult(rows)._serialize()["optimization"]["optimization"]
    assert [r["design"]["tab"]["section"]["field1"] for r in out] == [0, 1, 2]
    assert all(r["output_display_data"] == [] for r in out)


def test_image_view():
    image = ImageResult(io.BytesIO(b"\x89PNG"))
    views = OptimizationResult([], image=image)._serialize()["optimization"]["views"]
    assert views == {"definitions": [{"label": "", "type": "image"}], "data": [image._serialize()]}
    assert OptimizationResult([], image=None)._view_results == []


def test_optimisation_failures_come_in_order():
    class Row:
        serialised = False

        def _serialize(self, headers):
            Row.serialised = True
            return {}

    with pytest.raises(TypeError):
        OptimizationResult(None)._serialize()
    with pytest.raises(AttributeError, match="_serialize"):
        OptimizationResult([object()])._serialize()
    with pytest.raises(AttributeError, match="_view_type_name"):
        OptimizationResult([Row()], image=object())._serialize()
    assert not Row.serialised
    with pytest.raises(AttributeError, match="items"):
        OptimizationResultElement(None)._serialize(None)
    with pytest.raises(AttributeError, match="get"):
        OptimizationResultElement({}, [1])._serialize({"x": "X"})
    with pytest.raises(AttributeError, match="values"):
        OptimizationResult([Row()], output_headers=["x"])._serialize()
    assert Row.serialised


def test_optimisation_attributes_and_deserialize():
    res = OptimizationResult([], None, None)
    assert (res.result_column_names_input, res.result_column_names_result, res._output_headers) == ([], [], {})
    assert res._OptimizationResult__results == []
    value = {"optimization": []}
    assert OptimizationResult._deserialize(value, api=None, workspace_id=0) is value
