"""A 2D settlement model whose layers have top boundaries of 500 points each, built and turned into its
model document (_generate_input), once with 10 layers and once with 40 (about 20,000 curves).

The work is linear in the number of curves, so the ratio of the two times should be about 4 (target: at
most 5; a scan of all curves for each new segment would give about 16). The 40-layer time is also
printed against json.loads of that document's JSON text, for information.
"""
import json
import time

from kalvos.external.sinkage import CalculationModel, ConsolidationModel, Model2D

POINTS = 500
XS = [100.0 * i / (POINTS - 1) for i in range(POINTS)]


def build_and_generate(layers):
    start = time.perf_counter()
    m = Model2D(CalculationModel.NEN_KOPPEJAN, ConsolidationModel.TERZAGHI, [(0.0, 0.0), (100.0, 0.0)])
    pl = m.create_pl_line([m.create_point(0.0, 0.5), m.create_point(100.0, 0.5)], is_phreatic=True)
    for k in range(1, layers + 1):
        top = [m.create_point(x, k + 0.1 * ((i % 7) - 3) / 7) for i, x in enumerate(XS)]
        m.create_layer(top, "Sand", pl, pl)
    document = m._generate_input()
    return time.perf_counter() - start, document


def best_of(runs, fn):
    return min(fn() for _ in range(runs))


def main():
    small = best_of(3, lambda: build_and_generate(10)[0])
    large, document = build_and_generate(40)
    large = min(large, best_of(2, lambda: build_and_generate(40)[0]))
    text = json.dumps(document)
    start = time.perf_counter()
    json.loads(text)
    parse = time.perf_counter() - start
    curves = len(document["curves"])
    print(f"10 layers: {small * 1000:.1f} ms; 40 layers ({curves} curves): {large * 1000:.1f} ms")
    print(f"ratio 40/10 layers: {large / small:.2f} (target: at most 5)")
    print(f"40 layers against json.loads of its {len(text) / 1e6:.1f} MB document: {large / parse:.1f}x (information)")


if __name__ == "__main__":
    main()
