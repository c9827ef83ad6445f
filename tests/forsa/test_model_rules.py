"""The rules every create method shares: reference checks in order with their messages, numbering,
default names, and a failed call that leaves the model as it was."""

import inspect

import pytest

from kalvos.external.forsa import forsa as f
from kalvos.external.forsa.object import HingeOnBeam
from kalvos.geometry import Vector

HingeFreedom = HingeOnBeam.Freedom
from _forsa_support import Recorder, foreign, parts  # noqa: F401


def counts(model):
    return {name: len(getattr(model, name)) for name, v in vars(f.Model).items()
            if isinstance(v, property) and isinstance(getattr(model, name), tuple)}


# (call on this model p with another model's objects q, expected message): the first failing check wins.
CHECKS = [
    (lambda p, q: p.model.create_beam(q.n1, q.n2, q.cs), "Begin node not defined in current model"),
    (lambda p, q: p.model.create_beam(p.n1, q.n2, q.cs), "End node not defined in current model"),
    (lambda p, q: p.model.create_beam(p.n1, p.n2, q.cs, layer=q.layer), "Cross-section not defined in current model"),
    (lambda p, q: p.model.create_beam(p.n1, p.n2, p.cs, layer=q.layer), "Layer not defined in current model"),
    (lambda p, q: p.model.create_cross_link(p.beam, q.beam), "Beam 2 not defined in current model"),
    (lambda p, q: p.model.create_arbitrary_profile("A", q.beam, "c", q.cs, []), "Beam not defined in current model"),
    (lambda p, q: p.model.create_arbitrary_profile("A", p.beam, "c", p.cs, [p.span, q.span]),
     "One or more spans not defined in current model"),
    (lambda p, q: p.model.create_arbitrary_profile_span(1, "t", p.cs, q.cs, "a"),
     "Cross-section end not defined in current model"),
    (lambda p, q: p.model.create_general_cross_section([q.polygon]), "One or more elements not defined in current model"),
    (lambda p, q: p.model.create_general_cross_section([]), "GeneralCrossSection should contain (only) one element of type POLYGON"),
    (lambda p, q: p.model.create_general_cross_section([p.polygon, p.polygon]),
     "GeneralCrossSection should contain (only) one element of type POLYGON"),
    (lambda p, q: p.model.create_rigid_arm("R", p.n1, q.n1, True, True), "Slave node not defined in current model"),
    (lambda p, q: p.model.create_plane([p.n1, q.n2], 0.1, material=p.material, internal_nodes=[q.n1]),
     "One or more corner nodes not defined in current model"),
    (lambda p, q: p.model.create_plane([p.n1], 0.1, material=p.material, internal_nodes=[q.n1], layer=q.layer),
     "One or more internal nodes not defined in current model"),
    (lambda p, q: p.model.create_plane([], 0.1, material=p.material, orthotropy=q.orthotropy),
     "Orthotropy not defined in current model"),
    (lambda p, q: p.model.create_circular_plane(q.n1, 1, 0.1, material=p.material), "Center node not defined in current model"),
    (lambda p, q: p.model.create_open_slab("O", q.plane, [q.n1]), "Plane not defined in current model"),
    (lambda p, q: p.model.create_internal_edge(p.plane, p.n1, q.n2), "Node 2 not defined in current model"),
    (lambda p, q: p.model.create_averaging_strip(q.plane, strip_type=1, point_1=1, width=1, length=1, angle=1, direction=1),
     "Plane not defined in current model"),
    (lambda p, q: p.model.create_point_support("S", q.n1, 1, 1, 1, 1), "Node not defined in current model"),
    (lambda p, q: p.model.create_surface_support(q.plane, q.subsoil), "Plane not defined in current model"),
    (lambda p, q: p.model.create_surface_support(p.plane, q.subsoil), "Subsoil not defined in current model"),
    (lambda p, q: p.model.create_subsoil("S", stiffness=1, nonlinear_function=q.function),
     "Non-linear function not defined in current model"),
    (lambda p, q: p.model.create_line_support_on_beam(q.beam, function_x=q.function), "Beam not defined in current model"),
    (lambda p, q: p.model.create_line_support_on_beam(p.beam, function_y=q.function, function_rz=q.function),
     "function_y is not defined in current model"),
    (lambda p, q: p.model.create_line_support_on_beam(p.beam, z="nonlinear", function_x=q.function),
     "function_x is not defined in current model"),
    (lambda p, q: p.model.create_variable_load_case("V", "d", q.group, "t", primary_effect=q.case),
     "Load group not defined in current model"),
    (lambda p, q: p.model.create_permanent_load_case("V", "d", p.group, "t", primary_effect=q.case),
     "Primary effect load case not defined in current model"),
    (lambda p, q: p.model.create_load_combination("C", "t", {p.case: 1, q.case: 1}),
     "One or more load cases not defined in current model"),
    (lambda p, q: p.model.create_result_class("R", [q.combination], [q.nl_combination]),
     "One or more load combinations not defined in current model"),
    (lambda p, q: p.model.create_result_class("R", [p.nl_combination]), "One or more load combinations not defined in current model"),
    (lambda p, q: p.model.create_result_class("R", None, [p.combination]),
     "One or more nonlinear load combinations not defined in current model"),
    (lambda p, q: p.model.create_point_load_node(q.n1, q.case, 1), "Load case not defined in current model"),
    (lambda p, q: p.model.create_point_moment_node(q.n1, q.case, 1, "x"), "Node not defined in current model"),
    (lambda p, q: p.model.create_thermal_load("T", p.case, q.beam, *[1] * 10), "Beam not defined in current model"),
    (lambda p, q: p.model.create_surface_load("S", q.case, q.plane, 1, 1, 1, 1, 1), "Load case not defined in current model"),
    (lambda p, q: p.model.create_thermal_surface_load("S", p.case, q.plane), "Plane not defined in current model"),
    (lambda p, q: p.model.create_free_surface_load("S", p.case, 1, 1, selection=[p.plane, q.plane]),
     "One or more planes are not defined in current model"),
    (lambda p, q: p.model.create_line_load_on_plane((q.plane, 1), 1, load_case=q.case), "Load case not defined in current model"),
]


@pytest.mark.parametrize("call, message", CHECKS)
def test_first_failing_check_names_the_error_and_changes_nothing(parts, foreign, call, message):
    before = counts(parts.model)
    with pytest.raises(ValueError) as e:
        call(parts, foreign)
    assert str(e.value) == message
    assert counts(parts.model) == before


# The plane-edge rule of the methods that take an edge: (edge built from this model p and another q, message).
EDGES = [
    (lambda p, q: (p.plane, 1), None),
    (lambda p, q: (p.plane, 99), None),
    (lambda p, q: (p.plane,), None),
    (lambda p, q: p.edge, None),
    (lambda p, q: type("Pair", (tuple,), {})((p.plane, 0)), None),
    (lambda p, q: (q.plane, 1), "Plane not defined in current model"),
    (lambda p, q: [p.plane, 1], "InternalEdge not defined in current model"),
    (lambda p, q: q.edge, "InternalEdge not defined in current model"),
]
EDGE_METHODS = [
    lambda m, e, p: m.create_hinge_on_plane(e),
    lambda m, e, p: m.create_line_support_on_plane(e),
    lambda m, e, p: m.create_line_moment_on_plane(e, 1, load_case=p.case),
    lambda m, e, p: m.create_line_load_on_plane(e, 1, load_case=p.case),
]


@pytest.mark.parametrize("method", EDGE_METHODS, ids=["hinge", "support", "moment", "load"])
@pytest.mark.parametrize("edge, message", EDGES)
def test_plane_edge_rule(parts, foreign, method, edge, message):
    e = edge(parts, foreign)
    if message is None:
        assert method(parts.model, e, parts)._edge is e  # passed on as given, not unpacked
    else:
        with pytest.raises(ValueError, match=f"^{message}$"):
            method(parts.model, e, parts)


def test_empty_edge_tuple_fails_with_the_index_error(parts):
    with pytest.raises(IndexError):
        parts.model.create_hinge_on_plane(())


def test_numbers_and_default_names(parts):
    m = parts.model
    # all cross-section kinds share one sequence; elements and spans use no number
    m.create_general_cross_section_element("E", "o", [])
    assert m.create_library_cross_section("I", "HEA100", parts.material, name="")._name == "CS2"
    assert m.create_numerical_cross_section("N", parts.material)._object_id == 3
    assert m.create_general_cross_section([parts.polygon], name=None)._name == "CS4"
    assert [b._name for b in (m.create_beam(parts.n1, parts.n2, parts.cs, name=n) for n in ("", "B1", None))] == ["B2", "B1", "B4"]
    assert [s._name for s in (m.create_integration_strip(parts.plane, 1, 2, 3) for _ in range(2))] == ["CM1", "CM2"]
    assert [s._name for s in (m.create_section_on_plane(1, 2, name=n) for n in (None, "", "mine", None))] == ["SE1", "SE2", "mine", "SE4"]
    # permanent and variable load cases share one numbering
    assert m.create_permanent_load_case("P", "d", parts.group, "t")._object_id == 2
    assert m.create_point_load("", parts.case, parts.beam, 1, 1, 1)._name == ""  # no prefix: kept as given
    assert m.create_point_load_node(parts.n1, parts.case, 1, name="")._name == "F1"


def test_failed_calls_use_up_no_number(parts, foreign, monkeypatch):
    m = parts.model
    with pytest.raises(ValueError):
        m.create_beam(foreign.n1, parts.n2, parts.cs)

    def refuse(*args, **kwargs):
        raise RuntimeError("refused")

    monkeypatch.setattr(f, "Beam", refuse)
    with pytest.raises(RuntimeError, match="refused"):
        m.create_beam(parts.n1, parts.n2, parts.cs)
    monkeypatch.undo()
    assert m.create_beam(parts.n1, parts.n2, parts.cs)._object_id == 2


def test_binding_errors_come_before_any_check(parts):
    m = parts.model
    for call in (lambda: m.create_plane([parts.n1], 0.1),                      # material is required
                 lambda: m.create_orthotropy("O", parts.material, *range(14)),  # sixteen positional values
                 lambda: m.create_section_on_plane(1, 2),                       # name must be given by keyword
                 lambda: m.create_line_load_on_plane(parts.edge, 1, 2, parts.case),
                 lambda: m.create_subsoil("S"),
                 lambda: f.Model(f.MeshSetup())):
        with pytest.raises(TypeError):
            call()
    assert m.sections_on_plane == ()


def test_layers_are_unique_by_name(parts):
    m = f.Model()
    assert [m.create_layer()._name, m.create_layer()._name] == ["Layer1", "Layer2"]
    m2 = f.Model()
    m2.create_layer("Layer2")
    for _ in range(2):  # the default name is computed again, and taken again
        with pytest.raises(ValueError, match=r"^Layer 'Layer2' already exists in current model\.$"):
            m2.create_layer(comment="other")
    assert [layer._name for layer in m2.layers] == ["Layer2"]


def test_a_layer_name_with_a_lone_surrogate_is_named_as_given_when_taken():
    m = f.Model()
    m.create_layer("L\udc80")
    with pytest.raises(ValueError) as info:
        m.create_layer("L\udc80")
    assert str(info.value) == "Layer 'L\udc80' already exists in current model."


def test_constructor_properties_and_settings():
    setup = f.MeshSetup()
    m = f.Model(mesh_setup=setup, solver_setup=None)
    assert m.mesh_setup is setup
    assert isinstance(m.solver_setup, f.SolverSetup) and isinstance(m.project_data, f.ProjectData)
    props = [n for n, v in vars(f.Model).items() if isinstance(v, property)]
    assert len(props) == 47 and props[0] == "layers" and props[-3:] == ["mesh_setup", "solver_setup", "project_data"]
    assert all(getattr(m, n) == () for n in props[:-3])
    nodes = m.nodes
    m.create_node("N", 0, 0, 0)
    assert nodes == () and len(m.nodes) == 1
    with pytest.raises(AttributeError):
        m.nodes = ()
    assert list(inspect.signature(f.Model).parameters) == ["mesh_setup", "solver_setup", "project_data"]


def test_selection_and_concrete_updates(parts):
    m = parts.model
    assert m.create_selection("empty", [])._objects == []
    with pytest.raises(AttributeError):
        m.create_selection("bad", [object()])
    assert len(m.selections) == 1
    first = m.update_concrete_material(5, "C", f.Concrete.ECPart.GENERAL)
    second = m.update_concrete_material(5, "C", f.Concrete.ECPart.BRIDGES)
    assert m.concrete_materials == (first, second)


def test_reference_checks_use_the_collection_s_own_membership(parts):
    class Twin(f.Node):
        def __eq__(self, other):
            return isinstance(other, f.Node) and other._name == self._name

        __hash__ = f.Node.__hash__

    twin = Twin(99, "N1", 0, 0, 0)  # never created by the model, but equal to N1
    assert parts.model.create_beam(twin, parts.n2, parts.cs)._begin_node is twin


def test_objects_compare_and_hash_by_identity():
    a, b = f.Node(1, "N", 0, 0, 0), f.Node(1, "N", 0, 0, 0)
    assert a != b and hash(a) != hash(b) and {a: 1}[a] == 1
    assert bool(f.MeshSetup()) and bool(f.Material(1, ""))


# create_circular_plane: (axis, vertex offset from the centre for diameter 4, axis point offset)
CIRCLES = [
    (None, (0, 2, 0), (0, 0, 1)),
    ((0, 0, 2), (0, 2, 0), (0, 0, 2)),
    ((1, 0, 0), (0, 2, 0), (1, 0, 0)),
    ((-1, 0, 0), (0, 2, 0), (-1, 0, 0)),
    ((0, 1, 0), (0, 0, -2), (0, 1, 0)),
    (Vector(0, 1, 0), (0, 0, -2), (0, 1, 0)),
]


@pytest.mark.parametrize("axis, vertex, point", CIRCLES)
def test_circular_plane_geometry(parts, monkeypatch, axis, vertex, point):
    m = parts.model
    centre = m.create_node("C", 10, 20, 30)
    recorder = Recorder(monkeypatch, "Plane")
    plane = m.create_circular_plane(centre, 4, 0.2, material=parts.material, axis=axis)
    node = m.nodes[-1]
    assert (node._object_id, node.name) == (5, "C_vertex")
    assert (node.x, node.y, node.z) == pytest.approx((10 + vertex[0], 20 + vertex[1], 30 + vertex[2]))
    args, kwargs = recorder.last
    assert args == (2, "S2", 0.2, parts.material) and plane._name == "S2"
    assert kwargs["center_node"] is centre and kwargs["vertex_node"] is node
    assert kwargs["axis"] == (10 + point[0], 20 + point[1], 30 + point[2])
    assert list(kwargs) == ["plane_type", "layer", "center_node", "vertex_node", "axis", "internal_nodes",
                            "swap_orientation", "lcs_rotation", "fem_model", "orthotropy"]


def test_circular_plane_that_fails_leaves_no_vertex_node(parts, monkeypatch):
    m = parts.model
    with pytest.raises(AttributeError):  # a list is no vector: fails before the vertex node exists
        m.create_circular_plane(parts.n1, 1, 0.1, material=parts.material, axis=[0, 0, 1])
    assert len(m.nodes) == 3

    def refuse(*args, **kwargs):
        raise ValueError("no plane")

    monkeypatch.setattr(f, "Plane", refuse)
    with pytest.raises(ValueError, match="no plane"):
        m.create_circular_plane(parts.n1, 1, 0.1, material=parts.material)
    monkeypatch.undo()
    assert len(m.nodes) == 3 and len(m.planes) == 1
    assert m.create_node("next", 0, 0, 0)._object_id == 4
    # the removed vertex node is no longer a node of the model
    assert m.create_circular_plane(parts.n1, 1, 0.1, material=parts.material)._object_id == 2


def test_enumeration_defaults_are_fixed_members_and_none_stays_none(parts, monkeypatch):
    hinge = Recorder(monkeypatch, "HingeOnBeam")
    moment = Recorder(monkeypatch, "PointMomentNode")
    parts.model.create_hinge_on_beam(parts.beam, "begin", freedom_ux=None, stiffness_fiz=None)
    parts.model.create_point_moment_node(parts.n1, parts.case, 1, "x", None, None)
    assert hinge.last[0][4] is None and hinge.last[0][9] is HingeFreedom.RIGID and hinge.last[0][15] is None
    assert moment.last[0][6] is None


def test_class_member_order():
    members = [n for n in vars(f.Model) if not n.startswith("__") or n == "__init__"]
    methods = [n for n in members if n.startswith(("create_", "update_")) or n in ("generate_xml_input", "_serialize")]
    assert members[0] == "__init__" and members[1] == "layers" and members[48:] == methods
    assert methods[:6] == ["create_layer", "update_concrete_material", "create_nonlinear_function", "create_subsoil",
                           "create_orthotropy", "create_selection"]
    assert methods[-3:] == ["create_free_point_load", "generate_xml_input", "_serialize"]


class NoneInside(list):
    def __contains__(self, item):
        return False


def nodes_moved(m):
    m._nodes.insert(0, f.Node(99, "X", 0, 0, 0))


# The app can change a collection after the model filled it: each check answers as the collection
# holds it then.
@pytest.mark.parametrize("change, call, message", [
    (lambda m: m._nodes.remove(m._nodes[0]), "beam", "Begin node not defined in current model"),
    (lambda m: setattr(m, "_nodes", []), "beam", "Begin node not defined in current model"),
    (lambda m: setattr(m, "_nodes", NoneInside(m._nodes)), "beam", "Begin node not defined in current model"),
    (lambda m: m._nodes.__setitem__(slice(None), m._nodes[1:] + m._nodes[:1]), "beam", None),
    (nodes_moved, "beam", None),
    (lambda m: setattr(m, "_nodes", list(reversed(m._nodes))), "beam", None),
    (lambda m: m._layers.clear(), "layer", "Layer not defined in current model"),
    (lambda m: setattr(m, "_layers", {"renamed": m._layers["L"]}), "layer", None),
    (lambda m: m._layers.__setitem__("L", f.Layer(7, "L")), "layer", "Layer not defined in current model"),
], ids=["node-removed", "nodes-emptied", "nodes-contain-nothing", "nodes-rotated", "node-inserted-before",
        "nodes-new-list", "layers-cleared", "layer-renamed", "layer-replaced"])
def test_reference_checks_see_the_app_s_changes_to_a_collection(parts, change, call, message):
    change(parts.model)
    if call == "beam":
        make = lambda: parts.model.create_beam(parts.n1, parts.n2, parts.cs)  # noqa: E731
    else:
        make = lambda: parts.model.create_beam(parts.n3, parts.n2, parts.cs, layer=parts.layer)  # noqa: E731
    if message is None:
        make()
    else:
        with pytest.raises(ValueError, match=message):
            make()
