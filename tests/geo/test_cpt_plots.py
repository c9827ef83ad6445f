"""The CPT plots of a GEFData record: cone resistance, friction ratio and large cone resistance labels."""
import matplotlib
import numpy as np
import pytest

from kalvos.geo import GEFData


@pytest.fixture
def axes():
    """A fresh Agg axes; every figure closed and the settings restored afterwards."""
    import matplotlib.pyplot as plt
    saved = matplotlib.rcParams.copy()
    plt.switch_backend("agg")
    figure, ax = plt.subplots()
    yield ax
    plt.close("all")
    matplotlib.rcParams.update(saved)


HEADERS = {"max_measurement_depth_wrt_reference": -25300, "ground_level_wrt_reference": 0, "height_system": "NAP"}


def record(columns=None, **headers):
    """A record with the given columns; those not given (of the three the record needs) have readings."""
    data = {"elevation": [0, -10000, -25300], "qc": [1.0, 45.0, 3.0], "Rf": [0.012, 0.02, 0.2]}
    if columns is not None:
        size = len(next(iter(columns.values())))
        data = {**{k: v[:1] * size for k, v in data.items()}, **columns}
    return GEFData({"headers": {"name": "CPT-1", **{**HEADERS, **headers}}, "measurement_data": data})


def hexes(colours):
    return [matplotlib.colors.to_hex(c).upper() for c in colours]


def twins(ax):
    return [other for other in ax.figure.axes if other is not ax]


def test_cone_resistance_without_pore_pressure(axes):
    assert record().get_cone_visualization(axes) is None
    [line] = axes.lines
    assert list(line.get_xdata()) == [1.0, 45.0, 3.0] and list(line.get_ydata()) == [0.0, -10.0, -25.3]
    assert hexes([line.get_color()]) == ["#005DAB"] and line.get_marker() == "None"
    assert axes.get_xlabel() == "Qc [MPa] (Conusweerstand)" and axes.get_ylabel() == "Diepte [m] tov NAP"
    assert axes.get_xlim() == (0.0, 30.0) and list(axes.get_xticks()) == [0, 5, 10, 15, 20, 25]
    assert axes.get_ylim() == (-25.3, 0.25) and list(axes.get_yticks()) == list(range(-25, 1))
    assert hexes([axes.spines["bottom"].get_edgecolor(), axes.xaxis.label.get_color(),
                  axes.xaxis.get_major_ticks()[0].tick1line.get_color(),
                  axes.xaxis.get_major_ticks()[0].label1.get_color()]) == ["#005DAB"] * 4
    assert axes.spines["right"].get_linewidth() == 2.5 and twins(axes) == []
    assert axes.get_legend() is None and axes.get_title() == ""


def test_cone_resistance_with_pore_pressure_draws_a_green_twin(axes):
    columns = {"elevation": [0, -1000], "qc": [1.0, 2.0], "u2": [0.1, 0.5]}
    record(columns, ground_level_wrt_reference=1600, max_measurement_depth_wrt_reference=-12500).get_cone_visualization(axes)
    [twin] = twins(axes)
    [line] = twin.lines
    assert list(line.get_xdata()) == [0.1, 0.5] and hexes([line.get_color()]) == ["#008017"]
    # the last tick, 0.30000000000000004, widens the view a hair beyond 0.3
    assert twin.get_xlim() == pytest.approx((0.0, 0.3)) and twin.get_xlabel() == "u2 [MPa] (Waterspanning)"
    assert np.allclose(twin.get_xticks(), [0, 0.05, 0.1, 0.15, 0.2, 0.25, 0.3])
    assert hexes([twin.spines["top"].get_edgecolor(), twin.xaxis.label.get_color(),
                  twin.xaxis.get_major_ticks()[0].label2.get_color()]) == ["#008017"] * 3
    # -12.5 rounds half to even to -12; 1.85 + 1 rounds to 3, so the top tick is 2 and the view widens to it
    assert list(axes.get_yticks()) == list(range(-12, 3)) and axes.get_ylim() == (-12.5, 2.0)
    assert twin.get_ylim() == axes.get_ylim()


def test_cone_resistance_labels_any_height_system_and_repeats(axes):
    columns = {"elevation": [0, -1000], "qc": [1.0, 2.0], "u2": [0.1, 0.5]}
    gef = record(columns, height_system=7)
    gef.get_cone_visualization(axes)
    gef.get_cone_visualization(axes)
    assert axes.get_ylabel() == "Diepte [m] tov 7" and len(axes.lines) == 2 and len(twins(axes)) == 2


def test_friction_ratio(axes):
    assert record(height_system=None).get_resistance_visualization(axes) is None
    [line] = axes.lines
    assert np.allclose(line.get_xdata(), [1.2, 2.0, 20.0]) and hexes([line.get_color()]) == ["#DE1D1F"]
    assert axes.get_xlabel() == "Rf [%] \n (Wrijvingsgetal)" and axes.get_ylabel() == ""
    assert axes.get_xlim() == (10.0, 0.0) and list(axes.get_xticks()) == [0, 5, 10]
    assert axes.get_ylim() == (-25.3, 0.25) and list(axes.get_yticks()) == list(range(-25, 1))
    assert not any(t.get_visible() for t in axes.get_yticklabels())
    assert all(t.tick1line.get_visible() for t in axes.yaxis.get_major_ticks())
    assert hexes([axes.spines["bottom"].get_edgecolor(), axes.xaxis.label.get_color(),
                  axes.xaxis.get_major_ticks()[0].label1.get_color()]) == ["#DE1D1F"] * 3


@pytest.mark.parametrize("missing, call", [
    ("max_measurement_depth_wrt_reference", "get_cone_visualization"),
    ("ground_level_wrt_reference", "get_cone_visualization"),
    ("height_system", "get_cone_visualization"),
    ("max_measurement_depth_wrt_reference", "get_resistance_visualization"),
    ("ground_level_wrt_reference", "get_resistance_visualization"),
])
def test_header_checks_come_before_any_drawing(axes, missing, call):
    with pytest.raises(ValueError, match=f"^GEFData object misses `{missing}` header field$"):
        getattr(record(**{missing: None}), call)(axes)
    assert len(axes.lines) == 0 and twins(axes) == [] and axes.get_xlabel() == ""


def test_missing_columns_fail_at_the_lookup(axes):
    for column, call in [("qc", "get_cone_visualization"), ("Rf", "get_resistance_visualization"),
                         ("qc", "get_plotted_denotation_large_qc_values")]:
        gef = record()
        del gef.classification_data["measurement_data"][column]
        with pytest.raises(KeyError):
            getattr(gef, call)(axes, *([30] if call.endswith("values") else []))
    assert len(axes.lines) == len(axes.texts) == 0
    gef = record()
    del gef.classification_data["measurement_data"]
    gef.max_measurement_depth_wrt_reference = None
    with pytest.raises(KeyError):  # the table is built before the header check
        gef.get_plotted_denotation_large_qc_values(axes, 30)


def labels(ax):
    return [(t.get_position(), t.get_text(), t.get_ha(), t.get_va()) for t in ax.texts]


@pytest.mark.parametrize("elevation, qc, expected", [
    # no reading above 30, exactly 30 is not large, the deepest level is not selected
    ([0, -10, -20], [30, 1, 2], []),
    ([0, -10, -25300], [1, 2, 50], []),
    # one stretch only: labelled like the others
    ([0, -20, -40], [31.0, 35.0, 32.0], [((30, -0.02), "35.0")]),
    # whole numbers give whole-number text
    ([0, -20], [31, 33], [((30, -0.01), "33")]),
    # a gap of more than 0.04 m closes a stretch; its single reading keeps its own value and level
    ([0, -100, -120, -140], [40.0, 31.0, 33.0, 35.24], [((30, 0.0), "40.0"), ((30, -0.12), "35.2")]),
    # halves to even
    ([0, -20, -1000], [31.25, 1.0, 32.35], [((30, 0.0), "31.2"), ((30, -1.0), "32.4")]),
    # rising levels make no gap
    ([-1000, 0], [31.0, 32.0], [((30, -0.5), "32.0")]),
])
def test_large_qc_stretches(axes, elevation, qc, expected):
    gef = record({"elevation": elevation, "qc": qc})
    assert gef.get_plotted_denotation_large_qc_values(axes, 30) is None
    got = labels(axes)
    assert [(text, ha, va) for _, text, ha, va in got] == [(text, "left", "center") for _, text in expected]
    assert [(x, round(y, 9)) for (x, y), *_ in got] == [pos for pos, _ in expected]


def test_large_qc_labels_need_only_the_deepest_level(axes):
    gef = record({"elevation": [0, -20], "qc": [31.0, 33.0]}, ground_level_wrt_reference=None, height_system=None)
    gef.get_plotted_denotation_large_qc_values(axes, x_loc_text=12.5)
    assert [t.get_position()[0] for t in axes.texts] == [12.5]
    with pytest.raises(ValueError, match="`max_measurement_depth_wrt_reference`"):
        record(max_measurement_depth_wrt_reference=None).get_plotted_denotation_large_qc_values(axes, 30)


# -- the standard CPT figure -----------------------------------------------------------------------

def soil_layout(*names_and_levels):
    """Layers of the named soils between consecutive levels (mm)."""
    from kalvos.core import Color
    from kalvos.geo import Soil, SoilLayer, SoilLayout
    names, levels = names_and_levels[0], names_and_levels[1:]
    return SoilLayout([SoilLayer(Soil(name, Color(10 * i, 0, 0)), levels[i], levels[i + 1])
                       for i, name in enumerate(names)])


@pytest.fixture
def drawn(axes, monkeypatch):
    """The figures the function closes, kept for inspection."""
    import matplotlib.pyplot as plt
    closed, close = [], plt.close

    def keep(*args):
        closed.append(args[0] if args else plt.gcf())
        close(*args)
    monkeypatch.setattr(plt, "close", keep)
    return closed


def test_standard_figure_places_four_axes_on_one_vertical_range(drawn):
    import matplotlib.pyplot as plt
    from kalvos.geo import gef_visualization
    gef = record(max_measurement_depth_wrt_reference=-20400, ground_level_wrt_reference=350)
    svg = gef_visualization(gef, soil_layout("ZKZ", 0, -1000, -5000, -8000), soil_layout("zV", 0, -3000, -21500))
    assert isinstance(svg, str) and svg.lstrip().startswith("<?xml") and svg.rstrip().endswith("</svg>")
    [figure] = drawn
    assert figure.number not in plt.get_fignums() and tuple(figure.get_size_inches()) == (8.27, 11.69)
    cone, resistance, original, user = figure.axes[0], figure.axes[1], figure.axes[-2], figure.axes[-1]
    assert [list(np.round(a.get_position().bounds, 6)) for a in (cone, resistance, original, user)] == [
        [0.1, 0.1, 0.4, 0.9], [0.5, 0.1, 0.2, 0.9], [0.7, 0.1, 0.1, 0.9], [0.9, 0.1, 0.1, 0.9]]
    # the user's layout reaches deepest (-21.5, which rounds to -22), the ground level highest (0.6);
    # the ticks then widen every view to them
    for a in (cone, resistance, original, user):
        assert a.get_ylim() == (-22.0, 1.0) and list(a.get_yticks()) == list(range(-22, 2))
    assert (original.get_xlabel(), user.get_xlabel()) == ("Originele \n bodemopbouw", "Geinterpreteerde \n bodemopbouw")
    assert not any(t.get_visible() for t in user.get_yticklabels())
    legend = user.get_legend()
    assert [t.get_text() for t in legend.get_texts()] == ["K", "V", "Z", "z"]
    # each label's handle is the first bar carrying it, the original layout's first
    assert [h.get_facecolor() for h in legend.legendHandles] == [
        c.patches[0].get_facecolor() for c in (original.containers[1], user.containers[1], original.containers[0],
                                               user.containers[0])]
    assert matplotlib.rcParams["font.size"] == 11


def test_standard_figure_as_a_file(drawn):
    from kalvos.core import File
    from kalvos.geo import gef_visualization
    layouts = soil_layout("A", 0, -25300), soil_layout("A", 0, -25300)
    result = gef_visualization(record(), *layouts, as_file=True)
    assert type(result) is File and "<svg" in result.getvalue() and len(drawn) == 1


@pytest.mark.parametrize("args, kwargs, given", [
    ((1, 2, 3, False), {}, 4),
    ((1, 2), {}, 2),
    ((), {}, 0),
])
def test_standard_figure_counts_its_positional_arguments(args, kwargs, given):
    from kalvos.geo import gef_visualization
    with pytest.raises(TypeError, match=rf"^gef_visualization\(\) takes exactly 3 positional arguments \({given} given\)$"):
        gef_visualization(*args, **kwargs)


def test_standard_figure_that_fails_leaves_no_figure_open(axes):
    import matplotlib.pyplot as plt
    from kalvos.geo import gef_visualization
    before = plt.get_fignums()
    with pytest.raises(ValueError, match="height_system"):
        gef_visualization(record(height_system=None), soil_layout("A", 0, -1000), soil_layout("A", 0, -1000))
    with pytest.raises(AttributeError):
        gef_visualization(gef_data=record(), soil_layout_original=soil_layout("A", 0, -1000), soil_layout_user=None)
    assert plt.get_fignums() == before
