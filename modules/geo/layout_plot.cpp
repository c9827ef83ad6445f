// SoilLayout.get_visualization: the layout as one column of bars, one per layer, in metres, drawn on
// the caller's axes in the call order the CPT figure's tests inspect. numpy is geo's as bound now.
#include "geo_module.hpp"

namespace kalvos::geo {

namespace {

// Python's own `/` does the division, so an int gives a float: 2500 becomes 2.5.
py::object metres(py::handle millimetres) {
    py::object thousand = py::int_(1000);
    return kt::steal(PyNumber_TrueDivide(millimetres.ptr(), thousand.ptr()));
}


void get_visualization(py::handle self, py::handle axes) {
    py::object layers = kt::get<"layers">(self);
    // The first layer gives the top and the last one the bottom, so the layers must run from top
    // to bottom. The 0.25 leaves a quarter metre free above the column.
    py::object ymin = metres(kt::get<"bottom_of_layer">(kt::getitem(layers, py::int_(-1))));
    py::object ymax = metres(kt::get<"top_of_layer">(kt::getitem(layers, py::int_(0)))) + py::float_(0.25);
    py::object bar = kt::get<"bar">(axes);
    py::object it = kt::steal(PyObject_GetIter(layers.ptr()));
    while (PyObject* raw = PyIter_Next(it.ptr())) {
        py::object layer = py::reinterpret_steal<py::object>(raw);
        py::object soil = kt::get<"soil">(layer);
        // Centred on 0.5 and 1 wide, the bar fills the x range 0 to 1 set below. A layer with
        // bottom -2000 and thickness 1500 spans -2.0 to -0.5.
        bar(0.5, metres(kt::get<"thickness">(layer)), py::arg("width") = 1,
            py::arg("bottom") = metres(kt::get<"bottom_of_layer">(layer)),
            py::arg("color") = kt::get<"hex">(kt::get<"color">(soil)), py::arg("label") = kt::get<"name">(soil),
            py::arg("edgecolor") = "none");
    }
    // PyIter_Next returns null both at the end and on an error; only this check tells them apart.
    if (PyErr_Occurred()) throw py::error_already_set();
    kt::get<"set_xticklabels">(axes)(py::list());
    kt::get<"set_xlim">(axes)(0, 1);
    kt::get<"set_xticks">(axes)(py::list(py::make_tuple(0, 1)));
    kt::get<"set_xlabel">(axes)("Soil Layout");
    kt::get<"set_ylim">(axes)(ymin, ymax);
    py::object np = global<"np">();
    py::object round = kt::get<"round">(np);
    // arange leaves out its stop, hence the extra metre: limits -10.0 and 1.25 give ticks from -10
    // to 1.
    kt::get<"set_yticks">(axes)(kt::get<"arange">(np)(round(ymin), round(ymax + py::int_(1)), 1.0));
    kt::get<"tick_right">(kt::get<"yaxis">(axes))();
}

}  // namespace

void add_layout_plot_ops(kt::ClassBuilder& b) {
    b.method("get_visualization", {kt::arg("self"), kt::arg("axes").ann("plt.Axes")}, get_visualization, {"None"});
}

}  // namespace kalvos::geo
