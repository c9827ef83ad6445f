"""The .sld output parser: the native scanner against the patterns run with Python's re, the documented
shapes, line-end forms and the failures."""
import io
import random
import re
import subprocess
import sys
import textwrap

import pytest

from kalvos.errors import ParsingError
from kalvos.external import sinkage
from kalvos.external.sinkage import OutputFileParser

from _sld_support import (PATTERNS, ParsingFailed, document, generated_vertical, ref_residuals, ref_results,
                          ref_vertical, ref_verticals, residual_block, vertical_block)


def outcome(fn, *args):
    """The value's repr (key order, int against float, nan shown), or the error's type and text."""
    try:
        return repr(fn(*args))
    except (ParsingError, ParsingFailed) as e:
        return ("ParsingError", str(e))
    except Exception as e:  # noqa: BLE001 - the error itself is the outcome compared
        return (type(e).__name__, str(e))


def block(*lines, nl="\n"):
    return nl.join(lines)


V = vertical_block(10.0)
SMALL_VERTICALS = {
    "whole": block(*V),
    "crlf": block(*V, nl="\r\n"),
    "cr-only": block(*V, nl="\r"),
    "mixed-line-ends": "\r\n".join(V[:10]) + "\n" + "\r".join(V[10:]),
    "coordinates-only": block("[Vertical]", "  1.5 =  X co-ordinate", " -2 \t=\t  Z co-ordinate", "[End of Vertical]"),
    "one-blank-after-equals": block("[Vertical]", "1.5 = X co-ordinate", "[End of Vertical]"),
    "bar-axis-as-written": block("[Vertical]", "1.5 =  | co-ordinate", "[End of Vertical]"),
    "coordinate-not-a-number": block("[Vertical]", "abc =  X co-ordinate", "[End of Vertical]"),
    "repeated-axis": block("[Vertical]", "1 =  X co-ordinate", "2 =  Z co-ordinate", "3 =  X co-ordinate", "x"),
    "coordinate-across-lines": block("[Vertical]", "7", "=  X co-ordinate", "[End of Vertical]"),
    "coordinate-tail-over-blank-lines": block("[Vertical]", "4", "", "=", "", " X co-ordinate", "x"),
    "coordinate-word-without-tail-first": block("[Vertical]", "1 X co-ordinate", " 3 =  Z co-ordinate", "x"),
    "coordinate-value-with-equals": block("[Vertical]", "a = 2 =  X co-ordinate", "x"),
    "depths-only-count": block("[Depths]", "0", "[End of Depths]", ""),
    "depths-closing-not-followed-by-break": block("[Depths]", "2", "1.0", "2.0", "[End of Depths]"),
    "depths-two-closings": block("[Depths]", "1", "1.0", "[End of Depths]x", "2.0", "[End of Depths]", ""),
    "closing-marker-inside-a-line": block("[Leakages]", "1 [End of Leakages]", "0.5", "[End of Leakages]", ""),
    "closing-marker-after-cr-cr-lf": "[Leakages]\r1\r\r\n[End of Leakages]\r\n\r[End of Leakages]\n",
    "depth-empty-line": block("[Depths]", "3", "1.0", "", "2.0", "[End of Depths]", ""),
    "depth-two-numbers": block("[Depths]", "1", "1.0 2.0", "[End of Depths]", "", "[Stresses]"),
    "depth-words": block("[Depths]", "2", " +inf ", "-NaN", "Infinity", "1e400", "[End of Depths]", ""),
    "depth-bad-forms": block("[Depths]", "1", "nan(1)", "[End of Depths]", ""),
    "depth-points-and-range-ends": block("[Depths]", "6", "5.", ".5", "-.5E1", "1e-400", "-1e-400", "4e-320",
                                         "[End of Depths]", ""),
    "depth-point-alone": block("[Depths]", "1", "-.", "[End of Depths]", ""),
    "depth-plus-minus": block("[Depths]", "1", "+-1", "[End of Depths]", ""),
    "depth-hex": block("[Depths]", "1", "0x10", "[End of Depths]", ""),
    "depth-after-a-separator": block("[Depths]", "1", "\x1c1.0", "[End of Depths]", ""),  # float() keeps 0x1C
    "depth-in-blanks-beyond-ascii": block("[Depths]", "1", "\u00a01.0\u3000", "[End of Depths]", ""),
    "stress-short-row": block("[Stresses]", "[Column Indication]", "A", "B", "[End of Column Indication]",
                              "[Stress Data]", "  2 = Depth step count", "1 2", "3", "[End of Stress Data]",
                              "[End of Stresses]"),
    "stress-bad-value-first-header-first": block(
        "[Stresses]", "[Column Indication]", "A", "B", "[End of Column Indication]", "[Stress Data]",
        "2 = Depth step count", "1", "x 2", "[End of Stress Data]", "[End of Stresses]"),
    "stress-headers-with-blanks-and-repeats": block(
        "[Stresses]", "[Column Indication]", " A ", "", " A ", "[End of Column Indication]", "[Stress Data]",
        "2 = Depth step count", "1 2 3", "4 5 6", "[End of Stress Data]", "[End of Stresses]"),
    "stress-empty-data-crlf": "\r\n".join(["[Stresses]", "[Column Indication]", "A", "[End of Column Indication]",
                                           "[Stress Data]", "2 = Depth step count", "[End of Stress Data]",
                                           "[End of Stresses]"]),
    "time-settlement-short-row": block("[Time-Settlement per Load]", "2 = Time step count", "1 = Load step count",
                                       "0 1 2", "1 2", "[End of Time-Settlement per Load]"),
    "time-settlement-time-only": block("[Time-Settlement per Load]", " 2 = Time step count ", "1 = Load step count",
                                       "0", "1", "[End of Time-Settlement per Load]"),
    "time-settlement-no-rows": block("[Time-Settlement per Load]", "2 = Time step count", "1 = Load step count",
                                     "", "[End of Time-Settlement per Load]"),
    "time-settlement-bad-number": block("[Time-Settlement per Load]", "2 = Time step count", "1 = Load step count",
                                        "0 1", "1 q", "[End of Time-Settlement per Load]"),
    "time-settlement-count-on-next-line": block("[Time-Settlement per Load]", "2", "=", "Time step count",
                                                "1 = Load step count", "0 1", "[End of Time-Settlement per Load]"),
    "time-without-point": block("[Time-dependent Data]", "[Column Indication]", "D", "[End of Column Indication]",
                                "[Vertical Data at Time]", "10 = Time in days", "1", "[End of Vertical Data at Time]",
                                "[Vertical Data at Time]", "10.00 = Time in days", "2",
                                "[End of Vertical Data at Time]", "[End of Time dependent Data]"),
    "repeated-time-keeps-the-later": block("[Time-dependent Data]", "[Column Indication]", "D", "S",
                                           "[End of Column Indication]",
                                           "[Vertical Data at Time]", "1.0 = Time in days", "1 2",
                                           "[End of Vertical Data at Time]", "[Vertical Data at Time]",
                                           "1.00 = Time in days", "3 4", "[End of Vertical Data at Time]",
                                           "[End of Time dependent Data]"),
    "time-block-outside-time-data": block("[Vertical Data at Time]", "1.0 = Time in days", "1",
                                          "[End of Vertical Data at Time]"),
    "no-time-headers": block("[Time-dependent Data]", "[Column Indication]", "[End of Column Indication]",
                             "[Vertical Data at Time]", "1.0 = Time in days", "1", "[End of Vertical Data at Time]",
                             "[End of Time dependent Data]"),
    "time-row-short": block("[Time-dependent Data]", "[Column Indication]", "D", "S", "[End of Column Indication]",
                            "[Vertical Data at Time]", "1.0 = Time in days", "1", "[End of Vertical Data at Time]",
                            "[End of Time dependent Data]"),
    "coordinate-after-a-blank-run": block("[Vertical]", " " * 300 + "= Y co-ordinate",
                                          " " * 50 + "2.5 =  Z co-ordinate", "x"),
    "coordinate-run-over-blank-lines": block("[Vertical]", "1", *[" "] * 40, "=  X co-ordinate", "x"),
    "white-space-beyond-ascii": block("[Vertical]", "1.0\u00a0=\u3000 X co-ordinate", "[Time-Settlement per Load]",
                                      "\u20032\u00a0=\u00a0Time\u2000step count", "1 = Load step count\u205f",
                                      "0 1", "[End of Time-Settlement per Load]", "[End of Vertical]"),
    "stresses-opened-again-before-closing": block(
        "[Stresses]", "[Column Indication]", "A", "[End of Column Indication]", "[Stress Data]", "1 = Depth step count",
        "1", "[Stresses]", "[Column Indication]", "B", "[End of Column Indication]", "[Stress Data]",
        "1 = Depth step count", "2", "[End of Stress Data]", "[End of Stresses]"),
    "time-headers-closed-many-times": block("[Time-dependent Data]", "[Column Indication]", "D",
                                            *["[End of Column Indication]"] * 3, "[Vertical Data at Time]",
                                            "1.0 = Time in days", "4", "[End of Vertical Data at Time]",
                                            "[End of Time dependent Data]"),
    "time-rows-of-every-number-form": block(
        "[Time-dependent Data]", "[Column Indication]", "D", "S", "[End of Column Indication]",
        "[Vertical Data at Time]", "1.0 = Time in days", "-0 +.5 x", "1234567890123456 1e-400", "5. 1.5e+0022",
        "\t-2.5E-3\t1e0001 ", "inf -NaN", "0.1 1234567890.12345", "[End of Vertical Data at Time]",
        "[End of Time dependent Data]"),
    **{f"time-row-with-{name}": block(
        "[Time-dependent Data]", "[Column Indication]", "D", "S", "[End of Column Indication]",
        "[Vertical Data at Time]", "1.0 = Time in days", "1 2", row, "[End of Vertical Data at Time]",
        "[End of Time dependent Data]")
       for name, row in [("delete", "1 2\x7f"), ("nul", "1 2\x00"), ("vertical-tab", "1\x0b2"),
                         ("separator", "1\x1f2"), ("no-break-space", "1\u00a02"), ("lone-surrogate", "1 \udc80"),
                         ("empty-line", ""), ("one-piece", "1"), ("point-alone", "1 ."), ("sign-alone", "- 1")]},
    "unicode-line-breaks": block("[Depths]", "2", "1.0\u20282.0\x853.0\x0c4.0\u2029", "[End of Depths]", ""),
    "unicode-blanks": block("[Stresses]", "[Column Indication]", "A", "B", "[End of Column Indication]",
                            "[Stress Data]", "1 = Depth step count", "1\u00a02\u3000", "[End of Stress Data]",
                            "[End of Stresses]"),
}


@pytest.mark.parametrize("text", SMALL_VERTICALS.values(), ids=SMALL_VERTICALS.keys())
def test_vertical_blocks_match_the_reference(text):
    assert outcome(OutputFileParser._parse_vertical, text) == outcome(ref_vertical, text)


DOCUMENTS = {
    "lf": document(),
    "crlf": document(newline="\r\n"),
    "cr": document(newline="\r"),
    "file-name-beyond-ascii": document().replace("case1", "K\u00f6ln-\u6587"),
    "headers-beyond-ascii": document(newline="\r\n").replace("Total stress", "\u03c3 total"),
    "no-results": "FILENAME    : C:\\work\\case1.sld\nnothing",
    "no-filename": "[Results]x[End of Results]",
    "filename-forward-slashes": "FILENAME\t: /a/b\\c/d.sld\r\n",
    "filename-crlf-cut": "FILENAME : C:\\x\\y.sld\r\n",
    "filename-cr-only": "FILENAME : C:\\x\\y.sld\rmore\rlines",
    "filename-without-break": "FILENAME : C:\\x\\y.sld",
    "two-results-blocks": "[Results]\na\n[End of Results]\n[Results]\nb\n[End of Results]",
    "results-marker-not-followed-by-break": "[Results] x\n[Results]\ny\n[End of Results]",
    "vertical-outside-results": "[Vertical]\n1 =  X co-ordinate\n[End of Vertical]\n[Results]\n\n[End of Results]",
    "no-verticals": "[Results]\nnothing\n[End of Results]",
    "residual-repeated-header": "[Results]\n" + "\n".join(residual_block(["1 5 6", "2 7 8", "1 9 10"])).replace(
        "Settlement", "Time") + "\n[End of Results]",
    "residual-extra-values": "[Results]\n" + "\n".join(residual_block(["3 1 2 3 4"])) + "\n[End of Results]",
    "residual-short-row": "[Results]\n" + "\n".join(residual_block(["3 1"])) + "\n[End of Results]",
    "residual-empty-row": "[Results]\n" + "\n".join(residual_block(["1 1 1", ""])) + "\n[End of Results]",
    "residual-not-integer": "[Results]\n" + "\n".join(residual_block(["1.0 1 1"])) + "\n[End of Results]",
    "residual-signed-integers": "[Results]\n" + "\n".join(residual_block(["+3 1 2", "-0 5 6", "007 1 1"]))
                                + "\n[End of Results]",
    "residual-bad-value": "[Results]\n" + "\n".join(residual_block(["1 x 1"])) + "\n[End of Results]",
    "residual-no-count-line-crlf": "\r\n".join(["[Results]", "[RESIDUAL SETTLEMENTS]", "[Column Indication]", "V",
                                                "T", "[End of Column Indication]", "[DATA COUNT]",
                                                "[END OF DATA COUNT]", "[RESIDUAL SETTLEMENT DATA]", "-4 2",
                                                "[END OF RESIDUAL SETTLEMENT DATA]", "[End of Results]"]),
    "residual-blank-between-markers": "[Results]\n" + "\n".join(residual_block(["1 1 1"])).replace(
        "[DATA COUNT]", "\n[DATA COUNT]") + "\n[End of Results]",
}


def parse_all(text):
    p = OutputFileParser(io.StringIO(text))
    return p.raw_results, outcome(lambda: p.vertical_results), outcome(lambda: p.residual_times)


def reference_all(text):
    results = ref_results(text)
    return results, outcome(ref_verticals, results), outcome(ref_residuals, results)


@pytest.mark.parametrize("text", DOCUMENTS.values(), ids=DOCUMENTS.keys())
def test_documents_match_the_reference(text):
    assert outcome(parse_all, text) == outcome(reference_all, text)


def test_a_text_beyond_ascii_is_left_without_a_utf8_form():
    # A str keeps the UTF-8 form made of it for as long as it lives, doubling an app's document.
    text = document().replace("case1", "K\u00f6ln")
    size = sys.getsizeof(text)
    results = OutputFileParser._parse_results(text)
    assert sys.getsizeof(text) == size
    results = results.replace("Depth", "D\u00e9pth")
    size = sys.getsizeof(results)
    assert list(OutputFileParser._parse_verticals(results)) == [1, 2] and OutputFileParser._parse_residual_settlements(
        results)
    assert sys.getsizeof(results) == size


def test_the_class_attributes_are_the_compiled_patterns():
    for name, (text, flags) in PATTERNS.items():
        pattern = getattr(OutputFileParser, name)
        assert isinstance(pattern, re.Pattern) and pattern.pattern == text
        assert pattern.flags == re.compile(text, flags).flags


def test_two_verticals_with_a_residual_table():
    for nl in ("\n", "\r\n"):
        p = OutputFileParser(io.StringIO(document(newline=nl)))
        assert p.raw_results.startswith("[Results]") and p.raw_results.endswith("[End of Results]")
        verticals = p.vertical_results
        assert list(verticals) == [1, 2]
        first = verticals[1]
        assert list(first) == ["coordinates", "depths", "leakages", "drained_layers", "stresses",
                               "time_settlement_per_load", "vertical_data"]
        assert first["coordinates"] == {"x": 25.0, "z": 0.0} and verticals[2]["coordinates"]["x"] == 50.0
        assert first["depths"] == [0.0, -1.5, -3.0] and first["leakages"] == [0.5] and first["drained_layers"] == [0.0]
        assert first["stresses"] == {"Depth": [0.0, -1.5, -3.0], "Total stress": [10.0, 28.0, 46.0]}
        assert first["time_settlement_per_load"] == {"load_step_count": 2, "time_step_count": 3,
                                                     "time": [0.0, 10.0, 20.0], "load_1": [0.0, 0.01, 0.02],
                                                     "load_2": [0.0, 0.02, 0.04]}
        assert list(first["vertical_data"]) == [0.0, 10.0]
        assert first["vertical_data"][10.0]["Settlement"] == [0.011, 0.022, 0.033]
        assert p.residual_times == {1: {"Time": [0.0, 10.0], "Settlement": [0.0, 0.012]},
                                    2: {"Time": [0.0], "Settlement": [0.0]}}
        assert p.vertical_results == verticals and p.vertical_results is not verticals


def test_in_a_cr_only_document_the_first_coordinate_runs_on_from_the_marker():
    p = OutputFileParser(io.StringIO(document(newline="\r")))
    assert p.raw_results.startswith("[Results]\r[Vertical]")
    assert p.residual_times[1]["Time"] == [0.0, 10.0]
    with pytest.raises(ValueError, match=r"^could not convert string to float: '\[Vertical\]\\r"):
        p.vertical_results
    assert p.residual_times[2] == {"Time": [0.0], "Settlement": [0.0]}  # still usable


@pytest.mark.parametrize("text, name", [
    ("FILENAME    : C:\\work\\case1.sld\n", "case1.sld"),
    ("no file name line", "sld-file"),
    ("FILENAME : work/case1.sld\r\n", "work/case1.sld"),
])
def test_a_document_without_results_names_its_file(text, name):
    with pytest.raises(ParsingError) as caught:
        OutputFileParser(io.StringIO(text))
    assert str(caught.value) == name + " contains no [Results]"


def test_a_rebound_error_class_that_makes_no_exception_fails_as_raise_does(monkeypatch):
    monkeypatch.setattr(sinkage, "ParsingError", lambda message: message)
    with pytest.raises(TypeError, match="^exceptions must derive from BaseException$"):
        OutputFileParser(io.StringIO("no results"))


def test_failures_repeat_and_leave_the_parser_usable():
    text = "[Results]\n" + "\n".join(vertical_block(1.0)[:-1] + ["[End of Vertical]"]).replace(
        "0.5", "half") + "\n" + "\n".join(residual_block(["1 2"])) + "\n[End of Results]"
    p = OutputFileParser(io.StringIO(text))
    for _ in range(2):
        with pytest.raises(ValueError, match="'half'"):
            p.vertical_results
        with pytest.raises(IndexError):
            p.residual_times
    assert p.raw_results.startswith("[Results]")


def test_the_class_methods_work_without_an_instance_and_honour_an_override():
    results = OutputFileParser._parse_results(document())
    assert list(OutputFileParser._parse_verticals(results)) == [1, 2]
    assert OutputFileParser._parse_residual_settlements("none") == {}

    class Counting(OutputFileParser):
        seen = []

        @classmethod
        def _parse_vertical(cls, vertical):
            cls.seen.append(vertical[:10])
            return len(vertical)

    assert list(Counting._parse_verticals(results).values())[0] > 0 and Counting.seen == ["[Vertical]"] * 2
    with pytest.raises(TypeError):
        OutputFileParser._parse_results(b"[Results]\n\n[End of Results]")


def test_generated_blocks_match_the_reference():
    rng = random.Random(19)
    empty = outcome(OutputFileParser._parse_vertical, "")
    read = 0
    for _ in range(3000):
        text = generated_vertical(rng)
        vertical = outcome(OutputFileParser._parse_vertical, text)
        assert vertical == outcome(ref_vertical, text), repr(text)
        assert outcome(OutputFileParser._parse_residual_settlements, text) == outcome(ref_residuals, text), repr(text)
        whole = "[Results]\n" + text + "\n[End of Results]"
        assert outcome(parse_all, whole) == outcome(reference_all, whole), repr(text)
        read += vertical != empty
    assert read > 2000


def finishes(code, bound=60):
    """Runs `code` in a fresh interpreter, bounded far above the time it needs; gives what it prints."""
    prelude = ("import io\nfrom kalvos.errors import ParsingError\n"
               "from kalvos.external.sinkage import OutputFileParser as P\n")
    run = subprocess.run([sys.executable, "-c", prelude + textwrap.dedent(code)], capture_output=True, text=True,
                         timeout=bound)
    assert run.returncode == 0, run.stderr
    return run.stdout.strip()


# (text, what is read of it, what that prints): long runs the co-ordinate scan would count from every
# start, blocks opened again and again whose closing never comes, a file name line without its break
# (each a few MB at most, where the scan took minutes) and one huge number.
STALLS = {
    "blanks-before-another-axis": ('"[Vertical]\\n" + " " * 256_000 + "= Y co-ordinate\\n[End of Vertical]"',
                                   'P._parse_vertical(text)["coordinates"]', "{}"),
    "line-ends-before-an-axis-without-equals": (
        '"[Vertical]" + "\\n" * 1_000_000 + "X co-ordinate\\n[End of Vertical]"',
        'P._parse_vertical(text)["coordinates"]', "{}"),
    "stress-data-never-closed": ('"[Stresses]\\n[Column Indication]\\n" + "[End of Column Indication]\\n'
                                 '[Stress Data]\\n1 = Depth step count\\n" * 70_000',
                                 'P._parse_vertical(text)["stresses"]', "{}"),
    "time-dependent-data-never-closed": ('"[Time-dependent Data]\\n[Column Indication]\\n"'
                                         ' + "[End of Column Indication]\\n" * 150_000',
                                         'P._parse_vertical(text)["vertical_data"]', "{}"),
    "residual-data-never-closed": ('"[RESIDUAL SETTLEMENTS]\\n[Column Indication]\\n" + "[End of Column Indication]'
                                   '\\n[DATA COUNT]\\n1\\n[END OF DATA COUNT]\\n[RESIDUAL SETTLEMENT DATA]\\n" * 5_000',
                                   "P._parse_residual_settlements(text)", "{}"),
    "file-name-without-line-break": ('"FILENAME : " * 100_000', "P(io.StringIO(text))",
                                     "ParsingError: sld-file contains no [Results]"),
    "huge-depth": ('"[Depths]\\n1\\n" + "9" * 5_000_000 + "\\n[End of Depths]\\n"', 'P._parse_vertical(text)["depths"]',
                   "[inf]"),
}


@pytest.mark.forks
@pytest.mark.parametrize("text, action, printed", STALLS.values(), ids=STALLS.keys())
def test_blocks_that_never_close_are_read_in_linear_time(text, action, printed):
    code = f"""
        text = {text}
        try:
            print(repr({action}))
        except ParsingError as e:
            print("ParsingError:", e)
    """
    assert finishes(code) == printed
