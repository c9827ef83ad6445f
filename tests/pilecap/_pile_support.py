"""Models, a CPT-data stand-in and the job fixture shared by the pile model tests. (No conftest.py:
the modules import it by name.)"""

import pytest

from kalvos.core import _Context
from kalvos.external import pilecap as p
from testplatform import hubclient_routes  # noqa: F401 (temporary storage on the test platform)

CT = p.CalculationType
SEQUENCE = p.ConstructionSequence.CPT_EXCAVATION_INSTALL


@pytest.fixture
def job(platform, monkeypatch):
    monkeypatch.setattr(_Context, "job_token", "job-tok")
    return platform


def bearing_model(calculation_type=CT.BEARING_CAPACITY_AT_FIXED_PILE_TIP_LEVEL, reduction=None, **kwargs):
    options = p.BearingPilesCalculationOptions(calculation_type, True, trajectory_begin_end_interval=(-10, -20, 0.5),
                                               net_bearing_capacity=500, cpt_test_level=-1.0)
    return p.BearingPilesModel(SEQUENCE, options, -1.5, reduction, **kwargs)


def tension_model(calculation_type=CT.BEARING_CAPACITY_AT_FIXED_PILE_TIP_LEVEL, reduction=None, **kwargs):
    options = p.TensionPilesCalculationOptions(calculation_type, False)
    return p.TensionPilesModel(SEQUENCE, options, -1.5, reduction, **kwargs)


def bearing_profile(model, name="CPT 1", layers=None, measurements=((0.5, 1.0), (0.0, 2.5))):
    layers = [p.ProfileLayer(0.5, "BClay, clean, moderate")] if layers is None else layers
    model.create_profile(name, layers, 10.0, 20.0, list(measurements), -1.0, -15.0, 1.0, -2.0, -5.0, 0.1)


def tension_profile(model, name="CPT 1", layers=None, measurements=((0.5, 1.0), (0.0, 2.5))):
    layers = [p.ProfileLayer(0.5, "BClay, clean, moderate")] if layers is None else layers
    model.create_profile(name, layers, 10.0, 20.0, list(measurements), -1.0, -15.0, -3.0)


def complete_bearing(**kwargs):
    model = bearing_model(**kwargs)
    bearing_profile(model)
    model.create_pile_type("Type 1", p.RoundPile(0.4), p.PileType.BORED_DRILLING, p.PileSlipLayer.NONE)
    model.create_pile("P1", 1.0, 2.0, 0.0, 5.0, 100.0, 80.0)
    return model


class GEF:
    """Parsed CPT data as the import reads it: attributes only."""

    def __init__(self, **attrs):
        defaults = {"name": "CPT-01", "elevation": [-100, -600], "qc": [1.5, 2.0], "Rf": [0.012, 0.02],
                    "ground_level_wrt_reference": 1250}
        defaults.update(attrs)
        for key, value in defaults.items():
            if value is not _MISSING:
                setattr(self, key, value)


_MISSING = object()
MISSING = _MISSING


def multipart_parts(content_type, body):
    """The parts of a multipart/form-data body: {name: (filename, content)}."""
    from email.parser import BytesParser

    msg = BytesParser().parsebytes(b"Content-Type: " + content_type.encode() + b"\r\n\r\n" + body)
    assert msg.is_multipart()
    return {part.get_param("name", header="content-disposition"): (part.get_filename(), part.get_payload(decode=True))
            for part in msg.get_payload()}


# The models of the golden documents: every kind of element, names beyond ASCII, materials made out of
# name order.
def golden_bearing():
    options = p.BearingPilesCalculationOptions(CT.PILE_TIP_LEVEL_AND_NET_BEARING_CAPACITY, True, 100,
                                               trajectory_begin_end_interval=(-10, -25.5, 0.5),
                                               net_bearing_capacity=1200, xi3=1.39, use_almere_rules=True)
    model = p.BearingPilesModel(p.ConstructionSequence.EXCAVATION_CPT_INSTALL, options, -2, 2.5,
                                create_default_materials=False)
    model.create_material("zand, grof", p.SoilType.SAND, 18.0, 20.0, 32.5, 0.25)
    model.create_material("Klei, slap ü", p.SoilType.CLAY, 15, 15.5, 17.5, color=p.Color(10, 20, 30))
    layers = [p.ProfileLayer(0.5, "zand, grof"), p.ProfileLayer(-4, "Klei, slap ü")]
    model.create_profile("Sondering α", layers, 155000.0, 463000.25, [(0.5, 1.25), (0.48, 1.5)], -1.0, -18.0, 1.0,
                         -4.0, -6.5, 0.11)
    model.import_profile(GEF(name="CPT-€", project_name="Dijk", gef_file_date="2020-02-29",
                             x_y_coordinates=(155001.5, 463001.0)), layers, 155001.5, 463001.0, -1.2, -18.0, 1.5,
                         -4.0, -6.5, 0.0)
    model.create_pile_type("Boorpaal", p.RoundPile(0.45), p.PileType.BORED_DRILLING, p.PileSlipLayer.BITUMEN,
                           material=p.PileMaterial.CONCRETE, type_clay_loam_peat=CLAY_STANDARD,
                           load_settlement_curve=p.PileLoadUraduzozevCurve.TWO, overrule_tip_shape_factor=0.9)
    model.create_pile_type("Holle paal", p.HollowPile(0.5, 12), p.PileType.CLOSED_STEEL, p.PileSlipLayer.NONE)
    model.create_pile("P-1", 0.0, 0.0, -0.5, 5.0, 1000, 750.5)
    model.create_pile("P-ü", 3.5, 0.0, -0.5, 5.0, 1000, 750.5)
    return model


def golden_tension():
    options = p.TensionPilesCalculationOptions(CT.BEARING_CAPACITY_AT_FIXED_PILE_TIP_LEVEL, False, 10.0, 5,
                                               gamma_st=1.35, use_compaction=True)
    model = p.TensionPilesModel(p.ConstructionSequence.INSTALL_EXCAVATION_CPT, options, -1.0, "handmatig",
                                create_default_materials=False)
    model.create_material("Veen ö", p.SoilType.PEAT, 10.0, 10.5, 15.0, 0.2, p.MaxConeResistType.MANUAL, 1.5, False)
    layers = [p.ProfileLayer(0.0, "Veen ö", 1.0, 2.0, 1.5)]
    model.create_profile("Trek 1", layers, 1.0, 2.0, [(0.0, 0.5, 0.01)], -0.5, -12.0, -3.0, cpt_rule=p.CPTRule.CUR)
    model.create_pile_type("Trekpaal", p.HShapedPile(0.3, 0.3, 12, 20), p.PileType.STEEL, CLAY_STANDARD,
                           p.PileMaterial.STEEL)
    model.create_pile("T-1", 1.0, 1.0, 0.0, (250.0, -125.0))
    return model


CLAY_STANDARD = p.PileTypeClayLoamPeat.ACCORDING_TO_STANDARD
GOLDEN_METADATA = dict(file_name="golden.foi", company="Ingenieursbureau ß", title_1="Golden", title_2="document",
                       project_id="G-1", location="Delft")


class Clock:
    """time.sleep and time.monotonic of the worker polling, moved by the tests instead of waited."""

    def __init__(self):
        self.now = 5000.0

    def sleep(self, seconds):
        self.now += seconds

    def read(self):
        return self.now


@pytest.fixture
def worker(job, monkeypatch):
    import time

    clock = Clock()
    monkeypatch.setattr(time, "sleep", clock.sleep)
    monkeypatch.setattr(time, "monotonic", clock.read)
    return job
