// Project data and code settings: public attributes, every key written only when not None.
#include "objects_module.hpp"

namespace kalvos::xsecta {

namespace {

// Builds the enums and the two settings classes whose attributes are public and optional.
// keyword_rows turns a table of names and annotations into keyword-only parameters, stored_init
// keeps each under its own name, and the serialiser reads the attributes back when it is called. A
// value changed after construction is therefore the one written. Each name appears in the
// parameter table, the attribute list and the serialiser rows, and the three have to agree.
std::vector<kt::Param> keyword_rows(std::vector<std::pair<const char*, const char*>> rows,
                                    const char* false_default = nullptr) {
    std::vector<kt::Param> params{kt::arg("self")};
    // Every row gets a default, so both classes can be created without arguments.
    for (const auto& [name, annotation] : rows) {
        // Names are compared by content through std::string; comparing the two char pointers would
        // depend on where the literals are stored. The one matching row defaults to False, the
        // rest to None.
        py::object fallback = (false_default && std::string(name) == false_default) ? py::object(py::bool_(false))
                                                                                    : py::object(py::none());
        params.push_back(kt::kwonly(name, fallback).ann(annotation));
    }
    return params;
}

}  // namespace

// The enums are bound ahead of the class whose annotations name them. Both classes need
// _OpenObject as their base, so the roots have to be declared earlier.
void declare_settings(py::module_& m) {
    // Uses make_enum directly because the values are strings, while int_enum takes integers.
    // Member name and value can differ: BELGIUM has the value "Belgian".
    py::object annex = kt::make_enum(kModule, "NationalAnnex",
                                     {{"NO_ANNEX", py::str("NoAnnex")}, {"DUTCH", py::str("Dutch")},
                                      {"BELGIUM", py::str("Belgian")}});
    bind(m, "NationalAnnex", annex);
    {
        kt::ClassBuilder b(kModule, "ProjectData");
        // fatigue_check is the one setting that defaults to False. False is not None, so its key
        // is written even for a ProjectData made without arguments, whose output is that single
        // entry.
        stored_init(b, "ProjectData",
                    keyword_rows({{"national_annex", "NationalAnnex"}, {"fatigue_check", "bool"}, {"name", "str"},
                                  {"number", "str"}, {"description", "str"}, {"author", "str"},
                                  {"date", "datetime.date"}, {"design_working_life", "int"}},
                                 "fatigue_check"),
                    {"national_annex", "fatigue_check", "name", "number", "description", "author", "date",
                     "design_working_life"},
                    init_options())
            .method("_serialize", {kt::arg("self")},
                    serializer("ProjectData", false,
                               {{"name", "name", When::NotNone},
                                {"number", "number", When::NotNone},
                                {"description", "description", When::NotNone},
                                {"author", "author", When::NotNone},
                                {"date", "date", When::NotNone, As::Date},
                                {"national_annex", "national_annex", When::NotNone},
                                {"fatigue_check", "fatigue_check", When::NotNone},
                                {"design_working_life", "design_working_life", When::NotNone}}),
                    returns("dict"));
        // The order of the serialiser rows, not of the parameters, sets the key order: name comes
        // first in the output although national_annex is the first parameter.
        bind(m, "ProjectData", b.build_abstract(kt::bases(defining_class("_OpenObject"))));
    }
    int_enum(m, "EvaluationInteractionDiagram", {{"NU_MU_MU", 0}, {"NU_M_M", 1}, {"N_MU_MU", 2}});
    int_enum(m, "NoResistanceConcreteTension1d", {{"EXTREME", 0}, {"SECTION", 1}, {"ALWAYS", 2}});
    int_enum(m, "TypeSLSCalculation", {{"BOTH", 0}, {"SHORT_TERM", 1}, {"LONG_TERM", 2}});
    {
        kt::ClassBuilder b(kModule, "CodeSettings");
        // The three theta values are held as the caller gave them, in degrees, and As::Radians
        // converts them on writing. A theta of 45 stays 45 on the object and is written as about
        // 0.7854. Nothing checks that theta_min is below theta_max.
        stored_init(b, "CodeSettings",
                    keyword_rows({{"evaluation_interaction_diagram", "EvaluationInteractionDiagram"},
                                  {"theta", "float"},
                                  {"theta_min", "float"},
                                  {"theta_max", "float"},
                                  {"n_cycles_fatigue", "float"},
                                  {"no_resistance_concrete_tension_1d", "NoResistanceConcreteTension1d"},
                                  {"type_sls_calculation", "TypeSLSCalculation"}}),
                    {"evaluation_interaction_diagram", "theta", "theta_min", "theta_max", "n_cycles_fatigue",
                     "no_resistance_concrete_tension_1d", "type_sls_calculation"},
                    init_options())
            .method("_serialize", {kt::arg("self")},
                    serializer("CodeSettings", false,
                               {{"evaluation_interaction_diagram", "evaluation_interaction_diagram", When::NotNone},
                                {"theta", "theta", When::NotNone, As::Radians},
                                {"theta_min", "theta_min", When::NotNone, As::Radians},
                                {"theta_max", "theta_max", When::NotNone, As::Radians},
                                {"n_cycles_fatigue", "n_cycles_fatigue", When::NotNone},
                                {"no_resistance_concrete_tension_1d", "no_resistance_concrete_tension_1d",
                                 When::NotNone},
                                {"type_sls_calculation", "type_sls_calculation", When::NotNone}}),
                    returns("dict"));
        bind(m, "CodeSettings", b.build_abstract(kt::bases(defining_class("_OpenObject"))));
    }
}

}  // namespace kalvos::xsecta
