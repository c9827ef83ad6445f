"""The builders: how their arguments reach the elements, and what differs between the two kinds."""

import gc
import inspect

import pytest

from kalvos.core import Color
from kalvos.errors import ModelError
from kalvos.external import pilecap as p

from _pile_support import bearing_model, bearing_profile, tension_model, tension_profile

RED = Color(255, 0, 0)


def test_material_arguments():
    bearing, tension = bearing_model(create_default_materials=False), tension_model(create_default_materials=False)
    bearing.create_material("b", p.SoilType.PEAT, 10, 11, 15, 0.3, RED)
    tension.create_material("t", p.SoilType.PEAT, 10, 11, 15, 0.3, p.MaxConeResistType.MANUAL, 2.5, False, 0.3, 0.9,
                            RED)
    b, t = bearing.materials["b"], tension.materials["t"]
    assert (b["color"], b["soil_type"], b["gam_dry"], b["gam_wet"], b["phi"], b["diameter_d50"]) == (
        RED.marevia, 4, 10, 11, 15, 0.3)
    assert (t["max_cone_resist_type"], t["max_cone_resist"], t["use_tension"], t["min_void_ratio"],
            t["max_void_ratio"], t["color"]) == (1, 2.5, False, 0.3, 0.9, RED.marevia)
    # e0, cohesion, cu, cc and ca are the material's own defaults
    assert (b["e0"], b["cohesion"], b["cu"], b["cc"], b["ca"]) == (0.001001, 0.0, 0.0, 1.0, 1.0)


def test_materials_made_with_defaults_match_across_kinds():
    bearing, tension = bearing_model(create_default_materials=False), tension_model(create_default_materials=False)
    bearing.create_material("s", p.SoilType.SAND, 18, 20, 30)
    tension.create_material("s", p.SoilType.SAND, 18, 20, 30)
    assert bearing.materials == tension.materials
    with pytest.raises(ModelError):
        tension.create_material("s", p.SoilType.SAND, 18, 20, 30)


def test_profile_rows_are_copied_and_the_ground_level_is_the_first_value():
    model = bearing_model()
    rows = [(0.2, 1.0), (1.5, 2.0, 0.01)]
    bearing_profile(model, measurements=rows)
    assert rows == [(0.2, 1.0), (1.5, 2.0, 0.01)]
    stored = model._profiles["CPT 1"]._cpt
    assert stored._measurements == [[0.2, 1.0], [1.5, 2.0, 0.01]]
    assert all(type(row) is list for row in stored._measurements)
    assert all(gc.is_tracked(row) for row in stored._measurements)  # the collector sees the copies
    cpt = model.profiles[0]["cpt"]
    assert (cpt["ground_level"], cpt["imported"], cpt["x"], cpt["y"], cpt["rule"]) == (0.2, False, 987000000.0,
                                                                                       987000000.0, 0)


@pytest.mark.parametrize("measurements, error", [([], IndexError), ([5], TypeError), ([(1, 2), 3], TypeError)])
def test_profile_rows_that_cannot_be_read(measurements, error):
    model = bearing_model()
    with pytest.raises(error):
        bearing_profile(model, measurements=measurements)
    assert model.profiles == []


def test_profile_arguments_per_kind():
    bearing, tension = bearing_model(), tension_model()
    bearing_profile(bearing)
    tension_profile(tension)
    b, t = bearing.profiles[0], tension.profiles[0]
    assert [b[k] for k in ("x", "y", "phreatic_level", "pile_tip_level", "overconsolidation_ratio",
                           "top_positive_skin_friction", "bottom_negative_skin_friction",
                           "expected_ground_level_settlement", "top_tension_zone")] == [
        10.0, 20.0, -1.0, -15.0, 1.0, -2.0, -5.0, 0.1, 0.0]
    assert [t[k] for k in ("pile_tip_level", "overconsolidation_ratio", "expected_ground_level_settlement",
                           "top_tension_zone")] == [-15.0, 1.0, 0.11, -3.0]
    tension.create_profile("other", [], 0, 0, [(0, 1)], 0, 0, 0, cpt_rule=p.CPTRule.QC_ONLY, min_layer_thickness=0.5)
    assert (tension.profiles[1]["cpt"]["rule"], tension.profiles[1]["cpt"]["min_layer_thickness"]) == (3, 0.5)
    with pytest.raises(TypeError):
        tension.create_profile("third", [], 0, 0, [(0, 1)], 0, 0, 0, p.CPTRule.CUR)


def test_layers_are_shared_with_the_caller():
    model = bearing_model()
    layers = [p.ProfileLayer(0, "Undetermined")]
    bearing_profile(model, layers=layers)
    assert model._profiles["CPT 1"].layers is layers


def test_bearing_pile_type_arguments():
    model = bearing_model()
    shape = p.RoundPile(0.4)
    model.create_pile_type("a type name longer than ten", shape, p.PileType.USER_DEFINED_VIBRATING,
                           p.PileSlipLayer.USER_DEFINED, p.PileType.USER_DEFINED, p.PileTypeClayLoamPeat.USER_DEFINED,
                           p.PileType.USER_DEFINED, p.PileLoadUraduzozevCurve.THREE, p.PileMaterial.USER_DEFINED, 1, 2,
                           3, 4000, 5, use_pre_2016=True, as_prefab=True, qciii_reduction=50,
                           overrule_tip_section_factor=6, overrule_tip_shape_factor=7)
    config = model.pile_types[0]["config"]
    assert [config[k] for k in ("pile_type", "slip_layer", "slip_layer_adhesion", "type_p", "factor_pile_class",
                                "load_settlement_curve", "use_pre_2016", "as_prefab", "qciii_reduction",
                                "overrule_tip_section_factor", "overrule_tip_shape_factor", "type_sand_gravel",
                                "factor_sand_gravel", "type_clay_loam_peat", "factor_clay_loam_peat", "material",
                                "material_property")] == [
        (25, "User defined (vibrating)"), (4, "User defined"), 5, (27, "User defined"), 3, 2, True, True, 50, 6, 7,
        (27, "User defined"), 1, (1, "User defined"), 2, (3, "User defined material type"), 4000]
    assert model._pile_types["a type name longer than ten"]._shape is shape
    with pytest.raises(TypeError):
        model.create_pile_type("b", shape, p.PileType.BORED_DRILLING, p.PileSlipLayer.NONE, *[None] * 10, False)


def test_tension_pile_type_arguments():
    model = tension_model()
    with pytest.raises(TypeError):
        model.create_pile_type("t", p.UserPile(1, 2), p.PileType.MV, p.PileTypeClayLoamPeat.ACCORDING_TO_STANDARD)
    model.create_pile_type("t", p.UserPile(1, 2), p.PileType.MV, p.PileTypeClayLoamPeat.USER_DEFINED,
                           p.PileMaterial.USER_DEFINED, None, 1.5, 78.5)
    config = model.pile_types[0]["config"]
    assert list(config) == ["type_sand_gravel", "factor_sand_gravel", "type_clay_loam_peat", "factor_clay_loam_peat",
                            "material", "material_property"]
    assert (config["factor_clay_loam_peat"], config["material_property"]) == (1.5, 78.5)


def test_a_refused_pile_type_leaves_the_model_and_a_retry_succeeds():
    model = tension_model()
    with pytest.raises(ModelError, match="^Shape 'SectionPile' is not a valid option"):
        model.create_pile_type("t", p.SectionPile(1, 2), p.PileType.STEEL, p.PileTypeClayLoamPeat.ACCORDING_TO_STANDARD,
                               p.PileMaterial.STEEL)
    assert model.pile_types == []
    model.create_pile_type("t", p.HShapedPile(0.3, 0.3, 10, 10), p.PileType.STEEL,
                           p.PileTypeClayLoamPeat.ACCORDING_TO_STANDARD, p.PileMaterial.STEEL)
    assert model.pile_types[0]["name"] == "t"


def test_piles_per_kind():
    bearing, tension = bearing_model(), tension_model()
    with pytest.raises(TypeError):
        bearing.create_pile("b", 0, 0, 0, 0, 0)
    bearing.create_pile("b", 1, 2, -0.5, 10, 300, 200)
    tension.create_pile("t", 1, 2, -0.5)
    tension.create_pile("u", 1, 2, -0.5, (400, -100))
    assert [list(pile.values())[3:] for pile in bearing.piles + tension.piles] == [
        [-0.5, 10, 300, 200, None], [-0.5, 0.0, 0.0, 0.0, None], [-0.5, 0.0, 0.0, 0.0, (400, -100)]]


def test_keyword_only_parameters():
    for cls in (p.BearingPilesModel, p.TensionPilesModel):
        for method, names in [("__init__", {"create_default_materials"}),
                              ("create_profile", {"cpt_rule", "min_layer_thickness"}),
                              ("import_profile", {"cpt_rule", "min_layer_thickness"}),
                              ("generate_input_file", {"as_file"})]:
            params = inspect.signature(getattr(cls, method)).parameters.values()
            assert {x.name for x in params if x.kind is x.KEYWORD_ONLY} == names, (cls, method)
    params = inspect.signature(p.BearingPilesModel.create_pile_type).parameters.values()
    assert [x.name for x in params if x.kind is x.KEYWORD_ONLY] == [
        "use_pre_2016", "as_prefab", "qciii_reduction", "overrule_tip_section_factor", "overrule_tip_shape_factor"]
    assert inspect.signature(p.BearingPilesModel.create_profile).parameters["cpt_rule"].default is p.CPTRule.NEN
