"""The enumerations of the pile model and the naming tables keyed by their members."""

import enum

import pytest

from kalvos.external import pilecap as p

ENUMS = {
    "SoilType": [("GRAVEL", 0), ("SAND", 1), ("LOAM", 2), ("CLAY", 3), ("PEAT", 4)],
    "MaxConeResistType": [("STANDARD", 0), ("MANUAL", 1)],
    "CPTRule": [("NEN", 0), ("CUR", 1), ("TYPE_3", 2), ("QC_ONLY", 3)],
    "ConstructionSequence": [
        ("CPT_EXCAVATION_INSTALL", 1), ("INSTALL_CPT_EXCAVATION", 2), ("EXCAVATION_CPT_INSTALL", 3),
        ("EXCAVATION_INSTALL_CPT", 4), ("INSTALL_EXCAVATION_CPT", 5), ("CPT_INSTALL_EXCAVATION", 6),
        ("EXCAVATION_CPT_BOTH_BEFORE_AND_AFTER_INSTALL", 7)],
    "_MainCalculationType": [("PRELIMINARY_DESIGN", 0), ("VERIFICATION", 1)],
    "CalculationType": [
        ("DESIGN_CALCULATION", 0), ("COMPLETE_CALCULATION", 1), ("INDICATION_BEARING_CAPACITY", 2),
        ("BEARING_CAPACITY_AT_FIXED_PILE_TIP_LEVEL", 3), ("PILE_TIP_LEVEL_AND_NET_BEARING_CAPACITY", 4)],
    "_ReductionConeResistance": [("SAFE", 0), ("BEGEMANN", 1), ("MANUAL", 2)],
    "PileType": [(name, i) for i, name in enumerate([
        "PREFAB_CONCRETE", "CLOSED_STEEL", "DRIVEN_TUBE_BACK_DRIVING", "DRIVEN_TUBE_BACK_VIBRATION",
        "TAPERED_TIMBER", "STRAIGHT_TIMBER", "SCREW_LOST_TIP", "SCREW_WITH_GROUT", "PREFAB_WITH_GROUT",
        "PREFAB_WITHOUT_GROUT", "STEEL", "CONTINUOUS_FLIGHT_AUGER", "BORED_DRILLING", "BORED_SHELLING",
        "OPEN_STEEL", "MV", "MICRO_DOUBLE_EXTORTED", "MICRO_DOUBLE_NOT_EXTORTED", "MICRO_SINGLE_EXTORTED",
        "MICRO_SINGLE_NOT_EXTORTED", "MICRO_ANCHOR_BORED", "MICRO_ANCHOR_SCREWED", "MICRO_VIBRATED",
        "GROUTED_STEEL_PROFILE", "GROUTED_STEEL_PIPE", "USER_DEFINED_VIBRATING", "USER_DEFINED_LOW_VIBRATING",
        "USER_DEFINED"])],
    "PileTypeClayLoamPeat": [("ACCORDING_TO_STANDARD", 0), ("USER_DEFINED", 1)],
    "PileLoadUraduzozevCurve": [("ONE", 0), ("TWO", 1), ("THREE", 2)],
    "PileMaterial": [("CONCRETE", 0), ("STEEL", 1), ("TIMBER", 2), ("USER_DEFINED", 3)],
    "PileSlipLayer": [("NONE", 0), ("SYNTHETIC", 1), ("BENTONITE", 2), ("BITUMEN", 3), ("USER_DEFINED", 4)],
}
ALIASES = {"CPTRule": {"NEN_STRESS": "NEN"}, "PileMaterial": {"WOOD": "TIMBER"}}


@pytest.mark.parametrize("name", list(ENUMS))
def test_members_values_and_order(name):
    cls = getattr(p, name)
    assert cls.__bases__ == (enum.Enum,) and not issubclass(cls, int)
    assert [(m.name, m.value) for m in cls] == ENUMS[name]
    assert cls.__module__ == "kalvos.external.pilecap"
    declared = list(cls.__members__)
    assert set(cls.__annotations__) == set(declared)
    assert set(cls.__annotations__.values()) == {f"'{name}'"}
    for member, value in ENUMS[name]:
        assert cls(value) is cls[member]
        assert cls[member] != value


@pytest.mark.parametrize("name", list(ENUMS))
def test_lookups_that_fail(name):
    cls = getattr(p, name)
    with pytest.raises(ValueError):
        cls(max(v for _, v in ENUMS[name]) + 1)
    with pytest.raises(KeyError):
        cls["NO_SUCH_MEMBER"]


def test_aliases_are_the_earlier_member():
    for enum_name, aliases in ALIASES.items():
        cls = getattr(p, enum_name)
        for alias, original in aliases.items():
            assert cls[alias] is cls[original] and getattr(cls, alias).name == original
    assert p.CPTRule(0) is p.CPTRule.NEN
    assert len(p.PileMaterial) == 4


@pytest.mark.parametrize("a, b", [
    (p.PileType.STEEL, p.PileMaterial.STEEL),
    (p.PileType.USER_DEFINED, p.PileSlipLayer.USER_DEFINED),
    (p.MaxConeResistType.MANUAL, p.PileTypeClayLoamPeat.USER_DEFINED),
    (p.SoilType.SAND, p.CPTRule.CUR),
])
def test_no_equality_across_enumerations(a, b):
    assert a != b and not a == b


def test_type_naming_covers_every_pile_type():
    assert list(p._TYPE_NAMING) == list(p.PileType)
    assert p._TYPE_NAMING[p.PileType.PREFAB_CONCRETE] == "Prefabricated concrete pile"
    assert p._TYPE_NAMING[p.PileType.PREFAB_WITH_GROUT] == "Prefabricated screw pile with grout*"
    assert p._TYPE_NAMING[p.PileType.BORED_SHELLING] == "Bored pile (shelling tech., permanent casting)"
    assert p._TYPE_NAMING[p.PileType.USER_DEFINED] == "User defined"
    assert p._TYPE_NAMING[p.PileType.USER_DEFINED_LOW_VIBRATING] == "User defined (low vibrating)"


def test_material_and_slip_layer_naming():
    assert p._MATERIAL_NAMING == {p.PileMaterial.CONCRETE: "Concrete", p.PileMaterial.STEEL: "Steel",
                                  p.PileMaterial.TIMBER: "Timber",
                                  p.PileMaterial.USER_DEFINED: "User defined material type"}
    assert p._MATERIAL_NAMING[p.PileMaterial.WOOD] == "Timber"
    assert list(p._SLIP_LAYER_NAMING.items()) == [
        (p.PileSlipLayer.NONE, "None"), (p.PileSlipLayer.SYNTHETIC, "Synthetic"),
        (p.PileSlipLayer.BENTONITE, "Bentonite"), (p.PileSlipLayer.BITUMEN, "Bitumen"),
        (p.PileSlipLayer.USER_DEFINED, "User defined")]
    # keyed by members, never by their values
    assert 0 not in p._TYPE_NAMING and 2 not in p._MATERIAL_NAMING


def test_shape_kinds_nested_in_the_shape_base():
    shape = p._PileShape._Shape
    assert shape.__qualname__ == "_PileShape._Shape"
    assert [m.value for m in shape] == [
        (0, "Round pile"), (1, "Rectangular pile"), (2, "Round pile with enlarged base"),
        (3, "Rectangular pile with enlarged base"), (4, "Round tapered pile"),
        (5, "Round hollow pile with closed base"), (6, "Round pile with lost tip"),
        (7, "Round pile with in situ formed base"), (8, "Section"), (9, "Round open-ended hollow pile"),
        (10, "H-shaped profile"), (11, "User defined")]
    assert [m.name for m in shape][:3] == ["ROUND", "RECT", "ROUND_ENL"]
