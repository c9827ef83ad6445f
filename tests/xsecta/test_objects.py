"""The check model's objects: names, abstract roots, enumerations, grade tables and object forms."""
import datetime
import enum
import inspect

import pytest

from kalvos.external.xsecta import objects as o

from _xsecta_support import concrete, same_form, steel, write

REF = o._ReferenceElement


# -- names, roots and abstract classes ---------------------------------------------------------------

def test_public_names_are_sorted_and_star_importable():
    assert len(o.__all__) == 50
    assert o.__all__ == sorted(o.__all__)
    space = {}
    exec("from kalvos.external.xsecta.objects import *", space)
    assert set(space) - {"__builtins__"} == set(o.__all__)
    for private in ("_OpenObject", "_OpenElementId", "_ReferenceElement", "_Material", "_CssComponent",
                    "ConcreteMemberData", "_MATERIAL_NAMES", "_MATERIAL_PROPERTIES"):
        assert hasattr(o, private) and private not in o.__all__


@pytest.mark.parametrize("cls, args", [
    (o._OpenObject, ()),
    (o._Material, (1, "m", 1, 1, 1, 1, 1, 1, 1, True, 1, None)),
    (o.MatConcrete, (1, "m", 1, 1, 1, 1, 1, 1, 1, True, 1, None)),
    (o.MatReinforcement, (1, "m", 1, 1, 1, 1, 1, 1, 1, True, 1, None, None)),
    (o.CrossSection, (1, "cs")),
    (o.CheckMember, (1,)),
    (o.CheckSection, (1, "d", None, None)),
    (o.CheckSectionExtreme, ()),
    (o.ConcreteMemberData, (None, None, None)),
])
def test_abstract_classes_refuse_creation(cls, args):
    with pytest.raises(TypeError, match="abstract"):
        cls(*args)


def test_app_subclasses_run_the_kit_constructors():
    class Member(o.CheckMember):
        def __init__(self, id_):
            super().__init__(id_)

        def _serialize(self):
            return {**super()._serialize(), "kind": "own"}

    class Extreme(o.CheckSectionExtreme):
        def __init__(self):
            super().__init__(description="mine")

    same_form(Member(5), {"id": 5, "kind": "own"})
    section = o.StandardCheckSection(1, "S", REF(1, "CheckMember"), REF(2, "ReinforcedCrossSection"),
                                     extremes=[Extreme()])
    assert write(section).endswith('"extremes": [["Extreme", {"description": "mine", "accidental": null, '
                                   '"fatigue": null, "frequent": null, "fundamental": null, '
                                   '"characteristic": null, "quasi_permanent": null}]]}')


def test_reference_and_element_roots():
    ref = REF(7, "CheckMember")
    assert ref.id == 7 and list(ref._serialize()) == ["type_name", "id"]
    same_form(REF(-1, "Nonsense"), {"type_name": "Nonsense", "id": -1})
    assert o._OpenElementId(0)._serialize() == {"id": 0}
    with pytest.raises(AttributeError):
        ref.id = 3


# -- enumerations and tables ------------------------------------------------------------------------

ENUMS = [
    (o.NationalAnnex, [("NO_ANNEX", "NoAnnex"), ("DUTCH", "Dutch"), ("BELGIUM", "Belgian")]),
    (o.EvaluationInteractionDiagram, [("NU_MU_MU", 0), ("NU_M_M", 1), ("N_MU_MU", 2)]),
    (o.NoResistanceConcreteTension1d, [("EXTREME", 0), ("SECTION", 1), ("ALWAYS", 2)]),
    (o.TypeSLSCalculation, [("BOTH", 0), ("SHORT_TERM", 1), ("LONG_TERM", 2)]),
    (o.ThermalStateType, [("NONE", 0), ("CODE", 1), ("USER", 5)]),
    (o.ConcDiagramType, [("BILINEAR", 0), ("PARABOLIC", 1), ("USER", 2)]),
    (o.ConcAggregateType, [("QUARTZITE", 0), ("LIMESTONE", 1), ("SANDSTONE", 2), ("BASALT", 3)]),
    (o.ConcCementClass, [("S", 0), ("R", 1), ("N", 2)]),
    (o.ReinfClass, [("A", 0), ("B", 1), ("C", 2)]),
    (o.ReinfType, [("BARS", 0), ("DECOILED_RODS", 1), ("WIRE_FABRICS", 2), ("LATTICE_GIRDERS", 3)]),
    (o.BarSurface, [("SMOOTH", 0), ("RIBBED", 1)]),
    (o.ReinfDiagramType, [("BILINEAR_INCLINED", 0), ("BILINEAR_NOT_INCLINED", 1), ("USER", 2)]),
    (o.ReinfFabrication, [("HOT_ROLLED", 0), ("COLD_WORKED", 1)]),
    (o.MemberType, [("UNDEFINED", 0), ("BEAM", 1), ("COLUMN", 2), ("BEAM_SLAB", 4), ("HOLLOW_CORE_SLAB", 8),
                    ("TWO_WAY_SLAB", 16), ("PLATE", 32), ("WALL", 64)]),
    (o.TwoWaySlabType, [("SLAB", 0), ("WALL", 1), ("DEEP_BEAM", 2), ("SHELL_AS_PLATE", 3), ("SHELL_AS_WALL", 4)]),
    (o.ExposureClassEc2Carbonation, [("XC1", 1), ("XC2", 2), ("XC3", 3), ("XC4", 4)]),
    (o.ExposureClassEc2Chlorides, [("XD1", 1), ("XD2", 2), ("XD3", 3)]),
    (o.ExposureClassEc2ChloridesFromSea, [("XS1", 1), ("XS2", 2), ("XS3", 3)]),
    (o.ExposureClassEc2FreezeAttack, [("XF1", 1), ("XF2", 2), ("XF3", 3), ("XF4", 4)]),
    (o.ExposureClassEc2ChemicalAttack, [("XA1", 1), ("XA2", 2), ("XA3", 3)]),
    (o.ConcreteMaterial, [(n, i + 1) for i, n in enumerate(
        "C12_15 C16_20 C20_25 C25_30 C30_37 C35_45 C40_50 C45_55 C50_60 C55_67 C60_75 C70_85 C80_95 C90_105 "
        "C100_115".split())]),
    (o.ReinforcementMaterial, [(n, i + 1) for i, n in enumerate(
        "B_400A B_500A B_600A B_400B B_500B B_600B B_400C B_500C B_600C B_550A B_550B".split())]),
]


@pytest.mark.parametrize("cls, members", ENUMS, ids=[e[0].__name__ for e in ENUMS])
def test_enumerations(cls, members):
    assert type(cls) is enum.EnumMeta and cls.__mro__[1:] == (enum.Enum, object)
    assert [(m.name, m.value) for m in cls] == members
    for name, value in members:
        assert cls[name] is cls(value) and cls[name] != value
    with pytest.raises(ValueError):
        cls(3 if cls is o.MemberType else 99)


def test_cross_section_types_come_from_one_table():
    values = [m.value for m in o.CrossSectionType]
    assert len(values) == 91
    assert values == list(range(0, 9)) + list(range(10, 90)) + [101, 1001]
    assert (o.CrossSectionType.RECT.value, o.CrossSectionType.O.value, o.CrossSectionType.GENERAL.value,
            o.CrossSectionType.BEAM_SHAPE_I_HAUNCH_CHAMFER.value) == (27, 26, 38, 76)
    assert o.CrossSectionType.ROLLED_DOUBLE_LT.value == 10 and o.CrossSectionType.BEAM_SHAPE_L_DEGEN.value == 89


def test_grade_tables():
    names, props = o._MATERIAL_NAMES, o._MATERIAL_PROPERTIES
    order = list(o.ConcreteMaterial) + list(o.ReinforcementMaterial)
    assert list(names) == order and list(props) == order
    assert names[o.ConcreteMaterial.C100_115] == {"name": "C100/115"}
    assert names[o.ReinforcementMaterial.B_400A] == {"name": "B 400A"}
    assert names[o.ConcreteMaterial.C12_15] == {"name": "C12/15"}
    fck = props[o.ConcreteMaterial.C12_15]
    assert fck == {"fck": 12.0} and type(fck["fck"]) is float
    assert [props[m]["fck"] for m in o.ConcreteMaterial] == [12.0, 16.0, 20.0, 25.0, 30.0, 35.0, 40.0, 45.0, 50.0,
                                                            55.0, 60.0, 70.0, 80.0, 90.0, 100.0]
    steel_rows = [(names[m]["name"], props[m]) for m in o.ReinforcementMaterial]
    for text, row in steel_rows:
        k, eps = {"A": (1.05, 250), "B": (1.08, 500), "C": (1.15, 750)}[text[-1]]
        assert list(row.items()) == [("fyk", int(text[2:5])), ("ftk_by_fyk", k), ("epsuk", eps)]
        assert type(row["fyk"]) is int and type(row["epsuk"]) is int and type(row["ftk_by_fyk"]) is float
    for bad in (1, "C12/15"):
        with pytest.raises(KeyError):
            props[bad]
    with pytest.raises(KeyError):
        props[o.ConcreteMaterial.C20_25]["fyk"]


# -- settings records -------------------------------------------------------------------------------

@pytest.mark.parametrize("kwargs, expected", [
    ({}, {"fatigue_check": False}),
    ({"fatigue_check": None}, {}),
    ({"name": "", "design_working_life": 60}, {"name": "", "fatigue_check": False, "design_working_life": 60}),
    ({"design_working_life": 100, "date": datetime.date(2024, 3, 7), "national_annex": o.NationalAnnex.BELGIUM,
      "author": "A", "description": "D", "number": "N", "name": "P", "fatigue_check": True},
     {"name": "P", "number": "N", "description": "D", "author": "A", "date": "2024-03-07",
      "national_annex": "Belgian", "fatigue_check": True, "design_working_life": 100}),
])
def test_project_data(kwargs, expected):
    same_form(o.ProjectData(**kwargs), expected)


def test_code_settings_convert_angles_only_in_the_form():
    settings = o.CodeSettings(type_sls_calculation=o.TypeSLSCalculation.LONG_TERM, theta_min=0, theta=45,
                              n_cycles_fatigue=0.0)
    same_form(settings, {"theta": 0.7853981633974483, "theta_min": 0.0, "n_cycles_fatigue": 0.0,
                         "type_sls_calculation": 2})
    assert settings.theta == 45
    settings.theta = None
    settings.evaluation_interaction_diagram = o.EvaluationInteractionDiagram.N_MU_MU
    assert list(settings._serialize()) == ["evaluation_interaction_diagram", "theta_min", "n_cycles_fatigue",
                                           "type_sls_calculation"]
    assert o.CodeSettings()._serialize() == {}
    with pytest.raises(TypeError):
        o.CodeSettings(theta="45")._serialize()


@pytest.mark.parametrize("cls, arg", [(o.ProjectData, None), (o.CodeSettings, None), (o.CalculationSetup, True),
                                      (o.ExposureClassesDataEc2, None)])
def test_keyword_only_records_take_no_position(cls, arg):
    with pytest.raises(TypeError):
        cls(arg)


# -- materials ---------------------------------------------------------------------------------------

MATERIAL_KEYS = ["id", "name", "e_modulus", "g_modulus", "poisson", "unit_mass", "specific_heat", "thermal_expansion",
                 "thermal_conductivity", "is_default", "order_in_code", "thermal_state"]


def test_thermal_state_defaults_and_order():
    same_form(o.ThermalState(), dict.fromkeys(["expansion", "conductivity", "specific_heat", "stress_strain",
                                               "strain"], 0))
    same_form(o.ThermalState(o.ThermalStateType.CODE), {"expansion": 1, "conductivity": 0, "specific_heat": 0,
                                                       "stress_strain": 0, "strain": 0})
    reverse = o.ThermalState(strain=o.ThermalStateType.USER, stress_strain=o.ThermalStateType.CODE,
                             specific_heat=None, conductivity=0, expansion=o.ThermalStateType.NONE)
    same_form(reverse, {"expansion": 0, "conductivity": 0, "specific_heat": None, "stress_strain": 1, "strain": 5})


def test_concrete_material_form_by_position_and_keyword():
    by_keyword = concrete(fck=30)
    args = [1, "C30/37", 3.3e10, 1.4e10, 0.2, 2500.0, 0.6, 1e-5, 45.0, True, 5, o.ThermalState(), 30, 0.016,
            o.ConcCementClass.R, o.ConcAggregateType.BASALT, o.ConcDiagramType.USER, False, True]
    form = by_keyword._serialize()
    assert list(form) == MATERIAL_KEYS + ["fck", "stone_diameter", "cement_class", "aggregate_type", "diagram_type",
                                          "silica_fume", "plain_concrete_diagram", "dep_params"]
    assert write(o.MatConcreteEc2(*args)) == write(by_keyword)
    assert '"fck": 30, "stone_diameter": 0.016, "cement_class": 1, "aggregate_type": 3, "diagram_type": 2, ' \
           '"silica_fume": false, "plain_concrete_diagram": true, "dep_params": null}' in write(by_keyword)
    assert by_keyword.id == 1 and form["thermal_state"] is by_keyword._thermal_state


def test_dependent_parameters_keys():
    params = o.ConcDependentParams(*range(1, 13))
    same_form(params, dict(zip(["Ecm", "Epsc1", "Epsc2", "Epsc3", "Epscu1", "Epscu2", "Epscu3", "Fctm", "Fctk_0_05",
                                "Fctk_0_95", "NFactor", "Fcm"], range(1, 13))))
    assert concrete(dep_params=params)._serialize()["dep_params"] is params


def test_reinforcement_material_form():
    form = steel()._serialize()
    assert list(form) == MATERIAL_KEYS + ["bar_surface", "fyk", "ftk_by_fyk", "epsuk", "ftk", "class", "type",
                                          "fabrication", "diagram_type"]
    assert write(steel()).endswith('"bar_surface": 1, "fyk": 500, "ftk_by_fyk": 1.08, "epsuk": 500, "ftk": 600, '
                                   '"class": 1, "type": 0, "fabrication": 0, "diagram_type": 2}')
    names = list(inspect.signature(o.MatReinforcementEc2).parameters)
    assert names[13:] == ["fyk", "ftk_by_fyk", "epsuk", "ftk", "class_", "type_", "fabrication", "diagram_type"]
    assert steel().__dict__["_class"] is o.ReinfClass.B


# -- cross sections ----------------------------------------------------------------------------------

def test_parameter_cross_section():
    material = REF(1, "MatConcrete")
    cs = o.CrossSectionParameter(2, "R", o.CrossSectionType.RECT, material, Width=0.3, Height=0.5)
    same_form(cs, {"id": 2, "name": "R", "cross_section_type": 27, "material": {"type_name": "MatConcrete", "id": 1},
                   "parameters": {"Width": 0.3, "Height": 0.5}})
    cs._serialize()["parameters"]["Width"] = 9
    assert cs._parameters == {"Width": 0.3, "Height": 0.5}
    assert o.CrossSectionParameter(3, "E", o.CrossSectionType.CHS_PAR, material)._serialize()["parameters"] == {}


TRIANGLE = [(0.0, 0.0), (1.0, 0.0), (0.0, 1.0)]
OUTLINE_MSG = "'outline' of subcomponent of CrossSectionComponent should have at least three points"
OPENINGS_MSG = "'openings' of subcomponent of CrossSectionComponent should have at least three points"


@pytest.mark.parametrize("outline, openings, message", [
    (TRIANGLE[:2], None, OUTLINE_MSG),
    ([], [TRIANGLE], OUTLINE_MSG),
    (TRIANGLE[:2], [TRIANGLE[:1]], OUTLINE_MSG),  # the outline is checked first
    (TRIANGLE, [TRIANGLE + [(1, 1)], TRIANGLE[:2]], OPENINGS_MSG),
])
def test_component_point_counts(outline, openings, message):
    cs = o.CrossSectionComponent(1, "C")
    cs.create_component(TRIANGLE, concrete(9))
    with pytest.raises(ValueError) as info:
        cs.create_component(outline, concrete(9), openings=openings)
    assert str(info.value) == message
    cs.create_component(TRIANGLE, concrete(9), openings=[TRIANGLE])
    assert [c.id for c in cs._components] == [1, 2]


def test_component_cross_section_form():
    cs = o.CrossSectionComponent(5, "C")
    same_form(cs, {"id": 5, "name": "C", "components": []})
    cs.create_component(TRIANGLE, concrete(9))
    cs.create_component(outline=TRIANGLE, material=concrete(8), openings=[])
    cs.create_component(TRIANGLE, concrete(7), openings=(TRIANGLE,))
    expected = [{"id": i + 1, "material": {"type_name": "MatConcrete", "id": mid}, "outline": [list(p) for p in TRIANGLE],
                 "openings": openings}
                for i, (mid, openings) in enumerate([(9, None), (8, []), (7, [[list(p) for p in TRIANGLE]])])]
    same_form(cs, {"id": 5, "name": "C", "components": expected})
    with pytest.raises(TypeError):
        cs.create_component(TRIANGLE, concrete(7), [TRIANGLE])  # openings are keyword-only
    with pytest.raises(AttributeError):
        cs.create_component(TRIANGLE, object())
    assert len(cs._components) == 3


def test_forms_hand_out_new_containers():
    cs = o.CrossSectionComponent(5, "C")
    cs.create_component(list(TRIANGLE), concrete(), openings=[list(TRIANGLE)])
    before = write(cs)
    form = cs._serialize()
    component = form["components"][0]._serialize()
    component["outline"].append((5, 5))
    component["openings"][0].append((5, 5))
    form["components"].clear()
    form["name"] = "changed"
    assert write(cs) == before
    assert cs._serialize() is not cs._serialize() and cs._serialize() == cs._serialize()


class Hidden(list):
    """A list that tests false whatever it holds."""

    def __bool__(self):
        return False


def test_only_absent_or_empty_sequences_count_as_none_given():
    import numpy
    bar = o.ReinforcedBar((0.1, 0.2), 0.016, o._ReferenceElement(6, "MatReinforcement"))
    assert o.ReinforcedCrossSection(1, "n", None, bars=Hidden([bar]), stirrups=Hidden())._bars == [bar]
    extreme = o.StandardCheckSectionExtreme(description="kept")
    assert o.StandardCheckSection(1, "S", None, None, extremes=Hidden([extreme])).extremes == [extreme]
    cs = o.CrossSectionComponent(1, "C")
    with pytest.raises(ValueError, match=OPENINGS_MSG):
        cs.create_component(TRIANGLE, concrete(9), openings=Hidden([TRIANGLE[:2]]))
    with pytest.raises(ValueError, match=OPENINGS_MSG):
        cs.create_component(TRIANGLE, concrete(9), openings=numpy.array([TRIANGLE[:2]]))
    cs.create_component(TRIANGLE, concrete(9), openings=numpy.array([TRIANGLE]))
    assert len(cs._components) == 1


# -- reinforcement -----------------------------------------------------------------------------------

def test_section_without_reinforcement_and_copied_lists(section):
    same_form(section, {"id": 4, "name": "RCS", "cross_section": {"type_name": "CrossSection", "id": 3}})
    section.create_bar((0.1, 0.2), 0.016, steel(6))
    assert list(section._serialize()) == ["id", "name", "cross_section", "bars"]
    bars = section.bars
    bars.append("x")
    section._serialize()["bars"].append("y")
    assert len(section.bars) == 1 and section.bars is not section.bars
    bar = section.bars[0]
    assert (bar.coordinates, bar.diameter, bar.material_id) == ((0.1, 0.2), 0.016, 6)
    same_form(bar, {"coordinates": [0.1, 0.2], "diameter": 0.016, "material": {"type_name": "MatReinforcement",
                                                                               "id": 6}})
    given = (bar,)
    assert o.ReinforcedCrossSection(1, "n", None, bars=given)._bars == [bar]


@pytest.mark.parametrize("kwargs, positions", [
    ({"origin": (0, 0), "number_of_bars": 3, "delta_y": 0.4}, [(0.0, 0.0), (0.2, 0.0), (0.4, 0.0)]),
    ({"origin": (0.05, 0.1), "number_of_bars": 2, "delta_z": -0.3}, [(0.05, 0.1), (0.05, 0.1 - 0.3)]),
    ({"origin": (1, 2), "number_of_bars": 3, "delta_y": 0.0}, [(1.0, 2.0)] * 3),
    ({"origin": (0.1, 0.0), "number_of_bars": 4, "delta_y": 0.3, "delta_z": 0.1},
     [(0.1 + i * (0.3 / 3), 0.0 + i * (0.1 / 3)) for i in range(4)]),
])
def test_bar_layers(section, kwargs, positions):
    section.create_bar((9, 9), 0.02, steel(1))
    section.create_bar_layer(diameter=0.012, material=steel(6), **kwargs)
    bars = section.bars[1:]
    assert [b.coordinates for b in bars] == positions
    assert all(type(c) is float for b in bars for c in b.coordinates)
    assert {b.material_id for b in bars} == {6} and len({id(b._material) for b in bars}) == 1


@pytest.mark.parametrize("kwargs, message", [
    ({"number_of_bars": 1, "delta_y": 0.2}, "'number_of_bars' should be > 1"),
    ({"number_of_bars": -3}, "'number_of_bars' should be > 1"),
    ({"number_of_bars": 2}, "Either 'delta_y' or 'delta_z' should be defined"),
])
def test_bar_layer_refusals_add_nothing(section, kwargs, message):
    with pytest.raises(ValueError) as info:
        section.create_bar_layer(origin=(0, 0), diameter=0.01, material=object(), **kwargs)
    assert str(info.value) == message
    assert section.bars == []
    with pytest.raises(TypeError):
        section.create_bar_layer((0, 0), 0.01, steel(), 2)


ARC = [(0.0, 0.0), (0.2, 0.0), ((0.2, 0.2), (0.25, 0.1))]


def test_stirrups(section):
    section.create_stirrup(tuple(ARC), 0.008, steel(6), 0.15)
    stirrup = section.stirrups[0]
    same_form(stirrup, {"points": [[0.0, 0.0], [0.2, 0.0], [[0.2, 0.2], [0.25, 0.1]]], "diameter": 0.008,
                        "material": {"type_name": "MatReinforcement", "id": 6}, "distance": 0.15})
    assert (stirrup.shear_check, stirrup.torsion_check, stirrup.mandrel_diameter_factor,
            stirrup.anchorage_length) == (False, False, 1.0, 0.0)
    assert stirrup.points == ARC and stirrup.points is not stirrup.points and stirrup.material_id == 6
    section.create_stirrup([(0, 0)], 0.01, steel(6), 0.2, False, True, 0, 0.0)
    given = section.stirrups[1]
    assert write(given).endswith('"shear_check": false, "torsion_check": true, "mandrel_diameter_factor": 0, '
                                 '"anchorage_length": 0.0}')
    assert given.mandrel_diameter_factor == 1.0 and given.torsion_check is True
    given.diameter = 0.02
    assert given._serialize()["diameter"] == 0.02


@pytest.mark.parametrize("points, error", [
    ([((0.1, 0.0), (0.05, 0.05))], ValueError),
    ([("0", 0)], ValueError),
    ([(None, 0)], ValueError),
    ([], IndexError),
    ([1.0], TypeError),
])
def test_stirrup_start_point(section, points, error):
    with pytest.raises(error) as info:
        section.create_stirrup(points, 0.01, steel(), 0.2)
    if error is ValueError:
        assert str(info.value) == ("First entry of 'points' is the start-point and must be of type "
                                   "Tuple[float, float].")
    assert section.stirrups == []
    o.Stirrup([(True, "x")], 0.01, None, 0.2)  # only the first coordinate is looked at


# -- members, loadings, check sections ---------------------------------------------------------------

def test_check_member_name_is_public():
    member = o.CheckMember1D(3, "Beam")
    same_form(member, {"id": 3, "name": "Beam"})
    member.name = None
    same_form(member, {"id": 3, "name": None})


def test_loadings():
    forces = o.ResultOfInternalForces(My=12.5)
    same_form(forces, {"N": 0.0, "Qy": 0.0, "Qz": 0.0, "Mx": 0.0, "My": 12.5, "Mz": 0.0})
    same_form(o.ResultOfInternalForces(Mz=6, My=5, Mx=4, Qz=3, Qy=2, N=1),
              {"N": 1, "Qy": 2, "Qz": 3, "Mx": 4, "My": 5, "Mz": 6})
    uls = o.LoadingULS(1, 2, 3, 4, 5)
    same_form(uls, {"internal_forces": 1, "internal_forces_second_order": 2, "internal_forces_begin": 3,
                    "internal_forces_end": 4, "internal_forces_imperfection": 5})
    same_form(o.LoadingSLS(7), {"internal_forces": 7, "internal_forces_imperfection": None})
    fatigue = o.FatigueLoading(o.LoadingULS(forces), uls)
    assert list(fatigue._serialize()) == ["max_loading", "min_loading"]
    assert '"max_loading": {"internal_forces": {"N": 0.0' in write(fatigue)


EXTREME_KEYS = ["description", "accidental", "fatigue", "frequent", "fundamental", "characteristic",
                "quasi_permanent"]


def test_check_section_extremes(check_section):
    same_form(check_section, {"id": 7, "description": "Sec", "check_member": {"type_name": "CheckMember", "id": 1},
                              "reinf_section": {"type_name": "ReinforcedCrossSection", "id": 4}})
    sls = o.LoadingSLS(o.ResultOfInternalForces())
    check_section.create_extreme()
    check_section.create_extreme(description="", characteristic=sls)
    check_section.create_extreme(description="own")
    check_section.create_extreme()
    extremes = check_section.extremes
    assert [e.description for e in extremes] == ["Sec - E 1", "Sec - E 2", "own", "Sec - E 4"]
    assert all(type(e) is o.StandardCheckSectionExtreme for e in extremes)
    assert extremes[1]._characteristic is sls
    form = check_section._serialize()
    assert [pair[0] for pair in form["extremes"]] == ["StandardCheckSectionExtreme"] * 4
    assert list(extremes[0]._serialize()) == EXTREME_KEYS
    extremes.clear()
    form["extremes"].clear()
    assert len(check_section.extremes) == 4
    with pytest.raises(TypeError):
        check_section.create_extreme("x")


def test_given_extremes_count_and_stay_the_sections_own():
    given = [o.StandardCheckSectionExtreme(description=f"g{i}") for i in range(2)]
    section = o.StandardCheckSection(1, 12, None, None, given)
    given.append("later")
    section.create_extreme()
    assert [e.description for e in section.extremes] == ["g0", "g1", "12 - E 3"]
    extreme = section.extremes[0]
    extreme.description = "renamed"
    assert section._serialize()["extremes"][0][1]._serialize()["description"] == "renamed"
    with pytest.raises(TypeError):
        o.StandardCheckSectionExtreme(None, description="x")
    same_form(o.StandardCheckSection(1, "d", None, None, [])._serialize(),
              {"id": 1, "description": "d", "check_member": None, "reinf_section": None})


def test_extreme_base_takes_loadings_by_position():
    class Extreme(o.CheckSectionExtreme):
        def __init__(self, *args, **kwargs):
            super().__init__(*args, **kwargs)

    same_form(Extreme(1, 2, 3, 4, 5, 6, description="d"), dict(zip(EXTREME_KEYS, ["d", 1, 2, 3, 4, 5, 6])))


# -- member data -------------------------------------------------------------------------------------

def test_member_data_defaults_are_new_per_object():
    element = REF(1, "CheckMember")
    a = o.ConcreteMemberDataEc2(element, o.MemberType.WALL, o.TwoWaySlabType.SLAB)
    b = o.ConcreteMemberDataEc2(element, o.MemberType.UNDEFINED, o.TwoWaySlabType.DEEP_BEAM, None)
    same_form(a, {"element": {"type_name": "CheckMember", "id": 1}, "member_type": 64, "two_way_slab_type": 0,
                  "calculation_setup": {}, "exposure_class_data": {}})
    assert a._calculation_setup is not b._calculation_setup
    assert a._exposure_class_data is not b._exposure_class_data
    assert type(a._calculation_setup) is o.CalculationSetup


def test_member_data_optional_numbers_and_classes():
    setup = o.CalculationSetup(fatigue=True, uls_shear=False)
    same_form(setup, {"uls_shear": False, "fatigue": True})
    exposure = o.ExposureClassesDataEc2(freeze_attack=o.ExposureClassEc2FreezeAttack.XF2,
                                        carbonation=o.ExposureClassEc2Carbonation.XC1,
                                        chlorides=o.ExposureClassEc2Chlorides.XD1,
                                        chlorides_from_sea=o.ExposureClassEc2ChloridesFromSea.XS1)
    same_form(exposure, {"carbonation": 1, "chlorides": 1, "chlorides_from_sea": 1, "freeze_attack": 2})
    data = o.ConcreteMemberDataEc2(None, o.MemberType.BEAM, o.TwoWaySlabType.SLAB, setup, 0.0, exposure, None, 0.0)
    form = data._serialize()
    assert list(form) == ["element", "member_type", "two_way_slab_type", "calculation_setup", "exposure_class_data",
                          "coeff_kx_for_wmax", "relative_humidity"]
    assert form["calculation_setup"] is setup and form["exposure_class_data"] is exposure
    assert write(data).endswith('"coeff_kx_for_wmax": 0.0, "relative_humidity": 0.0}')
    same_form(o.ExposureClassesDataEc2(carbonation=0, chlorides=""), {})  # the test is truth
