"""A 2D settlement model whose layers have top boundaries of 500 points each, built and turned into its
model document (_generate_input), once with 10 layers and once with 40 (about 20,000 curves).

The work is linear in the number of curves, so the ratio of the two times should be about 4 (target: at
most 5; a scan of all curves for each new segment would give about 16). The 40-layer time is also
printed against json.loads of that document's JSON text, for information.
"""
import json
import time

from kalvos.external.sinkage import CalculationModel, ConsolidationModel, Model2D

from _timing import as_json, compare, itself, report, wall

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


def main():
    # each side times its own build
    sizes = compare(lambda: build_and_generate(40)[0], lambda: build_and_generate(10)[0], measure=itself)
    _, document = build_and_generate(40)
    text = json.dumps(document)
    assert json.loads(text) == as_json(document)
    parse = compare(lambda: build_and_generate(40)[0], lambda: wall(lambda: json.loads(text)), measure=itself)
    curves = len(document["curves"])
    print(f"10 layers: {sizes.base * 1000:.1f} ms; 40 layers ({curves} curves): {sizes.kit * 1000:.1f} ms")
    report("time, 40 layers / 10 layers", sizes.ratio, 5, rounds=sizes.rounds)
    report(f"time, 40 layers / json.loads of its {len(text) / 1e6:.1f} MB document", parse.ratio, digits=1,
           rounds=parse.rounds)


if __name__ == "__main__":
    main()
