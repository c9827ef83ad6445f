"""Models and fixtures shared by the settlement tests. (No conftest.py: the modules import it by name.)"""
import json

import pytest

# The worker job tests' clock, job fixture and multipart reader, shared rather than copied.
import _runner_support as runner_support

from kalvos.core import _Context
from kalvos.external.sinkage import CalculationModel, ConsolidationModel, Model1D, Model2D

KOPPEJAN, TERZAGHI = CalculationModel.NEN_KOPPEJAN, ConsolidationModel.TERZAGHI


@pytest.fixture
def job(platform, monkeypatch):
    monkeypatch.setattr(_Context, "job_token", "job-tok")
    return platform


def model_1d(**kwargs):
    return Model1D(KOPPEJAN, TERZAGHI, **kwargs)


def model_2d(bottom=((0.0, 0.0), (100.0, 0.0)), **kwargs):
    return Model2D(KOPPEJAN, TERZAGHI, list(bottom), **kwargs)


def flat(model, y, xs=(0.0, 100.0)):
    """Points of a horizontal line at level y through the given x values."""
    return [model.create_point(x, y) for x in xs]


def twin_area(curve_list, y=0.0):
    """area_above_horizontal in plain Python: the trapezoid sum over the curves."""
    area = 0.0
    for curve in curve_list._curves:
        mean = (curve._p1._y + curve._p2._y) / 2 - y
        width = curve._p2._x - curve._p1._x
        area = area + width * mean
    return area


def valid_2d(**kwargs):
    """A 2D model that passes validation: one layer under a phreatic pl-line."""
    m = model_2d(**kwargs)
    pl = m.create_pl_line(flat(m, 4.0), is_phreatic=True)
    m.create_layer(flat(m, 5.0), "Sand", pl, 0)
    return m


def as_json(document):
    """The JSON text of a document: key order and JSON types (1 against 1.0) both show."""
    return json.dumps(document)
