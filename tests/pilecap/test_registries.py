"""The four registries of a pile model: names, limits, the order of their checks."""

import pytest

from kalvos.errors import ModelError
from kalvos.external import pilecap as p

from _pile_support import CT, bearing_model, bearing_profile, tension_model

SHAPE = p.RoundPile(0.4)


def refused(message, call, *args):
    with pytest.raises(ModelError) as e:
        call(*args)
    assert str(e.value) == message


def views(model):
    return model.materials, model.profiles, model.pile_types, model.piles


def test_material_names():
    model = bearing_model(create_default_materials=False)
    model.create_material("m" * 25, p.SoilType.SAND, 18, 20, 30)
    refused("Name of material can be max. 25 characters long", model.create_material, "m" * 26, p.SoilType.SAND, 18,
            20, 30)
    refused("Material with name '" + "m" * 25 + "' already exists", model.create_material, "m" * 25, p.SoilType.SAND,
            1, 2, 3)
    model.create_material("M" * 25, p.SoilType.SAND, 18, 20, 30)
    model.create_material("é" * 25, p.SoilType.SAND, 18, 20, 30)
    assert list(model.materials) == ["m" * 25, "M" * 25, "é" * 25]


def test_pile_names_and_count():
    model = bearing_model()
    for i in range(199):
        model.create_pile(f"P{i}", 0, 0, 0, 0, 0, 0)
    model.create_pile("p" * 10, 0, 0, 0, 0, 0, 0)
    refused("Pile with name 'P0' already exists", model.create_pile, "P0", 0, 0, 0, 0, 0, 0)
    refused("Name of pile can be max. 10 characters long", model.create_pile, "q" * 11, 0, 0, 0, 0, 0, 0)
    refused("Maximum number of piles reached (200)", model.create_pile, "new", 0, 0, 0, 0, 0, 0)
    assert len(model.piles) == 200


def test_pile_names_are_exact():
    model = tension_model()
    for name in ("pile", "Pile", "pile "):
        model.create_pile(name, 0, 0, 0)
    refused("Name of pile can be max. 10 characters long", model.create_pile, "abcdefghi  ", 0, 0, 0)
    assert [pile["name"] for pile in model.piles] == ["pile", "Pile", "pile "]


def test_profile_count_comes_before_its_name():
    model = bearing_model()
    for i in range(350):
        bearing_profile(model, f"CPT {i}", layers=[])
    refused("Maximum number of profiles is 350 (currently: 350)", bearing_profile, model, "CPT 0")
    assert len(model.profiles) == 350


def test_profile_names_and_layer_materials():
    model = bearing_model()
    bearing_profile(model)
    refused("Profile with name 'CPT 1' already exists", bearing_profile, model)
    layers = [p.ProfileLayer(0, "Undetermined"), p.ProfileLayer(-1, "Mud"), p.ProfileLayer(-2, "Peat, not pl, weak"),
              p.ProfileLayer(-3, "Slime")]
    refused("Material with name 'Mud' does not exist (layer 2).", bearing_profile, model, "CPT 2", layers)
    bearing_profile(model, "CPT 3", layers=[])
    assert [profile["name"] for profile in model.profiles] == ["CPT 1", "CPT 3"]


def test_a_model_without_defaults_needs_its_materials_first():
    model = tension_model(create_default_materials=False)
    assert model.materials == {}
    layers = [p.ProfileLayer(0, "Sand")]
    refused("Material with name 'Sand' does not exist (layer 1).", model.create_profile, "CPT", layers, 0, 0,
            [(0, 1)], 0, -10, -2)
    model.create_material("Sand", p.SoilType.SAND, 17, 19, 30)
    model.create_profile("CPT", layers, 0, 0, [(0, 1)], 0, -10, -2)


def test_registries_are_independent():
    model = bearing_model(create_default_materials=False)
    model.create_material("X", p.SoilType.CLAY, 15, 15, 20)
    bearing_profile(model, "X", layers=[p.ProfileLayer(0, "X")])
    model.create_pile_type("X", SHAPE, p.PileType.BORED_DRILLING, p.PileSlipLayer.NONE)
    model.create_pile("X", 0, 0, 0, 0, 0, 0)
    assert [len(v) for v in views(model)] == [1, 1, 1, 1]


@pytest.mark.parametrize("calculation_type", [CT.DESIGN_CALCULATION, CT.COMPLETE_CALCULATION])
def test_verification_allows_one_pile_type(calculation_type):
    model = bearing_model(calculation_type)
    model.create_pile_type("A", SHAPE, p.PileType.BORED_DRILLING, p.PileSlipLayer.NONE)
    before = views(model)
    message = "Cannot create more than 1 pile type in combination with calculation of type 'Verification'"
    for name in ("A", "B"):
        refused(message, model.create_pile_type, name, SHAPE, p.PileType.BORED_DRILLING, p.PileSlipLayer.NONE)
    # the configuration and the shape are checked before the limit
    with pytest.raises(ModelError, match="^'pile_type' for Bearing Piles"):
        model.create_pile_type("C", SHAPE, p.PileType.PREFAB_CONCRETE, p.PileSlipLayer.NONE)
    assert views(model) == before


def test_other_kinds_take_any_number_of_pile_types():
    bearing, tension = bearing_model(CT.INDICATION_BEARING_CAPACITY), tension_model()
    for i in range(3):
        bearing.create_pile_type(f"long name {i}", SHAPE, p.PileType.BORED_DRILLING, p.PileSlipLayer.NONE)
        tension.create_pile_type(f"long name {i}", SHAPE, p.PileType.BORED_DRILLING, p.PileTypeClayLoamPeat.ACCORDING_TO_STANDARD,
                                 p.PileMaterial.CONCRETE)
    refused("Pile type with name 'long name 0' already exists", tension.create_pile_type, "long name 0", SHAPE,
            p.PileType.BORED_DRILLING, p.PileTypeClayLoamPeat.ACCORDING_TO_STANDARD, p.PileMaterial.CONCRETE)
    assert len(bearing.pile_types) == len(tension.pile_types) == 3


def test_abstract_model():
    with pytest.raises(TypeError, match="abstract"):
        p._Model(p.ConstructionSequence.CPT_EXCAVATION_INSTALL, None, 0)

    class NoDocument(p._Model):
        _default_materials = []

    with pytest.raises(TypeError, match="abstract"):
        NoDocument(p.ConstructionSequence.CPT_EXCAVATION_INSTALL, None, 0)

    class Complete(NoDocument):
        def _serialize(self):
            return super()._serialize()

    model = Complete(p.ConstructionSequence.INSTALL_CPT_EXCAVATION, bearing_model()._calculation_options, 0)
    assert model._serialize()["construction_sequence"] == 2 and model.materials == {}


class PairsAs(dict):
    """A registry an app replaced: its items() gives each (name, element) pair made by `form`."""

    def __init__(self, registry, form):
        super().__init__(registry)
        self._form = form

    def items(self):
        return [self._form(pair) for pair in dict.items(self)]


REGISTRIES = ("_materials", "_profiles", "_pile_types", "_piles")


@pytest.mark.parametrize("form", [list, iter, tuple], ids=["lists", "iterators", "tuples"])
def test_registries_whose_items_are_other_pairs(form):
    model = bearing_model()
    bearing_profile(model)
    model.create_pile_type("T", SHAPE, p.PileType.BORED_DRILLING, p.PileSlipLayer.NONE)
    model.create_pile("P", 0, 0, 0, 0, 0, 0)
    before = views(model)
    for registry in REGISTRIES:
        setattr(model, registry, PairsAs(getattr(model, registry), form))
    assert views(model) == before


@pytest.mark.parametrize("form, error, message", [
    (lambda pair: (*pair, 3), ValueError, "dictionary update sequence element #0 has length 3; 2 is required"),
    (lambda pair: pair[1], TypeError, "cannot convert dictionary update sequence element #0 to a sequence"),
])
@pytest.mark.parametrize("view", ["materials", "profiles", "pile_types", "piles"])
def test_registries_whose_items_are_no_pairs(view, form, error, message):
    model = bearing_model()
    bearing_profile(model)
    model.create_pile_type("T", SHAPE, p.PileType.BORED_DRILLING, p.PileSlipLayer.NONE)
    model.create_pile("P", 0, 0, 0, 0, 0, 0)
    registry = "_" + view
    setattr(model, registry, PairsAs(getattr(model, registry), form))
    with pytest.raises(error) as e:
        getattr(model, view)
    assert str(e.value) == message
