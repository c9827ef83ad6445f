"""The worker-run spreadsheet program: construction, the job document in both interfaces, the worker's
messages, the fallback to an older worker, and the answer read into the instance and the cells."""
import base64
import io
import json
import warnings

import pytest

from kalvos.core import File
from kalvos.errors import ExecutionError, SpreadsheetError, _OldExcelWorkerError
from kalvos.external import excel as xl
from kalvos.external.excel import Excel, Macro
from kalvos.external.remote_runner import RemoteRunner, _JobContent
from kalvos.external.spreadsheet import DirectInputCell, DirectOutputCell, NamedInputCell, NamedOutputCell
from testplatform import Reply

from _documents_support import clock, in_app, multipart_parts, worker  # noqa: F401 (fixtures)

WORKBOOK = bytes(range(256)) * 40
OLD_WORKER = ("You are using an old worker, which should be replaced by a newer version."
              "Contact KALVOS to get a new worker")


def answer(part="result_v2", filled=b"filled book", named=None, direct=None, **top):
    body = {"filled_template": base64.b64encode(filled).decode()}
    if named is not None:
        body["named_cells"] = named
    if direct is not None:
        body["direct_cells"] = direct
    return {part: body, **top}


def serve(platform, polls=None, answers=()):
    """One worker job on "excel" whose result document is the next of `answers` (the last repeats)."""
    paths = platform.worker_job("excel", polls)
    served = [0]

    def result(_req):
        doc = answers[min(served[0], len(answers) - 1)]
        served[0] += 1
        return Reply(200, json=doc)

    platform.route("GET", paths["result"], result)
    return paths


def documents(platform, paths):
    return [json.loads(multipart_parts(r.header("content-type"), r.body)["file"])
            for r in platform.requests_to("POST", paths["upload"])]


def full_excel(template=None, **kw):
    return Excel(io.BytesIO(WORKBOOK) if template is None else template,
                 named_input_cells=[NamedInputCell("n", 3)], direct_input_cells=[DirectInputCell("S", "B", 2, 1.5)],
                 macros=[Macro("first"), Macro("second")], named_output_cells=[NamedOutputCell("out")],
                 direct_output_cells=[DirectOutputCell("S", "C", 4)], **kw)


def test_module_declarations():
    assert xl.__all__ == ["Excel", "Macro"]
    assert Excel.__bases__ == (RemoteRunner,)
    assert Macro.__doc__ == "Class for defining an Excel macro."
    assert Macro(command="run_all").serialize() == {"name": "run_all"}


def test_defaults_make_new_lists_and_given_lists_are_kept():
    a, b = Excel(io.BytesIO(b"")), Excel(io.BytesIO(b""))
    for name in ("_named_input_cells", "_named_output_cells", "_direct_input_cells", "_direct_output_cells", "_macros"):
        assert getattr(a, name) == [] and getattr(a, name) is not getattr(b, name)
    assert list(vars(a)) == ["_named_input_cells", "_named_output_cells", "_direct_input_cells",
                             "_direct_output_cells", "_macros", "template", "_extension", "_success", "_error_string",
                             "_filled_template", "_typed_results", "_queue_name", "_result_content", "_version"]
    assert (a._queue_name, a._result_content, a._extension, a._typed_results) == ("excel", None, ".xlsm", False)
    outputs = []
    assert Excel(io.BytesIO(b""), None, None, None, outputs)._named_output_cells is outputs


@pytest.mark.parametrize("extension, typed, version", [
    (".xlsm", False, 1), (".xlsm", True, 2), (".xlsx", False, 2), (".xlsx", True, 2), ("", False, 2),
    (".XLSM", False, 2), (".xlsm", 1, 2),
])
def test_job_format_version(extension, typed, version):
    assert Excel(io.BytesIO(b""), extension=extension, typed_results=typed)._version == version


def test_job_content_in_both_interfaces_differs_only_in_the_input_values():
    excel = full_excel()
    current = excel._generate_job_content()
    assert isinstance(current, _JobContent)
    doc = current._serialize()
    assert list(doc) == ["template", "input", "macros", "output", "command_execution_timeout_seconds", "extension"]
    assert doc == {
        "template": base64.b64encode(WORKBOOK).decode(),
        "input": {"named_cells": [{"name": "n", "value": 3}],
                  "direct_cells": [{"sheet_name": "S", "row": 2, "column": "B", "value": 1.5}]},
        "macros": [{"name": "first"}, {"name": "second"}],
        "output": {"named_cells": [{"name": "out"}], "direct_cells": [{"sheet_name": "S", "row": 4, "column": "C"}]},
        "command_execution_timeout_seconds": 10,
        "extension": ".xlsm",
    }
    old = excel._generate_job_content(use_old_worker_interface=True)._serialize()
    assert old["input"] == {"named_cells": [{"name": "n", "value": "3"}],
                            "direct_cells": [{"sheet_name": "S", "row": 2, "column": "B", "value": "1.5"}]}
    assert {k: v for k, v in old.items() if k != "input"} == {k: v for k, v in doc.items() if k != "input"}
    assert excel._job_content == {**doc, "version": 1}


def test_template_is_read_whole_from_a_buffer_or_a_file():
    buffer = io.BytesIO(WORKBOOK)
    buffer.seek(100)
    assert Excel(buffer)._generate_job_content()._serialize()["template"] == base64.b64encode(WORKBOOK).decode()
    assert buffer.tell() == 100
    from_file = Excel(File.from_data(b"\xfb\xff"))._generate_job_content()._serialize()["template"]
    assert from_file == "+/8="
    with pytest.raises(AttributeError):
        Excel(b"raw")._generate_job_content()


@pytest.mark.parametrize("call, timeout", [(lambda e: e.execute(), 30), (lambda e: e.execute(timeout=5), 5)])
def test_execute_sends_the_current_interface_with_version_and_time_out(worker, call, timeout):
    paths = serve(worker, answers=[answer(named=[{"name": "out", "value": "7"}])])
    excel = full_excel()
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        assert call(excel) is None
    [doc] = documents(worker, paths)
    assert list(doc)[-2:] == ["version", "execution_timeout"]
    assert (doc["version"], doc["execution_timeout"], doc["command_execution_timeout_seconds"]) == (1, timeout, 10)
    assert doc["input"]["named_cells"] == [{"name": "n", "value": 3}]
    assert excel._named_output_cells[0].result == "7" and excel.get_named_cell_result("out") == "7"
    # The cells keep their results: a second run over them fails with their set-once error.
    with pytest.raises(AttributeError, match="^Result value should only be set once$"):
        excel.execute()


@pytest.mark.parametrize("message, exact", [
    ("Filling named cell n: no such name", True),
    ("Filling direct cell S!B2 failed", True),
    ("Error running macro first", True),
    ("filling named cell n", False),
    ("Filling named cell", False),  # the prefix's trailing blank is part of it
    ("Error running macro", False),
    ("Something else", False),
])
def test_worker_messages_of_the_spreadsheet_program(worker, message, exact):
    serve(worker, polls=[{"status": "FAILED", "message": message}])
    excel = Excel(io.BytesIO(WORKBOOK))
    with pytest.raises(ExecutionError) as caught:
        excel.execute()
    assert str(caught.value) == (message if exact else "Something went wrong during the execution.")
    assert excel._handle_execution_error(None) is None


def test_an_older_worker_gets_one_warning_and_one_second_job_in_its_interface(worker):
    old = answer(part="result", named=[{"name": "out", "value": "7"}])
    paths = serve(worker, answers=[old, old])
    excel = full_excel()
    with pytest.warns(UserWarning) as caught:
        excel.execute(timeout=12)
    assert [str(w.message) for w in caught] == [OLD_WORKER]
    assert len(worker.requests_to("POST", paths["create"])) == 2
    first, second = documents(worker, paths)
    assert first["input"]["named_cells"] == [{"name": "n", "value": 3}]
    assert second["input"]["named_cells"] == [{"name": "n", "value": "3"}]
    assert second["input"]["direct_cells"][0]["value"] == "1.5"
    assert {k: v for k, v in first.items() if k != "input"} == {k: v for k, v in second.items() if k != "input"}
    assert (second["version"], second["execution_timeout"]) == (1, 12)
    assert excel.get_named_cell_result("out") == "7" and excel.success is None
    assert "_use_old_worker_interface" not in vars(excel)
    # Each execute starts with the current interface again: the kept results now refuse a second value.
    with pytest.warns(UserWarning):
        with pytest.raises(AttributeError, match="^Result value should only be set once$"):
            excel.execute()
    third, fourth = documents(worker, paths)[2:]
    assert third["input"]["named_cells"] == [{"name": "n", "value": 3}]
    assert fourth["input"]["named_cells"] == [{"name": "n", "value": "3"}]


@pytest.mark.parametrize("polls, typed, error, message", [
    (["SUCCESS"], True, ValueError, "It is not possible to use  typed_results=True together with an old worker. "
                                    "Contact KALVOS to get a new worker"),
    (["SUCCESS", {"status": "FAILED", "message": "Error running macro m"}], False, ExecutionError,
     "Error running macro m"),
], ids=["typed-results", "second-job-fails"])
def test_a_failing_second_run_leaves_no_flag_and_runs_no_third(worker, polls, typed, error, message):
    paths = serve(worker, polls=polls, answers=[answer(part="result")])
    excel = Excel(io.BytesIO(WORKBOOK), typed_results=typed)
    with pytest.warns(UserWarning):
        with pytest.raises(error) as caught:
            excel.execute()
    assert str(caught.value) == message
    assert len(worker.requests_to("POST", paths["create"])) == 2
    assert excel._generate_job_content()._serialize() == excel._generate_job_content(False)._serialize()
    assert "_use_old_worker_interface" not in vars(excel)


@pytest.mark.parametrize("polls, timeout, error", [
    ([404], 3, TimeoutError), ([{"status": "FAILED", "message": "x"}], 30, ExecutionError),
], ids=["time-out", "failed-job"])
def test_no_fallback_after_a_time_out_or_a_failed_job(worker, polls, timeout, error):
    paths = serve(worker, polls=polls, answers=[answer(part="result")])
    excel = Excel(io.BytesIO(WORKBOOK))
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        with pytest.raises(error):
            excel.execute(timeout=timeout)
    assert len(worker.requests_to("POST", paths["create"])) == 1
    assert excel.result_available() is False and excel._result_content is None


# -- the answer -------------------------------------------------------------------------------------

def processed(content, old=False, **kw):
    excel = full_excel(**kw)
    excel._result_content = content
    excel._process_result(use_old_worker_interface=old)
    return excel


def test_an_answer_in_the_current_form_fills_instance_and_cells():
    excel = processed(answer(named=[{"name": "out", "value": 1}, {"name": "other", "value": 2}],
                             direct=[{"sheet_name": "S", "row": 4, "column": "C", "value": "x"}],
                             success=True, warning_message="careful"))
    assert excel.success is True and excel.error_message == "Warning: careful \n"
    assert excel.filled_template.getvalue() == b"filled book" and excel.filled_template.tell() == 0
    assert excel.filled_template is excel.filled_template
    excel.filled_template.read()
    assert excel.get_filled_template().getvalue_binary() == b"filled book"
    assert excel.get_named_cell_result("out") == 1 and excel.get_direct_cell_result("S", "C", 4) == "x"
    with pytest.raises(RuntimeError, match=r"^\[Excel\] Cell with name other could not be found in output$"):
        excel.get_named_cell_result("other")
    with pytest.raises(RuntimeError, match=r"^\[Excel\] Cell with signature \(S, C, 4\) could not be found in output$"):
        excel.get_direct_cell_result("S", "C", "4")


@pytest.mark.parametrize("content, old", [
    ({**answer(filled=b"v2"), **answer(part="result", filled=b"old")}, False),
    ({**answer(filled=b"v2"), **answer(part="result", filled=b"old")}, True),
])
def test_result_v2_wins_over_result(content, old):
    assert processed(content, old=old).filled_template.getvalue() == b"v2"


def test_an_older_answer_under_the_default_changes_nothing():
    excel = full_excel()
    excel._result_content = answer(part="result", success=False, error_message="e")
    with pytest.raises(_OldExcelWorkerError) as caught:
        excel._process_result()
    assert caught.value.args == ()
    assert (excel.success, excel.error_message, excel._filled_template) == (None, None, None)
    assert processed(answer(part="result", filled=b"old"), old=True).filled_template.getvalue() == b"old"


def test_a_failed_run_keeps_its_text_but_not_its_workbook():
    excel = full_excel()
    excel._result_content = answer(named=[{"name": "out", "value": 1}], success=False, error_message="bad #REF!")
    with pytest.raises(RuntimeError, match="^External Excel run failed: Error: bad #REF!$"):
        excel._process_result()
    assert excel.success is False and excel.error_message == "Error: bad #REF!"
    with pytest.raises(SpreadsheetError, match="^Execute calculation first before trying to get the filled template$"):
        excel.get_filled_template()
    with pytest.raises(RuntimeError, match="not yet available"):
        excel.get_named_cell_result("out")


@pytest.mark.parametrize("content, text", [
    ({}, "unknown errors"),
    ({"warning_message": "", "error_message": ""}, "unknown errors"),
    ({"warning_message": "w"}, "Warning: w \n"),
    ({"error_message": "e"}, "Error: e"),
    ({"warning_message": "w", "error_message": "e"}, "Warning: w \nError: e"),
    ({"warning_message": 3}, "Warning: 3 \n"),
])
def test_error_string(content, text):
    assert Excel._create_error_string(content) == text


def test_matching_sets_every_matching_cell_and_keeps_the_set_once_rule():
    first, second = NamedOutputCell("a"), NamedOutputCell("a")
    unmatched = NamedOutputCell("b")
    excel = Excel(io.BytesIO(b""), named_output_cells=[first, second, unmatched])
    excel._fill_output_cells([{"name": "a", "value": 1}, {"name": "zzz", "value": 9}])
    assert (first.result, second.result) == (1, 1)
    excel._result_content = {}
    assert excel.get_named_cell_result("a") == 1
    with pytest.raises(RuntimeError, match="not yet available"):
        excel.get_named_cell_result("b")
    with pytest.raises(AttributeError, match="set once"):
        excel._fill_output_cells(named_cell_results=[{"name": "a", "value": 2}])
    assert first.result == 1


def test_before_any_answer():
    excel = Excel(io.BytesIO(b""))
    assert excel.result_available() is False and excel.success is None and excel.error_message is None
    for call in (lambda: excel.get_named_cell_result("a"), lambda: excel.get_direct_cell_result("S", "A", 1)):
        with pytest.raises(RuntimeError, match=r"^\[Excel\] Execute first before trying to get results$"):
            call()
    with pytest.raises(RuntimeError, match=r"^\[Excel\] Run execute first$"):
        excel._process_result()
    with pytest.raises(SpreadsheetError):
        excel.filled_template


def test_a_result_part_without_workbook_raises_key_error_after_setting_the_text():
    excel = full_excel()
    excel._result_content = {"result_v2": {}, "success": True}
    with pytest.raises(KeyError):
        excel._process_result()
    assert excel.success is True and excel.error_message == "unknown errors"
