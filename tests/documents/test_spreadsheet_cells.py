"""Spreadsheet cells: their serialised forms, texts, the set-once results, matching and the range checks."""
import logging

import pytest

from kalvos.external import spreadsheet as ss
from kalvos.external.spreadsheet import (DirectInputCell, DirectOutputCell, InputCellRange, NamedInputCell,
                                          NamedOutputCell, SpreadsheetCalculationInput, stringify_value)


def test_module_declares_its_public_names_and_definition_order():
    assert ss.__all__ == ["DirectInputCell", "DirectOutputCell", "InputCellRange", "NamedInputCell",
                          "NamedOutputCell", "render_spreadsheet", "SpreadsheetCalculation",
                          "SpreadsheetCalculationInput", "SpreadsheetResult", "SpreadsheetTemplate"]
    defined = [n for n in vars(ss) if n in {
        "_NamedCellBaseClass", "NamedInputCell", "SpreadsheetCalculationInput", "NamedOutputCell",
        "_DirectCellBaseClass", "DirectInputCell", "DirectOutputCell", "_list_of_lists_is_rectangular",
        "InputCellRange", "stringify_value", "SpreadsheetResult", "SpreadsheetCalculation", "SpreadsheetTemplate",
        "render_spreadsheet", "_create_fill_spreadsheet_request_body", "_call_fill_spreadsheet_addon"}]
    assert defined == ["_NamedCellBaseClass", "NamedInputCell", "SpreadsheetCalculationInput", "NamedOutputCell",
                       "_DirectCellBaseClass", "DirectInputCell", "DirectOutputCell", "_list_of_lists_is_rectangular",
                       "InputCellRange", "stringify_value", "SpreadsheetResult", "SpreadsheetCalculation",
                       "SpreadsheetTemplate", "render_spreadsheet", "_create_fill_spreadsheet_request_body",
                       "_call_fill_spreadsheet_addon"]
    assert ss.logger is logging.getLogger("kalvos.external.spreadsheet")
    assert issubclass(SpreadsheetCalculationInput, NamedInputCell)
    assert InputCellRange.__bases__ == (object,)


@pytest.mark.parametrize("cls, args", [(ss._NamedCellBaseClass, ("x",)), (ss._DirectCellBaseClass, ("S", "A", 1))])
def test_base_classes_are_abstract_but_app_subclasses_work(cls, args):
    with pytest.raises(TypeError, match="abstract"):
        cls(*args)

    class Mine(cls):
        def serialize(self):
            return {"mine": super().serialize()}

    assert Mine(*args).serialize() == {"mine": None}


@pytest.mark.parametrize("cell, call, expected", [
    (NamedInputCell("x", 3), lambda c: c.serialize(), {"name": "x", "value": 3}),
    (NamedInputCell("x", 3), lambda c: c.serialize(True), {"name": "x", "value": "3"}),
    (NamedInputCell("x", 3), lambda c: c.serialize(convert_value_to_str=[0]), {"name": "x", "value": "3"}),
    (NamedInputCell("x", 3), lambda c: c.serialize_for_fill_spreadsheet(), {"x": {"value": 3}}),
    (NamedInputCell("x", 0.1), lambda c: c.serialize(True), {"name": "x", "value": "0.1"}),
    (NamedOutputCell("y"), lambda c: c.serialize(), {"name": "y"}),
    (DirectInputCell("Sheet1", "B", 2, True), lambda c: c.serialize(),
     {"sheet_name": "Sheet1", "row": 2, "column": "B", "value": True}),
    (DirectInputCell("Sheet1", "B", 2, True), lambda c: c.serialize(convert_value_to_str=True),
     {"sheet_name": "Sheet1", "row": 2, "column": "B", "value": "True"}),
    (DirectOutputCell("S", "G", 3), lambda c: c.serialize(), {"sheet_name": "S", "row": 3, "column": "G"}),
    (InputCellRange("Sheet1", "B", 3, [[1, 2, 3], [4, 5, 6]]), lambda c: c.serialize(),
     {"top_left_cell": {"column": "B", "row": 3, "sheet_name": "Sheet1"}, "data": [[1, 2, 3], [4, 5, 6]]}),
], ids=["named", "named-text", "named-truthy", "named-fill", "float-text", "named-out", "direct", "direct-text",
        "direct-out", "range"])
def test_serialised_forms_keep_their_key_order(cell, call, expected):
    got = call(cell)
    assert got == expected
    assert list(got) == list(expected)
    if "top_left_cell" in got:
        assert list(got["top_left_cell"]) == ["column", "row", "sheet_name"]


def test_serialised_forms_hold_the_attribute_objects_and_follow_reassignment():
    value, data = [1.5], [[1], [2]]
    named = NamedInputCell("n", 7)
    direct = DirectInputCell("S", "A", 1, 7)
    rng = InputCellRange("S", "A", 1, data)
    assert rng.serialize()["data"] is data and rng._data is data
    data.append([3])  # later changes show, unchecked
    assert rng.serialize()["data"] == [[1], [2], [3]]
    named.value = direct.value = value
    assert named.serialize()["value"] is value and named.serialize_for_fill_spreadsheet()["n"]["value"] is value
    assert direct.serialize()["value"] is value
    # The named cell keeps its text form from construction; the direct cell recomputes it.
    assert named.serialize(True)["value"] == "7"
    assert direct.serialize(True)["value"] == "[1.5]"


@pytest.mark.parametrize("cell, text", [
    (NamedInputCell("x", 1), "NamedInputCell(name='x', value=1)"),
    (SpreadsheetCalculationInput("x", 1), "NamedInputCell(name='x', value=1)"),
    (NamedOutputCell("my_name"), "NamedOutputCell(name='my_name')"),
    (DirectInputCell("S", "G", 3, "v"), "DirectInputCell(sheet_name='S', column='G', row=3, value='v')"),
    (DirectOutputCell("sheet_name", "G", 3), "DirectOutputCell(sheet_name='sheet_name', column='G', row=3)"),
    (InputCellRange("Sheet1", "B", 3, [["secret"]]), "InputCellRange(sheet_name='Sheet1', left_column='B', top_row=3, data=...)"),
])
def test_texts_use_repr_of_the_attributes(cell, text):
    assert repr(cell) == text


@pytest.mark.parametrize("value, text, warns", [
    ("abc", "abc", False), (3, "3", False), (False, "False", False), (0.1, "0.1", False), (100.0, "100.0", False),
    (None, "None", True), ([1, 2], "[1, 2]", True), (type("F", (float,), {})(2.5), "2.5", True),
    (type("I", (int,), {})(4), "4", True),
])
def test_stringify_value_converts_everything_and_warns_of_inexact_types(caplog, value, text, warns):
    with caplog.at_level(logging.WARNING, logger="kalvos.external.spreadsheet"):
        assert stringify_value(value) == text
    expected = [f"[EXCEL] WARNING: Type {type(value)} probably not supported for excel insertion."] if warns else []
    assert [r.getMessage() for r in caplog.records] == expected
    s = "same"
    assert stringify_value(s) is s


def test_unsupported_values_warn_at_construction_and_direct_cells_again_at_each_text_form(caplog):
    with caplog.at_level(logging.WARNING, logger="kalvos.external.spreadsheet"):
        named, direct = NamedInputCell("n", None), DirectInputCell("S", "A", 1, None)
        assert len(caplog.records) == 2
        named.serialize(True)
        direct.serialize(True)
        direct.serialize(True)
        direct.serialize()
    assert len(caplog.records) == 4


@pytest.mark.parametrize("make", [lambda: NamedOutputCell("a"), lambda: DirectOutputCell("S", "A", 1)])
def test_output_results_are_set_once_and_only_none_means_unset(make):
    cell = make()
    which = "named" if isinstance(cell, NamedOutputCell) else "direct"
    missing = f"^Result for {which} output cell is not yet available, execute first\\.$"
    with pytest.raises(RuntimeError, match=missing):
        cell.result
    cell.result = None
    with pytest.raises(RuntimeError, match=missing):
        cell.result
    for falsy in (0, False, ""):
        c = make()
        c.result = falsy
        assert c.result is falsy
        with pytest.raises(AttributeError, match="^Result value should only be set once$"):
            c.result = falsy
        assert c.result is falsy


@pytest.mark.parametrize("entry, expected", [
    ({"sheet_name": "S", "row": 3, "column": "G", "value": 7}, True),
    ({"sheet_name": "S", "row": 4}, False),  # "column" never looked up
    ({"sheet_name": "S", "row": 3, "column": "g"}, False),
    ({"sheet_name": "S", "row": "3", "column": "G"}, False),
    ({"sheet_name": "T"}, False),
])
def test_direct_output_cell_matches_sheet_row_column_in_order(entry, expected):
    assert DirectOutputCell("S", "G", 3).equals(entry) is expected


def test_equals_lets_a_missing_member_raise_and_names_compare_with_case():
    with pytest.raises(KeyError):
        DirectOutputCell("S", "G", 3).equals({"row": 3})
    assert NamedOutputCell("a").equals({"name": "a", "value": 1}) is True
    assert NamedOutputCell("a").equals({"name": "A"}) is False
    with pytest.raises(KeyError):
        NamedOutputCell("a").equals({})


@pytest.mark.parametrize("data, message", [
    ([], "data should be non-empty"), ([[]], "data should be non-empty"),
    ([[1, 2], [3]], "data should be rectangular"), ([[1], []], "data should be rectangular"),
])
def test_input_cell_range_refuses_empty_and_ragged_data(data, message):
    with pytest.raises(ValueError, match=f"^{message}$"):
        InputCellRange("S", "A", 1, data)


@pytest.mark.parametrize("data", [[[1, 2, 3]], [[1], [2]]])
def test_input_cell_range_takes_a_single_row_or_column(data):
    assert InputCellRange("S", "A", 1, data).serialize()["data"] is data


def test_rectangular_check_stops_at_the_first_differing_row():
    class Explodes:
        def __len__(self):
            raise AssertionError("looked at")

    assert ss._list_of_lists_is_rectangular([]) is True
    assert ss._list_of_lists_is_rectangular([[1], [2, 3], Explodes()]) is False
    assert ss._list_of_lists_is_rectangular([[1, 2], (3, 4)]) is True


def test_cells_take_arguments_by_keyword():
    cell = DirectInputCell(sheet_name="S", column="C", row=9, value=1)
    assert (cell.sheet_name, cell.column, cell.row, cell.value) == ("S", "C", 9, 1)
    rng = InputCellRange(sheet_name="S", left_column="B", top_row=2, data=[[1]])
    assert rng.serialize()["top_left_cell"] == {"column": "B", "row": 2, "sheet_name": "S"}
