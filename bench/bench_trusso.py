"""The member search of nodal supports on large trusso models: models of 2,000 and of 20,000 beams, each on
its own two nodes, and a search for the start nodes of 100 beams spread over the model. Every search walks
the whole member map, as it must (app code can change lines, members and the map in ways no call sees),
so its time grows with the model; what the kit makes faster is the walk itself.

The baseline is the same walk in plain Python, as an app would write it: every member's two line ends
into a list, the node counted in it and found, the member taken from the map's values afresh. It gives the
same members (checked before any timing). Target: at 20,000 beams the kit's search is at least 1.3 times as
fast as the plain walk. The growth of the kit's time from 2,000 to 20,000 beams is printed for information.

Each comparison runs both sides once a round, in alternating order, over 5 rounds or more
(bench/_timing.py); the figures are medians.

BENCH_SCALE (default 1) scales both sizes, e.g. BENCH_SCALE=0.1 for a quick run.
"""
import os

from kalvos.external.trusso import Material, Model

from _timing import compare, report

SCALE = float(os.environ.get("BENCH_SCALE", "1"))
SIZES = [int(2000 * SCALE), int(20000 * SCALE)]
SEARCHES = 100
TARGET = 1.3


def plain_walk(supports, node):
    node_list = []
    for member in supports._lines._members.values():
        node_list.append(member._line._node1)
        node_list.append(member._line._node2)
    node_count = sum(1 for n in node_list if n is node)
    if node_count != 1:
        raise ValueError(node_count)
    position = next(i for i, n in enumerate(node_list) if n is node)
    return list(supports._lines._members.values())[position // 2]


def built(beams):
    model = Model()
    mat = model.materials.add_from_catalog("C30/37", Material.DesignCode.EURO_CODE)
    css = model.cross_sections.create_circular(0.3)
    for i in range(beams):
        model.lines.create(model.nodes.create(i, 0, 0), model.nodes.create(i, 1, 0)).define_as_beam(mat, css)
    step = max(1, beams // SEARCHES)
    asked = [model.lines[i].start_node for i in range(0, beams, step)][:SEARCHES]
    return model.node_supports, asked


def main():
    kit_times = {}
    for beams in SIZES:
        supports, asked = built(beams)
        assert [supports._find_node_member(n) for n in asked] == [plain_walk(supports, n) for n in asked]
        result = compare(lambda: [supports._find_node_member(n) for n in asked],
                         lambda: [plain_walk(supports, n) for n in asked])
        kit_times[beams] = result.kit
        print(f"{beams:>6} beams, {len(asked)} searches: kit {result.kit * 1e3:8.1f} ms, "
              f"plain walk {result.base * 1e3:8.1f} ms")
        if beams == SIZES[-1]:
            report(f"plain walk / kit at {beams} beams", result.speedup, TARGET, bound="at least",
                   rounds=result.rounds)
    small, large = SIZES
    report(f"kit time at {large} / at {small} beams", kit_times[large] / kit_times[small])


if __name__ == "__main__":
    main()
