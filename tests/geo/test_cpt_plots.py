"""The CPT plots: cone resistance, friction ratio, large cone resistance labels, the standard figure and the
qualification table plot."""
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


# -- the qualification table plot ------------------------------------------------------------------

def row(name="A", color="255,0,0", rf=(None, None), qc=(None, None), qc_norm=(None, None)):
    """A qualification table row; each range is a (minimum, maximum) pair."""
    out = {"name": name, "color": color}
    for prefix, (low, high) in (("rf", rf), ("qc", qc), ("qc_norm", qc_norm)):
        out[prefix + "_min"], out[prefix + "_max"] = low, high
    return out


def plot_of(*rows):
    from kalvos.geo import _QualificationTablePlot
    return _QualificationTablePlot("plot", list(rows))


@pytest.mark.parametrize("ranges, bounds", [
    # every row closed: the smallest minimum and the largest maximum
    ([(1, 3), (2, 5)], (1, 5)),
    # an open minimum beside a given maximum starts the plot at 0
    ([(None, 2), (1, 4)], (0, 4)),
    # an open maximum: twice the largest given bound
    ([(8, None), (1, 8)], (1, 16)),
    # ... minima included, so the open row's own minimum stays inside the plot
    ([(1, 4), (10, None)], (1, 20)),
    # no row gives a maximum: 999 while every minimum is below it, else twice the largest minimum
    ([(3, None)], (3, 999)),
    ([(3, None), (1500, None)], (3, 3000)),
    # rows with both ends open take part in nothing
    ([(None, None), (1, 3)], (1, 3)),
    # the empty text is an open end like null
    ([("", 2), (1, "")], (0, 4)),
    ([("", ""), (2, 6)], (2, 6)),
])
def test_qualification_bounds(ranges, bounds):
    plot = plot_of(*(row(rf=r) for r in ranges))
    got = plot._get_bounds_for_parameter("rf")
    assert got == bounds and type(got) is tuple
    if bounds[0] == 0:
        assert type(got[0]) is int


def test_qualification_columns_keep_table_order_and_repeats():
    plot = plot_of(row(qc=(3, None)), row(qc=("", 1)), row(qc=(3, 2.5)))
    assert plot._get_values_column_parameter("qc", "min") == [3, 3]
    assert plot._get_values_column_parameter("qc", "max") == [1, 2.5]


@pytest.mark.parametrize("table", [[], [row()], [row(rf=("", ""), qc=(None, ""))]])
def test_qualification_bounds_of_a_quantity_without_any(table):
    plot = plot_of(*table)
    assert plot._get_bounds_for_parameter("qc_norm") == (None, None)
    for parameter in ("rf", "qc"):
        with pytest.raises(ValueError, match=f"^Provide at least one upper- or lowerbound for parameter {parameter}$"):
            plot._get_bounds_for_parameter(parameter)


def test_qualification_columns_of_a_parameter_text_with_a_lone_surrogate():
    # A name read with surrogateescape names its columns as the text it is, and the refusal names it so.
    name = "rf\udc80"
    plot = plot_of({"name": "a", name + "_min": 1, name + "_max": 4}, {"name": "b", name + "_min": 2, name + "_max": 6})
    assert plot._get_values_column_parameter(name, "min") == [1, 2]
    assert plot._get_bounds_for_parameter(name) == (1, 6)
    empty = plot_of({"name": "a", name + "_min": None, name + "_max": ""})
    with pytest.raises(ValueError, match="^Provide at least one upper- or lowerbound for parameter rf\udc80$"):
        empty._get_bounds_for_parameter(name)


def test_qualification_bounds_refuse_other_texts_and_missing_keys():
    with pytest.raises(TypeError):
        plot_of(row(rf=(1, None)), row(rf=("abc", 3)))._get_bounds_for_parameter("rf")
    incomplete = row(rf=(1, 2))
    del incomplete["rf_max"]
    with pytest.raises(KeyError, match="rf_max"):
        plot_of(incomplete)._get_bounds_for_parameter("rf")


@pytest.mark.parametrize("ranges, ticks, labels", [
    ([(1, 3), (2, 5)], [1, 2, 3, 5], [1, 2, 3, 5]),
    # an open lower end adds "0" unless some row gives 0 itself
    ([(None, 2), (1, 4)], [0, 1, 2, 4], ["0", 1, 2, 4]),
    ([(None, 2), (0, 4)], [0, 2, 4], [0, 2, 4]),
    # an open upper end adds "∞"; the distinct values come minima first, each at its first place
    ([(8, None), (1, 8)], [8, 1, 16], [8, 1, "∞"]),
    ([(3, None)], [3, 999], [3, "∞"]),
    # one value given as a maximum and as a minimum, also as int and float, is one tick
    ([(1, 2.0), (2, 3)], [1, 2, 3], [1, 2, 3]),
    # the empty text counts as open at both ends
    ([("", 2), (1, ""), ("", "")], [0, 1, 2, 4], ["0", 1, 2, "∞"]),
])
def test_qualification_ticks(ranges, ticks, labels):
    plot = plot_of(*(row(rf=r) for r in ranges))
    got_ticks, got_labels = plot._get_ticks_and_labels("rf", *plot._get_bounds_for_parameter("rf"))
    assert (got_ticks, got_labels) == (ticks, labels)
    assert [type(t) for t in got_labels] == [type(t) for t in labels]


def test_qualification_ticks_of_bounds_unequal_to_themselves():
    # A NaN bound differs from itself, as != reads it: both end ticks are added.
    nan = float("nan")
    plot = plot_of(row(rf=(nan, nan)))
    lower, upper = plot._get_bounds_for_parameter("rf")
    assert lower is nan and upper is nan
    ticks, labels = plot._get_ticks_and_labels("rf", lower, upper)
    assert labels == ["0", nan, "\u221e"] and all(t is nan for t in ticks)


@pytest.mark.parametrize("ends, values", [
    ((None, None), (0.0, 0.0)),
    ((None, 5), (0, 5)),
    ((3, None), (3, 20)),
    ((3, 7), (3, 7)),
    (("", ""), (0.0, 0.0)),
    (("", 5), (0, 5)),
    ((3, ""), (3, 20)),
    ((9, 2), (9, 2)),  # taken as given, unchecked
])
def test_qualification_cell_values(ends, values):
    from kalvos.geo import _QualificationTablePlot
    assert _QualificationTablePlot._get_plot_values_parameter_in_row(row(qc=ends), "qc", 0, 20) == values


@pytest.mark.parametrize("cells, message", [
    ((), "not enough values to unpack (expected 2, got 0)"),
    ([1], "not enough values to unpack (expected 2, got 1)"),
    (iter((1, 2, 3)), "too many values to unpack (expected 2)"),
])
def test_qualification_cell_values_of_a_subclass_unpack_as_pairs(axes, cells, message):
    from kalvos.geo import _QualificationTablePlot

    class Plot(_QualificationTablePlot):
        @staticmethod
        def _get_plot_values_parameter_in_row(material_entry, variable, lower_bound, upper_bound):
            return cells

    plot = Plot("plot", [row(rf=(1, 2), qc=(1, 2))])
    with pytest.raises(ValueError) as caught:
        plot._plot_rf_qc_of_choice_classification_table("qc", axes, 0, 10, 0, 10)
    assert str(caught.value) == message and not axes.patches


def patches(ax):
    return [(tuple(p.get_xy()), p.get_width(), p.get_height(), tuple(p.get_facecolor()), p.get_zorder(),
             p.get_label()) for p in ax.patches]


def numbers(ax):
    return [(t.get_position(), t.get_text(), t.get_ha(), t.get_va(), t.get_zorder()) for t in ax.texts]


def test_qualification_plot_with_one_chart(drawn):
    from kalvos.geo import TableMethod
    table = [row("Zand", "255, 0,0", rf=(0, 1), qc=(10, None)),
             row("Klei", "0,0,255", rf=(2, None), qc=(None, 2)),
             row("Veen", "0,255,0", qc=(1, 4))]
    stream = TableMethod(table, -1.0).get_qualification_table_plot(fileformat="png")
    [figure] = drawn
    [ax] = figure.axes
    assert tuple(figure.get_size_inches()) == (11.7, 8.3)
    assert list(np.round(ax.get_position().bounds, 6)) == [0.1, 0.1, 0.65, 0.8]
    assert (ax.get_xlabel(), ax.get_ylabel()) == ("Rf [%]", "Qc [MPa]")
    # rf: open above beyond 2, so 4; qc: open below (0) and above, twice the largest bound 10
    assert ax.get_xlim() == (0, 4) and list(ax.get_xticks()) == [0, 2, 1, 4]
    assert [t.get_text() for t in ax.get_xticklabels()] == ["0", "2", "1", "∞"]
    assert ax.get_ylim() == (0, 20) and list(ax.get_yticks()) == [0, 10, 1, 2, 4, 20]
    assert [t.get_text() for t in ax.get_yticklabels()] == ["0", "10", "1", "2", "4", "∞"]
    assert patches(ax) == [
        ((0, 10), 1, 10, (1.0, 0.0, 0.0, 0.8), 2, "1: Zand"),
        ((2, 0), 2, 2, (0.0, 0.0, 1.0, 0.8), 1, "2: Klei"),
        ((0.0, 1), 0.0, 3, (0.0, 1.0, 0.0, 0.8), 0, "3: Veen"),  # no Rf range: zero width at 0
    ]
    assert numbers(ax) == [((0.5, 15.0), "1", "center", "center", 2), ((3.0, 1.0), "2", "center", "center", 1),
                           ((0.0, 2.5), "3", "center", "center", 0)]
    assert [t.get_text() for t in figure.legends[0].get_texts()] == ["1: Zand", "2: Klei", "3: Veen"]
    assert type(stream).__name__ == "BytesIO" and stream.getvalue().startswith(b"\x89PNG")


def test_qualification_plot_with_two_charts(drawn):
    table = [row("Zand", rf=(1, 3), qc=(5, 10), qc_norm=(4, 8)),
             row("Klei", rf=(3, 6), qc=(1, 5), qc_norm=(None, None)),
             row("Veen", rf=(None, 6), qc=(0, 1), qc_norm=(None, 2))]
    plot_of(*table)._get_visualization("svg")
    [figure] = drawn
    upper, lower = figure.axes
    assert [list(np.round(a.get_position().bounds, 6)) for a in (upper, lower)] == [[0.1, 0.55, 0.55, 0.4],
                                                                                   [0.1, 0.075, 0.55, 0.4]]
    assert (upper.get_xlabel(), upper.get_ylabel()) == ("", "Qc genormeerd [MPa]")
    assert (lower.get_xlabel(), lower.get_ylabel()) == ("Rf [%]", "Qc [MPa]")
    for ax in (upper, lower):
        assert ax.get_xlim() == (0, 6) and list(ax.get_xticks()) == [0, 1, 3, 6]
        assert [t.get_text() for t in ax.get_xticklabels()] == ["0", "1", "3", "6"]
    assert upper.get_ylim() == (0, 8) and list(upper.get_yticks()) == [0, 4, 8, 2]
    assert [t.get_text() for t in upper.get_yticklabels()] == ["0", "4", "8", "2"]
    assert lower.get_ylim() == (0, 10)
    # the row without a qc_norm range is left out above; the next keeps its own number
    assert [p[-1] for p in patches(upper)] == ["1: Zand", "3: Veen"]
    assert [n[1] for n in numbers(upper)] == ["1", "3"] and [p[4] for p in patches(upper)] == [2, 0]
    assert patches(upper)[1][:3] == ((0, 0), 6, 2)
    assert [p[-1] for p in patches(lower)] == ["1: Zand", "2: Klei", "3: Veen"]
    assert [t.get_text() for t in figure.legends[0].get_texts()] == [
        "1: Zand", "3: Veen", "1: Zand", "2: Klei", "3: Veen"]


ONE_CHART = [row("Zand", rf=(None, 2), qc=(1, None)), row("Klei", rf=(2, 4), qc=(None, 3)), row("Veen", rf=(1, 2))]


@pytest.mark.parametrize("with_nulls, labels", [
    # a row without a qc range is skipped
    (ONE_CHART, [["1: Zand", "2: Klei"]]),
    # rows without a qc_norm range are skipped in the upper chart
    (ONE_CHART + [row("Leem", rf=(3, None), qc=(2, 5), qc_norm=(None, 6))],
     [["4: Leem"], ["1: Zand", "2: Klei", "4: Leem"]]),
])
def test_qualification_plot_of_empty_texts_is_that_of_nulls(drawn, with_nulls, labels):
    with_texts = [{k: "" if v is None else v for k, v in r.items()} for r in with_nulls]
    for table in (with_nulls, with_texts):
        plot_of(*table)._get_visualization("png")
    first, second = drawn
    assert [[p[-1] for p in patches(a)] for a in first.axes] == labels
    assert len(second.axes) == len(labels)
    for a, b in zip(first.axes, second.axes):
        assert patches(a) == patches(b) and numbers(a) == numbers(b)
        assert (a.get_xlim(), a.get_ylim()) == (b.get_xlim(), b.get_ylim())
        assert [t.get_text() for t in a.get_xticklabels() + a.get_yticklabels()] == [
            t.get_text() for t in b.get_xticklabels() + b.get_yticklabels()]


@pytest.mark.parametrize("fileformat, kind, head", [
    ("svg", "StringIO", "<?xml"),
    ("pdf", "BytesIO", b"%PDF"),
    ("png", "BytesIO", b"\x89PNG"),
])
def test_qualification_plot_streams(axes, fileformat, kind, head):
    import matplotlib.pyplot as plt
    before = plt.get_fignums()
    stream = plot_of(row(rf=(1, 2), qc=(1, 2)))._get_visualization(fileformat)
    assert type(stream).__name__ == kind and stream.getvalue().startswith(head)
    assert stream.tell() == len(stream.getvalue())  # handed back as written, not rewound
    assert plt.get_fignums() == before


def test_qualification_plot_body_is_pdf_bytes_each_read(axes):
    import matplotlib.pyplot as plt
    before = plt.get_fignums()
    plot = plot_of(row(rf=(1, 2), qc=(1, 2), qc_norm=(1, None)))
    first, second = plot.body, plot.body
    assert type(first) is bytes and first.startswith(b"%PDF") and second.startswith(b"%PDF")
    assert plt.get_fignums() == before


@pytest.mark.parametrize("fileformat", ["PDF", "jpg", "", 5, "p\udc80f"])
def test_qualification_plot_refuses_unknown_formats_first(axes, fileformat):
    import matplotlib.pyplot as plt
    from kalvos.geo import TableMethod
    before = plt.get_fignums()
    message = f"Unknown fileformat specified for qualification table plot: {fileformat}. Choose either pdf/png/svg"
    with pytest.raises(TypeError) as caught:
        TableMethod([], 0).get_qualification_table_plot(fileformat)  # the empty table would fail later
    assert str(caught.value) == message and plt.get_fignums() == before


def test_qualification_plot_failures_leave_no_figure_open(axes):
    import matplotlib.pyplot as plt
    before = plt.get_fignums()
    with pytest.raises(ValueError, match="parameter qc$"):
        plot_of()._get_visualization("png")
    with pytest.raises(ValueError, match="parameter rf$"):
        plot_of(row(qc=(1, 2))).body
    with pytest.raises(ValueError):
        plot_of(row(rf=(1, 2), qc=(1, 2), color="red"))._get_visualization("png")
    nameless = row(rf=(1, 2), qc=(1, 2))
    del nameless["name"]
    with pytest.raises(KeyError, match="name"):
        plot_of(nameless)._get_visualization("svg")
    assert plt.get_fignums() == before
