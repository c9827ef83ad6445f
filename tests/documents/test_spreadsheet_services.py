"""The spreadsheet services over the wire: template filling and calculation through temporary storage."""
import io

import pytest

from kalvos.core import File, _Context
from kalvos.errors import InternalError, SpreadsheetError
from kalvos.external import spreadsheet as ss
from kalvos.external.spreadsheet import (DirectInputCell, DirectOutputCell, InputCellRange, NamedInputCell,
                                          NamedOutputCell, SpreadsheetCalculation, SpreadsheetCalculationInput,
                                          SpreadsheetResult, SpreadsheetTemplate, render_spreadsheet)

from _documents_support import in_app, kit_requests, road  # noqa: F401 (fixtures)

FILL = "fillspreadsheet/v2/jobs/"
EVALUATE = "evaluatespreadsheet/v3/jobs/"
WORKBOOK = b"PK\x03\x04 workbook \x00\xff" * 50


def filling(road):
    road.service(FILL, lambda doc, body: (b"filled:" + doc, {"ok": True}))


def evaluating(road, output=None):
    def work(doc, body):
        filled = b"evaluated:" + doc if body["include_filled_file"] else None
        return filled, {"output": {"y": 2.5} if output is None else output, "other": 1}
    road.service(EVALUATE, work)


def test_render_spreadsheet_travels_the_road_in_order_and_returns_the_reserved_slot(road, platform, other_origin):
    filling(road)
    cells = [DirectInputCell("S", "B", 2, 1.5), NamedInputCell("n", True), InputCellRange("S", "C", 4, [[1, "a"]]),
             SpreadsheetCalculationInput("calc", 3), DirectInputCell("S", "b", 2, "x")]
    result = render_spreadsheet(io.BytesIO(WORKBOOK), cells)

    assert road.events[:5] == [("reserve", "slot-1"), ("upload", "slot-1"), ("reserve", "slot-2"), ("service", FILL),
                               ("download", "slot-1")]
    assert road.files["slot-1"] == WORKBOOK
    [body] = road.bodies[FILL]
    assert list(body) == ["download_url", "result_upload_url", "result_upload_fields", "result_download_url",
                          "named_cells", "direct_cells", "cell_ranges"]
    assert body["download_url"] == other_origin.url + "temp/download/slot-1"
    assert body["result_upload_url"] == other_origin.url + "temp/upload/"
    assert body["result_upload_fields"] == {"key": "slot-2", "policy": "p-slot-2"}
    assert body["result_download_url"] == other_origin.url + "temp/download/slot-2"
    assert body["named_cells"] == {"n": {"value": True}, "calc": {"value": 3}}
    assert body["direct_cells"] == [{"sheet_name": "S", "row": 2, "column": "B", "value": 1.5},
                                    {"sheet_name": "S", "row": 2, "column": "b", "value": "x"}]
    assert body["cell_ranges"] == [{"top_left_cell": {"column": "C", "row": 4, "sheet_name": "S"},
                                    "data": [[1, "a"]]}]

    assert isinstance(result, File) and result.source_type == File.SourceType.URL
    assert result.getvalue_binary() == b"filled:" + WORKBOOK
    assert road.events[-1] == ("download", "slot-2")
    # The platform's calls carry the job token; nothing that goes to the storage host does.
    assert kit_requests(platform) == [("POST", "/storage/temporary_file/"), ("POST", "/storage/temporary_file/"),
                                      ("POST", "/" + FILL)]
    assert all(r.header("authorization") == "Bearer job-tok" for r in platform.requests
               if not r.header("user-agent", "").startswith("Python-urllib"))
    assert other_origin.requests and all(r.header("authorization") is None for r in other_origin.requests)
    assert [r.json() for r in platform.requests_to("POST", "/storage/temporary_file/")] == [{"file_name": ""}] * 2


@pytest.mark.parametrize("position", ["start", "middle", "end"])
def test_the_whole_template_is_uploaded_whatever_the_stream_position(road, position):
    filling(road)
    template = io.BytesIO(WORKBOOK)
    template.seek({"start": 0, "middle": len(WORKBOOK) // 2, "end": len(WORKBOOK)}[position])
    render_spreadsheet(template, [])
    assert road.files["slot-1"] == WORKBOOK


def test_from_path_buffer_left_at_its_end_renders_whole_twice(road, tmp_path):
    filling(road)
    path = tmp_path / "template.xlsx"
    path.write_bytes(WORKBOOK)
    template = SpreadsheetTemplate.from_path(path, [NamedInputCell("a", 1)])
    assert template._file.tell() == len(WORKBOOK)
    first = template.render()
    second = template.render()
    assert road.files["slot-1"] == road.files["slot-3"] == WORKBOOK
    assert first is not second and template.result is second
    assert second.file_content == b"filled:" + WORKBOOK
    with pytest.raises(ValueError, match="^This result does not contain values$"):
        second.values
    with pytest.raises(SpreadsheetError, match=r"^Run evaluate spreadsheet first before trying to get results\.$"):
        second.get_value("a")


def test_from_path_builds_the_class_it_is_called_on_by_keyword(tmp_path):
    path = tmp_path / "t.xlsx"
    path.write_bytes(b"abc")
    seen = {}

    class Mine(SpreadsheetTemplate):
        def __init__(self, *, file, input_cells):
            seen.update(file=file.getvalue(), cells=input_cells)
            super().__init__(file, input_cells)

    cells = []
    assert type(Mine.from_path(str(path), cells)) is Mine
    assert seen == {"file": b"abc", "cells": cells}
    with pytest.raises(FileNotFoundError):
        SpreadsheetTemplate.from_path(tmp_path / "missing.xlsx", [])
    with pytest.raises(TypeError):
        SpreadsheetTemplate.from_path(0, [])  # a descriptor number is no path


@pytest.mark.parametrize("cells, error, message", [
    ([DirectInputCell("S", "A", 1, 1), DirectInputCell("S", "A", 1, 2)], SpreadsheetError,
     "There are two equal direct cell addresses for address: ('S', 1, 'A')"),
    ([NamedInputCell("x", 1), SpreadsheetCalculationInput("x", 1)], SpreadsheetError,
     "There are two equal named cells for name: x"),
    ([NamedInputCell("x", 1), NamedOutputCell("y")], ValueError, "Undefined cell type"),
    ([DirectOutputCell("S", "A", 1)], ValueError, "Undefined cell type"),
    ([object()], ValueError, "Undefined cell type"),
], ids=["direct-twice", "named-twice", "named-output", "direct-output", "other"])
def test_refused_cells_send_nothing(road, platform, other_origin, cells, error, message):
    filling(road)
    with pytest.raises(error) as caught:
        render_spreadsheet(io.BytesIO(WORKBOOK), cells)
    assert str(caught.value) == message
    assert platform.requests == [] and other_origin.requests == []


def closed_buffer():
    buffer = io.BytesIO(WORKBOOK)
    buffer.close()
    return buffer


@pytest.mark.parametrize("make, error", [
    (closed_buffer, ValueError), (lambda: io.StringIO("text"), TypeError), (lambda: WORKBOOK, TypeError),
    ("write-only", io.UnsupportedOperation),
], ids=["closed", "text", "bytes", "write-only"])
def test_a_template_stream_that_cannot_be_read_sends_nothing(road, platform, other_origin, tmp_path, make, error):
    filling(road)
    template = open(tmp_path / "out.xlsx", "wb") if make == "write-only" else make()
    with pytest.raises(error):
        SpreadsheetTemplate(template, []).render()
    assert platform.requests == [] and other_origin.requests == []
    calc = SpreadsheetCalculation(closed_buffer(), [])
    with pytest.raises(ValueError):
        calc.evaluate()
    assert platform.requests == [] and calc._result is None


def test_a_named_and_a_direct_cell_on_one_cell_and_overlapping_ranges_are_sent_as_given(road):
    filling(road)
    cells = [InputCellRange("S", "A", 1, [[1, 2], [3, 4]]), InputCellRange("S", "B", 2, [[5]]),
             DirectInputCell("S", "A", 1, 9), NamedInputCell("A1", 8)]
    render_spreadsheet(io.BytesIO(WORKBOOK), cells)
    [body] = road.bodies[FILL]
    assert len(body["cell_ranges"]) == 2 and len(body["direct_cells"]) == 1 and body["named_cells"] == {"A1": {"value": 8}}


def test_an_empty_cell_list_still_uploads_and_calls(road):
    filling(road)
    render_spreadsheet(io.BytesIO(WORKBOOK), iter([]))
    [body] = road.bodies[FILL]
    assert (body["named_cells"], body["direct_cells"], body["cell_ranges"]) == ({}, [], [])


@pytest.mark.parametrize("error, raised", [("SpreadsheetTemplaterError", SpreadsheetError),
                                           ("InvalidInputError", SpreadsheetError), ("TypeError", SpreadsheetError),
                                           ("SomethingElse", InternalError)])
def test_service_errors_map_to_spreadsheet_error_and_leave_the_result(road, platform, error, raised):
    platform.addon(FILL, error=error, message="bad cell")
    template = SpreadsheetTemplate(io.BytesIO(WORKBOOK), [])
    with pytest.raises(raised):
        template.render()
    with pytest.raises(SpreadsheetError, match="^Render template first before trying to get results$"):
        template.result


def test_template_renders_cells_added_after_construction(road):
    filling(road)
    cells = []
    template = SpreadsheetTemplate(file=io.BytesIO(WORKBOOK), input_cells=cells)
    cells.append(NamedInputCell("late", 1))
    template.render()
    assert road.bodies[FILL][0]["named_cells"] == {"late": {"value": 1}}


def test_no_token_or_endpoint_fails_before_any_request(platform, monkeypatch):
    monkeypatch.setattr(_Context, "job_token", None)
    with pytest.raises(EnvironmentError, match="^Token is not set$"):
        render_spreadsheet(io.BytesIO(WORKBOOK), [])
    assert platform.requests == []


# -- calculation ------------------------------------------------------------------------------------

def test_evaluate_sends_the_inputs_in_order_as_given_and_keeps_the_result(road, platform):
    evaluating(road)
    inputs = [SpreadsheetCalculationInput("b", 2), SpreadsheetCalculationInput("a", True),
              SpreadsheetCalculationInput("A", "text")]
    calc = SpreadsheetCalculation(io.BytesIO(WORKBOOK), inputs)
    with pytest.raises(SpreadsheetError, match=r"^Run evaluate spreadsheet first before trying to get results\.$"):
        calc.result
    result = calc.evaluate()
    [body] = road.bodies[EVALUATE]
    assert list(body) == ["download_url", "result_upload_url", "result_upload_fields", "result_download_url",
                          "input", "include_filled_file"]
    assert list(body["input"].items()) == [("b", 2), ("a", True), ("A", "text")]
    assert body["include_filled_file"] is False
    assert road.events == [("reserve", "slot-1"), ("upload", "slot-1"), ("reserve", "slot-2"), ("service", EVALUATE),
                           ("download", "slot-1")]
    assert calc.result is result and result.values == {"y": 2.5} and result.get_value("y") == 2.5
    with pytest.raises(ValueError, match="^This result does not have a file$"):
        result.file
    with pytest.raises(ValueError, match="^This result does not have a file$"):
        result.file_content
    with pytest.raises(SpreadsheetError, match="^Unknown cell: missing$") as caught:
        result.get_value("missing")
    assert isinstance(caught.value.__cause__, KeyError)


def test_evaluate_with_the_filled_file_reads_it_from_the_reserved_slot(road, tmp_path):
    evaluating(road)
    path = tmp_path / "calc.xlsx"
    path.write_bytes(WORKBOOK)
    calc = SpreadsheetCalculation.from_path(path, [])
    assert calc.file is calc._file and calc.file.source_type == File.SourceType.PATH
    result = calc.evaluate(include_filled_file=1)
    assert road.bodies[EVALUATE][0]["include_filled_file"] == 1 and road.bodies[EVALUATE][0]["input"] == {}
    assert result.file.source_type != File.SourceType.URL  # the result keeps its own copy
    assert result.file_content == b"evaluated:" + WORKBOOK
    second = calc.evaluate(True)
    assert calc.result is second and second is not result
    assert [k for what, k in road.events if what == "upload"] == ["slot-1", "slot-2", "slot-3", "slot-4"]


def test_second_evaluate_of_one_buffer_uploads_it_whole_again(road):
    evaluating(road)
    buffer = io.BytesIO(WORKBOOK)
    buffer.seek(7)
    calc = SpreadsheetCalculation(buffer, [])
    calc.evaluate()
    calc.evaluate()
    assert road.files["slot-1"] == road.files["slot-3"] == WORKBOOK
    assert calc.file.getvalue_binary() == WORKBOOK


@pytest.mark.parametrize("inputs, error, message", [
    ([SpreadsheetCalculationInput("x", 1), SpreadsheetCalculationInput("x", 2)], SpreadsheetError,
     "There are two equal named cell input names for name: x"),
    ([SpreadsheetCalculationInput("x", 1), object()], AttributeError, None),
], ids=["twice", "no-name"])
def test_refused_inputs_send_nothing_and_keep_the_result(road, platform, other_origin, inputs, error, message):
    evaluating(road)
    calc = SpreadsheetCalculation(io.BytesIO(WORKBOOK), inputs)
    with pytest.raises(error) as caught:
        calc.evaluate()
    if message:
        assert str(caught.value) == message
    assert platform.requests == [] and other_origin.requests == []
    assert calc._result is None


def test_a_failed_evaluate_keeps_the_earlier_result(road, platform):
    evaluating(road)
    calc = SpreadsheetCalculation(io.BytesIO(WORKBOOK), [])
    first = calc.evaluate()
    platform.addon(EVALUATE, error="SpreadsheetEvaluatorError", message="#DIV/0!")
    with pytest.raises(SpreadsheetError):
        calc.evaluate()
    platform.addon(EVALUATE, result={"no": "output"})
    with pytest.raises(KeyError):
        calc.evaluate()
    assert calc.result is first


def test_a_file_that_is_neither_file_nor_buffer_is_not_implemented(road, platform):
    calc = SpreadsheetCalculation(b"raw bytes", [])
    with pytest.raises(NotImplementedError):
        calc.file
    with pytest.raises(NotImplementedError):
        calc.evaluate()
    assert platform.requests == []


def test_url_files_are_kept_as_copies(road, other_origin):
    other_origin.route("GET", "/book.xlsx", body=WORKBOOK)
    url_file = File.from_url(other_origin.url + "book.xlsx")
    calc = SpreadsheetCalculation(url_file, [])
    assert calc._file is not url_file and calc.file.getvalue_binary() == WORKBOOK
    result = SpreadsheetResult(file=File.from_url(other_origin.url + "book.xlsx"))
    assert result.file.source_type == File.SourceType.DATA and result.file_content == WORKBOOK
    data = File.from_data(b"x")
    assert SpreadsheetResult(file=data).file is data and SpreadsheetCalculation(data, []).file is data


def test_spreadsheet_result_takes_keywords_only():
    with pytest.raises(TypeError):
        SpreadsheetResult({"a": 1})
    assert SpreadsheetResult(values={}).values == {}
    assert SpreadsheetResult()._file is None and SpreadsheetResult()._values is None


def test_module_names_are_read_when_the_call_runs(monkeypatch):
    sent = []

    def fake_post(path, body, *, timeout, error_mapping):
        sent.append((path, timeout, error_mapping))
        return {"output": {"r": 1}}

    class FakeAPI:
        def _upload_temporary_file(self, stream):
            return "down"

        def _generate_temporary_file_urls(self):
            return "up", {"k": "v"}, "result"

    monkeypatch.setattr(ss, "_post_on_addon_endpoint", fake_post)
    monkeypatch.setattr(ss, "API", FakeAPI)
    result = SpreadsheetCalculation(io.BytesIO(b"x"), [SpreadsheetCalculationInput("a", 1)]).evaluate()
    assert result.values == {"r": 1}
    assert sent == [(EVALUATE, 60, {"SpreadsheetEvaluatorError": SpreadsheetError})]
    assert ss._call_fill_spreadsheet_addon({"b": 1}) == {"output": {"r": 1}}
    assert sent[-1] == (FILL, 60, {"TypeError": SpreadsheetError, "InvalidInputError": SpreadsheetError,
                                   "SpreadsheetTemplaterError": SpreadsheetError})
