"""Times Parametrization._generate on a dynamic array of 5,000 rows x 10 fields, against json.loads of
the JSON text of the runtime description it returns (the floor: building the same dicts and lists
from text). Every field's visibility is DynamicArrayConstraint('rows', IsEqual(Lookup('$row.kind'),
'a')); the number fields take their bounds from RowLookups of the same row. Rows are timed as plain
dicts and as the Munch trees an app receives.

There is nothing a user would write instead of the array's runtime description: the kit is the only thing
that makes it. So the baseline is the floor of any Python that makes the same result: json.loads of its
JSON text, which builds the same dicts, lists and values in C from text already written, with no row,
constraint or lookup to evaluate. It is fair as the least the interpreter pays for that tree, so the ratio
says what the kit's own work costs on top; the decoded text is checked equal to the kit's result before
any timing. Each round times both once, in alternating order, over 5 rounds or more (bench/_timing.py);
the times and the ratio printed are medians.

Run: PYTHONPATH=build/python python3 bench/bench_param_dynamic_array.py
"""
import json

from munch import Munch, munchify

import kalvos.parametrization as p

from _timing import compare, report

ROWS, FIELDS = 5000, 10
CTX = {"entity_id": 1, "entity_name": "entity", "workspace_id": 1}


def build_form():
    array = p.DynamicArray("Rows")
    array.kind = p.TextField("Kind")
    array.low = p.NumberField("Low")
    array.high = p.NumberField("High")
    visible = p.DynamicArrayConstraint("rows", p.IsEqual(p.Lookup("$row.kind"), "a"))
    for i in range(FIELDS - 3):
        setattr(array, f"n{i}", p.NumberField(f"N{i}", min=p.RowLookup("low"), max=p.RowLookup("high"),
                                               visible=visible))
    return type("Form", (p.Parametrization,), {"rows": array})


def params():
    rows = []
    for r in range(ROWS):
        row = {"kind": "a" if r % 3 else "b", "low": r, "high": r + 10}
        row.update({f"n{i}": r + 1 for i in range(FIELDS - 3)})
        rows.append(row)
    return Munch(rows=rows)


def main():
    form = build_form()()
    # plain dict rows, and rows as an app receives them (every level a Munch)
    for label, values in (("dict rows", params()), ("Munch rows", munchify(params()))):
        out = form._generate(values, **CTX)
        text = json.dumps(out)
        assert json.loads(text) == out
        timing = compare(lambda: form._generate(values, **CTX), lambda: json.loads(text))
        print(f"dynamic array {ROWS} rows x {FIELDS} fields, {label}: _generate {timing.kit * 1000:.1f} ms, "
              f"json.loads {timing.base * 1000:.1f} ms")
        report(f"{label}: _generate time / json.loads", timing.ratio, 4, rounds=timing.rounds)


if __name__ == "__main__":
    main()
