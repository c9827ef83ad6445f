"""Vertical drains: their construction checks, their document for each schedule kind, and the checks that
relate a drain to the model at input generation."""
import pytest

from kalvos.errors import ModelError
from kalvos.external.sinkage import DrainageSimpleMode, DrainGrid, DrainType, VerticalDrain, _Model

from _sinkage_support import as_json, flat, model_1d, model_2d, valid_2d

STRIP, COLUMN, SAND = DrainType.STRIP, DrainType.COLUMN, DrainType.SAND_WALL
BASE = dict(range_from=10.0, range_to=90.0, bottom_position=-5.0, center_to_center=1.0, width_diameter=0.1,
            start_of_drainage=0.0, phreatic_level_in_drain=0.0)


def drain(drain_type, **changes):
    kwargs = dict(BASE, grid=DrainGrid.RECTANGULAR, thickness=0.003 if drain_type is STRIP else None)
    kwargs.update(changes)
    return VerticalDrain(drain_type, **kwargs)


@pytest.mark.parametrize("drain_type, changes, message", [
    (STRIP, {"thickness": 0, "center_to_center": 0}, "'thickness' must be set for vertical drain of type 'DrainType.STRIP'"),
    (STRIP, {"thickness": 1000.5}, "'thickness' must be between 0.001 and 1000 (1000.5)"),
    (COLUMN, {"grid": None, "schedule": [(-1, 0, 0)]}, "'grid' must be set for vertical drain of type 'DrainType.COLUMN'"),
    (SAND, {"schedule": DrainageSimpleMode(0, 1, 2, 3)},
     "'position_drain' must be set for vertical drain of type 'DrainType.SAND_WALL' with schedule"),
    (SAND, {"schedule": [(1, 2, 3)]},
     "'position_drain' must be set for vertical drain of type 'DrainType.SAND_WALL' with schedule"),
    (STRIP, {"schedule": [(0, 200000, 0), (0, 0, 0), (-1, 0, 0)]},
     "First entry (time) of all entries in 'schedule' must be between 0 and 100000"),
    (STRIP, {"schedule": [(0, 200000, 0)]},
     "Second entry (underpressure) of all entries in 'schedule' must be between 0 and 100000"),
    (SAND, {"position_drain": 0.0, "schedule": [(0, 0, -10001)]},
     "Third entry (tube pressure) of all entries in 'schedule' must be between -10000 and 10000"),
    (COLUMN, {"schedule": [(0, 0, 100001)]},
     "Third entry (water head) of all entries in 'schedule' must be between -100000 and 100000"),
    (STRIP, {"phreatic_level_in_drain": None},
     "'start_of_drainage' and 'phreatic_level_in_drain' must be set if drainage schedule is not of type 'List' "
     "(detailed input)"),
    (STRIP, {"start_of_drainage": 100001}, "'start_of_drainage' must be between 0 and 100000 (100001)"),
    (STRIP, {"schedule": DrainageSimpleMode(-1, 200000, 0, 0)}, "'schedule.begin_time' must be between 0 and 100000 (-1)"),
    (STRIP, {"schedule": DrainageSimpleMode(0, 200000, 0, 0)}, "'schedule.end_time' must be between 0 and 100000 (200000)"),
    (STRIP, {"schedule": DrainageSimpleMode(0, 1, -0.5, 0)}, "'schedule.underpressure' must be between 0 and 100000 (-0.5)"),
    (SAND, {"position_drain": 0.0, "schedule": DrainageSimpleMode(0, 1, 2, 10001)},
     "'schedule.dewatering_head_or_pressure' must be between -10000 and 10000 (10001)"),
    (STRIP, {"center_to_center": 0, "width_diameter": 0}, "'center_to_center' must be between 0.001 and 1000 (0)"),
    (COLUMN, {"width_diameter": 1001}, "'width_diameter' must be between 0.001 and 1000 (1001)"),
], ids=lambda v: getattr(v, "name", None) if isinstance(v, DrainType) else None)
def test_construction_checks_in_order(drain_type, changes, message):
    with pytest.raises(ModelError) as caught:
        drain(drain_type, **changes)
    assert str(caught.value) == message


PLACEHOLDER_ROW = [[0.0, 40.0, 0.0]]


# `written`: the document entries the accepted settings decide
@pytest.mark.parametrize("drain_type, changes, written", [
    (STRIP, {"thickness": 0.001}, {"type": 0, "thickness": 0.001, "grid": 1, "schedule_type": 0}),
    (STRIP, {"thickness": 1000}, {"thickness": 1000}),
    (SAND, {"grid": None}, {"type": 2, "thickness": 0.001, "position_drain": 0.0, "grid": 0}),
    (SAND, {"schedule": []}, {"schedule_type": 2, "detailed_schedule": []}),
    (SAND, {"schedule": None}, {"schedule_type": 0, "detailed_schedule": PLACEHOLDER_ROW}),
    (STRIP, {"schedule": [(0, 0, -100000), (100000, 100000, 100000)]},
     {"schedule_type": 2, "detailed_schedule": [[0, 0, -100000], [100000, 100000, 100000]]}),
    (COLUMN, {"schedule": DrainageSimpleMode(0, 1, 2, 10001)},
     {"type": 1, "schedule_type": 1, "begin_time": 0, "end_time": 1, "underpressure": 2,
      "dewatering_head_or_pressure": 10001, "detailed_schedule": PLACEHOLDER_ROW}),
    (STRIP, {"schedule": [], "start_of_drainage": None, "phreatic_level_in_drain": None},
     {"schedule_type": 2, "start_of_drainage": 0.0, "phreatic_level": 0.0, "detailed_schedule": []}),
])
def test_accepted_drains(drain_type, changes, written):
    doc = drain(drain_type, **changes)._serialize()
    assert as_json({key: doc[key] for key in written}) == as_json(written)


def test_short_schedule_rows_fail_as_indexing_does():
    with pytest.raises(IndexError):
        drain(STRIP, schedule=[(0, 0)])


def test_documents_of_each_schedule_kind():
    assert as_json(_Model._DEFAULT_VERTICAL_DRAIN._serialize()) == as_json({
        "type": 0, "range_from": 0.0, "range_to": 100.0, "bottom_position": 0.0, "center_to_center": 1.0,
        "width_diameter": 0.1, "thickness": 0.003, "position_drain": 0.0, "grid": 0, "schedule_type": 0,
        "start_of_drainage": 0.0, "phreatic_level": 0.0, "begin_time": 0.0, "end_time": 0.0, "underpressure": 0.0,
        "dewatering_head_or_pressure": 0.0, "detailed_schedule": [[0.0, 40.0, 0.0]]})
    simple = VerticalDrain(COLUMN, 1, 2, 3, 4, 5, grid=DrainGrid.UNDETERMINED, start_of_drainage=6,
                           phreatic_level_in_drain=7, schedule=DrainageSimpleMode(8, 9, 10, 11))
    assert as_json(simple._serialize()) == as_json({
        "type": 1, "range_from": 1, "range_to": 2, "bottom_position": 3, "center_to_center": 4, "width_diameter": 5,
        "thickness": 0.001, "position_drain": 0.0, "grid": 2, "schedule_type": 1, "start_of_drainage": 6,
        "phreatic_level": 7, "begin_time": 8, "end_time": 9, "underpressure": 10, "dewatering_head_or_pressure": 11,
        "detailed_schedule": [[0.0, 40.0, 0.0]]})
    rows = [(0, 1, 2), (3, 4, 5)]
    detailed = VerticalDrain(SAND, 1, 2, 3, 4, 5, position_drain=-1, schedule=rows)
    doc = detailed._serialize()
    assert as_json(doc) == as_json({
        "type": 2, "range_from": 1, "range_to": 2, "bottom_position": 3, "center_to_center": 4, "width_diameter": 5,
        "thickness": 0.001, "position_drain": -1, "grid": 0, "schedule_type": 2, "start_of_drainage": 0.0,
        "phreatic_level": 0.0, "begin_time": 0.0, "end_time": 0.0, "underpressure": 0.0,
        "dewatering_head_or_pressure": 0.0, "detailed_schedule": [[0, 1, 2], [3, 4, 5]]})
    assert doc["detailed_schedule"] is rows


@pytest.mark.parametrize("changes, message", [
    ({"range_to": 120.0, "range_from": -1.0}, "Vertical drains 'range_to' (120.0) must be between model limits (0.0 - 100.0)"),
    ({"range_from": -1}, "Vertical drains 'range_from' (-1) must be between model limits (0.0 - 100.0)"),
    ({"bottom_position": -10.5}, "Vertical drains 'bottom_position' (-10.5) must be between top and bottom limits "
                                 "(-10.0 - 0.0)"),
    ({"position_drain": 1}, "Vertical drains 'position_drain' (1) must be between top and bottom limits (-10.0 - 0.0)"),
])
def test_1d_validation_of_the_drain(changes, message):
    m = model_1d(vertical_drain=drain(STRIP, **changes))
    with pytest.raises(ModelError) as caught:
        m._generate_input()
    assert str(caught.value) == message


def test_validation_reads_the_drains_current_fields_and_accepts_the_limits():
    d = drain(STRIP, bottom_position=-10.0, position_drain=0.0)
    m = model_1d(vertical_drain=d)
    assert m._generate_input()["has_vertical_drains"] is True
    d.range_to = 101
    with pytest.raises(ModelError, match="'range_to' \\(101\\)"):
        m._generate_input()
    # A model without a drain never checks the default one.
    assert model_1d()._generate_input()["vertical_drain"]["range_to"] == 100.0


def test_2d_drain_limits_are_the_highest_points_of_the_outer_boundaries():
    m = model_2d(bottom=[(0.0, 0.0), (50.0, 2.0), (100.0, 0.0)],
                 vertical_drain=drain(STRIP, bottom_position=0.5))
    with pytest.raises(ModelError, match="^Create at least 1 layer$"):
        m._validate()
    pl = m.create_pl_line(flat(m, 4.0), is_phreatic=True)
    m.create_layer(flat(m, 10.0), "Sand", pl, 0)
    m.create_layer([m.create_point(0.0, 12.0), m.create_point(100.0, 11.0)], "Peat", pl, pl)
    assert (m._min_vertical_drains, m._max_vertical_drains) == (2.0, 12.0)
    with pytest.raises(ModelError, match=r"'bottom_position' \(0.5\) must be between top and bottom limits \(2.0 - 12.0\)"):
        m._validate()
    outside = valid_2d(vertical_drain=drain(STRIP, range_to=101.0))
    with pytest.raises(ModelError, match="'range_to'"):
        outside._validate()
