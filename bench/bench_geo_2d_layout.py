"""2D soil layouts of realistic size: 40 positional layouts of 25 layers under a 2,000-point ground line,
then a split by an 800-point line. Each time is printed as a ratio against json.loads of the result's
serialised JSON text, measured in the same run (targets: at most 3 for building, 5 for the split).

There is no library a user would pick instead for these polygon operations on soil layouts, and a Python
transcription would be the kit's algorithm written again. So the baseline is a floor: json.loads of the
result's own serialised text, which makes the same nested lists and dicts of coordinates in C from text
already written. It is fair as the least any Python code pays to produce a result of that size as Python
objects, so the ratio says how many such builds the kit's geometry costs; the decoded text is checked equal
to the result's serialised form (tuples read as lists) before any timing. Each comparison runs both sides
once a round, in alternating order, over 5 rounds or more (bench/_timing.py); the times and ratios printed
are medians."""
import json
import math

from kalvos.core import Color
from kalvos.geo import PositionalSoilLayout, Soil, SoilLayer, SoilLayout2D
from kalvos.geometry import Point, Polyline

from _timing import as_json, compare, report

WIDTH = 400.0


def ground():
    return Polyline([Point(WIDTH * i / 1999, 1.5 * math.sin(i / 37.0) + 0.4 * math.sin(i / 5.0)) for i in range(2000)])


def positional_layouts():
    soils = [Soil(f"soil {k}", Color(10 * k, 100, 200 - 5 * k)) for k in range(25)]
    layouts = []
    for p in range(40):
        x = WIDTH * p / 39
        level, layers = -60.0 + 2 * math.sin(p / 6.0), []
        for k in range(25):
            thickness = 0.0 if (k + p) % 7 == 0 else 2.0 + math.cos(p / 4.0 + k)
            if k == 24:
                thickness = max(0.0 - level, 0.5) + 1.0
            layers.append(SoilLayer(soils[k], level + thickness, level))
            level += thickness
        layouts.append(PositionalSoilLayout(x, layers))
    return layouts


def split_line():
    return Polyline([Point(-5 + (WIDTH + 10) * i / 799, -70 + 80 * i / 799 + 3 * math.sin(i / 9.0)) for i in range(800)])


def main():
    top, layouts, line = ground(), positional_layouts(), split_line()
    layout = SoilLayout2D.from_positional_soil_layouts(layouts, top)
    parts = layout.split(line)
    text, parts_text = json.dumps(layout.serialize()), json.dumps([p.serialize() for p in parts])
    assert json.loads(text) == as_json(layout.serialize())
    assert json.loads(parts_text) == as_json([p.serialize() for p in parts])
    build = compare(lambda: SoilLayout2D.from_positional_soil_layouts(layouts, top), lambda: json.loads(text))
    split = compare(lambda: layout.split(line), lambda: json.loads(parts_text))
    print(f"from_positional_soil_layouts: {build.kit * 1e3:.1f} ms, json.loads of its result {build.base * 1e3:.1f} ms")
    report("from_positional_soil_layouts time / json.loads of its result", build.ratio, 3, rounds=build.rounds)
    print(f"split into {len(parts)}: {split.kit * 1e3:.1f} ms, json.loads of its result {split.base * 1e3:.1f} ms")
    report("split time / json.loads of its result", split.ratio, 5, rounds=split.rounds)


if __name__ == "__main__":
    main()
