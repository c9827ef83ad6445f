"""The standard CPT figure of 10,000 readings with two layouts of 200 layers, and the PNG qualification
table plot of 30 rows, each printed as a ratio against a bare script making the same matplotlib calls in
the same run (target: at most 1.1).

The baseline is what a user would write with matplotlib alone: a script making the figure's calls one by
one (bare and bare_table_plot below). It is the fair peer because matplotlib's drawing is most of the time
on both sides, so the ratio shows what the kit adds to it; both draw the same picture, checked before any
timing (the PNG bytes equal; the SVG texts equal but for the date and the clip-path ids matplotlib draws
at random). Each comparison runs both sides once a round, in alternating order, over 5 rounds or more
(bench/_timing.py); the times and ratios printed are medians."""
import io
import re

import matplotlib

matplotlib.use("agg")
import matplotlib.pyplot as plt  # noqa: E402
import numpy as np  # noqa: E402
import pandas as pd  # noqa: E402

from kalvos.core import Color, File  # noqa: E402
from kalvos.geo import GEFData, Soil, SoilLayer, SoilLayout, TableMethod, gef_visualization  # noqa: E402
from matplotlib.patches import Rectangle  # noqa: E402

from _timing import compare, report  # noqa: E402

READINGS, LAYERS, ROWS = 10_000, 200, 30


def record():
    elevation = [-2.0 * i for i in range(READINGS)]
    qc = [15 + 20 * np.sin(i / 90.0) for i in range(READINGS)]
    data = {"elevation": elevation, "qc": qc, "Rf": [0.01 + 0.005 * np.cos(i / 70.0) for i in range(READINGS)],
            "u2": [0.1 + 0.05 * np.sin(i / 50.0) for i in range(READINGS)]}
    return GEFData({"headers": {"name": "bench", "max_measurement_depth_wrt_reference": elevation[-1],
                                "ground_level_wrt_reference": 0, "height_system": "NAP"}, "measurement_data": data})


def layout(shift):
    soils = [Soil(f"soil {k}", Color(10 * k, 100, 50)) for k in range(12)]
    step = 2.0 * READINGS / LAYERS
    return SoilLayout([SoilLayer(soils[(i + shift) % 12], -step * i, -step * (i + 1)) for i in range(LAYERS)])


def bare(gef, original, user):
    """The same calls, written out in Python."""
    fig = plt.figure(figsize=(8.27, 11.69))
    plt.style.use("seaborn-v0_8-whitegrid")
    plt.rcParams.update({"font.size": 11})
    cone, res = plt.axes([0.1, 0.1, 0.4, 0.9]), plt.axes([0.5, 0.1, 0.2, 0.9])
    hd = gef.classification_data["headers"]
    ymin, ymax = hd["max_measurement_depth_wrt_reference"] / 1000, hd["ground_level_wrt_reference"] / 1000 + 0.25
    df = pd.DataFrame(gef.classification_data["measurement_data"])
    cone.plot(df["qc"], df["elevation"] / 1000, color="#005DAB")
    cone.set_xlabel("Qc [MPa] (Conusweerstand)")
    cone.set_ylabel("Diepte [m] tov " + str(hd["height_system"]))
    pp = cone.twiny()
    pp.plot(df["u2"], df["elevation"] / 1000, color="#008017")
    pp.set_xlim(0, 0.3)
    pp.set_xlabel("u2 [MPa] (Waterspanning)")
    pp.set_xticks(np.arange(0, 0.31, 0.05))
    pp.set_ylim(ymin, ymax)
    pp.spines["top"].set_color("#008017")
    pp.xaxis.label.set_color("#008017")
    pp.tick_params(axis="x", colors="#008017")
    cone.set_ylim(ymin, ymax)
    cone.set_yticks(np.arange(np.round(ymin), np.round(ymax + 1), 1.0))
    cone.set_xlim(0, 30.0)
    cone.set_xticks(np.arange(np.round(0), np.round(30.0), 5.0))
    cone.spines["bottom"].set_color("#005DAB")
    cone.xaxis.label.set_color("#005DAB")
    cone.tick_params(axis="x", colors="#005DAB")
    cone.spines["right"].set_linewidth(2.5)
    df = pd.DataFrame(gef.classification_data["measurement_data"])
    res.plot(df["Rf"] * 100, df["elevation"] / 1000, color="#DE1D1F")
    res.set_xlabel("Rf [%] \n (Wrijvingsgetal)", color="#DE1D1F")
    res.spines["bottom"].set_color("#DE1D1F")
    res.xaxis.label.set_color("#DE1D1F")
    res.set_xlim(0, 10)
    res.set_xticks(np.arange(np.round(0), np.round(10) + 1, 5.0))
    res.set_ylim(ymin, ymax)
    res.set_yticks(np.arange(np.round(ymin), np.round(ymax + 1), 1.0))
    plt.setp(res.get_yticklabels(), visible=False)
    res.tick_params(axis="x", colors="#DE1D1F")
    res.invert_xaxis()
    soil_axes = [plt.axes([0.7, 0.1, 0.1, 0.9]), plt.axes([0.9, 0.1, 0.1, 0.9])]
    for ax, lay in zip(soil_axes, (original, user)):
        lo, hi = lay.layers[-1].bottom_of_layer / 1000, lay.layers[0].top_of_layer / 1000 + 0.25
        for layer in lay.layers:
            ax.bar(0.5, layer.thickness / 1000, width=1, bottom=layer.bottom_of_layer / 1000,
                   color=layer.soil.color.hex, label=layer.soil.name, edgecolor="none")
        ax.set_xticklabels([])
        ax.set_xlim(0, 1)
        ax.set_xticks([0, 1])
        ax.set_xlabel("Soil Layout")
        ax.set_ylim(lo, hi)
        ax.set_yticks(np.arange(np.round(lo), np.round(hi + 1), 1.0))
        ax.yaxis.tick_right()
    soil_axes[0].set_xlabel("Originele \n bodemopbouw")
    soil_axes[1].set_xlabel("Geinterpreteerde \n bodemopbouw")
    plt.setp(soil_axes[1].get_yticklabels(), visible=False)
    by_label = {}
    for ax in soil_axes:
        handles, labels = ax.get_legend_handles_labels()
        for h in handles:
            by_label.setdefault(h.get_label(), h)
    keys = sorted(by_label)
    soil_axes[1].legend([by_label[k] for k in keys], keys, bbox_to_anchor=(1.5, 0.5), borderaxespad=0.0)
    every = [cone, res] + soil_axes
    y_max, y_min = max(a.get_ylim()[1] for a in every), min(a.get_ylim()[0] for a in every)
    for a in every:
        a.set_ylim(y_min, y_max)
        a.set_yticks(np.arange(np.round(y_min), np.round(y_max + 1), 1.0))
    svg = File()
    with svg.open_binary() as stream:
        plt.savefig(stream, format="svg", bbox_inches="tight", pad_inches=0.8)
    plt.close()
    return svg.getvalue()


def table():
    """Rows with closed and open ends in every quantity; qc_norm given, so the plot has two charts."""
    rows = []
    for i in range(ROWS):
        rows.append({"name": f"soil {i}", "color": f"{37 * i % 256}, {91 * i % 256}, {53 * i % 256}",
                     "rf_min": None if i % 9 == 0 else 0.3 * i, "rf_max": None if i % 11 == 5 else 0.3 * i + 1.5,
                     "qc_min": None if i % 7 == 0 else float(i), "qc_max": None if i % 5 == 3 else i + 4.0,
                     "qc_norm_min": 0.5 * i, "qc_norm_max": None if i % 13 == 6 else 0.5 * i + 2,
                     "gamma_dry_min": 16, "gamma_dry_max": 18, "gamma_wet_min": 18, "gamma_wet_max": 20})
    return rows


def bare_table_plot(rows):
    """The qualification table plot's calls, written out in Python."""
    def column(p, end):
        return [r[f"{p}_{end}"] for r in rows if r[f"{p}_{end}"] is not None]

    def bounds(p):
        mins, maxs = column(p, "min"), column(p, "max")
        if p == "qc_norm" and not mins and not maxs:
            return None, None
        low = 0 if any(r[p + "_min"] is None and r[p + "_max"] is not None for r in rows) else min(mins)
        if any(r[p + "_min"] is not None and r[p + "_max"] is None for r in rows):
            high = 999 if not maxs and all(v < 999 for v in mins) else 2 * max(mins + maxs)
        else:
            high = max(maxs)
        return low, high

    def ticks(p, low, high):
        mins, maxs = column(p, "min"), column(p, "max")
        t = []
        for v in mins + maxs:
            if v not in t:
                t.append(v)
        labels = list(t)
        if not mins or min(mins) != low:
            t, labels = [low] + t, ["0"] + labels
        if not maxs or max(maxs) != high:
            t, labels = t + [high], labels + ["\u221e"]
        return t, labels

    def cell(r, p, low, high):
        a, b = r[p + "_min"], r[p + "_max"]
        if a is None and b is None:
            return 0.0, 0.0
        return (low if a is None else a), (high if b is None else b)

    def rectangles(p, ax, lrf, urf, lq, uq):
        n = len(rows)
        for i, r in enumerate(rows, 1):
            if r[p + "_min"] is None and r[p + "_max"] is None:
                continue
            x0, x1 = cell(r, "rf", lrf, urf)
            y0, y1 = cell(r, p, lq, uq)
            colour = tuple(float(c) / 255 for c in r["color"].split(","))
            ax.text((x0 + x1) / 2, (y0 + y1) / 2, str(i), horizontalalignment="center", verticalalignment="center",
                    zorder=n - i)
            ax.add_patch(Rectangle((x0, y0), x1 - x0, y1 - y0, color=colour, alpha=0.8, zorder=n - i,
                                   label=f"{i}: {r['name']}"))

    lqc, uqc = bounds("qc")
    lqn, uqn = bounds("qc_norm")
    lrf, urf = bounds("rf")
    plt.figure(figsize=(11.7, 8.3))
    xt, xl = ticks("rf", lrf, urf)
    yt, yl = ticks("qc", lqc, uqc)
    upper = plt.axes((0.1, 0.55, 0.55, 0.4))
    upper.set_xlim(0, urf)
    upper.set_xticks(xt)
    upper.set_xticklabels(xl)
    nt, nl = ticks("qc_norm", lqn, uqn)
    upper.set_ylim(0, uqn)
    upper.set_yticks(nt)
    upper.set_yticklabels(nl)
    upper.set_ylabel("Qc genormeerd [MPa]")
    lower = plt.axes((0.1, 0.075, 0.55, 0.4))
    lower.set_xlim(0, urf)
    lower.set_xticks(xt)
    lower.set_xticklabels(xl)
    lower.set_yticks(yt)
    lower.set_yticklabels(yl)
    lower.set_ylim(0, uqc)
    lower.set_xlabel("Rf [%]")
    lower.set_ylabel("Qc [MPa]")
    rectangles("qc", lower, lrf, urf, lqc, uqc)
    rectangles("qc_norm", upper, lrf, urf, lqn, uqn)
    plt.figlegend(bbox_to_anchor=(0.95, 0.8), borderaxespad=0.0)
    out = io.BytesIO()
    plt.gcf().savefig(out, format="png")
    plt.close()
    return out


def drawn(svg):
    """The SVG text without what differs from one drawing to the next."""
    return re.sub(r"\bp[0-9a-f]{10}\b", "p-id", re.sub(r"<dc:date>[^<]*</dc:date>", "", svg))


def main():
    gef, original, user = record(), layout(0), layout(5)
    assert drawn(gef_visualization(gef, original, user)) == drawn(bare(gef, original, user))
    figure = compare(lambda: gef_visualization(gef, original, user), lambda: bare(gef, original, user))
    print(f"gef_visualization, {READINGS} readings, 2 x {LAYERS} layers: {figure.kit:.3f} s, bare {figure.base:.3f} s")
    report("gef_visualization time / bare script", figure.ratio, 1.1, rounds=figure.rounds)
    rows = table()
    method = TableMethod(rows, -1.0)
    assert method.get_qualification_table_plot("png").getvalue() == bare_table_plot(rows).getvalue()
    plot = compare(lambda: method.get_qualification_table_plot("png"), lambda: bare_table_plot(rows))
    print(f"get_qualification_table_plot('png'), {ROWS} rows: {plot.kit:.3f} s, bare {plot.base:.3f} s")
    report("get_qualification_table_plot time / bare script", plot.ratio, 1.1, rounds=plot.rounds)


if __name__ == "__main__":
    main()
