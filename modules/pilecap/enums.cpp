// The twelve enumerations of the pile model: plain Enum classes whose members carry the integer
// codes of the model document (a member never equals its integer).
#include "pilecap_module.hpp"

#include <vector>

namespace kalvos::pilecap {

namespace {

using Members = std::vector<std::pair<const char*, int>>;

// Builds one Enum class from name and code pairs and publishes it on the module under the same
// name. The codes are passed explicitly, so reordering a list does not renumber it, but changing a
// number changes what the model document receives.
void enumeration(py::module_& m, const char* name, const Members& members) {
    // A sequence of pairs keeps the listed order, which matters when two names share a value: Enum
    // makes the first the real member and the later one its alias.
    std::vector<std::pair<std::string, py::object>> items;
    py::dict annotations;
    // The quotes are part of the text: for SoilType the annotation string is 'SoilType' with its
    // apostrophes, and each listed name gets it, aliases included.
    const std::string annotation = std::string("'") + name + "'";
    for (const auto& [member, value] : members) {
        items.emplace_back(member, py::int_(value));
        kt::put(annotations, member, py::str(annotation));
    }
    py::object cls = kt::make_enum(kModule, name, items);
    kt::set(cls, "__annotations__", annotations);
    m.attr(name) = cls;
}

}  // namespace

void bind_enums(py::module_& m) {
    enumeration(m, "SoilType", {{"GRAVEL", 0}, {"SAND", 1}, {"LOAM", 2}, {"CLAY", 3}, {"PEAT", 4}});
    enumeration(m, "MaxConeResistType", {{"STANDARD", 0}, {"MANUAL", 1}});
    // NEN_STRESS shares NEN's value, so it is another name of NEN.
    enumeration(m, "CPTRule", {{"NEN", 0}, {"NEN_STRESS", 0}, {"CUR", 1}, {"TYPE_3", 2}, {"QC_ONLY", 3}});
    // These codes start at 1, unlike the other enumerations here, so a list position is not the
    // code and 0 matches no member.
    enumeration(m, "ConstructionSequence",
                {{"CPT_EXCAVATION_INSTALL", 1},
                 {"INSTALL_CPT_EXCAVATION", 2},
                 {"EXCAVATION_CPT_INSTALL", 3},
                 {"EXCAVATION_INSTALL_CPT", 4},
                 {"INSTALL_EXCAVATION_CPT", 5},
                 {"CPT_INSTALL_EXCAVATION", 6},
                 {"EXCAVATION_CPT_BOTH_BEFORE_AND_AFTER_INSTALL", 7}});
    // This name and _ReductionConeResistance are absent from the __all__ list set in bind_frame,
    // so a star import does not bring them in.
    enumeration(m, "_MainCalculationType", {{"PRELIMINARY_DESIGN", 0}, {"VERIFICATION", 1}});
    enumeration(m, "CalculationType",
                {{"DESIGN_CALCULATION", 0},
                 {"COMPLETE_CALCULATION", 1},
                 {"INDICATION_BEARING_CAPACITY", 2},
                 {"BEARING_CAPACITY_AT_FIXED_PILE_TIP_LEVEL", 3},
                 {"PILE_TIP_LEVEL_AND_NET_BEARING_CAPACITY", 4}});
    // MANUAL is 2 here but 1 in MaxConeResistType, so codes cannot be carried from one enumeration
    // to another.
    enumeration(m, "_ReductionConeResistance", {{"SAFE", 0}, {"BEGEMANN", 1}, {"MANUAL", 2}});
    // The codes run from 0 to 27 without gaps. USER_DEFINED is 27 here, but 1, 3 and 4 in the
    // three later enumerations that have that name.
    enumeration(m, "PileType",
                {{"PREFAB_CONCRETE", 0},
                 {"CLOSED_STEEL", 1},
                 {"DRIVEN_TUBE_BACK_DRIVING", 2},
                 {"DRIVEN_TUBE_BACK_VIBRATION", 3},
                 {"TAPERED_TIMBER", 4},
                 {"STRAIGHT_TIMBER", 5},
                 {"SCREW_LOST_TIP", 6},
                 {"SCREW_WITH_GROUT", 7},
                 {"PREFAB_WITH_GROUT", 8},
                 {"PREFAB_WITHOUT_GROUT", 9},
                 {"STEEL", 10},
                 {"CONTINUOUS_FLIGHT_AUGER", 11},
                 {"BORED_DRILLING", 12},
                 {"BORED_SHELLING", 13},
                 {"OPEN_STEEL", 14},
                 {"MV", 15},
                 {"MICRO_DOUBLE_EXTORTED", 16},
                 {"MICRO_DOUBLE_NOT_EXTORTED", 17},
                 {"MICRO_SINGLE_EXTORTED", 18},
                 {"MICRO_SINGLE_NOT_EXTORTED", 19},
                 {"MICRO_ANCHOR_BORED", 20},
                 {"MICRO_ANCHOR_SCREWED", 21},
                 {"MICRO_VIBRATED", 22},
                 {"GROUTED_STEEL_PROFILE", 23},
                 {"GROUTED_STEEL_PIPE", 24},
                 {"USER_DEFINED_VIBRATING", 25},
                 {"USER_DEFINED_LOW_VIBRATING", 26},
                 {"USER_DEFINED", 27}});
    enumeration(m, "PileTypeClayLoamPeat", {{"ACCORDING_TO_STANDARD", 0}, {"USER_DEFINED", 1}});
    // The names are one ahead of the codes: ONE is written as 0 and THREE as 2.
    enumeration(m, "PileLoadUraduzozevCurve", {{"ONE", 0}, {"TWO", 1}, {"THREE", 2}});
    // WOOD shares TIMBER's value, so it is another name of TIMBER.
    enumeration(m, "PileMaterial", {{"CONCRETE", 0}, {"STEEL", 1}, {"TIMBER", 2}, {"WOOD", 2}, {"USER_DEFINED", 3}});
    enumeration(m, "PileSlipLayer",
                {{"NONE", 0}, {"SYNTHETIC", 1}, {"BENTONITE", 2}, {"BITUMEN", 3}, {"USER_DEFINED", 4}});
}

}  // namespace kalvos::pilecap
