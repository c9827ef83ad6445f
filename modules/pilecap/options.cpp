// The header of the input file (Metadata) and the calculation options of both model kinds: each
// checks what its values must satisfy before it keeps them, and writes its sub-document.
#include "pilecap_module.hpp"

#include <vector>

namespace kalvos::pilecap {

namespace {

using kt::arg;
using kt::kwonly;


// Compares the length with an inclusive limit: with a limit of 50, a title of 50 characters passes
// and one of 51 is refused. limit_text must end in an open parenthesis, because the actual length
// and the closing ")." are appended to it, giving "... is 50 (51).".
void check_title_length(py::handle title, const char* limit_text, Py_ssize_t limit) {
    Py_ssize_t n = kt::len(title);
    if (n > limit) model_error(std::string(limit_text) + std::to_string(n) + ").");
}

// The parameters arrive in the order of the argument list in bind_metadata. They all have the same
// type, so swapping two of them in only one of the places would still compile and would store
// values under the wrong names.
py::object metadata_init(py::handle self, py::handle file_name, py::handle company, py::handle title_1,
                         py::handle title_2, py::handle geotechnical_consultant, py::handle design_engineer,
                         py::handle principal, py::handle project_id, py::handle location, py::handle current_date,
                         py::handle current_time) {
    // Shared by both titles, so the message does not tell which of the two was too long. The limit
    // appears in the text and again as a number; change them together.
    const char* title = "Maximum amount of characters for title is 50 (";
    check_title_length(title_1, title, 50);
    check_title_length(title_2, title, 50);
    check_title_length(project_id, "Maximum amount of characters for project_id is 20 (", 20);
    // Storing starts only after the three length checks, so a refused header has none of these
    // fields set by this call.
    keep(self, "_file_name", file_name);
    keep(self, "_company", company);
    keep(self, "_title_1", title_1);
    keep(self, "_title_2", title_2);
    keep(self, "_geotechnical_consultant", geotechnical_consultant);
    keep(self, "_design_engineer", design_engineer);
    keep(self, "_principal", principal);
    keep(self, "_project_id", project_id);
    keep(self, "_location", location);
    keep(self, "_current_date", current_date);
    keep(self, "_current_time", current_time);
    return py::none();
}

// Turns the stored header into its sub-document. _current_date and _current_time are flags rather
// than values: they decide whether the clock or a fixed placeholder is written, so serializing the
// same object twice can give different text.
py::object metadata_serialize(py::handle self) {
    // One reading of the clock serves both the date and the time.
    py::object now = kt::get(module_globals().get("datetime"), "now")();
    // The flag is tested for Python truth, so a value such as 1 also counts as set. The
    // placeholder has the same day/month/year layout as the strftime pattern, which keeps the
    // field's form the same either way.
    py::object date = kt::truthy(kt::get(self, "_current_date")) ? kt::get(now, "strftime")("%d/%m/%Y")
                                                                  : py::object(py::str("01/01/1900"));
    // Independent of the date flag: a header may carry the real date next to 00:00:00, or the
    // reverse.
    py::object time = kt::truthy(kt::get(self, "_current_time")) ? kt::get(now, "strftime")("%H:%M:%S")
                                                                  : py::object(py::str("00:00:00"));
    return ordered({{"date", date},
                    {"time", time},
                    {"file_name", kt::get(self, "_file_name")},
                    {"company", kt::get(self, "_company")},
                    {"title_1", kt::get(self, "_title_1")},
                    {"title_2", kt::get(self, "_title_2")},
                    {"project_id", kt::get(self, "_project_id")},
                    {"geotechnical_consultant", kt::get(self, "_geotechnical_consultant")},
                    {"design_engineer", kt::get(self, "_design_engineer")},
                    {"principal", kt::get(self, "_principal")},
                    {"location", kt::get(self, "_location")}});
}

// Publishes Metadata with defaults for all its arguments, so it can be constructed with none. The
// company, file name and titles default to a dash, the other text fields to an empty string, and
// both clock flags to False.
void bind_metadata(py::module_& m) {
    kt::ClassBuilder b(kModule, "Metadata");
    py::str dash("-"), empty("");
    b.method("__init__",
             {arg("self"), arg("file_name", dash).ann("str"), arg("company", dash).ann("str"),
              arg("title_1", dash).ann("str"), arg("title_2", dash).ann("str"),
              arg("geotechnical_consultant", empty).ann("str"), arg("design_engineer", empty).ann("str"),
              arg("principal", empty).ann("str"), arg("project_id", empty).ann("str"),
              arg("location", empty).ann("str"), arg("current_date", py::bool_(false)).ann("bool"),
              arg("current_time", py::bool_(false)).ann("bool")},
             metadata_init,
             {"None",
              ":param file_name: file name as shown in the input file header\n"
              ":param company: company name as shown in the input file header\n"
              ":param title_1: header title 1 (at most 50 characters)\n"
              ":param title_2: header title 2 (at most 50 characters)\n"
              ":param geotechnical_consultant: header field\n"
              ":param design_engineer: header field\n"
              ":param principal: header field\n"
              ":param project_id: header field (at most 20 characters)\n"
              ":param location: header field\n"
              ":param current_date: show the date of writing in the input file header\n"
              ":param current_time: show the time of writing in the input file header"})
        .method("_serialize", {arg("self")}, metadata_serialize, {kDictResult});
    // Set directly on the module, without created_classes(): Metadata has no subclass here and its
    // __init__ makes no super call, so nothing has to find the class again later.
    m.attr("Metadata") = b.build_plain();
}

// -- calculation options ----------------------------------------------------------------------

std::string text_form_message(const char* head, py::handle calculation_type) {
    // head has to end with a space, since the calculation type's text follows it directly.
    return std::string(head) + kt::text_of(calculation_type);
}

// The number of trajectory levels is bounded by the program; the span over the step is judged by
// its size whatever the signs, so a negative step cannot slip past the limit.
void check_trajectory(py::handle trajectory) {
    // The three values are begin, end and interval, in that order.
    std::vector<py::object> values = unpack(trajectory, 3);
    // Counts intervals, not levels. From 0 to -75 with interval 0.5 this is (-75 - 0) / 0.5 =
    // -150, whose size of 150 is accepted; from 0 to -76 it is -152 and the trajectory is refused.
    py::object steps = div(sub(values[1], values[0]), values[2]);
    py::object size = kt::steal(PyNumber_Absolute(steps.ptr()));
    // The limit is 150 while the message speaks of 151, because a span cut into 150 intervals has
    // 151 levels when both ends are counted.
    if (gt(size, py::int_(150)))
        model_error("The number of iterations to be performed with the given trajectory is too large (max. 151). "
                    "Please increase the interval");
}

// Shared initializer of both option classes, which reach it through their super calls. It first
// checks that the values needed by the chosen calculation type are present, then stores what it
// was given. None means "not set" and is stored as None; the replacement by a default waits until
// options_serialize. The parameter order must match the argument list in bind_base_options, as
// handles of the same type would hide a swap.
py::object options_init(py::handle self, py::handle calculation_type, py::handle rigid, py::handle unit_weight_water,
                        py::handle surcharge, py::handle max_allowed_settlement_str_geo,
                        py::handle max_allowed_relative_rotation_str_geo, py::handle max_allowed_settlement_sls,
                        py::handle max_allowed_relative_rotation_sls, py::handle xi3, py::handle xi4,
                        py::handle gamma_b, py::handle gamma_s, py::handle gamma_fnk, py::handle gamma_m_var_qc,
                        py::handle gamma_st, py::handle gamma_gamma, py::handle area, py::handle e_ea_gem,
                        py::handle write_intermediate_results, py::handle use_pile_group,
                        py::handle overrule_excavation, py::handle suppress_qciii_reduction,
                        py::handle use_almere_rules, py::handle use_extra_almere_rules, py::handle use_compaction,
                        py::handle overrule_excess_pore_pressure, py::handle trajectory_begin_end_interval,
                        py::handle net_bearing_capacity, py::handle cpt_test_level) {
    // Looks the enumeration member up by name and compares it with the given type, so the
    // conditions below can use plain names.
    auto is = [&](const char* name) { return eq(calculation_type, member("CalculationType", name)); };
    // Whether a trajectory is required depends on the type, but one that is given is checked for
    // its size whatever the type. COMPLETE_CALCULATION and
    // BEARING_CAPACITY_AT_FIXED_PILE_TIP_LEVEL, for example, are accepted without a trajectory.
    if (trajectory_begin_end_interval.is_none()) {
        if (is("DESIGN_CALCULATION") || is("INDICATION_BEARING_CAPACITY") ||
            is("PILE_TIP_LEVEL_AND_NET_BEARING_CAPACITY"))
            model_error(
                text_form_message("'trajectory_begin_end_interval' must be set for calculation type ", calculation_type));
    } else {
        check_trajectory(trajectory_begin_end_interval);
    }
    // Only None counts as missing, so an explicit 0 is accepted here.
    // PILE_TIP_LEVEL_AND_NET_BEARING_CAPACITY needs both this value and a trajectory; if both are
    // absent, the trajectory is reported first.
    if (net_bearing_capacity.is_none() && is("PILE_TIP_LEVEL_AND_NET_BEARING_CAPACITY"))
        model_error(text_form_message("'net_bearing_capacity' must be set for calculation type ", calculation_type));
    // These are the same two types that main_calculation_type reports as VERIFICATION. The tension
    // class passes no cpt_test_level, which works because its own list of valid types contains
    // neither of them.
    if (cpt_test_level.is_none() && (is("DESIGN_CALCULATION") || is("COMPLETE_CALCULATION")))
        model_error(text_form_message("'cpt_test_level' must be set for calculation type ", calculation_type));

    // From here on nothing is checked. The attribute names must agree with those read in
    // options_serialize and main_calculation_type, which find the values by string.
    keep(self, "_calculation_type", calculation_type);
    keep(self, "_rigid", rigid);
    keep(self, "_unit_weight_water", unit_weight_water);
    keep(self, "_surcharge", surcharge);
    keep(self, "_max_allowed_settlement_str_geo", max_allowed_settlement_str_geo);
    keep(self, "_max_allowed_relative_rotation_str_geo", max_allowed_relative_rotation_str_geo);
    keep(self, "_max_allowed_settlement_sls", max_allowed_settlement_sls);
    keep(self, "_max_allowed_relative_rotation_sls", max_allowed_relative_rotation_sls);
    keep(self, "_xi3", xi3);
    keep(self, "_xi4", xi4);
    keep(self, "_gamma_b", gamma_b);
    keep(self, "_gamma_s", gamma_s);
    keep(self, "_gamma_fnk", gamma_fnk);
    keep(self, "_gamma_m_var_qc", gamma_m_var_qc);
    keep(self, "_gamma_st", gamma_st);
    keep(self, "_gamma_gamma", gamma_gamma);
    keep(self, "_area", area);
    keep(self, "_e_ea_gem", e_ea_gem);
    keep(self, "_write_intermediate_results", write_intermediate_results);
    keep(self, "_use_pile_group", use_pile_group);
    keep(self, "_overrule_excavation", overrule_excavation);
    keep(self, "_suppress_qciii_reduction", suppress_qciii_reduction);
    keep(self, "_use_almere_rules", use_almere_rules);
    keep(self, "_use_extra_almere_rules", use_extra_almere_rules);
    keep(self, "_use_compaction", use_compaction);
    keep(self, "_overrule_excess_pore_pressure", overrule_excess_pore_pressure);
    keep(self, "_trajectory_begin_end_interval", trajectory_begin_end_interval);
    keep(self, "_net_bearing_capacity", net_bearing_capacity);
    keep(self, "_cpt_test_level", cpt_test_level);
    return py::none();
}

// Derived from the stored calculation type on each read instead of being kept beside it, so the
// two cannot disagree. DESIGN_CALCULATION gives VERIFICATION, for instance, and
// INDICATION_BEARING_CAPACITY gives PRELIMINARY_DESIGN.
py::object main_calculation_type(py::handle self) {
    py::object type = kt::get(self, "_calculation_type");
    bool verification = eq(type, member("CalculationType", "DESIGN_CALCULATION")) ||
                        eq(type, member("CalculationType", "COMPLETE_CALCULATION"));
    return member("_MainCalculationType", verification ? "VERIFICATION" : "PRELIMINARY_DESIGN");
}

// Builds the options sub-document for both model kinds. Since either subclass forwards only part
// of the base arguments, the rest are still at the base defaults here; fallback fills in those for
// which a number is written, and other unset values, such as xi3 or area, go out as None.
py::object options_serialize(py::handle self) {
    auto stored = [&](const char* name) { return kt::get(self, name); };
    // Only an unset value takes the program's default; a given 0 goes out as given.
    auto fallback = [&](const char* name, py::object value) {
        // Tests for None and not for truth, otherwise a surcharge of 0 or a settlement limit of 0
        // would be treated as unset. The stored attribute is left as it was, so serializing does
        // not change the object.
        py::object v = stored(name);
        return v.is_none() ? value : v;
    };
    // The main type is read as a Python attribute, which runs the property registered in
    // bind_base_options. Both types are written as the enumeration's value, not as the member. The
    // fallback numbers for settlement and rotation equal the argument defaults of the bearing
    // class, and those for water weight and surcharge equal the tension class's, so the two places
    // should change together.
    return ordered({{"main_calculation_type", kt::get<"value">(kt::get(self, "_main_calculation_type"))},
                    {"calculation_type", kt::get<"value">(stored("_calculation_type"))},
                    {"rigid", stored("_rigid")},
                    {"unit_weight_water", fallback("_unit_weight_water", py::float_(9.81))},
                    {"surcharge", fallback("_surcharge", py::float_(0.0))},
                    {"max_allowed_settlement_str_geo", fallback("_max_allowed_settlement_str_geo", py::int_(150))},
                    {"max_allowed_relative_rotation_str_geo",
                     fallback("_max_allowed_relative_rotation_str_geo", py::int_(100))},
                    {"max_allowed_settlement_sls", fallback("_max_allowed_settlement_sls", py::int_(150))},
                    {"max_allowed_relative_rotation_sls", fallback("_max_allowed_relative_rotation_sls", py::int_(300))},
                    {"xi3", stored("_xi3")},
                    {"xi4", stored("_xi4")},
                    {"gamma_b", stored("_gamma_b")},
                    {"gamma_s", stored("_gamma_s")},
                    {"gamma_fnk", stored("_gamma_fnk")},
                    {"gamma_m_var_qc", stored("_gamma_m_var_qc")},
                    {"gamma_st", stored("_gamma_st")},
                    {"gamma_gamma", stored("_gamma_gamma")},
                    {"area", stored("_area")},
                    {"e_ea_gem", stored("_e_ea_gem")},
                    {"write_intermediate_results", stored("_write_intermediate_results")},
                    {"use_pile_group", stored("_use_pile_group")},
                    {"overrule_excavation", stored("_overrule_excavation")},
                    {"suppress_qciii_reduction", stored("_suppress_qciii_reduction")},
                    {"use_almere_rules", stored("_use_almere_rules")},
                    {"use_extra_almere_rules", stored("_use_extra_almere_rules")},
                    {"use_compaction", stored("_use_compaction")},
                    {"overrule_excess_pore_pressure", stored("_overrule_excess_pore_pressure")},
                    {"trajectory_begin_end_interval", stored("_trajectory_begin_end_interval")},
                    {"net_bearing_capacity", fallback("_net_bearing_capacity", py::int_(0))},
                    {"cpt_test_level", stored("_cpt_test_level")}});
}

// Registers the common base class, with the constructor, the derived main type and the serializer
// that both subclasses inherit. It must run before they are bound, because they look this class up
// when they are built.
void bind_base_options(py::module_& m) {
    kt::ClassBuilder b(kModule, "_CalculationOptions");
    py::object no = py::bool_(false), yes = py::bool_(true), none = py::none();
    // Everything after rigid is keyword-only, so the subclasses have to forward by name and are
    // free to order their own arguments differently. The numeric options default to None to keep
    // "not given" apart from a real value, while the flags have real defaults: use_pile_group and
    // overrule_excess_pore_pressure are True, the others False.
    b.method("__init__",
             {arg("self"), arg("calculation_type").ann("CalculationType"), arg("rigid").ann("bool"),
              kwonly("unit_weight_water", none).ann("float"), kwonly("surcharge", none).ann("float"),
              kwonly("max_allowed_settlement_str_geo", none).ann("int"),
              kwonly("max_allowed_relative_rotation_str_geo", none).ann("int"),
              kwonly("max_allowed_settlement_sls", none).ann("int"),
              kwonly("max_allowed_relative_rotation_sls", none).ann("int"), kwonly("xi3", none).ann("float"),
              kwonly("xi4", none).ann("float"), kwonly("gamma_b", none).ann("float"),
              kwonly("gamma_s", none).ann("float"), kwonly("gamma_fnk", none).ann("float"),
              kwonly("gamma_m_var_qc", none).ann("float"), kwonly("gamma_st", none).ann("float"),
              kwonly("gamma_gamma", none).ann("float"), kwonly("area", none).ann("float"),
              kwonly("e_ea_gem", none).ann("float"), kwonly("write_intermediate_results", no).ann("bool"),
              kwonly("use_pile_group", yes).ann("bool"), kwonly("overrule_excavation", no).ann("bool"),
              kwonly("suppress_qciii_reduction", no).ann("bool"), kwonly("use_almere_rules", no).ann("bool"),
              kwonly("use_extra_almere_rules", no).ann("bool"), kwonly("use_compaction", no).ann("bool"),
              kwonly("overrule_excess_pore_pressure", yes).ann("bool"),
              kwonly("trajectory_begin_end_interval", none).ann("Tuple[float, float, float]"),
              kwonly("net_bearing_capacity", none).ann("int"), kwonly("cpt_test_level", none).ann("float")},
             options_init, {"None"})
        .property("_main_calculation_type", main_calculation_type, nullptr, {"_MainCalculationType"})
        .property("calculation_type", [](py::handle self) { return kt::get(self, "_calculation_type"); }, nullptr,
                  {"CalculationType"})
        .method("_serialize", {arg("self")}, options_serialize, {kDictResult});
    py::object cls = b.build_plain();
    // Goes through created_classes() and not just onto the module, since the subclass bindings ask
    // defining_class for this name.
    created_classes().bind(m, "_CalculationOptions", cls);
}

// Adds no checks or state of its own; it hands the values to options_init, where the
// type-dependent requirements are tested. The parameter order follows bind_bearing_options and
// differs from the base: both settlements come first, then both rotations.
py::object bearing_init(py::handle self, py::handle calculation_type, py::handle rigid,
                        py::handle max_allowed_settlement_str_geo, py::handle max_allowed_settlement_sls,
                        py::handle max_allowed_relative_rotation_str_geo, py::handle max_allowed_relative_rotation_sls,
                        py::handle xi3, py::handle xi4, py::handle gamma_b, py::handle gamma_s, py::handle gamma_fnk,
                        py::handle area, py::handle e_ea_gem, py::handle write_intermediate_results,
                        py::handle use_pile_group, py::handle overrule_excavation, py::handle suppress_qciii_reduction,
                        py::handle use_almere_rules, py::handle use_extra_almere_rules,
                        py::handle trajectory_begin_end_interval, py::handle net_bearing_capacity,
                        py::handle cpt_test_level) {
    // The super lookup starts from the class registered under this name, not from the type of
    // self. For an instance of a further Python subclass, starting from its own type would find
    // this __init__ again and recurse. Forwarding by name is what makes the different order of
    // settlements and rotations harmless. Arguments not passed, such as unit_weight_water and
    // surcharge, keep the base default None and are serialized as 9.81 and 0.0.
    kt::super_attr(created_classes().defining_class("BearingPilesCalculationOptions"), self, "__init__")(
        calculation_type, rigid, py::arg("max_allowed_settlement_str_geo") = max_allowed_settlement_str_geo,
        py::arg("max_allowed_settlement_sls") = max_allowed_settlement_sls,
        py::arg("max_allowed_relative_rotation_str_geo") = max_allowed_relative_rotation_str_geo,
        py::arg("max_allowed_relative_rotation_sls") = max_allowed_relative_rotation_sls, py::arg("xi3") = xi3,
        py::arg("xi4") = xi4, py::arg("gamma_b") = gamma_b, py::arg("gamma_s") = gamma_s,
        py::arg("gamma_fnk") = gamma_fnk, py::arg("area") = area, py::arg("e_ea_gem") = e_ea_gem,
        py::arg("write_intermediate_results") = write_intermediate_results, py::arg("use_pile_group") = use_pile_group,
        py::arg("overrule_excavation") = overrule_excavation,
        py::arg("suppress_qciii_reduction") = suppress_qciii_reduction, py::arg("use_almere_rules") = use_almere_rules,
        py::arg("use_extra_almere_rules") = use_extra_almere_rules,
        py::arg("trajectory_begin_end_interval") = trajectory_begin_end_interval,
        py::arg("net_bearing_capacity") = net_bearing_capacity, py::arg("cpt_test_level") = cpt_test_level);
    return py::none();
}

// Binds the bearing variant, which exposes the settlement and rotation limits but not the water
// weight, surcharge or compaction options of the base.
void bind_bearing_options(py::module_& m) {
    kt::ClassBuilder b(kModule, "BearingPilesCalculationOptions");
    py::object no = py::bool_(false), yes = py::bool_(true), none = py::none();
    // The four limits may be given by position, so their order is part of the Python interface:
    // the third argument is a settlement, whereas in the tension class it is the water weight.
    // They have concrete defaults, yet a caller who passes None explicitly still gets the
    // serializer's fallback.
    b.method("__init__",
             {arg("self"), arg("calculation_type").ann("CalculationType"), arg("rigid").ann("bool"),
              arg("max_allowed_settlement_str_geo", py::int_(150)).ann("int"),
              arg("max_allowed_settlement_sls", py::int_(150)).ann("int"),
              arg("max_allowed_relative_rotation_str_geo", py::int_(100)).ann("int"),
              arg("max_allowed_relative_rotation_sls", py::int_(300)).ann("int"), kwonly("xi3", none).ann("float"),
              kwonly("xi4", none).ann("float"), kwonly("gamma_b", none).ann("float"),
              kwonly("gamma_s", none).ann("float"), kwonly("gamma_fnk", none).ann("float"),
              kwonly("area", none).ann("float"), kwonly("e_ea_gem", none).ann("float"),
              kwonly("write_intermediate_results", no).ann("bool"), kwonly("use_pile_group", yes).ann("bool"),
              kwonly("overrule_excavation", no).ann("bool"), kwonly("suppress_qciii_reduction", no).ann("bool"),
              kwonly("use_almere_rules", no).ann("bool"), kwonly("use_extra_almere_rules", no).ann("bool"),
              kwonly("trajectory_begin_end_interval", none).ann("Tuple[float, float, float]"),
              kwonly("net_bearing_capacity", none).ann("int"), kwonly("cpt_test_level", none).ann("float")},
             bearing_init,
             {"None",
              "Calculation options of a bearing-piles (EC7-NL) model.\n\n"
              ":param calculation_type: kind of calculation\n"
              ":param rigid: True for rigid, False for non-rigid\n"
              ":param max_allowed_settlement_str_geo: [mm]\n"
              ":param max_allowed_settlement_sls: [mm]\n"
              ":param max_allowed_relative_rotation_str_geo: n of a relative rotation 1 : n [-]\n"
              ":param max_allowed_relative_rotation_sls: n of a relative rotation 1 : n [-]\n"
              ":param trajectory_begin_end_interval: (begin [m], end [m], interval [m])\n"
              ":param net_bearing_capacity: [kN]\n"
              ":param cpt_test_level: [m]"});
    // The base must already be registered, otherwise there is no class to derive from. Inheritance
    // also supplies _serialize and both properties, which are not bound again here.
    py::object cls = b.build_plain(kt::bases(created_classes().defining_class("_CalculationOptions")));
    // bearing_init looks the class up under exactly this name at each construction, so the string
    // must stay the same in both places.
    created_classes().bind(m, "BearingPilesCalculationOptions", cls);
}

// Narrows the accepted calculation types before handing over to the base initializer. What remains
// still has to meet the base rules: INDICATION_BEARING_CAPACITY needs a trajectory,
// PILE_TIP_LEVEL_AND_NET_BEARING_CAPACITY needs a trajectory and a net bearing capacity, and the
// fixed tip level needs neither.
py::object tension_init(py::handle self, py::handle calculation_type, py::handle rigid, py::handle unit_weight_water,
                        py::handle surcharge, py::handle xi3, py::handle xi4, py::handle gamma_m_var_qc,
                        py::handle gamma_st, py::handle gamma_gamma, py::handle use_compaction,
                        py::handle overrule_excavation, py::handle overrule_excess_pore_pressure,
                        py::handle trajectory_begin_end_interval, py::handle net_bearing_capacity) {
    // Read through self, so ordinary attribute lookup applies and a Python subclass that redefines
    // the tuple changes what is accepted.
    py::object valid = kt::get(self, "_VALID_CALCULATION_TYPES");
    // Done ahead of the super call so that DESIGN_CALCULATION, for example, is reported as
    // unsuitable for this model and not as lacking a trajectory or a test level, which the caller
    // might then try to supply.
    if (!kt::contains(valid, calculation_type))
        model_error("Calculation type for Tension Piles (EC7-NL) model must be one of " + kt::repr_text(valid) +
                    " (current: " + kt::text_of(calculation_type) + ")");
    // Starts from the registered class for the same reason as in bearing_init. The settlement and
    // rotation limits are not forwarded, so they stay None and are written as 150, 100, 150 and
    // 300; use_pile_group stays True and cpt_test_level None.
    kt::super_attr(created_classes().defining_class("TensionPilesCalculationOptions"), self, "__init__")(
        calculation_type, rigid, py::arg("unit_weight_water") = unit_weight_water, py::arg("surcharge") = surcharge,
        py::arg("xi3") = xi3, py::arg("xi4") = xi4, py::arg("gamma_m_var_qc") = gamma_m_var_qc,
        py::arg("gamma_st") = gamma_st, py::arg("gamma_gamma") = gamma_gamma, py::arg("use_compaction") = use_compaction,
        py::arg("overrule_excavation") = overrule_excavation,
        py::arg("overrule_excess_pore_pressure") = overrule_excess_pore_pressure,
        py::arg("trajectory_begin_end_interval") = trajectory_begin_end_interval,
        py::arg("net_bearing_capacity") = net_bearing_capacity);
    return py::none();
}

// Binds the tension variant together with the tuple of types that tension_init tests against.
void bind_tension_options(py::module_& m) {
    kt::ClassBuilder b(kModule, "TensionPilesCalculationOptions");
    py::object no = py::bool_(false), yes = py::bool_(true), none = py::none();
    // Needed while binding, unlike the lookups in the initializers, which wait until an object is
    // made. CalculationType must therefore be in the module globals before this point.
    py::object types = module_globals().get("CalculationType");
    // Holds enumeration members, since the membership test compares them with the calculation type
    // as the caller passed it. It is a class attribute, shared by all instances. Adding a type
    // that requires cpt_test_level would also mean adding that argument, because this constructor
    // has no way to pass it on.
    b.attr("_VALID_CALCULATION_TYPES",
           py::make_tuple(kt::get(types, "INDICATION_BEARING_CAPACITY"),
                          kt::get(types, "BEARING_CAPACITY_AT_FIXED_PILE_TIP_LEVEL"),
                          kt::get(types, "PILE_TIP_LEVEL_AND_NET_BEARING_CAPACITY")))
        .method("__init__",
                {arg("self"), arg("calculation_type").ann("CalculationType"), arg("rigid").ann("bool"),
                 arg("unit_weight_water", py::float_(9.81)).ann("float"), arg("surcharge", py::float_(0.0)).ann("float"),
                 kwonly("xi3", none).ann("float"), kwonly("xi4", none).ann("float"),
                 kwonly("gamma_m_var_qc", none).ann("float"), kwonly("gamma_st", none).ann("float"),
                 kwonly("gamma_gamma", none).ann("float"), kwonly("use_compaction", no).ann("bool"),
                 kwonly("overrule_excavation", no).ann("bool"), kwonly("overrule_excess_pore_pressure", yes).ann("bool"),
                 kwonly("trajectory_begin_end_interval", none).ann("Tuple[float, float, float]"),
                 kwonly("net_bearing_capacity", none).ann("int")},
                tension_init,
                {"None",
                 "Calculation options of a tension-piles (EC7-NL) model.\n\n"
                 ":param calculation_type: one of _VALID_CALCULATION_TYPES\n"
                 ":param rigid: True for rigid, False for non-rigid\n"
                 ":param unit_weight_water: [kN/m3]\n"
                 ":param surcharge: [kN/m2]\n"
                 ":param trajectory_begin_end_interval: (begin [m], end [m], interval [m])\n"
                 ":param net_bearing_capacity: [kN]"});
    // Derives from the same base as the bearing class, so both model kinds produce a sub-document
    // with the same set of keys.
    py::object cls = b.build_plain(kt::bases(created_classes().defining_class("_CalculationOptions")));
    created_classes().bind(m, "TensionPilesCalculationOptions", cls);
}

}  // namespace

// The base options must be bound before the two subclasses; the order of those two between
// themselves does not matter, and Metadata depends on none of them.
void bind_options(py::module_& m) {
    bind_metadata(m);
    bind_base_options(m);
    bind_bearing_options(m);
    bind_tension_options(m);
}

}  // namespace kalvos::pilecap
