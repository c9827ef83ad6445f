"""The soil layout column plot: the bars, ranges and ticks it puts on the caller's axes."""
import matplotlib
import pytest

from kalvos.core import Color
from kalvos.geo import PositionalSoilLayout, Soil, SoilLayer, SoilLayout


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


def layout(*levels, cls=SoilLayout, **kwargs):
    """Layers between consecutive levels (mm), soils A, B, C ... coloured by position."""
    return cls(**kwargs, soil_layers=[SoilLayer(Soil("ABCDEFG"[i], Color(10 * i, 0, 0)), levels[i], levels[i + 1])
                                      for i in range(len(levels) - 1)])


def bars(ax):
    """One entry per `bar` call: where its rectangle lies, its label, colour and outline alpha."""
    out = []
    for container in ax.containers:
        [p] = container.patches
        out.append((round(p.get_x(), 6), round(p.get_y(), 6), round(p.get_width(), 6), round(p.get_height(), 6),
                    container.get_label(), matplotlib.colors.to_hex(p.get_facecolor()), p.get_edgecolor()[3]))
    return out


def test_bars_ranges_and_ticks(axes):
    assert layout(0, -5000, -20000).get_visualization(axes) is None
    assert bars(axes) == [(0.0, -5.0, 1.0, 5.0, "A", "#000000", 0.0), (0.0, -20.0, 1.0, 15.0, "B", "#0a0000", 0.0)]
    assert axes.get_ylim() == (-20.0, 0.25) and axes.get_xlim() == (0.0, 1.0)
    assert list(axes.get_yticks()) == list(range(-20, 1)) and list(axes.get_xticks()) == [0, 1]
    assert [t.get_text() for t in axes.get_xticklabels()] == ["", ""] and axes.get_xlabel() == "Soil Layout"
    assert axes.yaxis.get_ticks_position() == "right" and axes.get_legend() is None


@pytest.mark.parametrize("levels, ylim, ticks", [
    ((1250, 0), (0.0, 1.5), [0, 1]),           # 1.5 + 1 rounds half to even: 2, so the top tick is 1
    ((0, -2500), (-2.5, 0.25), [-2, -1, 0]),   # -2.5 rounds half to even: -2
    ((0, -1000), (-1.0, 0.25), [-1, 0]),
])
def test_rounding_of_the_tick_range(axes, levels, ylim, ticks):
    layout(*levels).get_visualization(axes=axes)
    assert axes.get_ylim() == ylim and list(axes.get_yticks()) == ticks


def test_layers_are_drawn_at_their_own_levels_and_the_range_from_the_ends(axes):
    soil = Soil("A", Color(0, 0, 0))
    reversed_layer = SoilLayer(soil, -2000, -1000)  # top below bottom: drawn from the bottom up
    PositionalSoilLayout(3, [SoilLayer(soil, -3000, -4000), reversed_layer]).get_visualization(axes)
    assert [b[1:4] for b in bars(axes)] == [(-4.0, 1.0, 1.0), (-1.0, 1.0, 1.0)]
    assert axes.get_ylim() == (-1.0, -2.75)
    assert [b[4] for b in bars(axes)] == ["A", "A"]  # one bar, one label per layer


def test_failures_stop_where_they_happen(axes):
    with pytest.raises(IndexError):
        SoilLayout([]).get_visualization(axes)
    assert len(axes.patches) == 0 and axes.get_xlabel() == ""
    bad = layout(0, -1000, -2000)
    bad.layers[1].soil._color = "no hex"
    with pytest.raises(AttributeError):
        bad.get_visualization(axes)
    assert len(axes.patches) == 1 and axes.get_xlabel() == ""
