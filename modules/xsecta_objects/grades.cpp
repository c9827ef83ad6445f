// The material grades and their two tables, from one row per grade.
#include "objects_module.hpp"

namespace kalvos::xsecta {

namespace {

// Builds two material enumerations and two dictionaries keyed by their members, all from the
// constant rows below. declare_grades numbers the members, creates and binds both classes, then
// fetches each member back by its identifier to key its entries, so the classes must exist before
// the dictionaries are filled. Concrete and steel share both dictionaries, and the inner keys tell
// them apart.
struct ConcreteGrade {
    const char* member;
    const char* name;
    double fck;
};
// Row order sets the enumeration values, from 1 for C12_15 to 15 for C100_115. Inserting or
// sorting rows would renumber the members after them.
constexpr ConcreteGrade kConcrete[] = {
    {"C12_15", "C12/15", 12.0},  {"C16_20", "C16/20", 16.0},    {"C20_25", "C20/25", 20.0},
    {"C25_30", "C25/30", 25.0},  {"C30_37", "C30/37", 30.0},    {"C35_45", "C35/45", 35.0},
    {"C40_50", "C40/50", 40.0},  {"C45_55", "C45/55", 45.0},    {"C50_60", "C50/60", 50.0},
    {"C55_67", "C55/67", 55.0},  {"C60_75", "C60/75", 60.0},    {"C70_85", "C70/85", 70.0},
    {"C80_95", "C80/95", 80.0},  {"C90_105", "C90/105", 90.0},  {"C100_115", "C100/115", 100.0},
};

struct SteelGrade {
    const char* member;
    const char* name;
    long fyk;
    char ductility;  // the class letter fixes k and the strain
};
// The two 550 rows come last and get values 10 and 11; moving them in among their classes would
// shift the others.
constexpr SteelGrade kSteel[] = {
    {"B_400A", "B 400A", 400, 'A'}, {"B_500A", "B 500A", 500, 'A'}, {"B_600A", "B 600A", 600, 'A'},
    {"B_400B", "B 400B", 400, 'B'}, {"B_500B", "B 500B", 500, 'B'}, {"B_600B", "B 600B", 600, 'B'},
    {"B_400C", "B 400C", 400, 'C'}, {"B_500C", "B 500C", 500, 'C'}, {"B_600C", "B 600C", 600, 'C'},
    {"B_550A", "B 550A", 550, 'A'}, {"B_550B", "B 550B", 550, 'B'},
};

}  // namespace

void declare_grades(py::module_& m) {
    Members concrete, steel;
    long value = 1;
    for (const auto& g : kConcrete) concrete.emplace_back(g.member, py::int_(value++));
    // Counting starts again, so the values are unique only within one enumeration.
    value = 1;
    for (const auto& g : kSteel) steel.emplace_back(g.member, py::int_(value++));
    py::object concrete_enum = kt::make_enum(kModule, "ConcreteMaterial", concrete);
    bind(m, "ConcreteMaterial", concrete_enum);
    py::object steel_enum = kt::make_enum(kModule, "ReinforcementMaterial", steel);
    bind(m, "ReinforcementMaterial", steel_enum);

    py::dict names, properties;
    for (const auto& g : kConcrete) {
        py::object member = kt::get(concrete_enum, g.member);
        py::dict name, props;
        kt::put<"name">(name, py::str(g.name));
        kt::put<"fck">(props, py::float_(g.fck));
        names[member] = name;
        properties[member] = props;
    }
    for (const auto& g : kSteel) {
        py::object member = kt::get(steel_enum, g.member);
        py::dict name, props;
        kt::put<"name">(name, py::str(g.name));
        // Any letter other than A or B takes the last pair. B_500B, for example, gets 1.08 here
        // and 500 below.
        double k = g.ductility == 'A' ? 1.05 : g.ductility == 'B' ? 1.08 : 1.15;
        long epsuk = g.ductility == 'A' ? 250 : g.ductility == 'B' ? 500 : 750;
        kt::put<"fyk">(props, py::int_(g.fyk));
        kt::put<"ftk_by_fyk">(props, py::float_(k));
        kt::put<"epsuk">(props, py::int_(epsuk));
        names[member] = name;
        properties[member] = props;
    }
    m.attr("_MATERIAL_NAMES") = names;
    m.attr("_MATERIAL_PROPERTIES") = properties;
}

}  // namespace kalvos::xsecta
