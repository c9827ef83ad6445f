"""The robustness cases that fail today, each with its fault in one line.

A case listed here runs as xfail (not strict): once its fault is fixed it passes (XPASS) and its line
can go. Keys are the test ids' parameters, shell-style patterns allowed: a hostile-value case
(`module:member/value`) or a scenario name.
"""
from fnmatch import fnmatchcase

import pytest

HOSTILE_VALUES: dict[str, str] = {}

SCENARIOS: dict[str, str] = {}


def params(names, table):
    """pytest params for `names`, the ones in `table` marked as known faults."""
    out = []
    for name in names:
        reason = next((why for pattern, why in table.items() if fnmatchcase(name, pattern)), None)
        marks = [pytest.mark.xfail(strict=False, reason=reason)] if reason else []
        out.append(pytest.param(name, id=name, marks=marks))
    return out
