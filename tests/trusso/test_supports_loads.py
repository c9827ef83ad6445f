"""Supports (with the search for the member that ends at a node), load cases, loads, load combinations and
result sections: their records, their refusals and their ids."""
import copy
import random

import pytest

from kalvos.errors import ModelError
from kalvos.external.trusso import Domain, Line, LineSupport, Load, LoadCombination, Material, Member

from _trusso_support import INT_ZERO, ZERO, beam_model, last_call, model, refused, same, unchanged, wire  # noqa: F401

NL = LineSupport.NonLinearity
AXES = ["x", "y", "z", "xx", "yy", "zz"]
NOT_ON = "node is not part of a member (line)"
ON_TWO = "cannot create a nodal support on a node that is part of 2 or more members"


def walked(model, node):
    """The member search as a walk over every member's two line ends, for comparison with the kit's."""
    ends = [n for m in model.lines._members.values() for n in (m._line._node1, m._line._node2)]
    count = sum(n is node for n in ends)
    if count != 1:
        return NOT_ON if count == 0 else ON_TWO
    return list(model.lines._members.values())[next(i for i, n in enumerate(ends) if n is node) // 2]


def found(model, node):
    try:
        return model.node_supports._find_node_member(node)
    except ModelError as e:
        return str(e)


# (beams as node pairs, node asked for, the beam (0-based) that carries it or the error)
SEARCH = {
    "free-start": ([(0, 1), (1, 2)], 0, 0),
    "free-end": ([(0, 1), (1, 2)], 2, 1),
    "shared": ([(0, 1), (1, 2)], 1, ON_TWO),
    "closed-line": ([(0, 0)], 0, ON_TWO),
    "third-beam-either-end": ([(0, 1), (2, 3), (4, 5)], 5, 2),
    "third-beam-start": ([(0, 1), (2, 3), (4, 5)], 4, 2),
    "unused-node": ([(0, 1)], 7, NOT_ON),
}


@pytest.mark.parametrize("case", SEARCH)
def test_member_search(model, case):
    ends, asked, expected = SEARCH[case]
    nodes, members = beam_model(model, ends)
    node = nodes.get(asked) or model.nodes.create(99, 0, 0)
    result = found(model, node)
    assert result is members[expected] if isinstance(expected, int) else result == expected
    assert result is walked(model, node) if isinstance(expected, int) else walked(model, node) == expected


def test_lines_that_are_no_beams_carry_no_support_and_nodes_match_by_identity(model):
    a, b = model.nodes.create(0, 0, 0), model.nodes.create(1, 0, 0)
    line = model.lines.create(a, b)
    assert found(model, a) == NOT_ON
    mat = model.materials.add_from_catalog("C", Material.DesignCode.US)
    css = model.cross_sections.create_circular(0.3)
    first = line.define_as_beam(mat, css)
    again = line.define_as_beam(mat, css)
    assert found(model, a) is again and first is not again  # a redefined line still counts once
    twin = model.nodes.create(0, 0, 0)
    assert found(model, twin) == NOT_ON


def test_direct_changes_of_the_member_map_are_searched_as_they_are(model):
    nodes, members = beam_model(model, [(0, 1), (2, 3)])
    lines = model.lines
    rib = Member(lines[0], Member._Type.RIB)
    lines._members[1] = rib
    assert found(model, nodes[0]) is rib
    other = model.lines.create(nodes[3], model.nodes.create(4, 0, 0))
    lines._members[2] = Member(other, Member._Type.BEAM)  # line 2's key now holds another line
    assert found(model, nodes[2]) == NOT_ON and found(model, nodes[3]) is lines._members[2]
    del lines._members[1]
    assert found(model, nodes[0]) == NOT_ON
    lines._members.update({5: Member(lines[0], Member._Type.BEAM)})
    assert found(model, nodes[1]) is lines._members[5]
    lines._members[6] = "not a member"
    with pytest.raises(AttributeError):
        found(model, nodes[1])
    del lines._members[6]
    assert found(model, nodes[1]) is lines._members[5]
    plain = copy.copy(lines._members)
    assert type(plain) is dict and plain == lines._members
    model.lines._members = plain
    assert found(model, nodes[1]) is plain[5] and found(model, nodes[3]) is plain[2]


def test_member_search_agrees_with_the_walk_through_many_changes(model):
    rng = random.Random(7)
    nodes = [model.nodes.create(i, 0, 0) for i in range(12)]
    mat = model.materials.add_from_catalog("C", Material.DesignCode.US)
    css = model.cross_sections.create_circular(0.3)
    lines = [model.lines.create(rng.choice(nodes), rng.choice(nodes)) for _ in range(10)]
    for step in range(300):
        action = rng.random()
        if action < 0.6:
            rng.choice(lines).define_as_beam(mat, css)
        elif action < 0.75:
            model.lines._members.pop(rng.randrange(1, 11), None)
        elif action < 0.9:
            model.lines._members[rng.randrange(1, 11)] = Member(rng.choice(lines), Member._Type.RIB)
        else:
            model.lines.define_as_beam(rng.choice(lines), mat, css)
        for node in rng.sample(nodes, 3):
            expected, got = walked(model, node), found(model, node)
            assert got is expected if isinstance(expected, Member) else got == expected, step


def test_nodal_support_records(model):
    nodes, members = beam_model(model, [(0, 1), (2, 3), (4, 5)])
    default = model.node_supports.create_relative_to_member(nodes[5])
    same(last_call(model.node_supports), ["AddNodalBeamRelative", {
        "Stiffnesses": dict.fromkeys(AXES, 0.0), "NonLinearity": dict.fromkeys(AXES, 0),
        "Resistances": dict.fromkeys(AXES, 0.0), "NodeId": 6, "BeamId": 3}])
    given = model.node_supports.create_relative_to_member(
        node=nodes[0], non_linearity_z=NL.COMPRESSION_ONLY, stiffness_x=-5, stiffness_zz=1e9, resistance_yy=2,
        non_linearity_xx=NL.TENSION_ONLY)
    same(last_call(model.node_supports), ["AddNodalBeamRelative", {
        "Stiffnesses": {"x": -5, "y": 0.0, "z": 0.0, "xx": 0.0, "yy": 0.0, "zz": 1e9},
        "NonLinearity": {"x": 0, "y": 0, "z": 2, "xx": 1, "yy": 0, "zz": 0},
        "Resistances": {"x": 0.0, "y": 0.0, "z": 0.0, "xx": 0.0, "yy": 2, "zz": 0.0}, "NodeId": 1, "BeamId": 1}])
    assert (default.id, given.id) == (1, 2) and list(model.node_supports) == [default, given]
    assert default._id == 1 and vars(default) == {"_id": 1}


def test_line_support_records(model):
    _, members = beam_model(model, [(0, 1), (1, 2)])
    first = model.line_supports.create_on_member(members[1], 1, 2.5, 0)
    same(last_call(model.line_supports), ["AddBeamElasticFoundation", {
        "BeamId": 2, "StiffnessesXYZ": {"x": 1, "y": 2.5, "z": 0}, "NonLinearityXYZ": INT_ZERO,
        "ResistancesXYZ": ZERO}])
    second = model.line_supports.create_on_member(
        member=members[0], k_x=0, k_y=0, k_z=9, non_linearity_y=NL.TENSION_ONLY, resistance_fz=7)
    same(last_call(model.line_supports)[1]["NonLinearityXYZ"], {"x": 0, "y": 1, "z": 0})
    same(last_call(model.line_supports)[1]["ResistancesXYZ"], {"x": 0.0, "y": 0.0, "z": 7})
    assert (first.id, second.id) == (1, 2)


def test_load_cases_and_combinations(model):
    case = model.load_cases.create()
    same(last_call(model.load_cases), ["Add", {"Name": "1", "LoadCaseType": 0}])
    wind = model.load_cases.create("wind")
    same(last_call(model.load_cases), ["Add", {"Name": "wind", "LoadCaseType": 0}])
    uls = model.load_combinations.create(LoadCombination.Type.ULS, {case: 1.35, wind: 1.5})
    same(last_call(model.load_combinations),
         ["Add", {"Name": "1", "CombinationType": 4, "Factors": [1.35, 1.5], "LoadCaseIds": [1, 2]}])
    model.load_combinations.create(LoadCombination.Type.SLS_CHAR, {wind: 1, case: 0}, name="wind")
    same(last_call(model.load_combinations),
         ["Add", {"Name": "wind", "CombinationType": 1, "Factors": [1, 0], "LoadCaseIds": [2, 1]}])
    model.load_combinations.create(combination_type=LoadCombination.Type.ULS_A8, load_case_factors={})
    same(last_call(model.load_combinations),
         ["Add", {"Name": "3", "CombinationType": 19, "Factors": [], "LoadCaseIds": []}])
    assert (case.id, wind.id, uls.id, uls.name, wind.name) == (1, 2, 1, "1", "wind")


def loaded(model):
    nodes, members = beam_model(model, [(0, 1)])
    case = model.load_cases.create()
    mat = model.materials[0]
    domain = model.domains.create(list(model.lines), surface_type=Domain.SurfaceType.PLATE, thickness=0.2,
                                  material=mat)
    return case, domain, members[0]


POINTS = dict(point_1=(0, 0, 0), point_2=[1.0, 0, 0, 9], point_3=(0, 1, 0))


def linear(case_id=1, dist=0, component=2, window=1, load=(1, 2, 3)):
    return ["AddDomainLinear", {"Data": {
        "LoadCaseId": case_id, "DomainId": 1, "DistributionType": dist, "LoadDistributionType": 1,
        "Component": component, "P1": load[0], "P2": load[1], "P3": load[2], "x1": 0, "y1": 0, "z1": 0,
        "x2": 1.0, "y2": 0, "z2": 0, "x3": 0, "y3": 1, "z3": 0, "WindowLoad": window}}]


LOADS = {
    "linear-defaults": (lambda m, c, d, b: m.loads.create_domain_linear(c, d, (1, 2, 3), component=Load.Axis.Z, **POINTS),
                        linear()),
    "linear-on-hole-y-projected": (lambda m, c, d, b: m.loads.create_domain_linear(
        c, d, [0, 0, -10, 5], component=Load.Axis.Y, distribution_type=Load.DistributionType.PROJECTED,
        load_on_hole=True, **POINTS), linear(dist=2, component=1, window=0, load=(0, 0, -10))),
    "linear-flag-by-truth": (lambda m, c, d, b: m.loads.create_domain_linear(
        c, d, (1, 2, 3), component=Load.Axis.X, load_on_hole=[], **POINTS), linear(component=0)),
    "constant-defaults": (lambda m, c, d, b: m.loads.create_domain_constant(c, d, (0, 0, -10)), [
        "AddDomainConstant", {"Data": {"LoadCaseId": 1, "DomainId": 1, "qx": 0, "qy": 0, "qz": -10,
                                       "DistributionType": 0, "SystemGLR": 0}}]),
    "constant-given": (lambda m, c, d, b: m.loads.create_domain_constant(
        c, d, (1.5, 0, 0), distribution_type=Load.SurfaceDistributionType.PROJECTED, system=Load.System.REFERENCE), [
        "AddDomainConstant", {"Data": {"LoadCaseId": 1, "DomainId": 1, "qx": 1.5, "qy": 0, "qz": 0,
                                       "DistributionType": 1, "SystemGLR": 2}}]),
    "domain-self-weight": (lambda m, c, d, b: m.loads.create_domain_self_weight(c, d),
                           ["AddDomainSelfWeight", {"DomainId": 1, "LoadCaseId": 1}]),
    "beam-self-weight": (lambda m, c, d, b: m.loads.create_beam_self_weight(load_case=c, member=b),
                         ["AddBeamSelfWeight", {"LineId": 1, "LoadCaseId": 1}]),
}


@pytest.mark.parametrize("case", LOADS)
def test_load_records(model, case):
    make, expected = LOADS[case]
    load_case, domain, beam = loaded(model)
    first = make(model, load_case, domain, beam)
    second = make(model, load_case, domain, beam)
    same(last_call(model.loads), expected)
    assert (first.id, second.id) == (1, 2) and list(model.loads) == [first, second]


def test_section_record(model):
    first = model.sections.create((0, 0, 0), (5, 0, 0), (0, 1, 0))
    block = {"AnalysisType": 0, "CombinationType": 0, "EnvelopeUID": 0, "LoadCaseId": 1, "LoadCombinationId": 1,
             "LoadLevel": 1, "MinMaxType": 2, "ResultType": 1}
    same(last_call(model.sections), ["Add", {"Section": {
        "SectionType": 1, "Name": "1", "Visible": 0, "P": INT_ZERO, "N": {"x": 0, "y": 1, "z": 0},
        "SegmentEndP": {"x": 5, "y": 0, "z": 0}, "InAllResultBlocks": 1, "ResultBlock": block,
        "ForAllResultComponents": 1, "ResultComponent": 0, "DisplayMode": 0, "L": 0, "R": 0, "DiagOnBothSide": 0,
        "DiagInPlane": 0}}])
    second = model.sections.create(start_point=[1, 1, 1, 1], end_point=(2, 2, 2), normal_vector=(0, 0, 1), name="A")
    assert (first.id, second.id, second.name, second._interface) == (1, 2, "A", model.sections)
    assert wire(model.sections._serialize())["Functions"][1][1]["Section"]["P"] == {"x": 1, "y": 1, "z": 1}
    assert "Sections" not in model._serialize()


def refusal_model(model):
    nodes, members = beam_model(model, [(0, 1), (1, 2)])
    model.lines._members[3] = Member(model.lines.create(nodes[2], model.nodes.create(3, 0, 0)), "truss")
    rib_line = model.lines.create(model.nodes.create(4, 0, 0), model.nodes.create(5, 0, 0))
    model.lines._members[4] = Member(rib_line, Member._Type.RIB)
    case = model.load_cases.create("dead")
    model.load_combinations.create(LoadCombination.Type.ULS, {case: 1}, name="uls")
    model.sections.create((0, 0, 0), (1, 0, 0), (0, 1, 0), name="cut")
    domain = model.domains.create([], surface_type=Domain.SurfaceType.PLATE, thickness=1,
                                  material=model.materials[0])
    return {"nodes": model.nodes, "beams": members, "rib": model.lines._members[4], "case": case, "domain": domain}


# (collection, the refused call, error, message)
REFUSALS = {
    "support-shared-node": ("node_supports", lambda m, r: m.node_supports.create_relative_to_member(r["nodes"][1]),
                            ModelError, ON_TWO),
    "support-unused-node": ("node_supports", lambda m, r: m.node_supports.create_relative_to_member(
        m.nodes.create(9, 9, 9)), ModelError, NOT_ON),
    "support-other-member-kind": ("node_supports", lambda m, r: m.node_supports.create_relative_to_member(
        r["nodes"][3]), ModelError, "node is not part of a member of one of following types: (beam, rib)"),
    "support-option-positional": ("node_supports", lambda m, r: m.node_supports.create_relative_to_member(
        r["nodes"][0], 1.0), TypeError, None),
    "line-support-rib": ("line_supports", lambda m, r: m.line_supports.create_on_member(r["rib"], 1, 1, 1), ModelError,
                         "member must be of type 'beam'"),
    "case-duplicate": ("load_cases", lambda m, r: m.load_cases.create("dead"), ModelError,
                       "Load case with name 'dead' already exists"),
    "combination-duplicate": ("load_combinations", lambda m, r: m.load_combinations.create(
        LoadCombination.Type.ULS, {}, name="uls"), ModelError, "Load combination with name 'uls' already exists"),
    "combination-factors-list": ("load_combinations", lambda m, r: m.load_combinations.create(
        LoadCombination.Type.ULS, [r["case"]]), AttributeError, None),
    "combination-key-without-id": ("load_combinations", lambda m, r: m.load_combinations.create(
        LoadCombination.Type.ULS, {"dead": 1.0}), AttributeError, None),
    "combination-name-positional": ("load_combinations", lambda m, r: m.load_combinations.create(
        LoadCombination.Type.ULS, {}, "x"), TypeError, None),
    "linear-component-xx": ("loads", lambda m, r: m.loads.create_domain_linear(
        r["case"], r["domain"], (1, 1, 1), component=Load.Axis.XX, **POINTS), ModelError,
        "'component' must be one of (X, Y, Z)"),
    "linear-component-int": ("loads", lambda m, r: m.loads.create_domain_linear(
        r["case"], r["domain"], (1, 1, 1), component=0, **POINTS), ModelError, "'component' must be one of (X, Y, Z)"),
    "linear-without-keywords": ("loads", lambda m, r: m.loads.create_domain_linear(r["case"], r["domain"], (1, 1, 1)),
                                TypeError, "component"),
    "linear-short-point": ("loads", lambda m, r: m.loads.create_domain_linear(
        r["case"], r["domain"], (1, 1, 1), component=Load.Axis.X, point_1=(0, 0), point_2=(0, 0, 0),
        point_3=(0, 0, 0)), IndexError, None),
    "self-weight-without-id": ("loads", lambda m, r: m.loads.create_beam_self_weight(r["case"], "beam"),
                               AttributeError, None),
    "section-duplicate": ("sections", lambda m, r: m.sections.create((0, 0, 0), (1, 0, 0), (0, 1, 0), name="cut"),
                          ModelError, "Section with name 'cut' already exists"),
    "section-short-vector": ("sections", lambda m, r: m.sections.create((0, 0, 0), (1, 0, 0), (0, 1)),
                             IndexError, None),
}


@pytest.mark.parametrize("case", REFUSALS)
def test_refused_calls_record_nothing_and_use_up_no_id(model, case):
    collection, call, error, message = REFUSALS[case]
    ready = refusal_model(model)
    coll = getattr(model, collection)
    before = unchanged(coll)
    refused(lambda: call(model, ready), error, message)
    assert unchanged(coll) == before
    nxt = {"node_supports": lambda: model.node_supports.create_relative_to_member(ready["nodes"][0]),
           "line_supports": lambda: model.line_supports.create_on_member(ready["beams"][0], 1, 1, 1),
           "load_cases": lambda: model.load_cases.create("next"),
           "load_combinations": lambda: model.load_combinations.create(LoadCombination.Type.ULS, {}),
           "loads": lambda: model.loads.create_domain_self_weight(ready["case"], ready["domain"]),
           "sections": lambda: model.sections.create((0, 0, 0), (1, 0, 0), (0, 1, 0))}
    assert nxt[collection]().id == len(coll)


def test_a_support_made_before_later_beams_is_not_revisited(model):
    nodes, members = beam_model(model, [(0, 1)])
    support = model.node_supports.create_relative_to_member(nodes[1])
    mat, css = model.materials[0], model.cross_sections[0]
    model.lines.create(nodes[1], model.nodes.create(2, 0, 0)).define_as_beam(mat, css)
    assert support.id == 1 and len(model.node_supports) == 1
    with pytest.raises(ModelError, match="2 or more"):
        model.node_supports.create_relative_to_member(nodes[1])


# No map operation sees these changes: a line given other nodes, a member given another line. Each case
# changes the two beams (0, 1) and (2, 3) and asks for every node.
@pytest.mark.parametrize("change", [
    pytest.param(lambda lines, members, nodes: setattr(lines[0], "_node1", nodes[4]), id="start-moved-to-a-free-node"),
    pytest.param(lambda lines, members, nodes: setattr(lines[0], "_node2", nodes[0]), id="line-closed-on-its-start"),
    pytest.param(lambda lines, members, nodes: setattr(lines[1], "_node1", nodes[1]), id="start-moved-onto-a-taken-node"),
    pytest.param(lambda lines, members, nodes: setattr(members[0], "_line", lines[1]), id="member-given-the-other-line"),
    pytest.param(lambda lines, members, nodes: setattr(members[1], "_line", lines[2]), id="member-given-a-free-line"),
    pytest.param(lambda lines, members, nodes: delattr(lines[0], "_node1"), id="start-deleted"),
])
def test_member_search_follows_lines_and_members_changed_by_the_app(model, change):
    nodes = [model.nodes.create(i, 0, 0) for i in range(6)]
    mat = model.materials.add_from_catalog("C", Material.DesignCode.US)
    css = model.cross_sections.create_circular(0.3)
    lines = [model.lines.create(nodes[a], nodes[b]) for a, b in [(0, 1), (2, 3), (4, 5)]]
    members = [line.define_as_beam(mat, css) for line in lines[:2]]
    for node in nodes:
        found(model, node)  # searched once before the change
    change(lines, members, nodes)
    for node in nodes:
        try:
            expected = walked(model, node)
        except AttributeError as error:
            with pytest.raises(AttributeError, match=str(error)):
                model.node_supports._find_node_member(node)
            continue
        got = found(model, node)
        assert got is expected if isinstance(expected, Member) else got == expected, node


def test_member_search_agrees_with_the_walk_while_lines_and_members_change(model):
    rng = random.Random(11)
    nodes = [model.nodes.create(i, 0, 0) for i in range(12)]
    mat = model.materials.add_from_catalog("C", Material.DesignCode.US)
    css = model.cross_sections.create_circular(0.3)
    lines = [model.lines.create(nodes[2 * i], nodes[2 * i + 1]) for i in range(6)]
    for line in lines:
        line.define_as_beam(mat, css)
    for step in range(400):
        action = rng.random()
        if action < 0.35:
            setattr(rng.choice(lines), rng.choice(["_node1", "_node2"]), rng.choice(nodes))
        elif action < 0.55:
            rng.choice(list(model.lines._members.values()))._line = rng.choice(lines)
        elif action < 0.65:
            nodes[rng.randrange(len(nodes))] = model.nodes.create(step, 1, 0)  # the old node may be freed
        else:
            rng.choice(lines).define_as_beam(mat, css)
        for node in rng.sample(nodes, 4):
            expected, got = walked(model, node), found(model, node)
            assert got is expected if isinstance(expected, Member) else got == expected, step


def test_an_app_subclass_writes_its_attributes_through_super(model):
    # Line keeps object's own attribute writes: an app's __setattr__ reaches them through super()
    seen = []

    class Logged(Line):
        def __setattr__(self, name, value):
            seen.append(name)
            super().__setattr__(name, value)

    nodes = [model.nodes.create(i, 0, 0) for i in range(3)]
    line = Logged(1, None, nodes[0], nodes[1])
    assert line.start_node is nodes[0] and "_node1" in seen
    plain = model.lines.create(nodes[0], nodes[1])
    plain.define_as_beam(model.materials.add_from_catalog("C", Material.DesignCode.US),
                         model.cross_sections.create_circular(0.3))
    assert found(model, nodes[1]) is walked(model, nodes[1])
    object.__setattr__(plain, "_node2", nodes[2])
    for node in nodes:
        expected, got = walked(model, node), found(model, node)
        assert got is expected if isinstance(expected, Member) else got == expected, node
