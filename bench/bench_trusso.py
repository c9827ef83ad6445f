"""Nodal supports on large trusso models: models of 2,000 and of 20,000 beams, each on its own two nodes, with
a nodal support on every beam's start node. For each size it prints the time of the support calls divided by
the time of the beam calls of the same model; a support call that searched every member would grow that
ratio with the model. Target: the ratio at 20,000 beams is at most 1.5 times the ratio at 2,000.

BENCH_SCALE (default 1) scales both sizes, e.g. BENCH_SCALE=0.1 for a quick run.
"""
import gc
import os
import time

from kalvos.external.trusso import Material, Model

SCALE = float(os.environ.get("BENCH_SCALE", "1"))
SIZES = [int(2000 * SCALE), int(20000 * SCALE)]
TARGET = 1.5


def ratio(beams, runs=3):
    """Support time over beam time for one model, the best of `runs` models of the size."""
    best_beams = best_supports = float("inf")
    for _ in range(runs):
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
        best_beams = min(best_beams, middle - start)
        best_supports = min(best_supports, end - middle)
        del model, lines
    return best_supports / best_beams, best_beams, best_supports


def main():
    results = {}
    for size in SIZES:
        r, beams, supports = ratio(size)
        results[size] = r
        print(f"{size:>6} beams: beams {beams * 1e3:8.1f} ms, supports {supports * 1e3:8.1f} ms, "
              f"supports/beams {r:.3f}")
    growth = results[SIZES[1]] / results[SIZES[0]]
    verdict = "ok" if growth <= TARGET else "TOO SLOW"
    print(f"ratio at {SIZES[1]} / ratio at {SIZES[0]}: {growth:.3f} (target <= {TARGET}) {verdict}")


if __name__ == "__main__":
    main()
