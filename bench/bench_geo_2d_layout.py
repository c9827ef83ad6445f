"""2D soil layouts of realistic size: 40 positional layouts of 25 layers under a 2,000-point ground line,
then a split by an 800-point line. Each time is printed as a ratio against json.loads of the result's
serialised JSON text, measured in the same run (targets: at most 3 for building, 5 for the split)."""
import json
import math
import time

from kalvos.core import Color
from kalvos.geo import PositionalSoilLayout, Soil, SoilLayer, SoilLayout2D
from kalvos.geometry import Point, Polyline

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


def best(fn, runs=5):
    times = []
    for _ in range(runs):
        t0 = time.perf_counter()
        out = fn()
        times.append(time.perf_counter() - t0)
    return min(times), out


def main():
    top, layouts, line = ground(), positional_layouts(), split_line()
    build_time, layout = best(lambda: SoilLayout2D.from_positional_soil_layouts(layouts, top))
    text = json.dumps(layout.serialize())
    build_base, _ = best(lambda: json.loads(text))
    split_time, parts = best(lambda: layout.split(line))
    parts_text = json.dumps([p.serialize() for p in parts])
    split_base, _ = best(lambda: json.loads(parts_text))
    print(f"from_positional_soil_layouts: {build_time * 1e3:.1f} ms, json.loads of its result {build_base * 1e3:.1f} ms, "
          f"ratio {build_time / build_base:.2f} (target <= 3)")
    print(f"split into {len(parts)}: {split_time * 1e3:.1f} ms, json.loads of its result {split_base * 1e3:.1f} ms, "
          f"ratio {split_time / split_base:.2f} (target <= 5)")


if __name__ == "__main__":
    main()
