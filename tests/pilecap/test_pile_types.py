"""Pile-type configurations, the pile types each shape admits, pile types and piles."""

import pytest

from kalvos.errors import ModelError
from kalvos.external import pilecap as p

T = p.PileType
CLAY = p.PileTypeClayLoamPeat
VIBRATING = [T.USER_DEFINED_VIBRATING, T.USER_DEFINED_LOW_VIBRATING]

SHAPES = {
    p.RectPile: (0.3, 0.4), p.RectEnlPile: (0.8, 0.9, 0.3, 0.4, 0.5), p.UserPile: (1.2, 0.1),
    p.SectionPile: (0.3, 0.4), p.RoundPile: (0.4,), p.TaperPile: (0.25, 0.01), p.HollowPile: (0.4, 8),
    p.HollowOpenPile: (0.4, 8), p.RoundEnlPile: (0.6, 0.4, 0.5), p.LostTipPile: (0.5, 0.4),
    p.DrivenBasePile: (0.6, 0.4, 0.5), p.HShapedPile: (0.3, 0.3, 12, 30),
}
ALLOWED = {
    p.RectPile: [T.PREFAB_CONCRETE, T.BORED_DRILLING],
    p.RectEnlPile: [T.PREFAB_CONCRETE],
    p.UserPile: [T.STEEL, T.MV],
    p.SectionPile: [T.STEEL],
    p.RoundPile: [T.DRIVEN_TUBE_BACK_DRIVING, T.DRIVEN_TUBE_BACK_VIBRATION, T.STRAIGHT_TIMBER, T.SCREW_WITH_GROUT,
                  T.CONTINUOUS_FLIGHT_AUGER, T.BORED_DRILLING, T.BORED_SHELLING, T.MICRO_DOUBLE_EXTORTED,
                  T.MICRO_DOUBLE_NOT_EXTORTED, T.MICRO_SINGLE_EXTORTED, T.MICRO_SINGLE_NOT_EXTORTED,
                  T.MICRO_ANCHOR_BORED, T.MICRO_ANCHOR_SCREWED, T.MICRO_VIBRATED],
    p.TaperPile: [T.TAPERED_TIMBER],
    p.HollowPile: [T.CLOSED_STEEL, T.PREFAB_WITH_GROUT, T.PREFAB_WITHOUT_GROUT, T.GROUTED_STEEL_PROFILE,
                   T.GROUTED_STEEL_PIPE],
    p.HollowOpenPile: [T.OPEN_STEEL],
    p.RoundEnlPile: [T.PREFAB_CONCRETE],
    p.LostTipPile: [T.SCREW_LOST_TIP],
    p.DrivenBasePile: [T.DRIVEN_TUBE_BACK_DRIVING, T.DRIVEN_TUBE_BACK_VIBRATION],
    p.HShapedPile: [T.STEEL],
}


def bearing_config(pile_type, **kwargs):
    settings = dict(type_sand_gravel=T.PREFAB_CONCRETE, type_clay_loam_peat=CLAY.ACCORDING_TO_STANDARD,
                    material=p.PileMaterial.CONCRETE, type_p=T.PREFAB_CONCRETE,
                    load_settlement_curve=p.PileLoadUraduzozevCurve.ONE)
    settings.update(kwargs)
    return p._BearingPileTypeConfig(pile_type, p.PileSlipLayer.NONE, **settings)


def tension_config(pile_type, **kwargs):
    return p._TensionPileTypeConfig(pile_type, CLAY.ACCORDING_TO_STANDARD, p.PileMaterial.STEEL,
                                    factor_sand_gravel=1, **kwargs)


def test_valid_types_table():
    assert p._PileTypeConfig._VALID_TYPES == ALLOWED
    assert list(p._PileTypeConfig._VALID_TYPES) == list(ALLOWED)
    assert p._BearingPileTypeConfig._VALID_TYPES is p._TensionPileTypeConfig._VALID_TYPES


KINDS = [
    ("bearing", bearing_config, p.UserPile, "Bearing Piles (EC7-NL)", "pile_type"),
    ("tension", tension_config, p.SectionPile, "Tension Piles (EC7-NL)", "type_sand_gravel"),
]


@pytest.mark.parametrize("kind, make, refused, model, parameter", KINDS, ids=[k[0] for k in KINDS])
@pytest.mark.parametrize("shape", list(SHAPES), ids=[s.__name__ for s in SHAPES])
def test_validity_grid(kind, make, refused, model, parameter, shape):
    for pile_type in T:
        config = make(pile_type)
        build = lambda: p._PileType(shape(*SHAPES[shape]), config)  # noqa: E731
        if shape is refused:
            with pytest.raises(ModelError) as e:
                build()
            assert str(e.value) == f"Shape '{shape.__name__}' is not a valid option for {model} model"
        elif pile_type in ALLOWED[shape] or pile_type in VIBRATING:
            assert build()._config is config
        else:
            with pytest.raises(ModelError) as e:
                build()
            assert str(e.value) == (f"'{parameter}' for {model} model must be one of "
                                    f"{ALLOWED[shape] + VIBRATING!r} (currently: {pile_type})")


def test_validation_looks_up_the_exact_class():
    class Wider(p.RoundPile):
        pass

    with pytest.raises(KeyError):
        bearing_config(T.DRIVEN_TUBE_BACK_DRIVING).validate(Wider)
    before = list(p._PileTypeConfig._VALID_TYPES[p.RectPile])
    bearing_config(T.USER_DEFINED_VIBRATING).validate(p.RectPile)
    assert p._PileTypeConfig._VALID_TYPES[p.RectPile] == before


USER_TYPES = "(<PileType.USER_DEFINED_VIBRATING: 25>, <PileType.USER_DEFINED_LOW_VIBRATING: 26>"


@pytest.mark.parametrize("kwargs, message", [
    ({"type_sand_gravel": T.USER_DEFINED_VIBRATING},
     f"'factor_sand_gravel' must be set if 'type_sand_gravel' is one of {USER_TYPES}, <PileType.USER_DEFINED: 27>)"),
    ({"type_sand_gravel": T.USER_DEFINED_VIBRATING, "factor_sand_gravel": 5},
     "'PileType.USER_DEFINED_VIBRATING' is not a valid 'type_sand_gravel' option for Bearing Piles (EC7-NL) model"),
    ({"type_sand_gravel": T.USER_DEFINED, "factor_sand_gravel": 9.5},
     "'factor_sand_gravel' must be between 0 and 9 (currently 9.5)"),
    ({"type_sand_gravel": T.USER_DEFINED, "factor_sand_gravel": float("nan")},
     "'factor_sand_gravel' must be between 0 and 9 (currently nan)"),
    ({"type_clay_loam_peat": CLAY.USER_DEFINED},
     "'factor_clay_loam_peat' must be set if 'type_clay_loam_peat' is PileTypeClayLoamPeat.USER_DEFINED"),
    ({"type_clay_loam_peat": CLAY.USER_DEFINED, "factor_clay_loam_peat": -1},
     "'factor_clay_loam_peat' must be between 0 and 9 (currently -1)"),
    ({"material": p.PileMaterial.USER_DEFINED},
     "'unit_weight_material/e_modulus_material' must be set if 'material' is PileMaterial.USER_DEFINED"),
    ({"type_p": T.USER_DEFINED_LOW_VIBRATING},
     "'PileType.USER_DEFINED_LOW_VIBRATING' is not a valid 'type_p' option for Bearing Piles (EC7-NL) model"),
    ({"type_p": T.USER_DEFINED}, "'factor_pile_class' must be set if 'type_p' is PileType.USER_DEFINED"),
    ({"type_p": T.USER_DEFINED, "factor_pile_class": 10}, "'factor_pile_class' must be between 0 and 9 (currently 10)"),
    ({"slip_layer": p.PileSlipLayer.USER_DEFINED},
     "'slip_layer_adhesion' must be set if 'slip_layer' is PileSlipLayer.USER_DEFINED"),
    ({"overrule_tip_section_factor": 10.5}, "'overrule_tip_section_factor' must be between 0 and 10 (currently 10.5)"),
    ({"overrule_tip_shape_factor": -0.1}, "'overrule_tip_shape_factor' must be between 0 and 10 (currently -0.1)"),
    # the base's checks come before the bearing ones
    ({"type_p": T.USER_DEFINED_VIBRATING, "material": p.PileMaterial.USER_DEFINED},
     "'unit_weight_material/e_modulus_material' must be set if 'material' is PileMaterial.USER_DEFINED"),
])
def test_bearing_configuration_refusals(kwargs, message):
    slip_layer = kwargs.pop("slip_layer", p.PileSlipLayer.NONE)
    with pytest.raises(ModelError) as e:
        p._BearingPileTypeConfig(T.PREFAB_CONCRETE, slip_layer, **kwargs)
    assert str(e.value) == message


@pytest.mark.parametrize("missing", ["type_sand_gravel", "type_clay_loam_peat", "material", "type_p",
                                     "load_settlement_curve"])
def test_vibrating_pile_type_needs_every_setting(missing):
    with pytest.raises(ModelError) as e:
        bearing_config(T.USER_DEFINED_LOW_VIBRATING, **{missing: None})
    assert str(e.value) == f"'{missing}' must be set if 'pile_type' is one of {USER_TYPES})"


# `written`: the document entries the accepted settings decide, values as given (an integer stays one)
@pytest.mark.parametrize("kwargs, written", [
    ({"type_sand_gravel": T.USER_DEFINED, "factor_sand_gravel": 0},
     {"type_sand_gravel": (27, "User defined"), "factor_sand_gravel": 0}),
    ({"type_sand_gravel": T.USER_DEFINED, "factor_sand_gravel": 9},
     {"type_sand_gravel": (27, "User defined"), "factor_sand_gravel": 9}),
    ({"type_sand_gravel": T.STEEL, "factor_sand_gravel": 12},
     {"type_sand_gravel": (10, "Steel section"), "factor_sand_gravel": 12}),
    ({"material": p.PileMaterial.USER_DEFINED, "e_modulus_material": 0},
     {"material": (3, "User defined material type"), "material_property": 0}),
    ({"overrule_tip_section_factor": 10, "overrule_tip_shape_factor": 0},
     {"overrule_tip_section_factor": 10, "overrule_tip_shape_factor": 0}),
    ({"qciii_reduction": 500, "use_pre_2016": "yes"}, {"use_pre_2016": "yes", "qciii_reduction": 500}),
])
def test_bearing_configuration_accepts(kwargs, written):
    doc = p._BearingPileTypeConfig(T.PREFAB_CONCRETE, p.PileSlipLayer.NONE, **kwargs).serialize()
    assert [(key, doc[key], type(doc[key])) for key in written] == [(k, v, type(v)) for k, v in written.items()]


def test_tension_configuration_checks_only_the_base_rules():
    with pytest.raises(TypeError):
        p._TensionPileTypeConfig(T.MV, CLAY.ACCORDING_TO_STANDARD)
    with pytest.raises(ModelError, match="^'unit_weight_material/e_modulus_material' must be set"):
        p._TensionPileTypeConfig(T.MV, CLAY.ACCORDING_TO_STANDARD, p.PileMaterial.USER_DEFINED)
    # accepted when built, refused by every shape
    config = p._TensionPileTypeConfig(T.USER_DEFINED, CLAY.ACCORDING_TO_STANDARD, p.PileMaterial.STEEL, 1)
    with pytest.raises(ModelError, match="currently: PileType.USER_DEFINED"):
        config.validate(p.RoundPile)


def test_bearing_document():
    config = p._BearingPileTypeConfig(T.PREFAB_CONCRETE, p.PileSlipLayer.BITUMEN,
                                      type_clay_loam_peat=CLAY.ACCORDING_TO_STANDARD,
                                      load_settlement_curve=p.PileLoadUraduzozevCurve.TWO, material=p.PileMaterial.WOOD,
                                      factor_sand_gravel=12, as_prefab=True)
    doc = config.serialize()
    assert list(doc.items()) == [
        ("pile_type", (0, "Prefabricated concrete pile")), ("slip_layer", (3, "Bitumen")),
        ("slip_layer_adhesion", None), ("type_p", None), ("factor_pile_class", None), ("load_settlement_curve", 1),
        ("use_pre_2016", False), ("as_prefab", True), ("qciii_reduction", None),
        ("overrule_tip_section_factor", None), ("overrule_tip_shape_factor", None), ("type_sand_gravel", None),
        ("factor_sand_gravel", 12),
        ("type_clay_loam_peat", (0, "alpha_s clay/loam/peat according to table 7.f, art. 7.6.2.3 NEN 9997-1:2016 (i)")),
        ("factor_clay_loam_peat", None), ("material", (2, "Timber")), ("material_property", None)]


def test_tension_document():
    config = p._TensionPileTypeConfig(T.USER_DEFINED_VIBRATING, CLAY.USER_DEFINED, p.PileMaterial.USER_DEFINED,
                                      2, 3, 25.0)
    assert list(config.serialize().items()) == [
        ("type_sand_gravel", (25, "User defined (vibrating)")), ("factor_sand_gravel", 2),
        ("type_clay_loam_peat", (1, "User defined")), ("factor_clay_loam_peat", 3),
        ("material", (3, "User defined material type")), ("material_property", 25.0)]
    assert config._type_clay_naming == {CLAY.ACCORDING_TO_STANDARD: "According to standard",
                                        CLAY.USER_DEFINED: "User defined"}
    assert config._type_clay_naming is not config._type_clay_naming


def test_abstract_configuration():
    with pytest.raises(TypeError, match="abstract"):
        p._PileTypeConfig()

    class NoValidate(p._PileTypeConfig):
        _type_clay_naming = {}

    with pytest.raises(TypeError, match="abstract"):
        NoValidate()


def test_pile_type_document_follows_its_shared_objects():
    shape = p.RoundPile(0.4)
    pile_type = p._PileType(shape, bearing_config(T.BORED_DRILLING))
    shape.diameter = 0.5
    doc = pile_type.serialize("Type A")
    assert list(doc) == ["name", "shape", "config"]
    assert doc["name"] == "Type A" and doc["shape"]["data"] == [(0.5, "Diameter [m)")]
    assert doc["config"]["pile_type"] == (12, "Bored pile (drilling mud, uncased borehole)")
    assert pile_type.serialize("Type B")["name"] == "Type B"


def test_pile_defaults_and_keyword_options():
    assert list(p._Pile(1, 2.5).serialize("P1").items()) == [
        ("name", "P1"), ("x", 1), ("y", 2.5), ("pile_head_level", 0.0), ("surcharge", 0.0),
        ("limit_state_str_geo", 0.0), ("serviceability_limit_state", 0.0), ("load_max_min", None)]
    pile = p._Pile(0, 0, pile_head_level=-0.5, load_max_min=(100, -20))
    assert pile.serialize("P2")["load_max_min"] == (100, -20)
    with pytest.raises(TypeError):
        p._Pile(1.0, 2.0, 0.5)
