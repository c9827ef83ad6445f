// The display texts that the model document pairs with members of three enumerations.
#include "pilecap_module.hpp"

namespace kalvos::pilecap {

namespace {

// Builds one dict keyed by the enumeration members themselves, not by their names, and publishes
// it on the module under the name in table. The lookup goes through the enumeration object, so
// each name listed must be a member of it.
void naming(py::module_& m, const char* table, const char* enumeration,
            std::initializer_list<std::pair<const char*, const char*>> entries) {
    // The enumeration is fetched while the module is being filled, so it has to be registered
    // before this runs.
    py::object cls = module_globals().get(enumeration);
    py::dict d;
    for (const auto& [name, text] : entries) {
        py::object key = kt::get(cls, name);
        // PyDict_SetItem takes its own references, so key and the temporary string may be released
        // right after the call. Setting an equal key again replaces the text and adds no entry.
        kt::check(PyDict_SetItem(d.ptr(), key.ptr(), py::str(text).ptr()));
    }
    // Assigned only once the dict is complete, so a failure in the loop leaves no half-filled
    // table on the module.
    m.attr(table) = d;
}

}  // namespace

// Needs the three enumerations in the module globals already.
void bind_naming(py::module_& m) {
    // The texts are stored exactly as written, including the asterisk that ends one of them.
    naming(m, "_TYPE_NAMING", "PileType",
           {{"PREFAB_CONCRETE", "Prefabricated concrete pile"},
            {"CLOSED_STEEL", "Closed-ended steel pipe pile"},
            {"DRIVEN_TUBE_BACK_DRIVING", "Driven cast-in-place pile, tube back by driving"},
            {"DRIVEN_TUBE_BACK_VIBRATION", "Driven cast-in-place pile, tube back by vibration"},
            {"TAPERED_TIMBER", "Tapered timber pile"},
            {"STRAIGHT_TIMBER", "Straight timber pile"},
            {"SCREW_LOST_TIP", "Screw pile, cast in place, lost tip"},
            {"SCREW_WITH_GROUT", "Screw pile, cast in place, with grout"},
            {"PREFAB_WITH_GROUT", "Prefabricated screw pile with grout*"},
            {"PREFAB_WITHOUT_GROUT", "Prefabricated screw pile without grout"},
            {"STEEL", "Steel section"},
            {"CONTINUOUS_FLIGHT_AUGER", "Continuous flight auger pile"},
            {"BORED_DRILLING", "Bored pile (drilling mud, uncased borehole)"},
            {"BORED_SHELLING", "Bored pile (shelling tech., permanent casting)"},
            {"OPEN_STEEL", "Open-ended steel pipe pile"},
            {"MV", "MV pile"},
            {"MICRO_DOUBLE_EXTORTED", "Micro pile, double pipe, extorted"},
            {"MICRO_DOUBLE_NOT_EXTORTED", "Micro pile, double pipe, not extorted"},
            {"MICRO_SINGLE_EXTORTED", "Micro pile, single pipe, extorted"},
            {"MICRO_SINGLE_NOT_EXTORTED", "Micro pile, single pipe, not extorted"},
            {"MICRO_ANCHOR_BORED", "Micro pile, anchor, bored"},
            {"MICRO_ANCHOR_SCREWED", "Micro pile, anchor, screwed"},
            {"MICRO_VIBRATED", "Micro pile, vibrated"},
            {"GROUTED_STEEL_PROFILE", "Grouted steel profile (with footplate)"},
            {"GROUTED_STEEL_PIPE", "Grouted steel pipe pile (screwed)"},
            {"USER_DEFINED_VIBRATING", "User defined (vibrating)"},
            {"USER_DEFINED_LOW_VIBRATING", "User defined (low vibrating)"},
            {"USER_DEFINED", "User defined"}});
    // WOOD is TIMBER under another name: its entry lands on TIMBER's, so the table holds four.
    naming(m, "_MATERIAL_NAMING", "PileMaterial",
           {{"CONCRETE", "Concrete"},
            {"STEEL", "Steel"},
            {"TIMBER", "Timber"},
            {"WOOD", "Timber"},
            {"USER_DEFINED", "User defined material type"}});
    // NONE is an ordinary enumeration member here, so the key is that member and not Python's
    // None.
    naming(m, "_SLIP_LAYER_NAMING", "PileSlipLayer",
           {{"NONE", "None"},
            {"SYNTHETIC", "Synthetic"},
            {"BENTONITE", "Bentonite"},
            {"BITUMEN", "Bitumen"},
            {"USER_DEFINED", "User defined"}});
}

}  // namespace kalvos::pilecap
