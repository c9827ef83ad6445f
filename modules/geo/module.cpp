// kalvos.geo: the top level, then the classes and functions in the module's creation order.
#include "geo_module.hpp"

PYBIND11_MODULE(geo, m) {
    using namespace kalvos::geo;
    declare_top_level(m);
    declare_classification_methods(m);  // 1-4
    // 5: _QualificationTablePlot
    declare_gef_data(m);  // 6
    declare_gef_file(m);  // 7
    // 8: gef_visualization
    declare_soil(m);            // 9
    declare_undefined_soil(m);  // 10
    // 11: PiezoLine
    declare_soil_layer(m);      // 12
    // 13: SoilLayer2D
    declare_soil_layout(m);     // 14
    declare_replacement_function(m);  // 15
    declare_positional_soil_layout(m);  // 16
    // 17-25: the 2D soil layout and the steps that combine and check layouts
}
