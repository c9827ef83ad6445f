"""Times Parametrization._generate on a form of 20 tabs x 5 sections x 10 fields, without callbacks
and with a visibility callback on every field, against json.loads of the JSON text of the runtime
description it returns (the floor: building the same dicts and lists from text).

Run: PYTHONPATH=build/python python3 bench/bench_form_generate.py
"""
import json
import time

from munch import Munch

import kalvos.parametrization as p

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


def best_of(fn, repeat=30):
    best = float("inf")
    for _ in range(repeat):
        start = time.perf_counter()
        fn()
        best = min(best, time.perf_counter() - start)
    return best


def measure(label, with_callbacks):
    form, params = build_form(with_callbacks)
    result = form._generate(params, **CTX)
    text = json.dumps(result)
    generate = best_of(lambda: form._generate(params, **CTX))
    floor = best_of(lambda: json.loads(text))
    print(f"{label:<28} _generate {generate * 1e3:8.3f} ms   json.loads {floor * 1e3:8.3f} ms   "
          f"ratio {generate / floor:5.2f}   ({len(text) / 1e3:.0f} kB of JSON)")


if __name__ == "__main__":
    print(f"fields: {', '.join(sorted({c.__name__ for c in field_classes()}))}")
    measure("no callbacks", False)
    measure("visibility callback each", True)
