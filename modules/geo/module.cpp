// kalvos.geo: the top level, then the classes and functions in the module's creation order.
#include "geo_module.hpp"
#include "layout_2d.hpp"

// Runs on import; each call adds its share to the same module object, so a later call can use what
// an earlier one bound.
PYBIND11_MODULE(geo, m) {
    using namespace kalvos::geo;
    declare_top_level(m);
    declare_classification_methods(m);  // 1-4
    declare_qualification_table_plot(m);  // 5
    declare_gef_data(m);  // 6
    declare_gef_file(m);  // 7
    declare_gef_visualization(m);  // 8
    declare_soil(m);            // 9
    declare_undefined_soil(m);  // 10
    // Reads Polyline from the module as its base class, so that name must be bound before this
    // call.
    declare_piezo_line(m);      // 11
    declare_soil_layer(m);      // 12
    declare_soil_layer_2d(m);   // 13
    declare_soil_layout(m);     // 14
    declare_replacement_function(m);  // 15
    declare_positional_soil_layout(m);  // 16
    declare_soil_layout_2d(m);    // 17
    declare_layout_2d_steps(m);   // 18-25
}
