"""What each create method hands to its object class: arguments in the class's order, the number and
the default name; the object is stored and returned."""

import pytest

from kalvos.external.forsa import forsa as f
from kalvos.external.forsa import object as o
from _forsa_support import Recorder, parts  # noqa: F401

N = None
NC = o.NumericalCrossSection
NUMERICAL_ORDER = ["A", "Ay", "Az", "AL", "AD", "cYUCS", "cZUCS", "alpha", "Iy", "Iz", "Wely", "Wply", "Mply_plus",
                   "Mply_min", "Welz", "Wplz", "Mplz_plus", "Mplz_min", "dy", "dz", "It", "Iw", "beta_y", "beta_z"]
FR = o.HingeOnBeam.Freedom
PS = o.PointSupport
STIFF = (1.0,) * 6

# (method, class, collection property or None, call, (positional arguments, keyword arguments))
CASES = [
    ("create_layer", "Layer", "layers", lambda p: p.model.create_layer("X", comment="c"),
     lambda p: ((2, "X", "c", N, N), {})),
    ("update_concrete_material", "Concrete", "concrete_materials",
     lambda p: p.model.update_concrete_material(7, "C30", o.Concrete.ECPart.GENERAL, 1e-5, fck=3e7),
     lambda p: ((7, "C30", o.Concrete.ECPart.GENERAL, 1e-5) + (N,) * 8, {"fck": 3e7})),
    ("create_nonlinear_function", "NonLinearFunction", "nonlinear_functions",
     lambda p: p.model.create_nonlinear_function("F2", o.NonLinearFunction.Type.ROTATION, o.NonLinearFunction.Support.RIGID,
                                                 o.NonLinearFunction.Support.FREE, [(0, 0)]),
     lambda p: ((2, "F2", o.NonLinearFunction.Type.ROTATION, o.NonLinearFunction.Support.RIGID,
                 o.NonLinearFunction.Support.FREE, [(0, 0)]), {})),
    ("create_subsoil", "Subsoil", "subsoils", lambda p: p.model.create_subsoil("S2", stiffness=5, nonlinear_function=p.function),
     lambda p: ((2, "S2", 5, N, N, N, p.function) + (N,) * 9, {})),
    ("create_orthotropy", "Orthotropy", "orthotropy_objects", lambda p: p.model.create_orthotropy("O2", p.material, 0.3, 1, 2),
     lambda p: ((2, "O2", p.material, 0.3, 1, 2) + (N,) * 10, {})),
    ("create_selection", "Selection", "selections", lambda p: p.model.create_selection("Sel", [p.n1, p.beam]),
     lambda p: ((1, "Sel", [{"id": 1, "name": "N1", "type": "Node"}, {"id": 1, "name": "B1", "type": "Beam"}]), {})),
    ("create_arbitrary_profile_span", "ArbitraryProfileSpan", None,
     lambda p: p.model.create_arbitrary_profile_span(2.0, "css", p.cs, p.cs, "al"),
     lambda p: ((2.0, "css", p.cs, p.cs, "al"), {})),
    ("create_rectangular_cross_section", "RectangularCrossSection", "cross_sections",
     lambda p: p.model.create_rectangular_cross_section("R2", p.material, 1, 2), lambda p: ((2, "R2", p.material, 1, 2), {})),
    ("create_circular_cross_section", "CircularCrossSection", "cross_sections",
     lambda p: p.model.create_circular_cross_section("C", p.material, 0.5), lambda p: ((2, "C", p.material, 0.5), {})),
    ("create_circular_hollow_cross_section", "CircularHollowCrossSection", "cross_sections",
     lambda p: p.model.create_circular_hollow_cross_section("H", p.material, 0.5, 0.1),
     lambda p: ((2, "H", p.material, 0.5, 0.1), {})),
    ("create_circular_composed_cross_section", "CircularComposedCrossSection", "cross_sections",
     lambda p: p.model.create_circular_composed_cross_section("K", p.material, "inner", 0.5, 0.1),
     lambda p: ((2, "K", p.material, "inner", 0.5, 0.1), {})),
    ("create_numerical_cross_section", "NumericalCrossSection", "cross_sections",
     lambda p: p.model.create_numerical_cross_section("N", p.material, A=1, beta_z=2),
     lambda p: ((2, "N", p.material), {**dict.fromkeys(NUMERICAL_ORDER), "A": 1, "beta_z": 2})),
    ("create_library_cross_section", "LibraryCrossSection", "cross_sections",
     lambda p: p.model.create_library_cross_section(o.LibraryCrossSection.Section.I, "SHS30/30/2.0", p.material),
     lambda p: ((2, "CS2", p.material, o.LibraryCrossSection.Section.I, "SHS30/30/2.0"), {})),
    ("create_general_cross_section_element", "GeneralCrossSectionElement", None,
     lambda p: p.model.create_general_cross_section_element("E", "opening", [(0, 0)]),
     lambda p: (("E", "opening", [(0, 0)]), {"material": N})),
    ("create_general_cross_section", "GeneralCrossSection", "cross_sections",
     lambda p: p.model.create_general_cross_section([p.polygon]), lambda p: ((2, "CS2", p.material, [p.polygon]), {})),
    ("create_node", "Node", "nodes", lambda p: p.model.create_node("K", 1, 2, 3), lambda p: ((4, "K", 1, 2, 3), {})),
    ("create_beam", "Beam", "beams", lambda p: p.model.create_beam(p.n1, p.n2, p.cs, ez=0.1, layer=p.layer),
     lambda p: ((2, "B2", p.n1, p.n2, p.cs, 0.1, N, p.layer), {})),
    ("create_cross_link", "CrossLink", "cross_links", lambda p: p.model.create_cross_link(p.beam, p.beam),
     lambda p: ((1, "CL1", p.beam, p.beam), {})),
    ("create_arbitrary_profile", "ArbitraryProfile", "arbitrary_profiles",
     lambda p: p.model.create_arbitrary_profile("AP", p.beam, "cdef", p.cs, [p.span]),
     lambda p: ((1, "AP", p.beam, "cdef", p.cs, [p.span]), {})),
    ("create_hinge_on_beam", "HingeOnBeam", "hinges_on_beam", lambda p: p.model.create_hinge_on_beam(p.beam, "begin"),
     lambda p: ((1, "H1", p.beam, "begin", FR.RIGID, FR.RIGID, FR.RIGID, FR.RIGID, FR.FREE, FR.RIGID) + (0,) * 6, {})),
    ("create_section_on_beam", "SectionOnBeam", "sections_on_beam",
     lambda p: p.model.create_section_on_beam("SB", p.beam, "rel", 0.5, "start", 1, 0.0),
     lambda p: ((1, "SB", p.beam, "rel", 0.5, "start", 1, 0.0), {})),
    ("create_section_on_plane", "SectionOnPlane", "sections_on_plane",
     lambda p: p.model.create_section_on_plane((0, 0, 0), (1, 0, 0), name=None),
     lambda p: ((1, "SE1", (0, 0, 0), (1, 0, 0), N, N), {})),
    ("create_rigid_arm", "RigidArm", "rigid_arms", lambda p: p.model.create_rigid_arm("RA", p.n1, p.n2, True, False),
     lambda p: ((1, "RA", p.n1, p.n2, True, False), {})),
    ("create_plane", "Plane", "planes", lambda p: p.model.create_plane([p.n1, p.n2, p.n3], 0.3, material=p.material),
     lambda p: ((2, "S2", 0.3, p.material), {"plane_type": N, "corner_nodes": [p.n1, p.n2, p.n3], "layer": N,
                                            "internal_nodes": [], "swap_orientation": N, "lcs_rotation": N,
                                            "fem_model": N, "orthotropy": N})),
    ("create_open_slab", "OpenSlab", "open_slabs", lambda p: p.model.create_open_slab("OS", p.plane, [p.n1, p.n2]),
     lambda p: ((1, "OS", p.plane, [p.n1, p.n2]), {})),
    ("create_internal_edge", "InternalEdge", "internal_edges", lambda p: p.model.create_internal_edge(p.plane, p.n1, p.n3),
     lambda p: ((2, "ES2", p.plane, p.n1, p.n3), {})),
    ("create_integration_strip", "IntegrationStrip", "integration_strips",
     lambda p: p.model.create_integration_strip(p.plane, (0, 0, 0), (1, 0, 0), 0.5),
     lambda p: ((1, "CM1", p.plane, (0, 0, 0), (1, 0, 0), 0.5), {})),
    ("create_averaging_strip", "AveragingStrip", "averaging_strips",
     lambda p: p.model.create_averaging_strip(p.plane, strip_type="point", point_1=(0, 0, 0), width=1, length=2,
                                              angle=0, direction="both"),
     lambda p: ((1, "RS1", p.plane, "point", (0, 0, 0), 1, 2, 0, "both"), {})),
    ("create_point_support", "PointSupport", "point_supports",
     lambda p: p.model.create_point_support("PS", p.n1, PS.Type.STANDARD, (PS.Freedom.RIGID,) * 6, STIFF, PS.CSys.GLOBAL),
     lambda p: ((1, "PS", p.n1, PS.Type.STANDARD, (PS.Freedom.RIGID,) * 6, STIFF, PS.CSys.GLOBAL, 0.2, N), {})),
    ("create_point_support_on_beam", "PointSupportLine", "point_supports_line",
     lambda p: p.model.create_point_support_on_beam(p.beam, x="free", delta_x=3),
     lambda p: ((1, "Sb1", p.beam, "free") + (N,) * 17 + (3,), {})),
    ("create_line_support_on_beam", "LineSupportLine", "line_supports_line",
     lambda p: p.model.create_line_support_on_beam(p.beam, function_z=p.function, origin="end"),
     lambda p: ((1, "Slb1", p.beam) + (N,) * 8 + (p.function,) + (N,) * 14 + ("end",), {})),
    ("create_line_support_on_plane", "LineSupportSurface", "line_supports_surface",
     lambda p: p.model.create_line_support_on_plane((p.plane, 1), x="rigid"),
     lambda p: ((1, "Sle1", (p.plane, 1), "rigid") + (N,) * 16, {})),
    ("create_surface_support", "SurfaceSupportSurface", "surface_supports",
     lambda p: p.model.create_surface_support(p.plane, p.subsoil), lambda p: ((1, "SS1", p.plane, p.subsoil), {})),
    ("create_hinge_on_plane", "HingeOnPlane", "hinges_on_plane", lambda p: p.model.create_hinge_on_plane(p.edge),
     lambda p: ((1, "L1", p.edge) + (N,) * 12, {})),
    ("create_load_group", "LoadGroup", "load_groups", lambda p: p.model.create_load_group("LG2", "perm"),
     lambda p: ((2, "LG2", "perm", N, N), {})),
    ("create_permanent_load_case", "PermanentLoadCase", "load_cases",
     lambda p: p.model.create_permanent_load_case("P", "d", p.group, "sw"), lambda p: ((2, "P", "d", p.group, "sw", N, N), {})),
    ("create_variable_load_case", "VariableLoadCase", "load_cases",
     lambda p: p.model.create_variable_load_case("V", "d", p.group, "st", primary_effect=p.case),
     lambda p: ((2, "V", "d", p.group, "st", N, N, p.case), {})),
    ("create_load_combination", "LoadCombination", "load_combinations",
     lambda p: p.model.create_load_combination("C2", "eu", p.coefficients), lambda p: ((2, "C2", "eu", p.coefficients), {"description": N})),
    ("create_nonlinear_load_combination", "NonLinearLoadCombination", "nonlinear_load_combinations",
     lambda p: p.model.create_nonlinear_load_combination("ult", p.coefficients, description="d"),
     lambda p: ((2, "NC2", "ult", p.coefficients), {"description": "d"})),
    ("create_result_class", "ResultClass", "result_classes", lambda p: p.model.create_result_class("RC", [p.combination]),
     lambda p: ((1, "RC", [p.combination], []), {})),
    ("create_point_load_node", "PointLoadNode", "point_loads_node", lambda p: p.model.create_point_load_node(p.n1, p.case, 10),
     lambda p: ((1, "F1", p.n1, p.case, 10, N, N, N), {})),
    ("create_point_load", "PointLoad", "point_loads", lambda p: p.model.create_point_load("PL", p.case, p.beam, "z", "f", 5),
     lambda p: ((1, "PL", p.case, p.beam, "z", "f", 5) + (N,) * 7, {"angle": N})),
    ("create_point_moment_node", "PointMomentNode", "point_moments_node",
     lambda p: p.model.create_point_moment_node(p.n1, p.case, 3, "x"),
     lambda p: ((1, "M1", p.n1, p.case, 3, "x", o.PointMomentNode.CSys.GLOBAL), {})),
    ("create_line_load", "LineLoad", "line_loads",
     lambda p: p.model.create_line_load("LL", p.case, p.beam, "t", "d", 1, 2, "dir", 0, 1, "cdef", "csys", "orig", 0.1, 0.2),
     lambda p: ((1, "LL", p.case, p.beam, "t", "d", 1, 2, "dir", "csys", 0, 1, "cdef", "orig", 0.1, 0.2), {})),
    ("create_line_moment_on_beam", "LineMomentOnBeam", "line_moments_on_beam",
     lambda p: p.model.create_line_moment_on_beam(p.beam, p.case, 1), lambda p: ((1, "LM1", p.beam, p.case, 1) + (N,) * 6, {})),
    ("create_line_moment_on_plane", "LineMomentOnPlane", "line_moments_on_plane",
     lambda p: p.model.create_line_moment_on_plane((p.plane, 2), 1, load_case=p.case),
     lambda p: ((1, "LMS1", (p.plane, 2), p.case, 1) + (N,) * 6, {})),
    ("create_line_load_on_plane", "LineForceSurface", "line_force_surface_list",
     lambda p: p.model.create_line_load_on_plane(p.edge, 1, load_case=p.case, origin="o"),
     lambda p: ((1, "LFS1", p.edge, p.case, 1) + (N,) * 7 + ("o",), {})),
    ("create_surface_load", "SurfaceLoad", "surface_loads",
     lambda p: p.model.create_surface_load("SL", p.case, p.plane, "z", "f", 1, "g", "len"),
     lambda p: ((1, "SL", p.case, p.plane, "z", "f", 1, "g", "len"), {})),
    ("create_thermal_load", "ThermalLoad", "thermal_loads",
     lambda p: p.model.create_thermal_load("TL", p.case, p.beam, "c", 1, 2, 3, 4, 5, 0, 1, "cdef", "o"),
     lambda p: ((1, "TL", p.case, p.beam, "c", 1, 2, 3, 4, 5, 0, 1, "cdef", "o"), {})),
    ("create_thermal_surface_load", "ThermalSurfaceLoad", "thermal_surface_loads",
     lambda p: p.model.create_thermal_surface_load("TS", p.case, p.plane), lambda p: ((1, "TS", p.case, p.plane, N, N, N), {})),
    ("create_free_surface_load", "FreeSurfaceLoad", "free_surface_loads",
     lambda p: p.model.create_free_surface_load("FS", p.case, "z", 1, selection=[p.plane]),
     lambda p: ((1, "FS", p.case, "z", 1, N, N, N), {"distribution": N, "selection": [p.plane]})),
    ("create_free_line_load", "FreeLineLoad", "free_line_loads",
     lambda p: p.model.create_free_line_load("FL", p.case, (0, 0), (1, 1), "z", 1, 2),
     lambda p: ((1, "FL", p.case, (0, 0), (1, 1), "z", 1, 2), {})),
    ("create_free_point_load", "FreePointLoad", "free_point_loads",
     lambda p: p.model.create_free_point_load("FP", p.case, "z", 1, (0, 0)), lambda p: ((1, "FP", p.case, "z", 1, (0, 0)), {})),
]


@pytest.mark.parametrize("method, cls, collection, call, expected", CASES, ids=[c[0] for c in CASES])
def test_class_receives_the_method_s_arguments_in_its_own_order(parts, monkeypatch, method, cls, collection, call, expected):
    parts.coefficients = {parts.case: 1.5}
    recorder = Recorder(monkeypatch, cls)
    obj = call(parts)
    args, kwargs = recorder.last
    want_args, want_kwargs = expected(parts)
    assert args == want_args
    assert kwargs == want_kwargs and list(kwargs) == list(want_kwargs)
    if collection:
        assert getattr(parts.model, collection)[-1] is obj


def test_every_create_method_is_in_the_table():
    names = {n for n in vars(f.Model) if n.startswith("create_")} | {"update_concrete_material"}
    assert names == {c[0] for c in CASES} | {"create_circular_plane"}
    assert len(names) == 54
