"""Forsa model building and its document, measured in the same run.

1. Building a model of N nodes, N beams (each on two nodes and a cross section) and N point loads:
   time for N = 40,000 against N = 10,000 (target: at most 5; reference checks that scanned the
   collections would give about 16). The machine's own scaling, as many plain Python objects made at
   both sizes, is printed beside it.
2. Model._serialize of the large model (target: at most 1.2) against the document a user would make in
   Python without it: the same 49 keys over the same collections, each object written by its own
   _serialize through json.dumps(default=...), and read back with json.loads. It is the fair peer because
   it is the standard library's writer and reader doing the walk the kit does, from the same objects, in
   C wherever json can; it gives the same document (checked before any timing).

Each comparison runs both sides once a round, in alternating order, over 5 rounds or more
(bench/_timing.py), every run from a collected heap that holds no earlier result; the times and ratios
printed are medians.
"""
import json

from kalvos.external.forsa.forsa import Model
from kalvos.external.forsa.object import LoadCase, LoadGroup, Material, PointLoad

from _timing import compare, report


def build(n):
    m = Model()
    material = Material(1, "steel")
    cs = m.create_rectangular_cross_section("R", material, 0.2, 0.4)
    group = m.create_load_group("LG", LoadGroup.LoadOption.VARIABLE)
    case = m.create_variable_load_case("LC", "d", group, LoadCase.VariableLoadType.STATIC)
    node, beam, load = m.create_node, m.create_beam, m.create_point_load
    previous = node("N0", 0.0, 0.0, 0.0)
    for i in range(1, n + 1):
        current = node(f"N{i}", float(i), 0.0, 0.0)
        b = beam(previous, current, cs)
        load(f"P{i}", case, b, PointLoad.Direction.Z, PointLoad.Type.FORCE, -1000.0)
        previous = current
    return m


class Plain:
    def __init__(self, object_id, name, a, b, c):
        self._object_id, self._name, self._a, self._b, self._c = object_id, name, a, b, c


def plain_objects(n):
    # The machine's own scaling: as many plain Python objects, with no model at all.
    return [Plain(i, f"N{i}", float(i), 0.0, 0.0) for i in range(3 * n)]


def python_document(m):
    # The same 49 keys over the same objects, written and read back by the json module.
    doc = {}
    for key in ("concrete_en1992_1_1", "concrete_en1992_2"):
        doc[key] = []
    doc["layers"] = list(m.layers)
    for key in ("nonlinear_functions", "subsoils", "orthotropy_objects", "selections", "cross_sections"):
        doc[key] = list(getattr(m, key))
    doc["numerical_cross_sections"] = []
    for key in ("nodes", "beams", "cross_links", "arbitrary_profiles", "hinges_on_beam", "sections_on_beam", "planes",
                "open_slabs", "internal_edges", "rigid_arms", "point_supports", "point_supports_line",
                "line_supports_line", "line_supports_surface", "surface_supports", "hinges_on_plane", "load_cases",
                "load_groups", "load_combinations", "nonlinear_load_combinations", "result_classes",
                "point_loads_node", "point_loads", "point_moments_node", "line_loads", "line_moments_on_beam",
                "line_moments_on_plane", "line_force_surface_list", "surface_loads", "thermal_loads",
                "thermal_surface_loads", "free_surface_loads", "free_line_loads", "free_point_loads",
                "integration_strips", "averaging_strips", "sections_on_plane"):
        doc[key] = list(getattr(m, key))
    doc["mesh_setup"], doc["solver_setup"], doc["project_data"] = m.mesh_setup, m.solver_setup, m.project_data
    return json.loads(json.dumps(doc, default=lambda o: o._serialize()))


def main():
    sizes = compare(lambda: build(40_000), lambda: build(10_000))
    print(f"build: 10,000 of each {sizes.base:.3f} s, 40,000 of each {sizes.kit:.3f} s")
    report("build time, 40,000 of each / 10,000 of each", sizes.ratio, 5, rounds=sizes.rounds)
    plain = compare(lambda: plain_objects(40_000), lambda: plain_objects(10_000))
    report("  for reference, plain Python objects in the same numbers", plain.ratio, rounds=plain.rounds)
    model = build(40_000)
    assert model._serialize() == python_document(model)
    document = compare(model._serialize, lambda: python_document(model))
    print(f"_serialize: {document.kit:.3f} s, json round trip {document.base:.3f} s")
    report("_serialize time / json round trip", document.ratio, 1.2, rounds=document.rounds)


if __name__ == "__main__":
    main()
