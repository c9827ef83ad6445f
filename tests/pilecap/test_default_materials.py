"""The built-in soil materials of both model kinds, against the expected table."""

import json
import pathlib

import pytest

from kalvos.core import Color
from kalvos.errors import ModelError
from kalvos.external import pilecap as p

from _pile_support import bearing_model, tension_model

EXPECTED = json.loads((pathlib.Path(__file__).parent / "default_materials.json").read_text())
KINDS = [("bearing", p.BearingPilesModel, bearing_model), ("tension", p.TensionPilesModel, tension_model)]


@pytest.mark.parametrize("kind, cls, make", KINDS, ids=[k[0] for k in KINDS])
def test_table_value_by_value(kind, cls, make):
    rows = make(create_default_materials=False)._default_materials
    assert len(rows) == 56
    for row, expected in zip(rows, EXPECTED[kind]):
        assert type(row) is tuple and len(row) == 11
        name, soil_type, *values, color = row
        assert [name, soil_type, *values, color.marevia] == [expected[0], p.SoilType[expected[1]], *expected[2:]]
        assert all(type(v) is float for v in values) and isinstance(color, Color)


@pytest.mark.parametrize("kind, cls, make", KINDS, ids=[k[0] for k in KINDS])
def test_new_model_holds_the_defaults_as_materials(kind, cls, make):
    materials = make().materials
    assert list(materials) == [row[0] for row in EXPECTED[kind]]
    for (name, soil_type, gam_dry, gam_wet, phi, cohesion, cu, cc, ca, e0, code) in EXPECTED[kind]:
        assert materials[name] == {
            "color": code, "soil_type": p.SoilType[soil_type].value, "gam_dry": gam_dry, "gam_wet": gam_wet, "e0": e0,
            "diameter_d50": 0.2, "min_void_ratio": 0.4, "max_void_ratio": 0.8, "cohesion": cohesion, "phi": phi,
            "cu": cu, "max_cone_resist_type": 0, "max_cone_resist": 0.0, "use_tension": True, "ca": ca, "cc": cc}


@pytest.mark.parametrize("flag, count", [(True, 56), ("yes", 56), (False, 0), (0, 0), (None, 0)])
def test_create_default_materials_by_truth(flag, count):
    assert len(bearing_model(create_default_materials=flag).materials) == count


def test_every_access_is_new():
    model = tension_model()
    first, second = model._default_materials, model._default_materials
    assert first == second and first is not second and first[0][10] is not second[0][10]
    first.clear()
    assert len(model._default_materials) == 56
    a, b = bearing_model(), bearing_model()
    assert a._materials["Undetermined"] is not b._materials["Undetermined"]


def test_a_default_name_is_taken():
    with pytest.raises(ModelError) as e:
        bearing_model().create_material("Undetermined", p.SoilType.LOAM, 1, 1, 1)
    assert str(e.value) == "Material with name 'Undetermined' already exists"


@pytest.mark.parametrize("cls, head", [(p.BearingPilesModel, "Create a Bearing Piles (EC7-NL) model."),
                                       (p.TensionPilesModel, "Create a Tension Piles (EC7-NL) model.")])
def test_constructor_doc_lists_the_defaults(cls, head):
    doc = cls.__init__.__doc__
    assert doc.startswith(head)
    listed = doc.split("The default materials are:")[1].split("\n\n")[1]
    assert [line.strip()[2:] for line in listed.splitlines()] == [row[0] for row in EXPECTED["bearing"][:-1]]


def test_a_malformed_row_stops_at_that_row():
    class Short(p.BearingPilesModel):
        @property
        def _default_materials(self):
            rows = super()._default_materials
            return rows[:2] + [rows[2][:10]] + rows[3:]

    with pytest.raises(ValueError, match=r"^not enough values to unpack \(expected 11, got 10\)$"):
        Short(p.ConstructionSequence.CPT_EXCAVATION_INSTALL, None, 0.0)
