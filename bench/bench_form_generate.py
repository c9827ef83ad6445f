"""Times Parametrization._generate on a form of 20 tabs x 5 sections x 10 fields, without callbacks
and with a visibility callback on every field, against json.loads of the JSON text of the runtime
description it returns.

There is nothing a user would write instead of the form's description: the kit is the only thing that
makes it. So the baseline is the floor of any Python that makes the same result: json.loads of its JSON
text, which builds the same dicts, lists and values in C from text that is already written, with no
field, callback or lookup to visit. It is fair because it is the cheapest way the interpreter has to
make that tree, so the ratio says what the kit's own work costs on top of building the result; the
decoded text is checked equal to the kit's result before any timing.

Each round times both once, in alternating order, over 5 rounds or more (bench/_timing.py); the times and
the ratio printed are medians.

Run: PYTHONPATH=build/python python3 bench/bench_form_generate.py
"""
import json

from munch import Munch

import kalvos.parametrization as p

from _timing import compare, report

TABS, SECTIONS, FIELDS = 20, 5, 10
CTX = {"entity_id": 1, "entity_name": "entity", "workspace_id": 1}


def field_classes():
    if hasattr(p, "TextField") and hasattr(p, "NumberField"):
        return p.NumberField, p.TextField

    class Plain(p.Field):
        _type = "text"

        def __init__(self, ui_name, **kwargs):
            super().__init__(ui_name=ui_name, **kwargs)

        def _specific_validation(self, value, params):
            return None

        def _generate_entity_type(self, name):
            return {"name": self._name or name, "description": self._description, "parametrization_path": name,
                    "type": self._type, "ui_name": self._ui_name, "prefix": self._prefix, "suffix": self._suffix,
                    "options": [], "default": self._default, "flex": self._flex, "visible": None,
                    "callback_exceptions": []}

        def _generate(self, name, params, *, entity_id, entity_name, workspace_id, dynamic_array_name=None):
            return self._default_generate(name, params, entity_id=entity_id, entity_name=entity_name,
                                          workspace_id=workspace_id, dynamic_array_name=dynamic_array_name)

    return Plain, Plain


def shown(params, **kwargs):
    return True


def build_form(with_callbacks):
    number, text = field_classes()
    namespace = {}
    params = Munch()
    for t in range(TABS):
        tab = p.Tab(f"Tab {t}")
        params[f"tab_{t}"] = Munch()
        for s in range(SECTIONS):
            section = p.Section(f"Section {s}")
            params[f"tab_{t}"][f"section_{s}"] = Munch()
            for f in range(FIELDS):
                kwargs = {"visible": shown} if with_callbacks else {}
                cls = number if f % 2 else text
                setattr(section, f"field_{f}", cls(f"Field {f}", **kwargs))
                params[f"tab_{t}"][f"section_{s}"][f"field_{f}"] = f
            setattr(tab, f"section_{s}", section)
        namespace[f"tab_{t}"] = tab
    form_class = type(p.Parametrization)("Form", (p.Parametrization,), namespace)
    return form_class(), params


REPEAT = 10  # calls a run: one _generate takes a few milliseconds


def measure(label, with_callbacks):
    form, params = build_form(with_callbacks)
    result = form._generate(params, **CTX)
    text = json.dumps(result)
    assert json.loads(text) == result

    def generate():
        for _ in range(REPEAT):
            form._generate(params, **CTX)

    def floor():
        for _ in range(REPEAT):
            json.loads(text)

    timing = compare(generate, floor)
    print(f"{label:<28} _generate {timing.kit / REPEAT * 1e3:8.3f} ms   json.loads {timing.base / REPEAT * 1e3:8.3f} ms   "
          f"({len(text) / 1e3:.0f} kB of JSON)")
    report(f"{label}: _generate time / json.loads", timing.ratio, rounds=timing.rounds)


if __name__ == "__main__":
    print(f"fields: {', '.join(sorted({c.__name__ for c in field_classes()}))}")
    measure("no callbacks", False)
    measure("visibility callback each", True)
