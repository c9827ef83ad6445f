"""Nodal supports on large trusso models: models of 2,000 and of 20,000 beams, each on its own two nodes, with
a nodal support on every beam's start node. For each size it prints the time of the support calls divided by
the time of the beam calls of the same model; a support call that searched every member would grow that
ratio with the model. Target: the ratio at 20,000 beams is at most 1.5 times the ratio at 2,000.

The baseline is the kit's own beam calls on the same model: what is measured is whether a support call
costs more as the model grows, and the beam calls, which touch only their own line, are the reference that
the machine's speed and load move alike. Each round builds one model of each size, in alternating order,
over 5 rounds or more (bench/_timing.py); the figures are medians, the growth the median of the rounds'
ratios of the two sizes.

BENCH_SCALE (default 1) scales both sizes, e.g. BENCH_SCALE=0.1 for a quick run.
"""
import gc
import os
import time

from kalvos.external.trusso import Material, Model

from _timing import compare, itself, report

SCALE = float(os.environ.get("BENCH_SCALE", "1"))
SIZES = [int(2000 * SCALE), int(20000 * SCALE)]
TARGET = 1.5


def run(beams):
    """Support time over beam time on one new model of `beams` beams, with both times."""
    model = Model()
    mat = model.materials.add_from_catalog("C30/37", Material.DesignCode.EURO_CODE)
    css = model.cross_sections.create_circular(0.3)
    lines = [model.lines.create(model.nodes.create(i, 0, 0), model.nodes.create(i, 1, 0)) for i in range(beams)]
    gc.collect()
    gc.disable()
    try:
        start = time.perf_counter()
        for line in lines:
            line.define_as_beam(mat, css)
        middle = time.perf_counter()
        for line in lines:
            model.node_supports.create_relative_to_member(line.start_node)
        end = time.perf_counter()
    finally:
        gc.enable()
    assert len(model.node_supports) == beams
    return (end - middle) / (middle - start), middle - start, end - middle


def main():
    small, large = SIZES
    result = compare(lambda: run(large), lambda: run(small), measure=itself)
    for size, runs in ((small, result.base_runs), (large, result.kit_runs)):
        r = sorted(runs)[len(runs) // 2]
        print(f"{size:>6} beams: beams {r[1] * 1e3:8.1f} ms, supports {r[2] * 1e3:8.1f} ms, supports/beams {r[0]:.3f}")
    report(f"supports/beams at {large} / at {small}", result.figure(0).ratio, TARGET, digits=3, rounds=result.rounds)


if __name__ == "__main__":
    main()
