"""Cleaning a layout in place: the thin-layer filter, the merge of adjacent layers of one soil, the
re-synchronised bottoms and soil properties from a table."""
import math
import random
import subprocess
import sys
import textwrap

import numpy as np
import pandas as pd
import pytest
from munch import Munch, munchify

import kalvos.geo as geo
from kalvos.core import Color
from kalvos.geo import Soil, SoilLayer, SoilLayout, _get_replacement_dict_from_soil_layer_block


def column(*spec):
    """Touching layers from level 0 down: (soil name, thickness) each, properties {"p": position}."""
    soils, layers, top = {}, [], 0
    for i, (name, thickness) in enumerate(spec):
        soil = soils.setdefault(name, Soil(name, Color(0, 0, 0)))
        layers.append(SoilLayer(soil, top, top - thickness, {"p": i}))
        top -= thickness
    return SoilLayout(layers)


def state(layout):
    return [(l.soil.name, l.top_of_layer, l.bottom_of_layer, l.properties.get("p")) for l in layout.layers]


# -- thin-layer filter -----------------------------------------------------------------------------

FILTER_CASES = {
    "empty": ([], 100, []),
    "minimum-zero": ([("A", 0), ("B", 10)], 0, [("A", 0, 0, 0), ("B", 0, -10, 1)]),
    "minimum-negative": ([("A", 10)], -5, [("A", 0, -10, 0)]),
    "exactly-the-minimum-stays": ([("A", 100), ("B", 100)], 100, [("A", 0, -100, 0), ("B", -100, -200, 1)]),
    "thin-in-the-middle": ([("A", 200), ("B", 50), ("C", 200)], 100, [("A", 0, -250, 0), ("C", -250, -450, 2)]),
    "thin-at-the-top": ([("A", 30), ("B", 40), ("C", 200)], 100, [("C", 0, -270, 2)]),
    "thin-at-the-bottom": ([("A", 200), ("B", 30), ("C", 40)], 100, [("A", 0, -270, 0)]),
    "extent-equal-to-minimum-is-dominant": ([("X", 300), ("A", 60), ("B", 40), ("Y", 300)], 100,
                                            [("X", 0, -300, 0), ("A", -300, -400, 1), ("Y", -400, -700, 3)]),
    "tie-goes-to-the-upper-soil": ([("A", 100), ("B", 100), ("X", 300)], 150,
                                   [("A", 0, -200, 0), ("X", -200, -500, 2)]),
    "dominant-with-upper-properties": ([("A", 100), ("B", 150), ("A", 100)], 300, [("A", 0, -350, 0)]),
    "thickest-dominant-layer-gives-properties": ([("A", 30), ("B", 60), ("A", 50), ("X", 300)], 100,
                                                 [("A", 0, -140, 2), ("X", -140, -440, 3)]),
    "five-of-forty": ([("A", 40), ("B", 40), ("A", 40), ("C", 40), ("D", 40), ("E", 300)], 100,
                      [("A", 0, -200, 0), ("E", -200, -500, 5)]),
    "all-thin-reaching-the-minimum": ([("A", 40), ("B", 40), ("A", 40), ("B", 40)], 100, [("A", 0, -160, 0)]),
    "top-block-then-block-below-its-neighbour": ([("A", 30), ("X", 200), ("B", 20), ("Y", 200)], 100,
                                                 [("X", 0, -250, 1), ("Y", -250, -450, 3)]),
}


@pytest.mark.parametrize("spec, minimum, expected", FILTER_CASES.values(), ids=FILTER_CASES.keys())
@pytest.mark.parametrize("replaced", [False, True], ids=["native", "module-function"])
def test_filter_scenarios(monkeypatch, spec, minimum, expected, replaced):
    if replaced:  # the module's name replaced: the filter calls it once per block, as the Part says
        original = _get_replacement_dict_from_soil_layer_block
        monkeypatch.setattr(geo, "_get_replacement_dict_from_soil_layer_block", lambda *a: original(*a))
    layout = column(*spec)
    layers = layout.layers
    assert layout.filter_layers_on_thickness(minimum) is layout
    assert layout.layers is layers and state(layout) == expected


def test_thickest_dominant_layer_keeps_the_first_soil_object():
    layout = column(("A", 30), ("B", 60), ("A", 50), ("X", 300))
    first_a = layout.layers[0].soil
    layout.layers[2].soil = Soil("A", Color(9, 9, 9))
    layout.filter_layers_on_thickness(100)
    assert layout.layers[0].soil is first_a and layout.layers[0].properties == {"p": 2}


class SelfUnequal(str):
    """A text unequal to everything, itself included."""

    def __eq__(self, other):
        return False

    def __ne__(self, other):
        return True

    __hash__ = str.__hash__


def test_dominant_properties_come_from_a_layer_whose_soil_equals_the_dominant_one():
    # Soils are equal by their names' ==: a name unequal to itself matches no layer, not even its own.
    odd = Soil(SelfUnequal("A"), Color(0, 0, 0))
    layers = [SoilLayer(odd, 0, -30, {"p": 0}), SoilLayer(Soil("B", Color(0, 0, 0)), -30, -40, {"p": 1}),
              SoilLayer(odd, -40, -90, {"p": 2}), SoilLayer(Soil("X", Color(0, 0, 0)), -90, -400, {"p": 3})]
    record = _get_replacement_dict_from_soil_layer_block(layers[:3], layers, 80, [])
    assert record["new_layer"].soil is odd and not record["new_layer"].properties


def test_block_extent_counts_depth_gaps():
    soil_a, soil_b, soil_x = (Soil(n, Color(0, 0, 0)) for n in "ABX")
    layout = SoilLayout([SoilLayer(soil_a, 0, -40), SoilLayer(soil_b, -100, -140, {"p": 1}),
                         SoilLayer(soil_x, -140, -500, {"p": 2})])
    layout.filter_layers_on_thickness(100)  # extent 140 with the gap, 80 of layers: A wins the tie
    assert state(layout) == [("A", 0, -140, None), ("X", -140, -500, 2)]


def test_all_thin_below_the_minimum_raises_and_changes_nothing():
    layout = column(("A", 20), ("B", 30))
    before = state(layout)
    with pytest.raises(IndexError):
        layout.filter_layers_on_thickness(100)
    assert state(layout) == before


def test_none_minimum_is_refused_before_anything_changes():
    layout = column(("A", 20), ("B", 300))
    with pytest.raises(TypeError, match=r"^'min_layer_thickness' must be a real number, not NoneType$"):
        layout.filter_layers_on_thickness(None)
    assert state(layout) == [("A", 0, -20, 0), ("B", -20, -320, 1)]


@pytest.mark.parametrize("flag, count", [(True, 1), (1, 2), (False, 2), ("True", 2)])
def test_merge_after_filtering_only_for_true_itself(flag, count):
    layout = column(("A", 200), ("B", 50), ("A", 200))
    layout.filter_layers_on_thickness(100, merge_adjacent_same_soil_layers=flag)
    assert layout.number_of_layers == count
    if count == 1:
        assert state(layout)[0][:3] == ("A", 0, -450) and math.isclose(layout.layers[0].properties.p, 400 / 450)


def test_replaced_function_gets_the_one_records_list_and_the_layouts_list(monkeypatch):
    calls = []

    def spy(block, layers, minimum, replacements_so_far):
        calls.append((list(block), layers, minimum, replacements_so_far, len(replacements_so_far)))
        return _get_replacement_dict_from_soil_layer_block(block, layers, minimum, replacements_so_far)

    monkeypatch.setattr(geo, "_get_replacement_dict_from_soil_layer_block", spy)
    layout = column(("A", 40), ("B", 40), ("A", 40), ("C", 40), ("D", 40), ("E", 300))
    layers = layout.layers
    layout.filter_layers_on_thickness(100)
    assert [len(c[0]) for c in calls] == [3, 2] and all(c[1] is layers for c in calls)
    assert calls[0][3] is calls[1][3] and [c[4] for c in calls] == [0, 1]


def test_replacement_function_on_its_own():
    layout = column(("A", 200), ("B", 30), ("C", 40), ("D", 300))
    layers = layout.layers
    done = [{"start_index": 0, "end_index": 1, "new_layer": layers[0]}]
    record = _get_replacement_dict_from_soil_layer_block(layers[1:3], layers, 100, done)
    assert list(record) == ["start_index", "end_index", "new_layer"] and done == []  # takes the previous one over
    assert (record["start_index"], record["end_index"]) == (0, 3)
    assert state(SoilLayout([record["new_layer"]])) == [("A", 0, -270, 0)]
    assert record["new_layer"] is not layers[0] and record["new_layer"].properties is not layers[0].properties
    with pytest.raises(IndexError):
        _get_replacement_dict_from_soil_layer_block(layers, layers, 10_000, [])
    with pytest.raises(IndexError, match="^list index out of range$"):  # block[0] of an empty block
        _get_replacement_dict_from_soil_layer_block([], layers, 100, [])


# App code that changes the list while the filter walks it: the walk goes on over the list as it is
# then, each position found by the list's own search in it.

class SearchInsertsOnTop(SoilLayer):
    """The list's search for a position runs this equality; its first call puts a layer on top."""

    def __eq__(self, other):
        if self.armed:
            self.armed.clear()
            self.layers.insert(0, SoilLayer(Soil("X", Color(0, 0, 0)), 500, 300))
        return self is other

    __hash__ = SoilLayer.__hash__


def search_inserts_on_top(layout, monkeypatch):
    armed = [True]
    for layer in layout.layers:
        layer.__class__, layer.armed, layer.layers = SearchInsertsOnTop, armed, layout.layers
    return 100


def minimum_drops_the_last_layer(layout, monkeypatch):
    calls = []

    class Minimum(float):
        def __gt__(self, other):  # every thin-layer test
            calls.append(other)
            if len(calls) == 3:
                del layout.layers[-1]
            return float(self) > other

        __hash__ = float.__hash__

    return Minimum(100)


def function_drops_the_first_layer(layout, monkeypatch):
    original = _get_replacement_dict_from_soil_layer_block

    def replace(block, layers, minimum, records):
        if len(layers) == 5:
            del layers[0]
        return original(block, layers, minimum, records)

    monkeypatch.setattr(geo, "_get_replacement_dict_from_soil_layer_block", replace)
    return 100


FIVE = [("A", 200), ("B", 50), ("C", 200), ("D", 50), ("E", 200)]
LIVE_LIST_CASES = {
    # B is found at 2 and absorbed by A, now at 1; C, moved to 3, is walked twice.
    "layer-equality-inserts-on-top": (FIVE[:3], search_inserts_on_top,
                                      [("X", 500, 300), ("A", 0, -250), ("C", -250, -450)]),
    # E is gone before the walk reaches it.
    "minimum-drops-the-last-layer": (FIVE, minimum_drops_the_last_layer, [("A", 0, -250), ("C", -250, -500)]),
    # B is then first: C grows up over it; D, moved to 2, is never walked and stays.
    "function-drops-the-first-layer": (FIVE, function_drops_the_first_layer,
                                       [("C", -200, -450), ("D", -450, -500), ("E", -500, -700)]),
}


@pytest.mark.parametrize("spec, arrange, expected", LIVE_LIST_CASES.values(), ids=LIVE_LIST_CASES.keys())
def test_filter_walks_the_list_as_app_code_leaves_it(monkeypatch, spec, arrange, expected):
    layout = column(*spec)
    minimum = arrange(layout, monkeypatch)
    layout.filter_layers_on_thickness(minimum)
    assert [(l.soil.name, l.top_of_layer, l.bottom_of_layer) for l in layout.layers] == expected


# -- merging adjacent layers of one soil -----------------------------------------------------------

def layers_of(*rows):
    """(soil name, top, bottom, properties) per layer."""
    return SoilLayout([SoilLayer(Soil(n, Color(0, 0, 0)), t, b, p) for n, t, b, p in rows])


def test_runs_fold_into_their_first_layer_with_weighted_means():
    layout = layers_of(("A", 0, -1, {"v": 1}), ("A", -1, -2, {"v": 3}), ("A", -2, -4, {"v": 6}), ("B", -4, -5, {"v": 1}))
    first = layout.layers[0]
    layout._merge_adjacent_same_soil_layers()
    assert layout.layers[0] is first and layout.number_of_layers == 2
    assert (first.top_of_layer, first.bottom_of_layer, first.properties.v) == (0, -4, 4.0)


@pytest.mark.parametrize("upper, lower, merged", [
    ({"v": 7}, {"v": 7}, {"v": 7.0}),
    ({"t": "clay", "b": True}, {"b": True, "t": "clay"}, {"t": "clay", "b": True}),
    ({"v": 2}, {"v": True}, {"v": 1.5}),  # a truth value as the lower value counts as 1
    ({"values": 1, "items": 3}, {"values": 3, "items": 5}, {"values": 2.0, "items": 4.0}),  # by item, not attribute
    (None, {"v": 1}, None),
])
def test_fused_values(upper, lower, merged):
    layout = layers_of(("A", 0, -10, upper), ("A", -10, -20, lower))
    if upper is None:
        layout.layers[0].properties = None
    layout._merge_adjacent_same_soil_layers()
    [layer] = layout.layers
    assert layer.properties == merged and layer.bottom_of_layer == -20
    if merged:
        assert all(type(v) is type(merged[k]) for k, v in layer.properties.items())


SELF_UNEQUAL = SelfUnequal("clay")


@pytest.mark.parametrize("upper, lower, error, message", [
    ({"a": 1, "b": 2}, {"a": 1}, AttributeError,
     "Cannot merge layers: layers do not share all properties. First layer properties: \n['a', 'b'], \n second "
     "layer properties: \n['a']"),
    ({"t": "clay"}, {"t": "sand"}, ValueError, "Cannot merge layers: values for property 't' do not match ('clay' != 'sand')."),
    ({"b": True}, {"b": False}, ValueError, "Cannot merge layers: values for property 'b' do not match ('True' != 'False')."),
    ({"l": [1]}, {"l": [1]}, NotImplementedError,
     "Cannot merge layers: values of property 'l' are of type '<class 'list'>', which is not supported."),
    # app texts reach the message as they are, also those UTF-8 cannot hold
    ({"\udc80": "clay"}, {"\udc80": "s\ud800nd"}, ValueError,
     "Cannot merge layers: values for property '\udc80' do not match ('clay' != 's\ud800nd')."),
    ({"v": 1}, {"v": "x"}, TypeError, None),
    # the very text object on both sides, compared by its own !=
    ({"t": SELF_UNEQUAL}, {"t": SELF_UNEQUAL}, ValueError,
     "Cannot merge layers: values for property 't' do not match ('clay' != 'clay')."),
])
def test_fusion_errors(upper, lower, error, message):
    layout = layers_of(("A", 0, -10, upper), ("A", -10, -20, lower))
    with pytest.raises(error) as caught:
        layout._merge_adjacent_same_soil_layers()
    assert message is None or str(caught.value) == message
    assert layout.number_of_layers == 2


@pytest.mark.parametrize("v1, v2", [(1, 2), (1.5, 2.5)])
def test_zero_thickness_pair(v1, v2):
    layout = layers_of(("A", 0.0, 0.0, {"v": v1}), ("A", 0, 0, {"v": v2}))
    with pytest.raises(ZeroDivisionError) as caught:
        layout._merge_adjacent_same_soil_layers()
    with pytest.raises(ZeroDivisionError) as python:
        (0.0 * v1 + 0 * v2) / (0.0 + 0)
    assert str(caught.value) == str(python.value)


@pytest.mark.parametrize("levels, values", [
    ((0, -3, -10), (0.1, 0.7)), ((0.0, -0.3, -1.1), (1e300, 3.3)), ((0, -(2 ** 60), -(2 ** 61)), (0.1, 0.2)),
    ((0, -3, -10), (2 ** 70, 0.5)),
])
def test_means_are_the_number_protocols(levels, values):
    top, middle, bottom = levels
    layout = layers_of(("A", top, middle, {"v": values[0]}), ("A", middle, bottom, {"v": values[1]}))
    t1, t2 = abs(top - middle), abs(middle - bottom)
    layout._merge_adjacent_same_soil_layers()
    assert layout.layers[0].properties.v == (t1 * values[0] + t2 * values[1]) / (t1 + t2)


def test_missing_lower_record():
    layout = layers_of(("A", 0, -1, {"v": 1}), ("A", -1, -2, None))
    layout.layers[1].properties = None
    with pytest.raises(AttributeError):
        layout._merge_adjacent_same_soil_layers()


def test_failure_leaves_the_step_by_step_state():
    layout = layers_of(("A", 0, -10, {"v": 1}), ("A", -10, -20, {"v": 3}), ("B", -20, -30, {"x": 1, "t": "a"}),
                       ("B", -30, -40, {"x": 3, "t": "b"}), ("C", -40, -50, None))
    layers = layout.layers
    with pytest.raises(ValueError):
        layout._merge_adjacent_same_soil_layers()
    assert layout.layers is layers
    assert [(l.soil.name, l.bottom_of_layer) for l in layers] == [("A", -20), ("B", -30), ("B", -40), ("C", -50)]
    assert layers[0].properties.v == 2.0 and layers[1].properties == {"x": 2.0, "t": "a"}  # earlier key averaged


def test_merge_keeps_unlike_neighbours_and_the_upper_soil_object():
    layout = layers_of(("A", 0, -1, None), ("B", -1, -2, None), ("A", -2, -3, None))
    layout._merge_adjacent_same_soil_layers()
    assert layout.number_of_layers == 3
    upper, lower = Soil("A", Color(1, 1, 1)), Soil("A", Color(2, 2, 2))
    layout = SoilLayout([SoilLayer(upper, 0, -1), SoilLayer(lower, -1, -2), SoilLayer(lower, -5, -9)])
    layout._merge_adjacent_same_soil_layers()
    [layer] = layout.layers
    assert layer.soil is upper and layer.bottom_of_layer == -9  # across the gap to the third
    for empty in ([], [SoilLayer(upper, 0, -1)]):
        layout = SoilLayout(list(empty))
        layout._merge_adjacent_same_soil_layers()
        assert len(layout.layers) == len(empty)


class Watched(SoilLayer):
    """Every attribute read goes through Python code, so the merge takes these layers pair by pair."""

    def __getattribute__(self, name):
        return object.__getattribute__(self, name)


def merged_state(layout):
    return [(l.soil.name, l.top_of_layer, l.bottom_of_layer, type(l.bottom_of_layer),
             None if l.properties is None else [(k, v, type(v)) for k, v in l.properties.items()])
            for l in layout.layers]


def random_column(cls, seed):
    """Runs of one soil with float, int, text and truth values, int and float levels and a few gaps."""
    rnd = random.Random(seed)
    soils = [Soil(n, Color(0, 0, 0)) for n in "ABC"]
    layers, top = [], 0
    for _ in range(300):
        soil = rnd.choice(soils) if not layers or rnd.random() < 0.35 else layers[-1].soil
        thickness = rnd.choice([1, 2, 2.5, 7, 0.1])
        layers.append(cls(soil, top, top - thickness,
                          {"f": rnd.uniform(0, 10), "i": rnd.randint(0, 9), "t": soil.name, "b": True}))
        top = top - thickness - (0.25 if rnd.random() < 0.1 else 0)
    return SoilLayout(layers)


@pytest.mark.parametrize("seed", range(3))
@pytest.mark.parametrize("operation", ["update_layers", "_merge_adjacent_same_soil_layers"])
def test_merge_of_long_columns_matches_the_pair_by_pair_walk(seed, operation):
    plain, watched = random_column(SoilLayer, seed), random_column(Watched, seed)
    getattr(plain, operation)()
    getattr(watched, operation)()
    assert merged_state(plain) == merged_state(watched)
    assert len(plain.layers) < 300


@pytest.mark.parametrize("tolerance", [0.3, np.float64(0.3), 1])
def test_update_layers_resyncs_with_geos_tolerances(monkeypatch, tolerance):
    monkeypatch.setattr(geo, "ISCLOSE_ATOL", tolerance)
    plain, watched = random_column(SoilLayer, 5), random_column(Watched, 5)
    plain.update_layers()
    watched.update_layers()
    assert merged_state(plain) == merged_state(watched)


def shared_record(cls):
    layout = SoilLayout([cls(Soil("A", Color(0, 0, 0)), 0, -3, {"v": 0.1}), cls(Soil("A", Color(0, 0, 0)), -3, -10, {"v": 0.3}),
                         cls(Soil("A", Color(0, 0, 0)), -10, -11, None)])
    layout.layers[2].properties = layout.layers[0].properties  # the third meets the first's record as fused so far
    return layout


def twice_the_same_layer(cls):
    first = cls(Soil("A", Color(0, 0, 0)), 0, -3, {"v": 0.1})
    return SoilLayout([first, cls(Soil("A", Color(0, 0, 0)), -3, -7, {"v": 0.3}), first])


def run(cls, *rows):
    return lambda: SoilLayout([cls(Soil(n, Color(0, 0, 0)), t, b, p) for n, t, b, p in rows])


# Runs of three or more where a later fusion fails or needs its writes as it goes.
RUN_CASES = {
    "text-mismatch-at-the-second-fusion": lambda cls: run(cls, ("A", 0, -10, {"v": 1.0, "t": "a"}),
                                                          ("A", -10, -20, {"v": 3.0, "t": "a"}),
                                                          ("A", -20, -40, {"v": 5.0, "t": "b"}))(),
    "text-after-a-number-at-the-second-fusion": lambda cls: run(cls, ("A", 0, -10, {"v": 1.0}), ("A", -10, -20, {"v": 3.0}),
                                                                ("A", -20, -25, {"v": "x"}))(),
    "missing-key-at-the-second-fusion": lambda cls: run(cls, ("A", 0, -1, {"v": 1.0, "w": 2}), ("A", -1, -2, {"v": 3.0, "w": 4}),
                                                        ("A", -2, -3, {"v": 1.0}), ("B", -3, -4, None))(),
    "zero-thickness-at-the-second-fusion": lambda cls: run(cls, ("A", 0, 0, {"v": 1.0}), ("A", 0, 0, {"v": True}),
                                                           ("A", 0, 0, {"v": 2.0}))(),
    "a-float-subclass-value": lambda cls: run(cls, ("A", 0, -1, {"v": 0.1}), ("A", -1, -3, {"v": 0.2}),
                                              ("A", -3, -4, {"v": np.float64(0.3)}), ("A", -4, -9, {"v": 0.4}))(),
    "int-values-becoming-floats": lambda cls: run(cls, ("A", 0, -3, {"v": 1}), ("A", -3, -10, {"v": 2}),
                                                  ("A", -10, -11.5, {"v": 7}), ("B", -12, -13, {"v": 1}))(),
    "no-record-on-the-survivor": lambda cls: run(cls, ("A", 0, -1, None), ("A", -1, -2, {"v": 1}), ("A", -2.5, -3, {"v": 2}))(),
    "one-record-for-two-layers": shared_record,
    "one-layer-met-twice": twice_the_same_layer,
}


@pytest.mark.parametrize("make", RUN_CASES.values(), ids=RUN_CASES.keys())
def test_runs_leave_the_pair_by_pair_state(make):
    outcomes = []
    for cls in (SoilLayer, Watched):
        layout = make(cls)
        try:
            layout.update_layers()
            error = None
        except Exception as e:  # noqa: BLE001 - the same error from both walks
            error = (type(e), str(e))
        outcomes.append((error, merged_state(layout)))
    assert outcomes[0] == outcomes[1]


# -- bottoms and update_layers ---------------------------------------------------------------------

def test_update_bottom_depth_closes_gaps_by_moving_bottoms_only(monkeypatch):
    layout = layers_of(("A", 0, -100.0000000001, None), ("B", -100, -150, None), ("C", -160, -200, None),
                       ("D", -190, -300, None))
    layout._update_bottom_depth()
    assert [(l.top_of_layer, l.bottom_of_layer) for l in layout.layers] == [
        (0, -100.0000000001), (-100, -160), (-160, -190), (-190, -300)]
    monkeypatch.setattr(geo, "ISCLOSE_ATOL", 20.0)
    wide = layers_of(("A", 0, -95, None), ("B", -100, -150, None))
    wide._update_bottom_depth()
    assert wide.layers[0].bottom_of_layer == -95
    bad = layers_of(("A", 0, "x", None), ("B", -1, -2, None))
    monkeypatch.setattr(geo, "ISCLOSE_RTOL", -1.0)
    with pytest.raises(TypeError):  # the levels are converted before the tolerances are checked
        bad._update_bottom_depth()
    with pytest.raises(ValueError, match="tolerances must be non-negative"):
        wide._update_bottom_depth()
    SoilLayout([])._update_bottom_depth()  # no pair: the tolerances are never read


def test_update_layers_merges_then_resyncs(monkeypatch):
    layout = layers_of(("A", 0, -10, {"v": 1}), ("A", -10, -20, {"v": 3}), ("B", -25, -30, {"v": 0}))
    layout.update_layers()
    assert [(l.soil.name, l.top_of_layer, l.bottom_of_layer) for l in layout.layers] == [("A", 0, -25), ("B", -25, -30)]
    calls = []
    monkeypatch.setattr(SoilLayout, "_merge_adjacent_same_soil_layers", lambda self: calls.append("merge"))
    monkeypatch.setattr(SoilLayout, "_update_bottom_depth", lambda self: calls.append("bottoms"))
    layout.update_layers()
    assert calls == ["merge", "bottoms"]


# -- soil properties from a table ------------------------------------------------------------------

def part_selection(layout, df):
    """What the Part's per-layer selection gives each soil."""
    out = []
    for layer in layout.layers:
        rows = df[df["name"] == layer.soil.name]
        out.append(None if rows.empty else rows.iloc[0].drop("name").to_dict())
    return out


def test_soil_properties_from_a_table_match_the_frame_selection():
    df = pd.DataFrame({"name": ["Sand", "Clay", "Sand", 3, np.nan], "gamma": [18.0, np.nan, 99.0, 7.0, 1.0],
                       "phi": [30, 20, 0, 1, 2], "label": ["s", "c", "x", "n", "nan"]})
    shared = Soil("Sand", Color(0, 0, 0), {"old": 1})
    layout = SoilLayout([SoilLayer(shared, 0, -1, {"own": 1}), SoilLayer(Soil("Clay", Color(0, 0, 0)), -1, -2),
                         SoilLayer(Soil("Peat", Color(0, 0, 0), {"keep": 1}), -2, -3), SoilLayer(Soil(3, Color(0, 0, 0)), -3, -4),
                         SoilLayer(shared, -4, -5)])
    expected = part_selection(layout, df)
    layout.update_soil_properties(df)
    sand, clay, peat, three = (l.soil.properties for l in layout.layers[:4])
    assert sand == expected[0] == {"gamma": 18.0, "phi": 30, "label": "s"} and "old" not in sand
    assert math.isnan(clay["gamma"]) and clay["label"] == "c"
    assert peat == {"keep": 1} and three == expected[3]
    assert layout.layers[0].properties == {"own": 1}


class Half(float):
    pass


def typed(properties):
    """Each property with its type: 30 and 30.0 are different cells."""
    return [(key, type(value), repr(value)) for key, value in properties.items()]


NAMES = ["Sand", "Clay", "Sand"]
FRAME_CASES = {
    "numbers-and-texts": {"name": NAMES, "f": [1.5, np.nan, -0.0], "i": [30, 20, 10], "b": [True, False, True],
                          "u": np.array([2**64 - 1, 0, 1], dtype=np.uint64), "s": ["s", None, "x"]},
    "narrow-numbers": {"name": NAMES, "f32": np.array([0.1, 2, 3], dtype=np.float32),
                       "i8": np.array([-1, 2, 3], dtype=np.int8), "f16": np.array([0.1, 1, 2], dtype=np.float16)},
    "wide-floats": {"name": NAMES, "f128": np.array([0.1, 2, 3], dtype=np.longdouble)},
    "complex": {"name": NAMES, "z": [1 + 2j, 0j, 1j]},
    "object-cells-pandas-boxes": {"name": NAMES, "o": np.array([np.float64(2.5), np.int64(3), Half(0.5)], dtype=object),
                                  "n": np.array([np.bool_(True), 1, np.datetime64(0, "s")], dtype=object)},
    "object-cells-as-stored": {"name": NAMES, "o": [[1], {"k": 2}, b"x"], "t": [pd.Timestamp(0), None, "t"],
                               "n": np.array([True, 1, 1.0], dtype=object)},
    "names-only": {"name": NAMES},
    "extension-dtypes": {"name": NAMES, "c": pd.Categorical([1, 2, 1]), "x": [1.0, 2.0, 3.0],
                         "d": pd.to_datetime(["2020-01-01", "2021-01-01", None]),
                         "n": pd.array([1, None, 3], dtype="Int64")},
    "text-dtype-names": {"name": pd.array(NAMES, dtype="string"), "i": [1, 2, 3], "x": [1.0, 2.0, 3.0]},
    "categorical-names": {"name": pd.Categorical(NAMES), "i": [1, 2, 3], "x": [1.0, 2.0, 3.0]},
}


@pytest.mark.parametrize("columns", FRAME_CASES.values(), ids=FRAME_CASES.keys())
def test_soil_properties_cells_arrive_as_the_row_gives_them(columns):
    df = pd.DataFrame(columns)
    layout = SoilLayout([SoilLayer(Soil(name, Color(0, 0, 0)), 0, -1) for name in ("Clay", "Sand", "Peat")])
    expected = part_selection(layout, df)
    layout.update_soil_properties(df)
    assert [typed(l.soil.properties) for l in layout.layers[:2]] == [typed(munchify(e)) for e in expected[:2]]
    assert layout.layers[2].soil.properties == {}


@pytest.mark.parametrize("rows, columns", [
    ([["Sand", 1, 2.5], ["Clay", 3, 4.5]], ["name", "a", "a"]),
    ([["Sand", 1, 2.5], ["Clay", 3, 4.5]], ["name", 0, "b"]),
    ([[1, "Sand", 2.5], [3, "Clay", 4.5]], ["a", "name", "b"]),
], ids=["repeated-label", "number-label", "name-in-the-middle"])
def test_soil_properties_unusual_labels(rows, columns):
    df = pd.DataFrame(rows, columns=columns)
    layout = SoilLayout([SoilLayer(Soil("Sand", Color(0, 0, 0)), 0, -1)])
    expected = part_selection(layout, df)
    layout.update_soil_properties(df)
    assert typed(layout.layers[0].soil.properties) == typed(expected[0])


def test_soil_properties_overrides_get_a_dict_each():
    received, updated = [], []

    class Recording(SoilLayer):
        def update_soil_properties(self, properties):
            received.append(properties)
            properties["seen"] = True  # must not reach the next layer's dict
            super().update_soil_properties(properties)

    class Counted(Soil):
        def update_properties(self, properties):
            updated.append(dict(properties))
            super().update_properties(properties)

    sand, clay = Soil("Sand", Color(0, 0, 0)), Counted("Clay", Color(0, 0, 0))
    layout = SoilLayout([Recording(sand, 0, -1), Recording(sand, -1, -2), SoilLayer(clay, -2, -3),
                         SoilLayer(clay, -3, -4)])
    layout.update_soil_properties(pd.DataFrame({"name": ["Sand", "Clay"], "g": [1.0, 2.0]}))
    assert received[0] is not received[1] and received[1] == {"g": 1.0, "seen": True}
    assert sand.properties == {"g": 1.0, "seen": True}
    assert updated == [{"g": 2.0}, {"g": 2.0}] and clay.properties == {"g": 2.0}


def test_soil_properties_of_a_shared_soil_end_as_the_layer_by_layer_updates(monkeypatch):
    class Meddling(SoilLayer):
        def update_soil_properties(self, properties):
            super().update_soil_properties(properties)
            self.soil.properties["touched"] = True

    df = pd.DataFrame({"name": ["Sand"], "g": [1.0]})
    sand = Soil("Sand", Color(0, 0, 0))
    SoilLayout([SoilLayer(sand, 0, -1), Meddling(sand, -1, -2), SoilLayer(sand, -2, -3)]).update_soil_properties(df)
    assert sand.properties == {"g": 1.0} and type(sand.properties) is Munch  # the last layer's update counts

    seen = []
    monkeypatch.setattr(geo, "munchify", lambda mapping: seen.append(dict(mapping)) or munchify(mapping))
    layout = SoilLayout([SoilLayer(sand, 0, -1), SoilLayer(sand, -1, -2)])
    seen.clear()
    layout.update_soil_properties(df)
    assert seen == [{"g": 1.0}, {"g": 1.0}]  # an app's munchify sees every layer's row


def test_soil_properties_frame_access():
    with pytest.raises(KeyError):
        column(("A", 10)).update_soil_properties(pd.DataFrame({"label": ["A"]}))
    SoilLayout([]).update_soil_properties(object())  # a layout without layers never looks at the frame


def part_road(layout, df):
    """The Part's per-layer selection and update, step by step."""
    for layer in layout.layers:
        rows = df[df["name"] == layer.soil.name]
        if not rows.empty:
            layer.update_soil_properties(rows.iloc[0].drop("name").to_dict())


class Meddling(str):
    """A soil name whose comparison, once armed, changes the soil given to it."""

    soil = None

    def __eq__(self, other):
        if self.soil is not None:
            self.soil.properties["touched"] = True
            self.soil = None
        return str(self) == other

    __hash__ = str.__hash__


class Loose(str):
    """A name cell equal to every text spelled alike whatever its case."""

    def __eq__(self, other):
        return isinstance(other, str) and str.lower(self) == str.lower(other)

    def __hash__(self):
        return 0


def meddling_name():
    sand = Soil("Sand", Color(0, 0, 0))
    name = Meddling("Clay")
    name.soil = sand
    layout = SoilLayout([SoilLayer(sand, 0, -1), SoilLayer(Soil(name, Color(0, 0, 0)), -1, -2), SoilLayer(sand, -2, -3)])
    return layout, pd.DataFrame({"name": ["Sand", "Clay"], "g": [1.0, 2.0]})


SOIL_FRAME_CASES = {
    # a later layer of a soil updated before, changed by app code since, is updated again
    "a-name-comparison-changes-an-updated-soil": meddling_name,
    "a-name-cell-with-its-own-equality": lambda: (SoilLayout([SoilLayer(Soil("Sand", Color(0, 0, 0)), 0, -1)]),
                                                  pd.DataFrame({"name": [Loose("sand"), "Clay"], "g": [1.0, 2.0]})),
    "two-name-columns": lambda: (SoilLayout([SoilLayer(Soil("Sand", Color(0, 0, 0)), 0, -1)]),
                                 pd.DataFrame([["Sand", "x", 1.0]], columns=["name", "name", "g"])),
}


@pytest.mark.filterwarnings("ignore::FutureWarning")
@pytest.mark.parametrize("make", SOIL_FRAME_CASES.values(), ids=SOIL_FRAME_CASES.keys())
def test_soil_properties_as_the_frame_selects_them(make):
    outcomes = []
    for update in (lambda layout, df: layout.update_soil_properties(df), part_road):
        layout, df = make()
        try:
            update(layout, df)
            error = None
        except Exception as e:  # noqa: BLE001 - the same error from both roads
            error = (type(e), str(e))
        outcomes.append((error, [(l.soil.name, dict(l.soil.properties)) for l in layout.layers]))
    assert outcomes[0] == outcomes[1]


# -- app code that changes what a walk reads -------------------------------------------------------

# Each case runs in a fresh interpreter, where a crash fails the case instead of the suite.
HOSTILE_PRELUDE = """
import kalvos.geo as geo
from kalvos.core import Color
from kalvos.geo import Soil, SoilLayer, SoilLayout

armed = []


class Generic(SoilLayer):
    # A thickness of its own: the merge takes the step-by-step walk for these layers.
    @property
    def thickness(self):
        return abs(self.top_of_layer - self.bottom_of_layer)


class Key:
    # Hashes as a text key does; once armed, the first comparison empties the upper layer's record.
    def __init__(self, upper, text):
        self.upper, self.text = upper, text

    def __hash__(self):
        return hash(self.text)

    def __eq__(self, other):
        if armed:
            armed.clear()
            self.upper[0].properties.clear()
            spare = [str(i) * 9 for i in range(200)]  # takes up what the clearing freed
            return True
        return self is other


def merged(cls, upper_value):
    soil = Soil("A", Color(0, 0, 0))
    upper = []
    layout = SoilLayout([cls(soil, 0, -1, {"a": 1.5, "b": upper_value}), cls(soil, -1, -3, {"a": 3.5, Key(upper, "b"): 4.5})])
    upper.append(layout.layers[0])
    armed.append(True)
    try:
        layout._merge_adjacent_same_soil_layers()
        result = "ok"
    except Exception as e:
        result = f"{type(e).__name__}: {e}"
    armed.clear()
    records = [sorted((k if isinstance(k, str) else "Key", v) for k, v in l.properties.items()) for l in layout.layers]
    return result, [(l.top_of_layer, l.bottom_of_layer) for l in layout.layers], records
"""

HOSTILE_CASES = {
    # The lower record's other key runs its __eq__ while the merge looks up the upper record's keys.
    "merge-lower-key-empties-upper-record": (
        """
        print(merged(SoilLayer, 2.5) == merged(Generic, 2.5), merged(SoilLayer, 2.5)[0])
        """,
        ["True KeyError: 'a'"],
    ),
    "merge-lower-key-empties-upper-record-of-a-float-subclass": (
        """
        class Level(float):
            pass

        print(merged(SoilLayer, Level(2.5)) == merged(Generic, Level(2.5)), merged(SoilLayer, Level(2.5))[0])
        """,
        ["True KeyError: 'a'"],
    ),
    # The replaced module function keeps the records list; a record's first read empties it. The
    # records are applied as reversed(records) walks them: the last one, then nothing.
    "filter-record-empties-the-records-list": (
        """
        original = geo._get_replacement_dict_from_soil_layer_block
        kept = []

        class Record:
            def __init__(self, record):
                self.record = record

            def __getitem__(self, key):
                if kept[0]:
                    kept[0].clear()
                    spare = [Record({}) for _ in range(200)]
                return self.record[key]

        def replace(block, layers, minimum, records):
            kept[:] = [records]
            return Record(original(block, layers, minimum, []))

        geo._get_replacement_dict_from_soil_layer_block = replace
        soils = {n: Soil(n, Color(0, 0, 0)) for n in "ABCDE"}
        layers, top = [], 0
        for name, thickness in [("A", 200), ("B", 50), ("C", 200), ("D", 50), ("E", 200)]:
            layers.append(SoilLayer(soils[name], top, top - thickness))
            top -= thickness
        layout = SoilLayout(layers).filter_layers_on_thickness(100)
        print([(l.soil.name, l.top_of_layer, l.bottom_of_layer) for l in layout.layers])
        """,
        ["[('A', 0, -200), ('B', -200, -250), ('C', -250, -500), ('E', -500, -700)]"],
    ),
    # A level's subtraction (a thickness) is app code that changes the fusing pair: the fusion goes on
    # with what the records and levels hold by then, as the walk does.
    "merge-level-code-changes-the-pair": (
        """
        class Level(float):
            hook = []

            def __sub__(self, other):
                while Level.hook:
                    Level.hook.pop()()
                return Level(float(self) - float(other))

        def fused(change):
            soil = Soil("A", Color(0, 0, 0))
            texts = {f"t{i}": "v" * 100 + str(i) for i in range(50)}
            upper = SoilLayer(soil, Level(0), Level(-1), {"a": 1.5, "b": 2.5, **texts})
            # equal texts, other objects, held by the lower record alone
            lower = SoilLayer(soil, Level(-1), Level(-3),
                              {"a": 3.5, "b": 4.5, **{f"t{i}": "".join(["v" * 100, str(i)]) for i in range(50)}})
            layout = SoilLayout([upper, lower])
            Level.hook.append(lambda: change(upper, lower))
            try:
                layout._merge_adjacent_same_soil_layers()
                result = "ok"
            except Exception as e:
                result = f"{type(e).__name__}: {e}"
            print(result, len(layout.layers), upper.bottom_of_layer, upper.properties.a, upper.properties.b)

        kept = []  # takes up what the clearing freed
        fused(lambda upper, lower: (lower.properties.clear(), kept.extend((i, i + 1, i + 2, i + 3) for i in range(10000))))
        fused(lambda upper, lower: lower.properties.__setitem__("b", 100.0))
        fused(lambda upper, lower: lower.properties.__delitem__("b"))
        fused(lambda upper, lower: upper.properties.__setitem__("b", 100.0))
        fused(lambda upper, lower: setattr(lower, "bottom_of_layer", Level(-50)))
        """,
        ["KeyError: 'b' 2 -1.0 2.8333333333333335 2.5", "ok 1 -3.0 2.8333333333333335 67.5",
         "KeyError: 'b' 2 -1.0 2.8333333333333335 2.5", "ok 1 -3.0 2.8333333333333335 36.333333333333336",
         "ok 1 -50.0 3.46 4.46"],
    ),
    # Levels of exact-arithmetic types make means of those types, which the next fusion refuses.
    "merge-means-of-other-number-types": (
        """
        from decimal import Decimal
        from fractions import Fraction

        for number in (Fraction, Decimal):
            soil = Soil("A", Color(0, 0, 0))
            layout = SoilLayout([SoilLayer(soil, number(0), number(-1), {"v": 1}), SoilLayer(soil, number(-1), number(-3), {"v": 4}),
                                 SoilLayer(soil, number(-3), number(-4), {"v": 2})])
            try:
                layout._merge_adjacent_same_soil_layers()
            except NotImplementedError as e:
                print(e)
            print(len(layout.layers), repr(layout.layers[0].properties.v), repr(layout.layers[0].bottom_of_layer))
        """,
        ["Cannot merge layers: values of property 'v' are of type '<class 'fractions.Fraction'>', which is not supported.",
         "2 Fraction(3, 1) Fraction(-3, 1)",
         "Cannot merge layers: values of property 'v' are of type '<class 'decimal.Decimal'>', which is not supported.",
         "2 Decimal('3') Decimal('-3')"],
    ),
}


@pytest.mark.parametrize("body, expected", HOSTILE_CASES.values(), ids=HOSTILE_CASES.keys())
def test_cleaning_under_app_code_that_changes_its_input(body, expected):
    code = HOSTILE_PRELUDE + textwrap.dedent(body)
    run = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, timeout=120)
    assert run.returncode == 0, run.stderr
    assert run.stdout.splitlines() == expected
