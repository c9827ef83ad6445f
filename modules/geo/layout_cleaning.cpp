// SoilLayout's cleaning operations, added to its class; their bodies are in the files
// layout_cleaning.hpp names.
#include "layout_cleaning.hpp"

namespace kalvos::geo {

namespace cleaning {

// Null until add_layout_cleaning_ops has run. update_layers compares what a layout finds with
// these two objects to decide whether it may run the kit's bodies directly.
PyObject* g_merge = nullptr;
PyObject* g_update_bottom_depth = nullptr;

}  // namespace cleaning

void add_layout_cleaning_ops(kt::ClassBuilder& b) {
    using namespace cleaning;
    b.method("update_soil_properties", {kt::arg("self"), kt::arg("df").ann("pd.DataFrame")}, update_soil_properties,
             {"None"})
        .method("update_layers", {kt::arg("self")}, update_layers, {"None"});
    // The registered function is kept as well as bound, so that a replaced or overridden method
    // can be told from the kit's own.
    g_update_bottom_depth = add_own(b, "_update_bottom_depth",
                                    b.function("_update_bottom_depth", {kt::arg("self")}, update_bottom_depth, {"None"}));
    g_merge = add_own(b, "_merge_adjacent_same_soil_layers",
                      b.function("_merge_adjacent_same_soil_layers", {kt::arg("self")}, merge_adjacent, {"None"}));
    // Merging is off unless the caller asks for it.
    b.method("filter_layers_on_thickness",
             {kt::arg("self"), kt::arg("min_layer_thickness").ann("float"),
              kt::arg("merge_adjacent_same_soil_layers", py::bool_(false)).ann("bool")},
             filter_layers_on_thickness, {"SoilLayout"});
}

}  // namespace kalvos::geo
