// gef_visualization: the standard one-page CPT figure, cone resistance and friction ratio beside the
// original and the user's soil columns, one vertical range and one legend of soils, saved as SVG.
#include "geo_module.hpp"

#include <string>

namespace kalvos::geo {

namespace {

// Draws both measurement plots and both soil columns into one pyplot figure and hands the SVG back
// as text or as a File. The entry point opens an 8.27 by 11.69 inch figure and runs draw on it,
// which has the data object and the two layouts paint themselves onto axes placed here in figure
// fractions. Only after all of them have drawn are their vertical limits read, merged and written
// back, so the four columns line up by level. The figure is saved before it is closed, since
// pyplot's calls here act on the current figure.
py::list rect(double left, double bottom, double width, double height) {
    return py::list(py::make_tuple(left, bottom, width, height));
}


// The legend of soils: every distinct label in plain text order, each with the first handle that
// carries it, the original layout's before the user's.
void soil_legend(py::handle original_axes, py::handle user_axes) {
    // Two dicts serve two purposes: labels is used as a set of the texts to show, while
    // first_handle maps a label to the handle that will stand for it.
    py::dict first_handle;
    py::dict labels;
    for (py::handle axes : {original_axes, user_axes}) {
        py::object pair = kt::get<"get_legend_handles_labels">(axes)();
        py::object handles = kt::getitem(pair, py::int_(0));
        py::object texts = kt::getitem(pair, py::int_(1));
        for (py::handle label : py::iterable(texts)) kt::check(PyDict_SetItem(labels.ptr(), label.ptr(), Py_None));
        for (py::handle handle : py::iterable(handles)) {
            py::object label = kt::get<"get_label">(handle)();
            // SetDefault keeps an entry that is already there, so a soil found in both columns
            // keeps the original layout's handle. It returns a borrowed pointer, null only on
            // error, which is turned into the 0 or -1 that check takes.
            kt::check(PyDict_SetDefault(first_handle.ptr(), label.ptr(), handle.ptr()) ? 0 : -1);
        }
    }
    py::list sorted = kt::steal(PySequence_List(labels.ptr()));
    kt::check(PyList_Sort(sorted.ptr()));
    py::list shown_handles, shown_labels;
    for (py::handle label : sorted) {
        // The lookup returns null both for a missing key and for an error, so the error state
        // decides. A label for which no handle was recorded is left out of the legend, which keeps
        // the two lists the same length and in step.
        PyObject* handle = PyDict_GetItemWithError(first_handle.ptr(), label.ptr());
        if (!handle) {
            if (PyErr_Occurred()) throw py::error_already_set();
            continue;
        }
        shown_handles.append(py::handle(handle));
        shown_labels.append(label);
    }
    // The anchor is in fractions of the user's axes. Those span 0.9 to 1.0 of the figure's width,
    // so 1.5 falls at 0.9 + 1.5 * 0.1 = 1.05, just outside the page; the tight bounding box in
    // save_svg is what keeps the legend in the output.
    kt::get<"legend">(user_axes)(shown_handles, shown_labels, py::arg("bbox_to_anchor") = py::make_tuple(1.5, 0.5),
                                 py::arg("borderaxespad") = 0.0);
}

// The first of the values that compares `op` against every later one, as max/min choose.
py::object extreme(const std::vector<py::object>& values, int op) {
    // The list must not be empty. With a strict operator such as Py_GT an equal later value does
    // not replace the earlier one.
    py::object best = values.front();
    for (size_t i = 1; i < values.size(); ++i)
        if (kt::compare(values[i], best, op)) best = values[i];
    return best;
}

// with svg_image.open_binary() as stream: plt.savefig(stream, ...)
void save_svg(py::handle plt, py::handle svg_image) {
    kt::with_statement(kt::get<"open_binary">(svg_image)(), [&](py::handle stream) {
        kt::get<"savefig">(plt)(stream, py::arg("format") = "svg", py::arg("bbox_inches") = "tight",
                                py::arg("pad_inches") = 0.8);
    });
}

py::object draw(py::handle plt, py::handle gef_data, py::handle soil_layout_original, py::handle soil_layout_user,
                py::handle as_file) {
    // The style goes first and the font size after it, so that 11 stands whatever the style sets.
    // Both precede the axes, because text picks up these defaults when it is created.
    kt::get<"use">(kt::get<"style">(plt))("seaborn-v0_8-whitegrid");
    py::dict font;
    kt::put<"font.size">(font, py::int_(11));
    kt::get<"update">(kt::get<"rcParams">(plt))(font);
    py::object make_axes = kt::get<"axes">(plt);
    // Each rectangle is left, bottom, width, height. The first three columns touch, at 0.1 to 0.5,
    // 0.5 to 0.7 and 0.7 to 0.8; the user's column starts at 0.9, after a gap.
    py::object cone_axes = make_axes(rect(0.1, 0.1, 0.4, 0.9));
    py::object resistance_axes = make_axes(rect(0.5, 0.1, 0.2, 0.9));
    kt::get<"get_cone_visualization">(gef_data)(cone_axes);
    kt::get<"get_resistance_visualization">(gef_data)(resistance_axes);
    py::object soil_original_axes = make_axes(rect(0.7, 0.1, 0.1, 0.9));
    py::object soil_user_axes = make_axes(rect(0.9, 0.1, 0.1, 0.9));
    kt::get<"get_visualization">(soil_layout_original)(soil_original_axes);
    kt::get<"get_visualization">(soil_layout_user)(soil_user_axes);
    kt::get<"set_xlabel">(soil_original_axes)("Originele \n bodemopbouw");
    kt::get<"set_xlabel">(soil_user_axes)("Geinterpreteerde \n bodemopbouw");
    kt::get<"setp">(plt)(kt::get<"get_yticklabels">(soil_user_axes)(), py::arg("visible") = false);
    soil_legend(soil_original_axes, soil_user_axes);

    const std::vector<py::object> all = {cone_axes, resistance_axes, soil_original_axes, soil_user_axes};
    std::vector<py::object> lows, highs;
    for (const py::object& axes : all) {
        // The limits are those each plot chose for itself. With lows -20.3 and -22 and highs 1.25
        // and 0.9, the shared range becomes -22 to 1.25.
        py::object limits = kt::get<"get_ylim">(axes)();
        lows.push_back(kt::getitem(limits, py::int_(0)));
        highs.push_back(kt::getitem(limits, py::int_(1)));
    }
    py::object y_max = extreme(highs, Py_GT);
    py::object y_min = extreme(lows, Py_LT);
    py::object np = global<"np">();
    py::object round = kt::get<"round">(np);
    py::object one = py::int_(1);
    for (const py::object& axes : all) {
        // A pore pressure axes made by the cone plot is not in this list, but it shares its y axis
        // with cone_axes and so follows the new limits.
        kt::get<"set_ylim">(axes)(y_min, y_max);
        py::object top = kt::steal(PyNumber_Add(y_max.ptr(), one.ptr()));
        // arange leaves out its stop, hence the added one: for -22 to 1.25 the call is arange(-22,
        // 2, 1.0), giving whole levels from -22 up to 1.
        kt::get<"set_yticks">(axes)(kt::get<"arange">(np)(round(y_min), round(top), 1.0));
    }
    py::object svg_image = global<"File">()();
    save_svg(plt, svg_image);
    kt::get<"close">(plt)();
    // Any truthy as_file returns the File itself, not only True; otherwise its content is read
    // back with getvalue.
    if (kt::truthy(as_file)) return svg_image;
    return kt::get<"getvalue">(svg_image)();
}

py::object gef_visualization(py::handle gef_data, py::handle soil_layout_original, py::handle soil_layout_user,
                             py::handle as_file) {
    py::object plt = global<"plt">();
    return on_new_figure(plt, py::make_tuple(8.27, 11.69),
                         [&] { return draw(plt, gef_data, soil_layout_original, soil_layout_user, as_file); });
}

}  // namespace

// Two functions are built: bound carries the real signature and does the work, and the outer one,
// which the module exports, takes anything, checks the three leading arguments and forwards the
// call.
void declare_gef_visualization(py::module_& m) {
    py::object bound = kt::make_function(kt::FunctionDecl{
        kModule, "gef_visualization",
        {kt::arg("gef_data").ann("GEFData"), kt::arg("soil_layout_original").ann("SoilLayout"),
         kt::arg("soil_layout_user").ann("SoilLayout"), kt::kwonly("as_file", py::bool_(false)).ann("bool")},
        [](py::handle gef_data, py::handle soil_layout_original, py::handle soil_layout_user, py::handle as_file) {
            return gef_visualization(gef_data, soil_layout_original, soil_layout_user, as_file);
        },
        "Union[str, File]", ""});
    // The count of positional arguments is refused in this function's own words; the rest of the
    // binding is the declared signature's, which the outer function also shows.
    py::object fn = kt::make_function(kt::FunctionDecl{
        kModule, "gef_visualization", {kt::varargs("args"), kt::varkw("kwargs")},
        [bound](py::tuple args, py::dict kwargs) -> py::object {
            const Py_ssize_t given = PyTuple_GET_SIZE(args.ptr());
            bool complete = given == 3;
            if (given < 3) {
                static const char* const names[] = {"gef_data", "soil_layout_original", "soil_layout_user"};
                complete = true;
                for (Py_ssize_t i = given; i < 3; ++i) {
                    // Arguments not given by position may come by keyword. Two positional ones
                    // plus soil_layout_user as a keyword pass; two without it are refused as "2
                    // given", and four positional ones are refused whatever the keywords.
                    const int has = PyDict_Contains(kwargs.ptr(), py::str(names[i]).ptr());
                    if (kt::check(has) == 0) complete = false;
                }
            }
            if (!complete)
                kt::raise_type_error("gef_visualization() takes exactly 3 positional arguments (" +
                                     std::to_string(given) + " given)");
            return kt::steal(PyObject_Call(bound.ptr(), args.ptr(), kwargs.ptr()));
        },
        "Union[str, File]",
        "The standard CPT figure: cone resistance, friction ratio and both soil layouts, as SVG text or a File."});
    // Without this, inspect would report only *args and **kwargs for the exported function.
    kt::set(fn, "__signature__", py::module_::import("inspect").attr("signature")(bound));
    kt::set(fn, "__wrapped__", bound);
    m.attr("gef_visualization") = fn;
}

}  // namespace kalvos::geo
