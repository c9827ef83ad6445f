"""The robustness cases that fail today, each with its fault in one line.

A case listed here runs as xfail (not strict): once its fault is fixed it passes (XPASS) and its line
can go. Keys are the test ids' parameters, shell-style patterns allowed: a hostile-value case
(`module:member/value`) or a scenario name.
"""
from fnmatch import fnmatchcase

import pytest

HOSTILE_VALUES: dict[str, str] = {
    "kalvos.core:_Session/items-yield-[l1n]*":
        "the JSON encoder takes what a mapping's items() yields for 2-tuples (http_json.cpp:181)",
    "kalvos.core:_Session/list-emptied-by-its-dict-items":
        "the JSON encoder walks a list by its first length while an item's items() empties it",
    "kalvos.core:_Session/dict-in-list-emptying-it":
        "the JSON encoder walks a list by its first length while an item's items() empties it",
    **dict.fromkeys(
        ["kalvos.core:_Session/raises-all", "kalvos.core:_Session/dict-subclass-raising",
         "kalvos.core:_Session/list-subclass-raising"],
        "a request's allow_redirects whose truth value raises leaves the error set (SystemError)"),
    "kalvos.parametrization:*/split-into-shrinking-list":
        "the key-path walk indexes the parts list by its first length while a lookup empties it (keys.cpp:29)",
    **dict.fromkeys(
        ["kalvos.core:_Session/keyword-name-surrogate", "kalvos.core:_MultipartEncoder/keyword-name-surrogate"],
        "pybind11's dispatcher aborts on a keyword name that is not UTF-8 encodable (pybind11.h:1104)"),
    "kalvos.core:_StepwiseWaitTimes/None":
        "an unbound native method takes None for self and calls through a null pointer",
    "kalvos.<toolkit>:_native_function/plain-use":
        "repr of a function object made from Python without a declaration reads a null spec (function.cpp:226)",
}

SCENARIOS: dict[str, str] = {
    "exit-while-a-thread-generates-a-form":
        "a daemon thread inside a kit call at interpreter exit aborts (std::terminate) or segfaults",
}

def params(names, table):
    """pytest params for `names`, the ones in `table` marked as known faults."""
    out = []
    for name in names:
        reason = next((why for pattern, why in table.items() if fnmatchcase(name, pattern)), None)
        marks = [pytest.mark.xfail(strict=False, reason=reason)] if reason else []
        out.append(pytest.param(name, id=name, marks=marks))
    return out
