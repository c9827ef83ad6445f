"""Materials, CPT records, profile layers and profiles: their limits and sub-documents."""

import datetime as dt

import pytest

from kalvos.core import Color
from kalvos.errors import ModelError
from kalvos.external import pilecap as p


def test_material_defaults():
    doc = p._Material(p.SoilType.SAND, 18.0, 20.0).serialize()
    assert list(doc.items()) == [
        ("color", Color.white().marevia), ("soil_type", 1), ("gam_dry", 18.0), ("gam_wet", 20.0), ("e0", 0.001001),
        ("diameter_d50", 0.2), ("min_void_ratio", 0.4), ("max_void_ratio", 0.8), ("cohesion", 0.0), ("phi", 20.0),
        ("cu", 0.0), ("max_cone_resist_type", 0), ("max_cone_resist", 0.0), ("use_tension", True), ("ca", 1.0),
        ("cc", 1.0)]


@pytest.mark.parametrize("color", [None, 0, ""])
def test_material_without_colour_is_white(color):
    material = p._Material(p.SoilType.PEAT, 10, 11, color)
    assert material.color == Color.white()
    assert material.serialize()["color"] == Color.white().marevia


def test_material_keeps_values_unchecked():
    red = Color(255, 0, 0)
    material = p._Material(p.SoilType.PEAT, -1, 0, red, min_void_ratio=0.9, max_void_ratio=0.1, phi=400,
                           max_cone_resist_type=p.MaxConeResistType.MANUAL, use_tension=False)
    assert material.color is red
    doc = material.serialize()
    assert (doc["color"], doc["soil_type"], doc["gam_dry"], doc["min_void_ratio"], doc["phi"],
            doc["max_cone_resist_type"], doc["use_tension"]) == (red.marevia, 4, -1, 0.9, 400, 1, False)


def test_material_keywords_only_after_colour():
    with pytest.raises(TypeError):
        p._Material(p.SoilType.SAND, 18.0, 20.0, None, 0.5)


def cpt(rows=(), **kwargs):
    return p._CPT(list(rows), 0.5, imported=kwargs.pop("imported", False), **kwargs)


def test_cpt_defaults():
    rows = [[1, 2.5], [0.5, 3.0, 987000000.0, 1.1, 0.2]]
    record = p._CPT(rows, 0.5, imported=True)
    doc = record.serialize()
    assert list(doc.items()) == [
        ("measurements", rows), ("ground_level", 0.5), ("rule", 0), ("min_layer_thickness", 0.1), ("imported", True),
        ("project_name", "Unknown"), ("project_id", ""), ("client_name", "Unknown"), ("file_date", "1900-01-01"),
        ("gef_version", "Unknown"), ("x", 987000000.0), ("y", 987000000.0), ("excavation_depth", 0.0)]
    assert doc["measurements"] is rows


def test_cpt_needs_imported_by_keyword():
    with pytest.raises(TypeError):
        p._CPT([], 0.0)
    with pytest.raises(TypeError):
        p._CPT([], 0.0, p.CPTRule.NEN, 0.1, False)


@pytest.mark.parametrize("rule, value", [(p.CPTRule.NEN_STRESS, 0), (p.CPTRule.QC_ONLY, 3), (p.CPTRule.CUR, 1)])
def test_cpt_rule_written_as_value(rule, value):
    assert cpt(rule=rule).serialize()["rule"] == value


def test_cpt_file_date_written_as_date_only():
    assert cpt(file_date=dt.datetime(2021, 7, 4, 13, 30)).serialize()["file_date"] == "2021-07-04"


def test_cpt_row_limit():
    assert cpt([[0, 1]] * 5000).serialize()["measurements"][-1] == [0, 1]
    with pytest.raises(ModelError) as e:
        cpt([[0, 1]] * 5001)
    assert str(e.value) == "Maximum number of rows in measurement data is 5000 (5001)"
    with pytest.raises(TypeError):
        p._CPT(7, 0.0, imported=False)


def test_layer_defaults_and_material():
    layer = p.ProfileLayer(-1.5, "Sand")
    assert layer.material == "Sand"
    assert list(layer._serialize().items()) == [
        ("top_level", -1.5), ("material", "Sand"), ("ad_pore_pressure_at_top", 0.0),
        ("ad_pore_pressure_at_bottom", 0.0), ("ocr", 1.0)]


def test_profile_fallbacks_only_replace_none():
    layers = [p.ProfileLayer(0, "Clay"), p.ProfileLayer(-2, "Sand", 1.0, 2.0, 1.5)]
    profile = p._Profile(cpt(), layers, 1, 2, -0.5, pile_tip_level=-12.0, top_tension_zone=-3.0)
    doc = profile.serialize("CPT 1")
    assert list(doc)[:6] == ["name", "cpt", "layers", "x", "y", "phreatic_level"]
    assert [doc[k] for k in ("pile_tip_level", "overconsolidation_ratio", "top_positive_skin_friction",
                             "bottom_negative_skin_friction", "expected_ground_level_settlement",
                             "top_tension_zone")] == [-12.0, 1.0, 0.0, 0.0, 0.11, -3.0]
    assert doc["layers"][1]["ocr"] == 1.5 and doc["name"] == "CPT 1"
    given = p._Profile(cpt(), [], 0, 0, 0, overconsolidation_ratio=0.0, expected_ground_level_settlement=0.0)
    doc = given.serialize("p")
    assert (doc["overconsolidation_ratio"], doc["expected_ground_level_settlement"], doc["layers"]) == (0.0, 0.0, [])
    assert given._overconsolidation_ratio == 0.0 and given._pile_tip_level is None


def test_profile_writes_its_shared_objects_as_they_are_then():
    layers = [p.ProfileLayer(0, "Clay")]
    record = cpt()
    profile = p._Profile(record, layers, 0, 0, 0)
    assert profile.layers is layers
    layers.append(p.ProfileLayer(-1, "Unknown material"))
    record._ground_level = 9.0
    doc = profile.serialize("p")
    assert [l["material"] for l in doc["layers"]] == ["Clay", "Unknown material"]
    assert doc["cpt"]["ground_level"] == 9.0


def test_profile_layer_limit():
    assert len(p._Profile(cpt(), [p.ProfileLayer(0, "a")] * 100, 0, 0, 0).layers) == 100
    with pytest.raises(ModelError) as e:
        p._Profile(cpt(), [p.ProfileLayer(0, "a")] * 101, 0, 0, 0)
    assert str(e.value) == "Maximum number of layers in profile is 100 (101)"
    with pytest.raises(TypeError):
        p._Profile(cpt(), [], 0, 0, 0, 0.0)
