"""Times parameter serialisation and reading back, each against a baseline measured in the same run:

1. _serialize_params then json.dumps, on a tree of 50 groups x 20 values plus a table of 10,000 rows x 8
   columns, against json.dumps of the already-plain tree (target <= 1.5);
2. _serialize_params of a numpy float64 array of 1,000,000 elements, against the numpy a user writes for
   the same list: an object copy of the array with None put where it holds NaN, then tolist()
   (target <= 2);
3. _deserialize_params of the first tree's JSON form with about 1,000 typed paths and the table, against
   munchify(json.loads(text)) (target <= 1.5). Both sides start from the text, as a platform answer
   does; the ratio of the deserialisation alone (the tree already loaded) is printed beside it.

Baselines 1 and 3 are floors: the json module and munchify doing the part of the work that any Python
doing it would do too (writing the plain tree; reading the text into Munch trees), without the typed
values (dates, colours, arrays) the kit converts. They are fair as the least a user's own code would pay,
so each ratio says what the conversions cost on top. Results are checked before any timing: the kit's
text equals json.dumps of the plain tree (1), its list equals the baseline's (2), and without typed paths
its tree equals the baseline's, while with them its tree written back gives the text's tree again (3).
Each comparison runs both sides once a round, in alternating order, over 5 rounds or more
(bench/_timing.py); the times and ratios printed are medians.

Run: PYTHONPATH=build/python python3 bench/bench_param_serialisation.py
"""
import datetime
import json

import numpy as np
from munch import munchify

from kalvos.core import Color
from kalvos.parametrization import _deserialize_params, _serialize_params

from _timing import compare, report

GROUPS, VALUES, ROWS, COLUMNS = 50, 20, 10000, 8


def tree():
    """Number, integer, text, boolean, option-list and empty values, one date and one colour per group."""
    params = {}
    for g in range(GROUPS):
        group = {}
        for v in range(VALUES - 2):
            kind = v % 6
            group[f"v{v}"] = (g * 0.37 + v, g * VALUES + v, f"text {g}.{v}", v % 2 == 0, ["a", "b"], None)[kind]
        group["day"] = datetime.date(2024, 1, 1 + g % 28)
        group["colour"] = Color(g, 2 * g, 3 * g)
        params[f"group_{g}"] = group
    params["table"] = [
        {"x": r * 0.5, "y": r * 0.25, "z": -r * 1.5, "n": r, "count": r % 7, "name": f"row {r}",
         "on": r % 3 == 0, "w": r / 3} for r in range(ROWS)]
    return params


def types():
    out = {}
    for g in range(GROUPS):
        for v in range(VALUES - 2):
            out[f"group_{g}.v{v}"] = {"type": ("number", "integer", "text", "boolean", "multi_select", "text")[v % 6]}
        out[f"group_{g}.day"] = {"type": "date"}
        out[f"group_{g}.colour"] = {"type": "color"}
    column = {"x": "numeric", "y": "numeric", "z": "numeric", "n": "numeric", "count": "numeric", "name": "text",
              "on": "checkbox", "w": "numeric"}
    out["table"] = {"type": "table", "sub_types": {k: {"type": t} for k, t in column.items()}}
    return out


def measure(label, kit, baseline, target):
    result = compare(kit, baseline)
    print(f"{label}: {result.kit * 1000:.1f} ms against {result.base * 1000:.1f} ms")
    report(f"{label}: time / baseline", result.ratio, target, rounds=result.rounds)


def json_ready(arr):
    """The array as a list with None for NaN, as numpy gives it."""
    out = arr.astype(object)
    out[np.isnan(arr)] = None
    return out.tolist()


def main():
    params = tree()
    plain = _serialize_params(params)
    assert json.dumps(_serialize_params(params)) == json.dumps(plain)
    measure("serialise + json.dumps, tree and table", lambda: json.dumps(_serialize_params(params)),
           lambda: json.dumps(plain), 1.5)

    arr = np.random.default_rng(1).random(1_000_000)
    arr[::1000] = np.nan
    assert _serialize_params({"a": arr})["a"] == json_ready(arr)
    measure("serialise float64 array of 1,000,000", lambda: _serialize_params({"a": arr}), lambda: json_ready(arr), 2)

    text = json.dumps(plain)
    described = types()
    floor = lambda: munchify(json.loads(text))  # noqa: E731
    loaded = json.loads(text)
    assert _deserialize_params({}, loaded) == floor()
    assert _serialize_params(_deserialize_params(described, json.loads(text))) == json.loads(text)
    measure("json.loads + deserialise, 1,000 typed paths and table",
           lambda: _deserialize_params(described, json.loads(text)), floor, 1.5)
    measure("  deserialise alone (tree loaded)", lambda: _deserialize_params(described, loaded), floor, 1.5)
    measure("  deserialise alone, empty param_types", lambda: _deserialize_params({}, loaded), floor, 1.5)


if __name__ == "__main__":
    main()
