// kalvos.geo: the top level, then the classes and functions in the module's creation order.
#include "geo_module.hpp"

PYBIND11_MODULE(geo, m) {
    using namespace kalvos::geo;
    declare_top_level(m);
    // 1-8: the classification methods, CPT data and plots.
    declare_soil(m);            // 9
    declare_undefined_soil(m);  // 10
    // 11: PiezoLine
    declare_soil_layer(m);      // 12
    // 13: SoilLayer2D
    declare_soil_layout(m);     // 14
    // 15: the thin-block replacement
    declare_positional_soil_layout(m);  // 16
    // 17-25: the 2D soil layout and the steps that combine and check layouts
}
