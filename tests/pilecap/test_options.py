"""Metadata and the calculation options: the checks made when built and the sub-documents."""

import datetime as dt
import inspect

import pytest

from kalvos.errors import ModelError
from kalvos.external import pilecap as p

CT = p.CalculationType


class FixedClock(dt.datetime):
    @classmethod
    def now(cls, tz=None):
        return cls(2024, 3, 5, 14, 7, 9)


# -- metadata --------------------------------------------------------------------------------------

def test_metadata_defaults_in_document_order():
    doc = p.Metadata()._serialize()
    assert list(doc.items()) == [
        ("date", "01/01/1900"), ("time", "00:00:00"), ("file_name", "-"), ("company", "-"), ("title_1", "-"),
        ("title_2", "-"), ("project_id", ""), ("geotechnical_consultant", ""), ("design_engineer", ""),
        ("principal", ""), ("location", "")]


@pytest.mark.parametrize("kwargs, message", [
    ({"title_1": "x" * 51}, "Maximum amount of characters for title is 50 (51)."),
    ({"title_2": "x" * 60}, "Maximum amount of characters for title is 50 (60)."),
    ({"title_1": "x" * 52, "title_2": "y" * 53}, "Maximum amount of characters for title is 50 (52)."),
    ({"title_2": "x" * 51, "project_id": "y" * 21}, "Maximum amount of characters for title is 50 (51)."),
    ({"project_id": "x" * 21}, "Maximum amount of characters for project_id is 20 (21)."),
])
def test_metadata_lengths_refused(kwargs, message):
    with pytest.raises(ModelError) as e:
        p.Metadata(**kwargs)
    assert str(e.value) == message


def test_metadata_lengths_count_characters():
    doc = p.Metadata("f", "c", "é" * 50, "-", project_id="ü" * 20, location="l" * 500)._serialize()
    assert doc["title_1"] == "é" * 50 and doc["project_id"] == "ü" * 20


@pytest.mark.parametrize("flags, date, time", [
    ((False, False), "01/01/1900", "00:00:00"),
    ((True, False), "05/03/2024", "00:00:00"),
    ((False, True), "01/01/1900", "14:07:09"),
    ((1, "yes"), "05/03/2024", "14:07:09"),
])
def test_metadata_clock_read_at_writing(monkeypatch, flags, date, time):
    meta = p.Metadata(current_date=flags[0], current_time=flags[1])
    monkeypatch.setattr(p, "datetime", FixedClock)
    doc = meta._serialize()
    assert (doc["date"], doc["time"]) == (date, time)


def test_metadata_reads_the_clock_once_per_writing(monkeypatch):
    readings = []

    class Counting(FixedClock):
        @classmethod
        def now(cls, tz=None):
            readings.append(1)
            return super().now()

    monkeypatch.setattr(p, "datetime", Counting)
    p.Metadata(current_date=True, current_time=True)._serialize()
    assert len(readings) == 1


# -- calculation options ------------------------------------------------------------------------

def bearing(calculation_type, **kwargs):
    return p.BearingPilesCalculationOptions(calculation_type, True, **kwargs)


def test_bearing_positional_order_puts_settlements_first():
    doc = p.BearingPilesCalculationOptions(CT.BEARING_CAPACITY_AT_FIXED_PILE_TIP_LEVEL, True, 120, 130)._serialize()
    assert (doc["max_allowed_settlement_str_geo"], doc["max_allowed_settlement_sls"],
            doc["max_allowed_relative_rotation_str_geo"], doc["max_allowed_relative_rotation_sls"]) == (120, 130, 100, 300)
    with pytest.raises(TypeError):
        p.BearingPilesCalculationOptions(CT.BEARING_CAPACITY_AT_FIXED_PILE_TIP_LEVEL, True, 1, 2, 3, 4, 5)


def test_signatures_of_the_variants():
    b = inspect.signature(p.BearingPilesCalculationOptions)
    t = inspect.signature(p.TensionPilesCalculationOptions)
    base = inspect.signature(p._CalculationOptions)
    assert len(b.parameters) == 22 and len(t.parameters) == 14 and len(base.parameters) == 29
    assert [n for n, x in t.parameters.items() if x.kind is x.POSITIONAL_OR_KEYWORD] == [
        "calculation_type", "rigid", "unit_weight_water", "surcharge"]
    assert t.parameters["unit_weight_water"].default == 9.81
    assert all(x.kind is x.KEYWORD_ONLY for x in list(base.parameters.values())[2:])


@pytest.mark.parametrize("calculation_type, kwargs, message", [
    (CT.DESIGN_CALCULATION, {},
     "'trajectory_begin_end_interval' must be set for calculation type CalculationType.DESIGN_CALCULATION"),
    (CT.INDICATION_BEARING_CAPACITY, {},
     "'trajectory_begin_end_interval' must be set for calculation type CalculationType.INDICATION_BEARING_CAPACITY"),
    (CT.PILE_TIP_LEVEL_AND_NET_BEARING_CAPACITY, {"trajectory_begin_end_interval": (0, 10, 1)},
     "'net_bearing_capacity' must be set for calculation type "
     "CalculationType.PILE_TIP_LEVEL_AND_NET_BEARING_CAPACITY"),
    (CT.COMPLETE_CALCULATION, {},
     "'cpt_test_level' must be set for calculation type CalculationType.COMPLETE_CALCULATION"),
    (CT.DESIGN_CALCULATION, {"trajectory_begin_end_interval": (0, 10, 1)},
     "'cpt_test_level' must be set for calculation type CalculationType.DESIGN_CALCULATION"),
])
def test_bearing_needs_per_calculation_type(calculation_type, kwargs, message):
    with pytest.raises(ModelError) as e:
        bearing(calculation_type, **kwargs)
    assert str(e.value) == message


def test_fixed_tip_level_needs_nothing_more():
    assert bearing(CT.BEARING_CAPACITY_AT_FIXED_PILE_TIP_LEVEL).calculation_type is CT.BEARING_CAPACITY_AT_FIXED_PILE_TIP_LEVEL


TOO_MANY = ("The number of iterations to be performed with the given trajectory is too large (max. 151). "
            "Please increase the interval")


@pytest.mark.parametrize("trajectory, accepted", [
    ((0, 150, 1), True),
    ((0, 151, 1), False),
    ((150, 0, 1), True),
    ((151, 0, 1), False),
    ((-1, -76, 0.5), True),
    ((-1, -76.5, 0.5), False),
    ([0, 300, 2], True),
    # a negative step is judged by its size
    ((0, 300, -1), False),
    ((0, 150, -1), True),
    ((0, float("nan"), 1), True),
])
def test_trajectory_iteration_limit(trajectory, accepted):
    def build():
        return bearing(CT.BEARING_CAPACITY_AT_FIXED_PILE_TIP_LEVEL, trajectory_begin_end_interval=trajectory)

    if accepted:
        assert build()._serialize()["trajectory_begin_end_interval"] is trajectory
    else:
        with pytest.raises(ModelError) as e:
            build()
        assert str(e.value) == TOO_MANY


@pytest.mark.parametrize("trajectory, error, text", [
    ((0, 10), ValueError, "not enough values to unpack (expected 3, got 2)"),
    ((0, 10, 1, 2), ValueError, "too many values to unpack (expected 3)"),
    (5, TypeError, "cannot unpack non-iterable int object"),
    ((0, 10, 0), ZeroDivisionError, None),
])
def test_trajectory_of_wrong_form(trajectory, error, text):
    with pytest.raises(error) as e:
        bearing(CT.BEARING_CAPACITY_AT_FIXED_PILE_TIP_LEVEL, trajectory_begin_end_interval=trajectory)
    if text:
        assert str(e.value) == text


def test_tension_refuses_verification_types():
    for t in (CT.DESIGN_CALCULATION, CT.COMPLETE_CALCULATION):
        with pytest.raises(ModelError) as e:
            p.TensionPilesCalculationOptions(t, False, trajectory_begin_end_interval=(0, 1, 1), net_bearing_capacity=1)
        assert str(e.value) == (
            "Calculation type for Tension Piles (EC7-NL) model must be one of "
            "(<CalculationType.INDICATION_BEARING_CAPACITY: 2>, "
            "<CalculationType.BEARING_CAPACITY_AT_FIXED_PILE_TIP_LEVEL: 3>, "
            f"<CalculationType.PILE_TIP_LEVEL_AND_NET_BEARING_CAPACITY: 4>) (current: {t})")
    assert p.TensionPilesCalculationOptions._VALID_CALCULATION_TYPES == (
        CT.INDICATION_BEARING_CAPACITY, CT.BEARING_CAPACITY_AT_FIXED_PILE_TIP_LEVEL,
        CT.PILE_TIP_LEVEL_AND_NET_BEARING_CAPACITY)


def test_tension_reads_its_valid_types_through_the_instance():
    class Narrower(p.TensionPilesCalculationOptions):
        _VALID_CALCULATION_TYPES = (CT.INDICATION_BEARING_CAPACITY,)

    with pytest.raises(ModelError, match=r"must be one of \(<CalculationType.INDICATION_BEARING_CAPACITY: 2>,\) "):
        Narrower(CT.BEARING_CAPACITY_AT_FIXED_PILE_TIP_LEVEL, True)


@pytest.mark.parametrize("calculation_type, main", [
    (CT.DESIGN_CALCULATION, p._MainCalculationType.VERIFICATION),
    (CT.COMPLETE_CALCULATION, p._MainCalculationType.VERIFICATION),
    (CT.INDICATION_BEARING_CAPACITY, p._MainCalculationType.PRELIMINARY_DESIGN),
    (CT.BEARING_CAPACITY_AT_FIXED_PILE_TIP_LEVEL, p._MainCalculationType.PRELIMINARY_DESIGN),
    (CT.PILE_TIP_LEVEL_AND_NET_BEARING_CAPACITY, p._MainCalculationType.PRELIMINARY_DESIGN),
])
def test_main_calculation_type(calculation_type, main):
    options = bearing(calculation_type, trajectory_begin_end_interval=(0, 1, 1), net_bearing_capacity=5,
                      cpt_test_level=-1.0)
    assert options._main_calculation_type is main
    assert options._serialize()["main_calculation_type"] == main.value


def test_bearing_document_with_defaults():
    doc = bearing(CT.BEARING_CAPACITY_AT_FIXED_PILE_TIP_LEVEL)._serialize()
    assert list(doc.items()) == [
        ("main_calculation_type", 0), ("calculation_type", 3), ("rigid", True), ("unit_weight_water", 9.81),
        ("surcharge", 0.0), ("max_allowed_settlement_str_geo", 150), ("max_allowed_relative_rotation_str_geo", 100),
        ("max_allowed_settlement_sls", 150), ("max_allowed_relative_rotation_sls", 300), ("xi3", None),
        ("xi4", None), ("gamma_b", None), ("gamma_s", None), ("gamma_fnk", None), ("gamma_m_var_qc", None),
        ("gamma_st", None), ("gamma_gamma", None), ("area", None), ("e_ea_gem", None),
        ("write_intermediate_results", False), ("use_pile_group", True), ("overrule_excavation", False),
        ("suppress_qciii_reduction", False), ("use_almere_rules", False), ("use_extra_almere_rules", False),
        ("use_compaction", False), ("overrule_excess_pore_pressure", True), ("trajectory_begin_end_interval", None),
        ("net_bearing_capacity", 0), ("cpt_test_level", None)]
    assert isinstance(doc["surcharge"], float) and isinstance(doc["net_bearing_capacity"], int)


def test_tension_document_keeps_given_zeros_and_base_defaults():
    doc = p.TensionPilesCalculationOptions(CT.PILE_TIP_LEVEL_AND_NET_BEARING_CAPACITY, False, 10.0, 0,
                                           gamma_st=1.2, use_compaction=True, net_bearing_capacity=0,
                                           trajectory_begin_end_interval=(1, 2, 0.5))._serialize()
    assert doc["surcharge"] == 0 and isinstance(doc["surcharge"], int)
    assert doc["net_bearing_capacity"] == 0 and doc["unit_weight_water"] == 10.0
    assert (doc["gamma_st"], doc["use_compaction"], doc["use_pile_group"], doc["write_intermediate_results"]) == (
        1.2, True, True, False)
    assert [doc[k] for k in ("max_allowed_settlement_str_geo", "max_allowed_relative_rotation_str_geo",
                             "max_allowed_settlement_sls", "max_allowed_relative_rotation_sls")] == [150, 100, 150, 300]
    assert doc["main_calculation_type"] == 0 and doc["cpt_test_level"] is None


def test_options_documents_are_new_each_time():
    options = bearing(CT.BEARING_CAPACITY_AT_FIXED_PILE_TIP_LEVEL)
    first = options._serialize()
    first["rigid"] = "changed"
    assert options._serialize()["rigid"] is True
