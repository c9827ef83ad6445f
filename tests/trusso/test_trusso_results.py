"""The result requests: one call per entity, defaults taken at call time, section requests grouped by load
combination, and a request that fails part-way recording nothing."""
import pytest

from kalvos.external.trusso import LoadCombination

from _trusso_support import beam_model, model, same, wire  # noqa: F401 (fixture)

EMPTY = {"Functions": [], "Properties": []}


def requests(model):
    return wire(model.results._serialize())


def functions(model, key):
    return requests(model)[key]["Functions"]


def test_a_fresh_model_requests_nothing(model):
    same(requests(model), {"Forces": EMPTY, "Displacements": EMPTY, "Sections": EMPTY})


@pytest.mark.parametrize("request_name, key, kwargs, by_case, by_combination, id_key", [
    ("nodal_displacements", "Displacements", "nodes", "NodalDisplacementByLoadCaseId",
     "NodalDisplacementByLoadCombinationId", "NodeId"),
    ("nodal_support_forces", "Forces", "node_supports", "NodalSupportForceByLoadCaseId",
     "NodalSupportForceByLoadCombinationId", "NodalSupportId"),
    ("line_forces", "Forces", "members", "LineForcesByLoadCaseId", "LineForcesByLoadCombinationId", "LineId"),
])
def test_per_entity_requests(model, request_name, key, kwargs, by_case, by_combination, id_key):
    nodes, members = beam_model(model, [(0, 1), (2, 3)])
    model.lines.create(nodes[1], nodes[2])  # a line that is no beam: no line forces for it
    for node in (nodes[0], nodes[3]):
        model.node_supports.create_relative_to_member(node)
    ids = {"nodal_displacements": [1, 2, 3, 4], "nodal_support_forces": [1, 2], "line_forces": [1, 2]}[request_name]
    request = getattr(model.results, request_name)
    assert request() is None
    request(by_load_case=0)
    entity = {"nodal_displacements": nodes[2], "nodal_support_forces": model.node_supports[1],
              "line_forces": members[1]}[request_name]
    request(**{kwargs: [entity, entity]})
    expected = [[by_case, {id_key: i}] for i in ids] + [[by_combination, {id_key: i}] for i in ids] + \
        [[by_case, {id_key: entity.id}]] * 2
    same(functions(model, key), expected)
    with pytest.raises(TypeError):
        request(None, True)  # by_load_case is keyword-only
    assert len(functions(model, key)) == len(expected)


def test_defaults_are_taken_at_call_time(model):
    model.results.nodal_displacements()
    model.results.nodal_support_forces()
    model.results.line_forces()
    nodes, members = beam_model(model, [(0, 1)])
    model.results.nodal_displacements()
    same(functions(model, "Displacements"), [["NodalDisplacementByLoadCaseId", {"NodeId": i}] for i in (1, 2)])
    assert functions(model, "Forces") == []


def section_model(model):
    sections = [model.sections.create((0, 0, 0), (i, 0, 0), (0, 1, 0)) for i in (1, 2)]
    case = model.load_cases.create()
    combos = [model.load_combinations.create(LoadCombination.Type.ULS, {case: f}) for f in (1.0, 1.5)]
    return sections, combos


def section_call(name, section, combo, chain=1):
    return [name, {"Index": section, "ChainIndex": chain, "LoadCombinationId": combo,
                   "LoadLevelOrModeShapeOrTimeStep": 1, "AnalysisType": 0}]


def test_section_requests_go_with_the_sections_grouped_by_combination(model):
    sections, combos = section_model(model)
    forces = "GetSegmentChainSurfaceForcesByLoadCombinationId"
    stresses = "GetSegmentChainSurfaceStressesByLoadCombinationId"
    model.results.section_surface_forces(None, combos)
    model.results.section_surface_stresses([sections[1]], [combos[0]], 3)
    model.results.section_surface_forces(sections=None, cases=[])
    later = model.sections.create((0, 0, 0), (3, 0, 0), (0, 1, 0))
    recorded = functions(model, "Sections")
    assert [c[0] for c in recorded[:2]] == ["Add", "Add"] and recorded[-1][0] == "Add"
    same(recorded[2:-1], [section_call(forces, 1, 1), section_call(forces, 2, 1), section_call(forces, 1, 2),
                          section_call(forces, 2, 2), section_call(stresses, 2, 1, chain=3)])
    assert later.id == 3
    with pytest.raises(TypeError):
        model.results.section_surface_forces(None)
    assert len(functions(model, "Sections")) == len(recorded)


@pytest.mark.parametrize("bad_request", [
    lambda m, nodes, combos: m.results.nodal_displacements([nodes[0], object(), nodes[1]]),
    lambda m, nodes, combos: m.results.line_forces([m.lines._members[1], "member"]),
    lambda m, nodes, combos: m.results.nodal_support_forces(5),
    lambda m, nodes, combos: m.results.section_surface_forces(None, [combos[0], "combination"]),
    lambda m, nodes, combos: m.results.section_surface_stresses([m.sections[0], None], combos),
], ids=["node-without-id", "member-without-id", "not-iterable", "case-without-id", "section-without-id"])
def test_a_request_that_fails_part_way_records_nothing(model, bad_request):
    nodes, _ = beam_model(model, [(0, 1)])
    _, combos = section_model(model)
    before = requests(model)
    with pytest.raises((AttributeError, TypeError)):
        bad_request(model, nodes, combos)
    same(requests(model), before)
