"""Profiles from parsed CPT data: row layouts, dropped rows, ground levels and header values."""

import datetime as dt

import pytest

from kalvos.errors import ModelError
from kalvos.external import pilecap as p

from _pile_support import GEF, MISSING, bearing_model, tension_model

convert = p._Model._cpt_from_gef_data
FILLER = 987000000.0


def rows(data, **kwargs):
    return convert(data, **kwargs)[1]._measurements


@pytest.mark.parametrize("columns, expected", [
    ({"fs": MISSING, "Rf": [0.012, 0.02]}, [[-0.1, 1.5, FILLER, 1.2], [-0.6, 2.0, FILLER, 2.0]]),
    ({"fs": [0.05, 0.06], "Rf": [0.012, 0.02]}, [[-0.1, 1.5, 0.05, FILLER, 1.2], [-0.6, 2.0, 0.06, FILLER, 2.0]]),
    ({"fs": [0.05, 0.06], "Rf": []}, [[-0.1, 1.5, 0.05], [-0.6, 2.0, 0.06]]),
    ({"fs": None, "Rf": MISSING}, [[-0.1, 1.5], [-0.6, 2.0]]),
])
def test_row_layouts(columns, expected):
    assert rows(GEF(**columns)) == expected


def test_incomplete_measurements_are_left_out_by_position():
    data = GEF(elevation=[-100, -200, -300, -400, -500], qc=[1.0, None, 3.0, 4.0, 5.0, 6.0],
               fs=[0.1, 0.2, None, 0.4, 0.5], Rf=[0.01, 0.02, 0.03, None, 0.05])
    assert rows(data) == [[-0.1, 1.0, 0.1, FILLER, 1.0], [-0.5, 5.0, 0.5, FILLER, 5.0]]
    assert data.qc == [1.0, None, 3.0, 4.0, 5.0, 6.0]  # the data are only read


@pytest.mark.parametrize("data, error", [
    (GEF(elevation=[None], qc=[1.0]), TypeError),
    (GEF(elevation=[-100, -200], qc=[1.0, 2.0], Rf=[0.1]), IndexError),
    (GEF(qc=MISSING), AttributeError),
    (GEF(name=MISSING), AttributeError),
    (GEF(x_y_coordinates=[1.0]), IndexError),
    (GEF(gef_file_date=20210704), TypeError),
])
def test_data_that_cannot_be_read(data, error):
    with pytest.raises(error):
        convert(data)


@pytest.mark.parametrize("manual, data_level, expected", [
    (None, 1250, 1.25),
    (None, 1250.0, 1.25),
    (-0.75, None, -0.75),
    # a level of 0 m is a level: the data's own is not read
    (0, 1250, 0),
    (0.0, "not read", 0.0),
])
def test_ground_level(manual, data_level, expected):
    record = convert(GEF(ground_level_wrt_reference=data_level), manual)[1]
    assert record._ground_level == expected and type(record._ground_level) is type(expected)


@pytest.mark.parametrize("data_level", [None, "1250", MISSING])
def test_ground_level_missing(data_level):
    with pytest.raises(ModelError) as e:
        convert(GEF(ground_level_wrt_reference=data_level))
    assert str(e.value) == "Could not read ground level from cpt. Please provide a manual ground level."


def test_header_values_when_present_and_truthy():
    data = GEF(project_name="Dike", project_id="P-7", client="Ada", x_y_coordinates=(0.0, 0.0), excavation_depth=1.5,
               gef_version_number="1.1.0", gef_file_date="2021-07-04")
    name, record = convert(data, cpt_rule=p.CPTRule.CUR, min_layer_thickness=0.25)
    assert name == "CPT-01"
    doc = record.serialize()
    assert [doc[k] for k in ("rule", "min_layer_thickness", "imported", "project_name", "project_id", "client_name",
                             "file_date", "gef_version", "x", "y", "excavation_depth")] == [
        1, 0.25, True, "Dike", "P-7", "Ada", "2021-07-04", "1.1.0", 0.0, 0.0, 1.5]
    assert record._file_date == dt.datetime(2021, 7, 4)


@pytest.mark.parametrize("values", [
    {},
    {"project_name": "", "project_id": None, "client": "", "x_y_coordinates": (), "excavation_depth": 0,
     "gef_version_number": "", "gef_file_date": "2021-13-01"},
    {"gef_file_date": "04-07-2021"},
])
def test_header_values_absent_keep_the_record_defaults(values):
    doc = convert(GEF(**values))[1].serialize()
    assert [doc[k] for k in ("project_name", "project_id", "client_name", "file_date", "gef_version", "x", "y",
                             "excavation_depth")] == [
        "Unknown", "", "Unknown", "1900-01-01", "Unknown", FILLER, FILLER, 0.0]


def test_row_limit_counts_kept_rows():
    n = 5001
    convert(GEF(elevation=[-1] * n, qc=[1.0] * (n - 1) + [None], Rf=MISSING))
    with pytest.raises(ModelError, match=r"\(5001\)$"):
        convert(GEF(elevation=[-1] * n, qc=[1.0] * n, Rf=MISSING))


def test_import_into_each_kind():
    bearing, tension = bearing_model(), tension_model()
    layers = [p.ProfileLayer(1.0, "Undetermined")]
    data = GEF(x_y_coordinates=(155000.0, 463000.0))
    bearing.import_profile(data, layers, 1.0, 2.0, -1.0, -15.0, 1.1, -2.0, -6.0, 0.2)
    tension.import_profile(data, layers, 1.0, 2.0, -1.0, -15.0, -4.0, "", 0.5, cpt_rule=p.CPTRule.TYPE_3)
    b, t = bearing.profiles[0], tension.profiles[0]
    assert (b["name"], b["x"], b["cpt"]["x"], b["cpt"]["ground_level"], b["overconsolidation_ratio"]) == (
        "CPT-01", 1.0, 155000.0, 1.25, 1.1)
    assert (t["name"], t["top_tension_zone"], t["cpt"]["ground_level"], t["cpt"]["rule"]) == ("CPT-01", -4.0, 0.5, 2)
    with pytest.raises(ModelError, match="^Profile with name 'CPT-01' already exists"):
        bearing.import_profile(data, layers, 5.0, 6.0, -1.0, -15.0, 1.0, -2.0, -6.0, 0.2)
    bearing.import_profile(data, layers, 5.0, 6.0, -1.0, -15.0, 1.0, -2.0, -6.0, 0.2, "second")
    assert [x["x"] for x in bearing.profiles] == [1.0, 5.0]
    with pytest.raises(TypeError):
        tension.import_profile(data, layers, 1.0, 2.0, -1.0, -15.0, -4.0, "x", 0.5, p.CPTRule.NEN)


def test_import_from_parsed_cpt_data_of_geo():
    geo = pytest.importorskip("kalvos.geo")
    data = geo.GEFData({"headers": {"name": "CPT-7", "ground_level_wrt_reference": 1200, "project_name": "Dijk",
                                    "gef_file_date": "2021-07-04", "x_y_coordinates": [155000.0, 463000.0]},
                        "measurement_data": {"elevation": [-100, -200], "qc": [1.0, 2.0], "Rf": [0.01, 0.02]}})
    name, record = convert(data)
    doc = record.serialize()
    assert name == "CPT-7" and doc["measurements"] == [[-0.1, 1.0, FILLER, 1.0], [-0.2, 2.0, FILLER, 2.0]]
    assert (doc["ground_level"], doc["project_name"], doc["file_date"], doc["x"]) == (1.2, "Dijk", "2021-07-04",
                                                                                      155000.0)
