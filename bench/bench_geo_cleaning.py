"""Cleaning a classified layout of 5,000 layers (thin, thick and runs of one soil), each operation on an
equal copy whose end state is checked equal to the other side's first; the two sides alternate over at
least 5 rounds (the shared loop in _timing.py), each run on a new layout with the collector kept out of the
timed part, and the ratio printed is the median of the rounds' ratios kit / baseline.

- filter_layers_on_thickness(100, True) and update_layers() (targets: ratio at most 0.2) against a
  pure-Python transcription of the operations as written: there is no library that does this, so the
  loop a user would write from the description is the one alternative.
- update_soil_properties with a frame of 20 rows (target: at most 1.0) against the plain Python a user
  writes for it: one dict by name from the frame's records (`to_dict("records")`, the first row of a
  name kept), then one lookup and one `layer.update_soil_properties` per layer. It does the same work
  with pandas' fastest way out of a frame and no per-layer selection, so it is the fair floor.
"""
import gc
import os
import random
import sys
import time

import pandas as pd

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import _geo_reference as ref  # noqa: E402
from _timing import compare, report  # noqa: E402

from kalvos.core import Color  # noqa: E402
from kalvos.geo import Soil, SoilLayer, SoilLayout  # noqa: E402

LAYERS = 5000
NAMES = [f"Soil {i}" for i in range(20)]


def layout(seed=7):
    """Layers from level 0 down: thin and thick, with runs of one soil, every layer touching the next
    but a few that leave a small gap."""
    rnd = random.Random(seed)
    soils = [Soil(n, Color(i, 0, 0), {"gamma": 18.0}) for i, n in enumerate(NAMES)]
    layers, top, soil = [], 0, soils[0]
    for i in range(LAYERS):
        if rnd.random() < 0.4:
            soil = rnd.choice(soils)
        thickness = rnd.choice([20, 20, 40, 60, 150, 300])
        layers.append(SoilLayer(soil, top, top - thickness, {"qc": rnd.uniform(0.5, 20.0), "rf": rnd.uniform(0, 0.08),
                                                             "zone": soil.name}))
        top -= thickness + (0.5 if rnd.random() < 0.02 else 0)
    return SoilLayout(layers)


def once(step):
    """One run of step on a new layout, with the collector kept out of the timed part."""
    subject = layout()
    gc.collect()
    gc.disable()
    try:
        start = time.perf_counter()
        step(subject)
        return time.perf_counter() - start
    finally:
        gc.enable()


def plain_soil_properties(subject, df):
    """The plain Python way: a dict by name from the frame's records, then one lookup per layer."""
    by_name = {}
    for record in df.to_dict("records"):
        by_name.setdefault(record.pop("name"), record)
    for layer in subject.layers:
        properties = by_name.get(layer.soil.name)
        if properties is not None:
            layer.update_soil_properties(properties)


def state(subject):
    return [(l.soil.name, l.top_of_layer, l.bottom_of_layer, dict(l.properties), dict(l.soil.properties))
            for l in subject.layers]


def main():
    frame = pd.DataFrame({"name": NAMES, "gamma_dry": [17.0 + i / 10 for i in range(20)],
                          "gamma_wet": [19.0 + i / 10 for i in range(20)], "phi": list(range(20, 40)),
                          "label": [n.lower() for n in NAMES]})
    cases = [
        ("filter_layers_on_thickness(100, True)", 0.2, lambda s: s.filter_layers_on_thickness(100, True),
         lambda s: ref.filter_layers_on_thickness(s, 100, True, SoilLayer=SoilLayer, SoilLayout=SoilLayout)),
        ("update_layers()", 0.2, lambda s: s.update_layers(), ref.update_layers),
        ("update_soil_properties(df)", 1.0, lambda s: s.update_soil_properties(frame),
         lambda s: plain_soil_properties(s, frame)),
    ]
    for name, target, kit, python in cases:
        a, b = layout(), layout()
        kit(a)
        python(b)
        assert state(a) == state(b), name
        del a, b  # the timed runs start from the same heap for both
        runs = compare(kit, python, rounds=15, measure=once)
        print(f"{name} on {LAYERS} layers: kit {runs.kit * 1e3:.1f} ms, Python {runs.base * 1e3:.1f} ms")
        report(f"{name}: kit time / Python", runs.ratio, target, digits=3, rounds=runs.rounds)


if __name__ == "__main__":
    main()
