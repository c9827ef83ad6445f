// The qualification table plot: each row of a TableMethod's table as a numbered, semi-transparent
// rectangle in the Rf-qc plane (and in an Rf-qc_norm chart above it when the table has normalised
// ranges), so that gaps and overlaps show. Open ends become finite plot bounds first. pyplot, the io
// streams and Rectangle are geo's as bound now; the object's own operations are reached through it,
// so a subclass may replace any of them.
#include "geo_module.hpp"

#include <string>
#include <tuple>
#include <utility>

namespace kalvos::geo {

namespace {

// An end without a bound: null, or the empty text the classification service reads as null.
bool is_open(py::handle value) {
    return !kt::given_text(value);
}

// Calls `fn(row)` for every row of the table, in order.
template <class F>
void each_row(py::handle table, F&& fn) {
    py::object it = kt::steal(PyObject_GetIter(table.ptr()));
    // PyIter_Next returns null both at the end and on an error, so only the error check after the
    // loop tells a finished table from a failed one.
    while (PyObject* raw = PyIter_Next(it.ptr())) {
        py::object row = py::reinterpret_steal<py::object>(raw);
        fn(row);
    }
    if (PyErr_Occurred()) throw py::error_already_set();
}

py::object concat(py::handle a, py::handle b) { return kt::steal(PyUnicode_Concat(a.ptr(), b.ptr())); }

// A column key made from a parameter's text: the text itself, never its UTF-8 form, so that any text
// an app gives names the column it names.
py::object column_key(py::handle prefix, const char* suffix) { return concat(prefix, py::str(suffix)); }

// The given values under one key, in table order. Rows with an open end are left out, so a
// position in the result is not a row number: minima 1, null, 5 give [1, 5].
py::list values_column(py::handle table, py::handle key) {
    py::list out;
    each_row(table, [&](py::handle row) {
        py::object value = kt::getitem(row, key);
        if (!is_open(value)) out.append(value);
    });
    return out;
}

py::list column(py::handle self, py::handle parameter, const char* suffix) {
    py::object key = column_key(kt::str(parameter), suffix);
    // The table is read from the object again at each call, so a table assigned later is the one
    // used.
    return values_column(kt::get<"qualification_table">(self), key);
}

// values[i], held: the comparisons run app code, and the lists, ours though they are, stay
// reachable through gc.
py::object held_at(const py::list& values, Py_ssize_t i) {
    return py::reinterpret_borrow<py::object>(PyList_GET_ITEM(values.ptr(), i));
}

// min() or max() of a non-empty list: the first value that no later one beats under `op`.
py::object extreme_of(const py::list& values, int op) {
    // The list must not be empty. A later value has to beat the best strictly, so of 1 and 1.0 the
    // earlier stays.
    py::object best = values[0];
    for (Py_ssize_t i = 1; i < PyList_GET_SIZE(values.ptr()); ++i) {
        py::object v = held_at(values, i);
        if (kt::compare(v, best, op)) best = v;
    }
    return best;
}

// The finite plot range of one parameter, as (lower, upper). For rows 1 to 5 and 5 to open, the
// minima are [1, 5] and the maxima [5]; no row is open below, so lower is 1, and the open upper
// end becomes 2 * 5 = 10.
py::object bounds_for_parameter(py::handle self, py::handle parameter) {
    py::str prefix = kt::str(parameter);
    py::list mins = column(self, parameter, "_min");
    py::list maxs = column(self, parameter, "_max");
    const bool no_min = PyList_GET_SIZE(mins.ptr()) == 0, no_max = PyList_GET_SIZE(maxs.ptr()) == 0;
    if (no_min && no_max) {
        // Normalised ranges are optional: the pair of None makes draw_qualification leave out the
        // second chart. Any other parameter without bounds is an error.
        if (PyUnicode_CompareWithASCIIString(prefix.ptr(), "qc_norm") == 0) return py::make_tuple(py::none(), py::none());
        kt::raise_value_error("Provide at least one upper- or lowerbound for parameter " + kt::message_text(prefix));
    }
    py::object table = kt::get<"qualification_table">(self);
    py::object min_key = column_key(prefix, "_min"), max_key = column_key(prefix, "_max");
    bool open_below = false, open_above = false;
    each_row(table, [&](py::handle row) {
        // each_row cannot be stopped early, so once both flags are set the remaining rows are
        // walked without being looked at.
        if (open_below && open_above) return;
        const bool min_open = is_open(kt::getitem(row, min_key));
        const bool max_open = is_open(kt::getitem(row, max_key));
        // A row open at both ends sets neither flag. It says nothing about the parameter, and
        // plot_values_in_row gives it no extent, so it must not stretch the range.
        if (min_open && !max_open) open_below = true;
        if (!min_open && max_open) open_above = true;
    });
    // With no minima at all, the row that supplied a maximum has already set `open_below`, so
    // extreme_of is not handed an empty list. The same holds for the maxima and `open_above`.
    py::object lower = open_below ? py::int_(0) : extreme_of(mins, Py_LT);
    py::object upper;
    if (!open_above) {
        upper = extreme_of(maxs, Py_GT);
    } else {
        // An open upper end lies beyond every given bound, minima included, so that a row open
        // above still reaches past its own minimum.
        py::object limit = py::int_(999);
        // The fixed limit serves only when no maximum is given and every minimum lies below it:
        // minima 1 and 5 give 999. A single given maximum leads to the doubling branch instead.
        bool below_limit = no_max;
        for (Py_ssize_t i = 0; below_limit && i < PyList_GET_SIZE(mins.ptr()); ++i)
            if (!kt::compare(held_at(mins, i), limit, Py_LT)) below_limit = false;
        // A minimum of 1200 fails the test and gives 2 * 1200 = 2400. A NaN minimum fails it too,
        // as it is not less than anything.
        if (below_limit) {
            upper = limit;
        } else {
            // The minima take part because the largest one may belong to the row that is open
            // above and exceed every maximum: minima [1, 8] and maxima [5] give 16, not 10.
            py::list given = kt::steal(PySequence_Concat(mins.ptr(), maxs.ptr()));
            py::object two = py::int_(2);
            upper = kt::steal(PyNumber_Multiply(two.ptr(), extreme_of(given, Py_GT).ptr()));
        }
    }
    return py::make_tuple(lower, upper);
}

// Ticks at every given bound, plus one at each plot bound that was filled in for an open end.
// Minima [1, 5], maxima [5] and the range 1 to 10 give ticks [1, 5, 10] with labels [1, 5, "∞"]; a
// lower bound of 1 adds nothing, being the lowest minimum already.
py::object ticks_and_labels(py::handle self, py::handle parameter, py::handle lowerbound, py::handle upperbound) {
    py::list mins = column(self, parameter, "_min");
    py::list maxs = column(self, parameter, "_max");
    // Distinct values in first-occurrence order, the minima first; 1 and 1.0 are one tick.
    py::list ticks;
    for (const py::list* values : {&mins, &maxs})
        for (Py_ssize_t i = 0; i < PyList_GET_SIZE(values->ptr()); ++i) {
            py::object v = held_at(*values, i);
            bool seen = false;
            // A linear search by equality, so the values need not be hashable.
            for (Py_ssize_t k = 0; !seen && k < PyList_GET_SIZE(ticks.ptr()); ++k) seen = kt::equals(held_at(ticks, k), v);
            if (!seen) ticks.append(v);
        }
    // A separate list, copied before the plot bounds are added. From here on, each insertion into
    // one list needs its counterpart at the same place in the other, or labels would shift to the
    // wrong ticks.
    py::list labels = kt::steal(PySequence_List(ticks.ptr()));
    // `!=` of the values: a NaN bound differs from itself, so its tick is added.
    if (PyList_GET_SIZE(mins.ptr()) == 0 || kt::rich_compare(extreme_of(mins, Py_LT), lowerbound, Py_NE)) {
        // The fixed text fits what bounds_for_parameter returns: its lower bound is either the
        // lowest minimum, which needs no extra tick, or 0.
        kt::check(PyList_Insert(ticks.ptr(), 0, lowerbound.ptr()));
        kt::check(PyList_Insert(labels.ptr(), 0, py::str("0").ptr()));
    }
    if (PyList_GET_SIZE(maxs.ptr()) == 0 || kt::rich_compare(extreme_of(maxs, Py_GT), upperbound, Py_NE)) {
        // An upper bound that is not among the maxima was made up for an open end, so its number
        // is hidden behind the infinity sign.
        ticks.append(upperbound);
        labels.append(py::str("\u221e"));
    }
    return py::make_tuple(ticks, labels);
}

// One row's range with an open end replaced by the plot bound on that side. With bounds 1 and 10,
// a row from 5 to open gives (5, 10) and a row from open to 3 gives (1, 3). With both ends open
// the range collapses to (0.0, 0.0) instead of filling the whole axis.
py::object plot_values_in_row(py::handle row, py::handle variable, py::handle lower_bound, py::handle upper_bound) {
    py::str prefix = kt::str(variable);
    py::object low = kt::getitem(row, column_key(prefix, "_min"));
    py::object high = kt::getitem(row, column_key(prefix, "_max"));
    const bool low_open = is_open(low), high_open = is_open(high);
    if (low_open && high_open) return py::make_tuple(0.0, 0.0);
    if (low_open) return py::make_tuple(lower_bound, high);
    if (high_open) return py::make_tuple(low, upper_bound);
    return py::make_tuple(low, high);
}

// a, b = pair, as an unpacking assignment takes it apart.
std::pair<py::object, py::object> unpack2(py::handle pair) {
    py::object it = kt::steal(PyObject_GetIter(pair.ptr()));
    py::object values[2];
    for (int i = 0; i < 2; ++i) {
        PyObject* raw = PyIter_Next(it.ptr());
        if (!raw) {
            if (PyErr_Occurred()) throw py::error_already_set();
            kt::raise_value_error("not enough values to unpack (expected 2, got " + std::to_string(i) + ")");
        }
        values[i] = py::reinterpret_steal<py::object>(raw);
    }
    // Asking for a third item is the only way to notice a surplus in a general iterator. Null here
    // may again mean an error, hence the check that follows.
    if (PyObject* extra = PyIter_Next(it.ptr())) {
        Py_DECREF(extra);
        kt::raise_value_error("too many values to unpack (expected 2)");
    }
    if (PyErr_Occurred()) throw py::error_already_set();
    return {std::move(values[0]), std::move(values[1])};
}

py::object difference(py::handle a, py::handle b) { return kt::steal(PyNumber_Subtract(a.ptr(), b.ptr())); }

// True division, so whole numbers are not rounded: the centre of 1 and 2 is 1.5.
py::object centre(py::handle a, py::handle b) {
    py::object sum = kt::steal(PyNumber_Add(a.ptr(), b.ptr()));
    py::object two = py::int_(2);
    return kt::steal(PyNumber_TrueDivide(sum.ptr(), two.ptr()));
}

// "r, g, b" as components between 0 and 1.
py::object colour_of(py::handle text) {
    py::object parts = kt::get<"split">(text)(",");
    py::list components;
    py::object full = py::float_(255.0);
    for (py::handle part : parts) {
        // The conversion of text to float ignores surrounding blanks, so splitting at the bare
        // comma is enough: "255, 0, 51" becomes (1.0, 0.0, 0.2).
        py::object value = kt::steal(PyNumber_Float(part.ptr()));
        components.append(kt::steal(PyNumber_TrueDivide(value.ptr(), full.ptr())));
    }
    return kt::steal(PyList_AsTuple(components.ptr()));
}

// Draws the table into one chart, with `qc_choice` ("qc" or "qc_norm" from draw_qualification)
// selecting the vertical columns. Each drawn row gets its number at the centre of its rectangle,
// and the same number opens its legend label, which is how a reader matches the two.
void plot_rf_qc_of_choice(py::handle self, py::handle qc_choice, py::handle axes, py::handle lowerbound_rf,
                          py::handle upperbound_rf, py::handle lowerbound_qc, py::handle upperbound_qc) {
    py::object table = kt::get<"qualification_table">(self);
    // Taken before the loop because the drawing order counts down from it; the table therefore
    // needs a length as well as iteration.
    const Py_ssize_t n = kt::len(table);
    py::str prefix = kt::str(qc_choice);
    py::object min_key = column_key(prefix, "_min"), max_key = column_key(prefix, "_max");
    // Looked up once through the object, so a subclass's replacement is used for both axes of
    // every row.
    py::object cell_values = kt::get<"_get_plot_values_parameter_in_row">(self);
    py::object rectangle = global<"Rectangle">();
    py::object text = kt::get<"text">(axes);
    py::object add_patch = kt::get<"add_patch">(axes);
    py::str rf("rf");
    Py_ssize_t i = 0;
    each_row(table, [&](py::handle row) {
        ++i;  // a skipped row still uses up its number
        // Only the vertical parameter decides on skipping. Numbers stay the same in both charts:
        // if row 2 has no normalised range, the upper chart shows 1 and 3.
        if (is_open(kt::getitem(row, min_key)) && is_open(kt::getitem(row, max_key))) return;
        auto [min_rf, max_rf] = unpack2(cell_values(row, rf, lowerbound_rf, upperbound_rf));
        auto [min_qc, max_qc] = unpack2(cell_values(row, qc_choice, lowerbound_qc, upperbound_qc));
        py::object colour = colour_of(kt::getitem(row, "color"));
        py::str number(std::to_string(i));
        py::str name = kt::str(kt::getitem(row, "name"));
        py::object label = kt::steal(PyUnicode_Concat(py::str(std::to_string(i) + ": ").ptr(), name.ptr()));
        // Earlier rows lie on top: three rows get the orders 2, 1 and 0. Text and rectangle of a
        // row share the value, so a number is layered together with its rectangle.
        py::int_ zorder(n - i);
        text(centre(min_rf, max_rf), centre(min_qc, max_qc), number, py::arg("horizontalalignment") = "center",
             py::arg("verticalalignment") = "center", py::arg("zorder") = zorder);
        // Rectangle takes the lower left corner, then width and height, hence the differences: rf
        // 1 to 5 and qc 2 to 10 give the corner (1, 2), width 4 and height 8.
        add_patch(rectangle(py::make_tuple(min_rf, min_qc), difference(max_rf, min_rf), difference(max_qc, min_qc),
                            py::arg("color") = colour, py::arg("alpha") = 0.8, py::arg("zorder") = zorder,
                            py::arg("label") = label));
    });
}

// The plot range of one parameter. Both ends are null handles until `bounds` fills them, so that
// call has to come before any use; after it, None at both ends marks a parameter the table does
// not have.
struct Bounds {
    py::object low, high;
};

// Steps 3 to 9 of a drawing: the figure, its one or two charts, their rectangles and the legend, on
// pyplot's current figure (which the caller made).
void draw_qualification(py::handle self, py::handle plt, const Bounds& qc, const Bounds& qc_norm, const Bounds& rf) {
    py::object ticks_and_labels = kt::get<"_get_ticks_and_labels">(self);
    auto [xticks, xticklabels] = unpack2(ticks_and_labels("rf", rf.low, rf.high));
    auto [yticks_qc, yticklabels_qc] = unpack2(ticks_and_labels("qc", qc.low, qc.high));
    py::object make_axes = kt::get<"axes">(plt);
    py::object zero = py::int_(0);
    py::object ax_rf_qc, ax_rf_qc_norm;
    // Both ends have to be None. This choice also decides whether `ax_rf_qc_norm` is ever set, so
    // the later use of that chart depends on the same flag.
    const bool one_chart = qc_norm.low.is_none() && qc_norm.high.is_none();
    if (one_chart) {
        ax_rf_qc = make_axes(py::make_tuple(0.1, 0.1, 0.65, 0.8));
    } else {
        auto [yticks_qc_norm, yticklabels_qc_norm] = unpack2(ticks_and_labels("qc_norm", qc_norm.low, qc_norm.high));
        ax_rf_qc_norm = make_axes(py::make_tuple(0.1, 0.55, 0.55, 0.4));
        // Both charts use the same horizontal range and ticks, so a row's rectangle stands at the
        // same place in each.
        kt::get<"set_xlim">(ax_rf_qc_norm)(zero, rf.high);
        kt::get<"set_xticks">(ax_rf_qc_norm)(xticks);
        kt::get<"set_xticklabels">(ax_rf_qc_norm)(xticklabels);
        kt::get<"set_ylim">(ax_rf_qc_norm)(zero, qc_norm.high);
        kt::get<"set_yticks">(ax_rf_qc_norm)(yticks_qc_norm);
        kt::get<"set_yticklabels">(ax_rf_qc_norm)(yticklabels_qc_norm);
        kt::get<"set_ylabel">(ax_rf_qc_norm)("Qc genormeerd [MPa]");
        ax_rf_qc = make_axes(py::make_tuple(0.1, 0.075, 0.55, 0.4));
    }
    kt::get<"set_xlim">(ax_rf_qc)(zero, rf.high);
    kt::get<"set_xticks">(ax_rf_qc)(xticks);
    // Tick labels apply to the ticks already set, so the positions have to be fixed first.
    kt::get<"set_xticklabels">(ax_rf_qc)(xticklabels);
    kt::get<"set_yticks">(ax_rf_qc)(yticks_qc);
    kt::get<"set_yticklabels">(ax_rf_qc)(yticklabels_qc);
    // Setting ticks may widen an axis to show them all; setting the limits afterwards pins this
    // one to the range from 0 to the upper bound.
    kt::get<"set_ylim">(ax_rf_qc)(zero, qc.high);
    kt::get<"set_xlabel">(ax_rf_qc)("Rf [%]");
    kt::get<"set_ylabel">(ax_rf_qc)("Qc [MPa]");
    // Reached through the object, so a subclass can change how rectangles are drawn without
    // touching the layout of the charts.
    py::object rectangles = kt::get<"_plot_rf_qc_of_choice_classification_table">(self);
    rectangles("qc", ax_rf_qc, rf.low, rf.high, qc.low, qc.high);
    if (!one_chart) rectangles("qc_norm", ax_rf_qc_norm, rf.low, rf.high, qc_norm.low, qc_norm.high);
    // Without explicit handles the legend collects the labelled artists already present in the
    // figure, so it has to come after the rectangles.
    kt::get<"figlegend">(plt)(py::arg("bbox_to_anchor") = py::make_tuple(0.95, 0.8), py::arg("borderaxespad") = 0.0);
}

// Fills all three ranges through the object's own method. Both callers run it before they make a
// figure, so a table without any qc or rf bounds raises while there is nothing to close.
void bounds(py::handle self, Bounds& qc, Bounds& qc_norm, Bounds& rf) {
    py::object bounds_for = kt::get<"_get_bounds_for_parameter">(self);
    std::tie(qc.low, qc.high) = unpack2(bounds_for("qc"));
    std::tie(qc_norm.low, qc_norm.high) = unpack2(bounds_for("qc_norm"));
    std::tie(rf.low, rf.high) = unpack2(bounds_for("rf"));
}

// Returns a stream holding the drawing in the requested format. The format is checked before the
// table is read, and the comparison is exact: "png" passes, while "PNG" raises a TypeError.
py::object qualification_visualization(py::handle self, py::handle fileformat) {
    bool known = false;
    for (const char* format : {"pdf", "png", "svg"})
        if (!known && kt::equals(py::str(format), fileformat)) known = true;
    if (!known) {
        py::str shown = kt::str(fileformat);
        py::str text = py::str("Unknown fileformat specified for qualification table plot: {}. Choose either pdf/png/svg")
                           .format(shown);
        kt::raise_instance(py::handle(PyExc_TypeError)(text));
    }
    Bounds qc, qc_norm, rf;
    bounds(self, qc, qc_norm, rf);
    py::object plt = global<"plt">();
    return on_new_figure(plt, py::make_tuple(11.7, 8.3), [&]() -> py::object {
        draw_qualification(self, plt, qc, qc_norm, rf);
        py::object fig = kt::get<"gcf">(plt)();
        const bool svg = kt::equals(py::str("svg"), fileformat);
        // SVG is text and goes to a text stream; PDF and PNG are binary.
        py::object plot_in_memory = svg ? global<"StringIO">()() : global<"BytesIO">()();
        kt::get<"savefig">(fig)(plot_in_memory, py::arg("format") = fileformat);
        // Without an argument, pyplot closes its current figure, so this has to wait until the
        // figure has been saved.
        kt::get<"close">(plt)();
        return plot_in_memory;
    });
}

// The same drawing as qualification_visualization, but fixed to PDF and returned as bytes instead
// of a stream. It is drawn again at each access of the property, since nothing is stored.
py::object body(py::handle self) {
    Bounds qc, qc_norm, rf;
    bounds(self, qc, qc_norm, rf);
    py::object plot_in_memory = global<"BytesIO">()();
    py::object plt = global<"plt">();
    return on_new_figure(plt, py::make_tuple(11.7, 8.3), [&]() -> py::object {
        draw_qualification(self, plt, qc, qc_norm, rf);
        py::object fig = kt::get<"gcf">(plt)();
        kt::get<"savefig">(fig)(plot_in_memory, py::arg("format") = "pdf");
        // The bytes must be taken before the stream is closed, as a closed BytesIO refuses to give
        // them.
        py::object virtual_plot_pdf = kt::get<"getvalue">(plot_in_memory)();
        kt::get<"close">(plot_in_memory)();
        kt::get<"close">(plt)();
        return virtual_plot_pdf;
    });
}

}  // namespace

// The underscored names registered here are the ones the drawing code looks up on the object.
// Renaming one means changing its lookup as well, or the drawing fails at run time.
void declare_qualification_table_plot(py::module_& m) {
    kt::ClassBuilder b(kModule, "_QualificationTablePlot");
    b.method("__init__", {kt::arg("self"), kt::arg("filename").ann("str"), kt::arg("qualification_table").ann("List[dict]")},
             [](py::handle self, py::handle filename, py::handle qualification_table) {
                 kt::set(self, "filename", filename);
                 kt::set(self, "qualification_table", qualification_table);
             },
             {"None"})
        .method("_get_values_column_parameter",
                {kt::arg("self"), kt::arg("parameter").ann("str"), kt::arg("min_or_max").ann("str")},
                [](py::handle self, py::handle parameter, py::handle min_or_max) {
                    py::str prefix = kt::str(parameter), suffix = kt::str(min_or_max);
                    // Here the caller passes the bare word, so the underscore is added: "qc" and
                    // "min" give "qc_min". The internal `column` expects a suffix that already
                    // contains it.
                    py::object key = concat(column_key(prefix, "_"), suffix);
                    return values_column(kt::get<"qualification_table">(self), key);
                },
                {"list"})
        .method("_get_bounds_for_parameter", {kt::arg("self"), kt::arg("parameter").ann("str")}, bounds_for_parameter,
                {"Tuple[Optional[float], Optional[float]]"})
        .method("_get_ticks_and_labels",
                {kt::arg("self"), kt::arg("parameter").ann("str"), kt::arg("lowerbound_parameter").ann("float"),
                 kt::arg("upperbound_parameter").ann("float")},
                ticks_and_labels, {"Tuple[list, list]"})
        .static_method("_get_plot_values_parameter_in_row",
                       {kt::arg("material_entry").ann("dict"), kt::arg("variable").ann("str"),
                        kt::arg("lower_bound").ann("float"), kt::arg("upper_bound").ann("float")},
                       plot_values_in_row, {"Tuple[float, float]"})
        .method("_plot_rf_qc_of_choice_classification_table",
                {kt::arg("self"), kt::arg("qc_choice").ann("str"), kt::arg("mpl_axes_object").ann("plt.Axes"),
                 kt::arg("lowerbound_rf").ann("float"), kt::arg("upperbound_rf").ann("float"),
                 kt::arg("lowerbound_qc_of_choice").ann("float"), kt::arg("upperbound_qc_of_choice").ann("float")},
                plot_rf_qc_of_choice, {"None"})
        .method("_get_visualization", {kt::arg("self"), kt::arg("fileformat").ann("str")}, qualification_visualization,
                {"Union[BytesIO, StringIO]"})
        .property("body", body, nullptr, {"bytes"});
    m.attr("_QualificationTablePlot") = b.build_plain();
}

// Adds the plotting method to a class under construction elsewhere; its instances need a
// `qualification_table` attribute.
void add_qualification_plot_ops(kt::ClassBuilder& b) {
    b.method("get_qualification_table_plot", {kt::arg("self"), kt::arg("fileformat").ann("str")},
             [](py::handle self, py::handle fileformat) {
                 // The plot class is looked up when the method is called, so it need not be
                 // declared before this operation is added. The table is read at that moment too.
                 py::object plot = global<"_QualificationTablePlot">()("kwalificatie_tabel_plot",
                                                                       kt::get<"qualification_table">(self));
                 return kt::get<"_get_visualization">(plot)(fileformat);
             },
             {"Union[BytesIO, StringIO]",
              "The qualification table drawn as Rf-qc rectangles, as a PDF, PNG or SVG document in a new stream."});
}

}  // namespace kalvos::geo
