// GEFData's plots: cone resistance, friction ratio and the labels of large cone resistances, drawn on
// the caller's axes in the call order the tests inspect. numpy, pandas and pyplot are geo's as bound now.
#include "geo_module.hpp"

#include <string>

namespace kalvos::geo {

namespace {

// Draws the measurement data onto axes the caller supplies: cone resistance with optional pore
// pressure, friction ratio, and text labels where the cone resistance exceeds 30. Each plot builds
// its own DataFrame from the stored measurement data and takes its vertical range from the header
// fields, dividing lengths by 1000 to get the metres on the axis. The two curve plots use the same
// range and tick rule, so they can stand side by side. The work goes through Python objects, so
// arithmetic and comparisons on whole columns are elementwise.
constexpr const char* kBlue = "#005DAB";
constexpr const char* kGreen = "#008017";
constexpr const char* kRed = "#DE1D1F";

py::object divided(py::handle value, long by) {
    py::object d = py::int_(by);
    return kt::steal(PyNumber_TrueDivide(value.ptr(), d.ptr()));
}

// The result stays an object because comparing a column gives a mask of booleans, not one truth
// value.
py::object compare(py::handle a, py::handle b, int op) { return kt::steal(PyObject_RichCompare(a.ptr(), b.ptr(), op)); }

// The header field `name`, refused when it is None.
py::object header(py::handle self, const char* name) {
    // GEFData's constructor sets the three fields used here to None before it copies the headers,
    // so a header missing from the file arrives as None and gets this message instead of an
    // AttributeError.
    py::object value = kt::get(self, name);
    if (value.is_none()) kt::raise_value_error("GEFData object misses `" + std::string(name) + "` header field");
    return value;
}

py::object measurements(py::handle self) {
    // The columns come from classification_data, not from the fields of the same name on the
    // object, so assigning a new qc to the object does not change the plots.
    py::object data = kt::getitem(kt::get<"classification_data">(self), "measurement_data");
    return kt::get<"DataFrame">(global<"pd">())(data);
}

// np.arange(np.round(ymin), np.round(ymax + 1), 1.0)
py::object level_ticks(py::handle ymin, py::handle ymax) {
    py::object np = global<"np">();
    py::object round = kt::get<"round">(np);
    py::object one = py::int_(1);
    py::object top = kt::steal(PyNumber_Add(ymax.ptr(), one.ptr()));
    // For -20.3 and 1.25 this is arange(-20, 2, 1.0), ticks from -20 to 1. The one is added before
    // rounding, and np.round takes halves to the even number.
    return kt::get<"arange">(np)(round(ymin), round(top), 1.0);
}

// Colours the spine and the axis label only; the ticks and their numbers are coloured by the
// callers through tick_params.
void colour_x(py::handle axes, const char* spine, const char* colour) {
    kt::get<"set_color">(kt::getitem(kt::get<"spines">(axes), spine))(colour);
    kt::get<"set_color">(kt::get<"label">(kt::get<"xaxis">(axes)))(colour);
}

void get_cone_visualization(py::handle self, py::handle axes) {
    // All header fields are read before anything is drawn, so a missing one raises while the axes
    // are still untouched.
    py::object deepest = header(self, "max_measurement_depth_wrt_reference");
    py::object ground = header(self, "ground_level_wrt_reference");
    py::object height_system = header(self, "height_system");
    py::object dataframe = measurements(self);
    py::object ymin = divided(deepest, 1000);
    py::object quarter = py::float_(0.25);
    // Leaves a quarter of a metre above ground level: a ground level of 1200 gives a top of 1.45.
    py::object ymax = kt::steal(PyNumber_Add(divided(ground, 1000).ptr(), quarter.ptr()));
    py::object levels = divided(kt::getitem(dataframe, "elevation"), 1000);
    kt::get<"plot">(axes)(kt::getitem(dataframe, "qc"), levels, py::arg("color") = kBlue);
    kt::get<"set_xlabel">(axes)("Qc [MPa] (Conusweerstand)");
    py::str prefix("Diepte [m] tov ");
    py::str system_text = kt::str(height_system);
    kt::get<"set_ylabel">(axes)(kt::steal(PyNumber_Add(prefix.ptr(), system_text.ptr())));
    py::str u2("u2");
    // Membership in a DataFrame tests the column names, so this part runs only when a u2 column
    // was kept from the file.
    if (kt::check(PySequence_Contains(dataframe.ptr(), u2.ptr()))) {
        // The twin shares the y axis and has its own x axis along the top, so pore pressure gets a
        // scale of 0 to 0.3 beside the cone resistance's 0 to 30.
        py::object pore_pressure = kt::get<"twiny">(axes)();
        py::object u2_levels = divided(kt::getitem(dataframe, "elevation"), 1000);
        kt::get<"plot">(pore_pressure)(kt::getitem(dataframe, "u2"), u2_levels, py::arg("color") = kGreen);
        kt::get<"set_xlim">(pore_pressure)(0, 0.3);
        kt::get<"set_xlabel">(pore_pressure)("u2 [MPa] (Waterspanning)");
        // The stop lies a little above 0.3 because arange excludes it; the ticks run 0, 0.05 and
        // so on up to 0.3.
        kt::get<"set_xticks">(pore_pressure)(kt::get<"arange">(global<"np">())(0, 0.31, 0.05));
        kt::get<"set_ylim">(pore_pressure)(ymin, ymax);
        colour_x(pore_pressure, "top", kGreen);
        kt::get<"tick_params">(pore_pressure)(py::arg("axis") = "x", py::arg("colors") = kGreen);
    }
    kt::get<"set_ylim">(axes)(ymin, ymax);
    kt::get<"set_yticks">(axes)(level_ticks(ymin, ymax));
    py::object xmin = py::int_(0), xmax = py::float_(30.0);
    kt::get<"set_xlim">(axes)(xmin, xmax);
    py::object np = global<"np">();
    py::object round = kt::get<"round">(np);
    // The stop of 30 is excluded, so the ticks are 0, 5, 10, 15, 20 and 25.
    kt::get<"set_xticks">(axes)(kt::get<"arange">(np)(round(xmin), round(xmax), 5.0));
    colour_x(axes, "bottom", kBlue);
    kt::get<"tick_params">(axes)(py::arg("axis") = "x", py::arg("colors") = kBlue);
    kt::get<"set_linewidth">(kt::getitem(kt::get<"spines">(axes), "right"))(2.5);
}

void get_resistance_visualization(py::handle self, py::handle axes) {
    py::object deepest = header(self, "max_measurement_depth_wrt_reference");
    py::object ground = header(self, "ground_level_wrt_reference");
    py::object dataframe = measurements(self);
    py::object ymin = divided(deepest, 1000);
    py::object quarter = py::float_(0.25);
    py::object ymax = kt::steal(PyNumber_Add(divided(ground, 1000).ptr(), quarter.ptr()));
    py::object hundred = py::int_(100);
    // Rf is stored as a fraction and shown in percent: 0.012 is drawn at 1.2.
    py::object percent = kt::steal(PyNumber_Multiply(kt::getitem(dataframe, "Rf").ptr(), hundred.ptr()));
    kt::get<"plot">(axes)(percent, divided(kt::getitem(dataframe, "elevation"), 1000), py::arg("color") = kRed);
    kt::get<"set_xlabel">(axes)("Rf [%] \n (Wrijvingsgetal)", py::arg("color") = kRed);
    colour_x(axes, "bottom", kRed);
    py::object xmin = py::int_(0), xmax = py::int_(10);
    kt::get<"set_xlim">(axes)(xmin, xmax);
    py::object np = global<"np">();
    py::object round = kt::get<"round">(np);
    py::object one = py::int_(1);
    // One is added so that arange, which excludes its stop, still yields the tick at 10: arange(0,
    // 11, 5.0) gives 0, 5 and 10.
    py::object top = kt::steal(PyNumber_Add(round(xmax).ptr(), one.ptr()));
    kt::get<"set_xticks">(axes)(kt::get<"arange">(np)(round(xmin), top, 5.0));
    kt::get<"set_ylim">(axes)(ymin, ymax);
    kt::get<"set_yticks">(axes)(level_ticks(ymin, ymax));
    kt::get<"setp">(global<"plt">())(kt::get<"get_yticklabels">(axes)(), py::arg("visible") = false);
    kt::get<"tick_params">(axes)(py::arg("axis") = "x", py::arg("colors") = kRed);
    // Zero ends up on the right and 10 on the left. This has to follow set_xlim, which would
    // otherwise put the axis back in ascending direction.
    kt::get<"invert_xaxis">(axes)();
}

// Both ends are inclusive, unlike a Python slice: first 2 and last 4 select the items 2, 3 and 4.
py::object span(py::handle values, Py_ssize_t first, Py_ssize_t last) {
    py::object slice = kt::steal(PySlice_New(py::int_(first).ptr(), py::int_(last + 1).ptr(), nullptr));
    return kt::getitem(values, slice);
}

// Writes one label per unbroken stretch of large readings, showing the stretch's highest cone
// resistance at its mean level. Stretches are found by filtering the readings and looking for
// jumps in level between neighbours that remain.
void get_plotted_denotation_large_qc_values(py::handle self, py::handle axes, py::handle x_loc_text) {
    py::object dataframe = measurements(self);
    py::object ymin = divided(header(self, "max_measurement_depth_wrt_reference"), 1000);
    py::object levels = divided(kt::getitem(dataframe, "elevation"), 1000);
    py::object thirty = py::int_(30);
    py::object above = compare(levels, ymin, Py_GT);
    py::object large = compare(kt::getitem(dataframe, "qc"), thirty, Py_GT);
    py::object mask = kt::steal(PyNumber_And(above.ptr(), large.ptr()));
    // Returning here also guarantees that the arrays below hold at least one reading, which max
    // and average need.
    if (!kt::truthy(kt::get<"any">(mask)())) return;
    py::object x = kt::get<"to_numpy">(kt::getitem(kt::getitem(dataframe, "qc"), mask))();
    py::object y = kt::get<"to_numpy">(kt::getitem(levels, mask))();
    py::object np = global<"np">();
    py::object limit = py::float_(-0.04);
    py::object steps = kt::get<"diff">(np)(y);
    // Each gap is the index of the last reading before a drop of more than 0.04. Levels -1.00,
    // -1.02, -1.04, -1.50, -1.52 have steps -0.02, -0.02, -0.46, -0.02, so gaps is [2]: the first
    // label covers 0 to 2 at -1.02, the second 3 to 4 at -1.51. Only downward steps split, so the
    // readings must run from top to bottom.
    py::object gaps = kt::getitem(kt::get<"where">(np)(compare(steps, limit, Py_LT)), py::int_(0));
    py::object round = kt::get<"round">(np);
    py::object average = kt::get<"average">(np);
    py::object text = kt::get<"text">(axes);
    auto label = [&](Py_ssize_t first, Py_ssize_t last) {
        py::object maxval = kt::get<"max">(span(x, first, last))();
        py::object plotheight = average(span(y, first, last));
        py::str shown = kt::str(round(maxval, py::arg("decimals") = 1));
        text(x_loc_text, plotheight, shown, py::arg("horizontalalignment") = "left",
             py::arg("verticalalignment") = "center");
    };
    // Holds the last index already labelled; -1 makes the first stretch begin at 0.
    Py_ssize_t start = -1;
    py::object it = kt::steal(PyObject_GetIter(kt::get<"tolist">(gaps)().ptr()));
    while (PyObject* raw = PyIter_Next(it.ptr())) {
        py::object end_obj = py::reinterpret_steal<py::object>(raw);
        const Py_ssize_t end = PyLong_AsSsize_t(end_obj.ptr());
        if (end == -1 && PyErr_Occurred()) throw py::error_already_set();
        label(start + 1, end);
        start = end;
    }
    // PyIter_Next returns null both at the end and on failure, so the two are told apart here.
    if (PyErr_Occurred()) throw py::error_already_set();
    // The readings after the last gap form a stretch no gap closes; it is labelled like the others.
    const Py_ssize_t count = kt::len(y);
    // A gap index is at most count - 2, so a reading is left after the last gap. With no gap,
    // start is still -1 and one label covers everything.
    if (start + 1 < count) label(start + 1, count - 1);
}

}  // namespace

// Must be called before the class is built, as declare_gef_data does.
void add_cpt_plot_ops(kt::ClassBuilder& b) {
    b.method("get_cone_visualization", {kt::arg("self"), kt::arg("axes").ann("plt.Axes")}, get_cone_visualization,
             {"None"})
        .method("get_resistance_visualization", {kt::arg("self"), kt::arg("axes").ann("plt.Axes")},
                get_resistance_visualization, {"None"})
        .method("get_plotted_denotation_large_qc_values",
                {kt::arg("self"), kt::arg("axes").ann("plt.Axes"), kt::arg("x_loc_text").ann("float")},
                get_plotted_denotation_large_qc_values, {"None"});
}

}  // namespace kalvos::geo
