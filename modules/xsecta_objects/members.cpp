// Check members, internal forces and loadings, check sections with their extremes, and the member
// data with its calculation setup and exposure classes.
#include "objects_module.hpp"

namespace kalvos::xsecta {

namespace {

// Builds the Python classes for check members, loadings, check sections and member data. Simple
// classes are stored_init calls over attribute lists; those that replace a missing argument or
// rename a call have handwritten bodies. A check section owns a list of extremes, and
// create_extreme appends to it, each extreme holding up to six loadings built on internal forces.
// Serialising picks per key whether a missing value is written or left out. This array fixes the
// loading order for CheckSectionExtreme's constructor and for create_extreme, and the lambdas
// behind both list their handles in that same order.
const char* const kLoadings[] = {"accidental", "fatigue", "frequent", "fundamental", "characteristic",
                                 "quasi_permanent"};

// Gives the annotation for a loading's parameter. Whatever is not named here falls through to
// LoadingSLS, which covers frequent, characteristic and quasi_permanent; a new ultimate-state name
// would need adding to the second test.
const char* loading_type(const std::string& name) {
    if (name == "fatigue") return "FatigueLoading";
    if (name == "accidental" || name == "fundamental") return "LoadingULS";
    return "LoadingSLS";
}

std::vector<Key> keys_of(const std::vector<const char*>& attrs, When when = When::Always) {
    // One `when` applies to the whole list, so a class that mixes conditions has to write its keys
    // out. As the key is a pointer into the attribute's text, the names have to be literals or
    // otherwise last as long as the serialiser.
    std::vector<Key> keys;
    for (const char* a : attrs) keys.push_back({a + 1, a, when});
    return keys;
}

// `self`, then one keyword-only row per name, each defaulting to None.
std::vector<kt::Param> keyword_flags(const std::vector<const char*>& attrs, const char* annotation,
                                     const std::vector<const char*>& annotations = {}) {
    std::vector<kt::Param> params{kt::arg("self")};
    // `annotations`, when given, is read by index and needs one entry per attribute in the same
    // order; `annotation` is then ignored.
    for (size_t i = 0; i < attrs.size(); ++i)
        params.push_back(kt::kwonly(attrs[i] + 1, py::none()).ann(annotations.empty() ? annotation : annotations[i]));
    return params;
}

void declare_check_members(py::module_& m) {
    {
        kt::ClassBuilder b(kModule, "CheckMember");
        b.doc("Abstract base class of all check members.");
        // Nothing is stored here: id_ goes straight on to _OpenElementId.
        stored_init(b, "CheckMember", self_and({{"id_", "int"}}), {}, init_options("", true));
        bind(m, "CheckMember", b.build_abstract(kt::bases(defining_class("_OpenElementId"))));
    }
    {
        kt::ClassBuilder b(kModule, "CheckMember1D");
        // The attribute is "name" without an underscore, so it is public on the instance and
        // matches its row as it stands. Only id_ is passed up to CheckMember.
        stored_init(b, "CheckMember1D", self_and({{"id_", "int"}, {"name", "str"}}), {"name"},
                    init_options("Do not use this __init__ directly, but create the object by "
                                 ":meth:`OpenModel.create_check_member1d`"))
            .method("_serialize", {kt::arg("self")}, serializer("CheckMember1D", true, {{"name", "name"}}),
                    returns("dict"));
        bind(m, "CheckMember1D", b.build_abstract(kt::bases(defining_class("CheckMember"))));
    }
}

void declare_loadings(py::module_& m) {
    py::handle root = defining_class("_OpenObject");
    {
        const std::vector<const char*> attrs = {"_N", "_Qy", "_Qz", "_Mx", "_My", "_Mz"};
        std::vector<kt::Param> params{kt::arg("self")};
        // Omitted components default to 0.0 and not None, and keys_of writes every key by default,
        // so a result built from N alone still lists the other five as zeros.
        for (const char* a : attrs) params.push_back(kt::arg(a + 1, py::float_(0.0)).ann("float"));
        kt::ClassBuilder b(kModule, "ResultOfInternalForces");
        stored_init(b, "ResultOfInternalForces", std::move(params), attrs, init_options())
            .method("_serialize", {kt::arg("self")}, serializer("ResultOfInternalForces", false, keys_of(attrs)),
                    returns("dict"));
        bind(m, "ResultOfInternalForces", b.build_abstract(kt::bases(root)));
    }
    // One row of the table below, from which the three loading classes are generated in a single
    // loop.
    struct Loading {
        const char* name;
        // Attribute names in constructor order, which is also the order of the document keys.
        std::vector<const char*> attrs;
        // A single annotation shared by all parameters of the class.
        const char* annotation;
        // How many leading attributes have no default. They have to come first, since a Python
        // signature does not allow a positional parameter without a default after one that has it.
        size_t required;
    };
    // LoadingULS and LoadingSLS hold internal forces, while FatigueLoading holds two LoadingULS
    // objects, its maximum and minimum, and requires both.
    const Loading loadings[] = {
        {"LoadingULS",
         {"_internal_forces", "_internal_forces_second_order", "_internal_forces_begin", "_internal_forces_end",
          "_internal_forces_imperfection"},
         "ResultOfInternalForces",
         1},
        {"LoadingSLS", {"_internal_forces", "_internal_forces_imperfection"}, "ResultOfInternalForces", 1},
        {"FatigueLoading", {"_max_loading", "_min_loading"}, "LoadingULS", 2},
    };
    for (const Loading& l : loadings) {
        std::vector<kt::Param> params{kt::arg("self")};
        // For LoadingULS `required` is 1, so index 0, internal_forces, is mandatory and indexes 1
        // to 4 default to None. For FatigueLoading it is 2, which leaves no optional parameter.
        for (size_t i = 0; i < l.attrs.size(); ++i)
            params.push_back(i < l.required ? kt::arg(l.attrs[i] + 1).ann(l.annotation)
                                            : kt::arg(l.attrs[i] + 1, py::none()).ann(l.annotation));
        kt::ClassBuilder b(kModule, l.name);
        // The keys use When::Always, so an optional set of forces that was not given keeps its key
        // in the mapping.
        stored_init(b, l.name, std::move(params), l.attrs, init_options())
            .method("_serialize", {kt::arg("self")}, serializer(l.name, false, keys_of(l.attrs)), returns("dict"));
        bind(m, l.name, b.build_abstract(kt::bases(root)));
    }
}

// "<section description> - E <n>", n the place the new extreme takes.
py::object default_description(py::handle section) {
    // Counts the extremes already held, including those that came with their own description. A
    // section "Support" with two extremes gives "Support - E 3". It has to run before the new
    // extreme is appended, or the number would be one too high.
    py::object extremes = kt::get<"_extremes">(section);
    Py_ssize_t n = kt::len(extremes);
    // Held in a local because %U only borrows the pointer while the text is formatted.
    py::str text = kt::str(kt::get<"_description">(section));
    return kt::steal(PyUnicode_FromFormat("%U - E %zd", text.ptr(), n + 1));
}

// CheckSectionExtreme and StandardCheckSectionExtreme: a check section's loadings by kind.
void declare_section_extremes(py::module_& m) {
    // The names in kLoadings with an underscore in front, in the same order.
    const std::vector<const char*> loading_attrs = {"_accidental", "_fatigue", "_frequent", "_fundamental",
                                                    "_characteristic", "_quasi_permanent"};
    {
        // The loadings may be given by position, but description is keyword-only and required. The
        // rows and the handles of the lambda below follow one order; exchanging two loadings in
        // only one of them would store them under each other's name.
        std::vector<kt::Param> params{kt::arg("self")};
        for (const char* l : kLoadings) params.push_back(kt::arg(l, py::none()).ann(loading_type(l)));
        params.push_back(kt::kwonly("description").ann("str"));
        kt::ClassBuilder b(kModule, "CheckSectionExtreme");
        // The description leads the mapping although it is the last constructor parameter. It is
        // stored without an underscore, so it is named separately instead of coming from keys_of.
        // The loading keys are written even for a loading that is None.
        std::vector<Key> keys{{"description", "description"}};
        for (const Key& k : keys_of(loading_attrs)) keys.push_back(k);
        b.doc("Abstract base class of all check section extremes.")
            .method("__init__", std::move(params),
                    [](py::handle self, py::handle accidental, py::handle fatigue, py::handle frequent,
                       py::handle fundamental, py::handle characteristic, py::handle quasi_permanent,
                       py::handle description) {
                        kt::set(self, "description", description);
                        kt::set(self, "_accidental", accidental);
                        kt::set(self, "_fatigue", fatigue);
                        kt::set(self, "_frequent", frequent);
                        kt::set(self, "_fundamental", fundamental);
                        kt::set(self, "_characteristic", characteristic);
                        kt::set(self, "_quasi_permanent", quasi_permanent);
                    },
                    init_options("", true))
            .method("_serialize", {kt::arg("self")}, serializer("CheckSectionExtreme", false, keys), returns("dict"));
        bind(m, "CheckSectionExtreme", b.build_abstract(kt::bases(defining_class("_OpenObject"))));
    }
    {
        kt::ClassBuilder b(kModule, "StandardCheckSectionExtreme");
        // Here every argument but self is keyword-only, so callers cannot depend on the loading
        // order, which differs from the parent's: fatigue comes last. The class adds no fields and
        // takes _serialize from CheckSectionExtreme.
        b.method("__init__",
                 {kt::arg("self"), kt::kwonly("description").ann("str"),
                  kt::kwonly("accidental", py::none()).ann("LoadingULS"),
                  kt::kwonly("frequent", py::none()).ann("LoadingSLS"),
                  kt::kwonly("fundamental", py::none()).ann("LoadingULS"),
                  kt::kwonly("characteristic", py::none()).ann("LoadingSLS"),
                  kt::kwonly("quasi_permanent", py::none()).ann("LoadingSLS"),
                  kt::kwonly("fatigue", py::none()).ann("FatigueLoading")},
                 [](py::handle self, py::handle description, py::handle accidental, py::handle frequent,
                    py::handle fundamental, py::handle characteristic, py::handle quasi_permanent,
                    py::handle fatigue) {
                     py::object init = super_of("StandardCheckSectionExtreme", self, "__init__");
                     // Passed by keyword because the parent's description is keyword-only and its
                     // loadings stand in another order; by position, frequent would land in
                     // fatigue.
                     kt::call_with_kwargs(init, {{"description", description},
                                                 {"accidental", accidental},
                                                 {"frequent", frequent},
                                                 {"fundamental", fundamental},
                                                 {"characteristic", characteristic},
                                                 {"quasi_permanent", quasi_permanent},
                                                 {"fatigue", fatigue}});
                 },
                 init_options("Do not use this __init__ directly, but create the object by "
                              ":meth:`CheckSection.create_extreme`"));
        bind(m, "StandardCheckSectionExtreme", b.build_abstract(kt::bases(defining_class("CheckSectionExtreme"))));
    }
}

void declare_check_sections(py::module_& m) {
    declare_section_extremes(m);
    // Shared by CheckSection and StandardCheckSection. The second forwards these rows by position,
    // so both have to keep the same order.
    const Rows section_rows = {{"id_", "int"},
                               {"description", "str"},
                               {"check_member", "_ReferenceElement"},
                               {"reinf_section", "_ReferenceElement"}};
    // Makes a new parameter each time it is called, one for each of the two constructors. It is
    // kept apart from section_rows because those become required parameters, while extremes is
    // optional.
    auto extremes_row = [] { return kt::arg("extremes", py::none()).ann("List[CheckSectionExtreme]"); };
    {
        // The optional description comes first, then the loadings in kLoadings order, all
        // keyword-only; the lambda of create_extreme takes its handles in that order.
        std::vector<kt::Param> create{kt::arg("self"), kt::kwonly("description", py::none()).ann("str")};
        for (const char* l : kLoadings) create.push_back(kt::kwonly(l, py::none()).ann(loading_type(l)));
        kt::ClassBuilder b(kModule, "CheckSection");
        // The constructor is handwritten because extremes has to be copied or replaced, not stored
        // as given. When serialising, the extremes key is left out while the list is empty; the
        // other three keys are always written, after the parent's mapping.
        b.doc("Abstract base class of all check sections.")
            .method("__init__", self_and(section_rows, {extremes_row()}),
                    [](py::handle self, py::handle id, py::handle description, py::handle check_member,
                       py::handle reinf_section, py::handle extremes) {
                        // The class is named explicitly because StandardCheckSection instances
                        // also run this body. Starting from type(self) would resolve to this same
                        // __init__ again and recurse without end.
                        super_of("CheckSection", self, "__init__")(id);
                        kt::set(self, "_description", description);
                        // Either way the section gets a list of its own. create_extreme appends to
                        // it, so keeping the caller's list would change that list too, and a
                        // shared empty one would mix the extremes of different sections. The copy
                        // is shallow: the extreme objects themselves are shared.
                        py::object own = kt::given_items(extremes) ? kt::steal(PySequence_List(extremes.ptr()))
                                                                   : kt::steal(PyList_New(0));
                        kt::set(self, "_extremes", own);
                        kt::set(self, "_check_member", check_member);
                        kt::set(self, "_reinf_section", reinf_section);
                    },
                    init_options("", true))
            .property("extremes",
                      [](py::handle self) { return kt::steal(PySequence_List(kt::get<"_extremes">(self).ptr())); },
                      nullptr, returns("List[CheckSectionExtreme]"))
            .method("create_extreme", std::move(create),
                    [](py::handle self, py::handle description, py::handle accidental, py::handle fatigue,
                       py::handle frequent, py::handle fundamental, py::handle characteristic,
                       py::handle quasi_permanent) {
                        // A description that given_text accepts is used as it is; otherwise one is
                        // numbered from the present length of the list, as in "Support - E 1" for
                        // the first.
                        py::object text = kt::given_text(description) ? py::reinterpret_borrow<py::object>(description)
                                                                      : default_description(self);
                        // Keywords are needed here, since StandardCheckSectionExtreme accepts
                        // nothing by position. The class is looked up as it was created, so
                        // rebinding the module attribute has no effect on what is built.
                        py::object extreme = kt::call_with_kwargs(defining_class("StandardCheckSectionExtreme"),
                                                                  {{"description", text},
                                                                   {"accidental", accidental},
                                                                   {"frequent", frequent},
                                                                   {"fundamental", fundamental},
                                                                   {"characteristic", characteristic},
                                                                   {"quasi_permanent", quasi_permanent},
                                                                   {"fatigue", fatigue}});
                        // Appends to the stored list itself. Going through the extremes property
                        // would add to a fresh copy and lose the extreme, because the property
                        // builds a new list on each read.
                        kt::get<"append">(kt::get<"_extremes">(self))(extreme);
                    },
                    returns("None", "Add an extreme to the check section."))
            .method("_serialize", {kt::arg("self")},
                    serializer("CheckSection", true,
                               {{"description", "_description"},
                                {"check_member", "_check_member"},
                                {"reinf_section", "_reinf_section"},
                                {"extremes", "_extremes", When::NonEmpty, As::Pairs}}),
                    returns("dict"));
        bind(m, "CheckSection", b.build_abstract(kt::bases(defining_class("_OpenElementId"))));
    }
    {
        kt::ClassBuilder b(kModule, "StandardCheckSection");
        // Stores nothing: all five rows go by position to CheckSection, which copies the extremes.
        // Serialising and create_extreme are inherited as well.
        stored_init(b, "StandardCheckSection", self_and(section_rows, {extremes_row()}), {},
                    init_options("Do not use this __init__ directly, but create the object by "
                                 ":meth:`OpenModel.add_check_section`"));
        bind(m, "StandardCheckSection", b.build_abstract(kt::bases(defining_class("CheckSection"))));
    }
}

void declare_member_data(py::module_& m) {
    // After UNDEFINED each value doubles the one before, from 1 to 64, so BEAM_SLAB is 4 and not
    // 3. TwoWaySlabType below simply counts from 0.
    int_enum(m, "MemberType",
             {{"UNDEFINED", 0}, {"BEAM", 1}, {"COLUMN", 2}, {"BEAM_SLAB", 4}, {"HOLLOW_CORE_SLAB", 8},
              {"TWO_WAY_SLAB", 16}, {"PLATE", 32}, {"WALL", 64}});
    int_enum(m, "TwoWaySlabType",
             {{"SLAB", 0}, {"WALL", 1}, {"DEEP_BEAM", 2}, {"SHELL_AS_PLATE", 3}, {"SHELL_AS_WALL", 4}});
    py::handle root = defining_class("_OpenObject");
    {
        // Twelve switches, each with three states: True, False, or None for not set. The names
        // serve as attributes, as keyword-only parameters and, without the underscore, as document
        // keys.
        const std::vector<const char*> attrs = {
            "_uls_response", "_uls_diagram",          "_uls_shear",       "_uls_torsion",
            "_uls_interaction", "_sls_crack",         "_sls_stress_limitation", "_sls_stiffnesses",
            "_detailing",    "_m_n_kappa_diagram",    "_fatigue",         "_cross_section_characteristics"};
        kt::ClassBuilder b(kModule, "CalculationSetup");
        // When::NotNone keeps an explicit False in the document and drops only the switches left
        // unset; When::Truthy would lose the difference between the two. A setup built without
        // arguments therefore writes no keys.
        stored_init(b, "CalculationSetup", keyword_flags(attrs, "bool"), attrs, init_options())
            .method("_serialize", {kt::arg("self")},
                    serializer("CalculationSetup", false, keys_of(attrs, When::NotNone)), returns("dict"));
        bind(m, "CalculationSetup", b.build_abstract(kt::bases(root)));
    }
    // In these five enumerations the values start at 1 and equal the digit in the name, so XC3 is
    // 3, and none has a member for "no exposure".
    int_enum(m, "ExposureClassEc2Carbonation", {{"XC1", 1}, {"XC2", 2}, {"XC3", 3}, {"XC4", 4}});
    int_enum(m, "ExposureClassEc2Chlorides", {{"XD1", 1}, {"XD2", 2}, {"XD3", 3}});
    int_enum(m, "ExposureClassEc2ChloridesFromSea", {{"XS1", 1}, {"XS2", 2}, {"XS3", 3}});
    int_enum(m, "ExposureClassEc2FreezeAttack", {{"XF1", 1}, {"XF2", 2}, {"XF3", 3}, {"XF4", 4}});
    int_enum(m, "ExposureClassEc2ChemicalAttack", {{"XA1", 1}, {"XA2", 2}, {"XA3", 3}});
    {
        // The order has to match the annotation list in the constructor call below, which
        // keyword_flags pairs with it by index.
        const std::vector<const char*> attrs = {"_carbonation", "_chlorides", "_chlorides_from_sea", "_freeze_attack",
                                                "_chemical_attack"};
        kt::ClassBuilder b(kModule, "ExposureClassesDataEc2");
        // The empty shared annotation goes unused because a list is given. An exposure class left
        // at None fails When::Truthy, so its key is absent from the mapping.
        stored_init(b, "ExposureClassesDataEc2",
                    keyword_flags(attrs, "",
                                  {"ExposureClassEc2Carbonation", "ExposureClassEc2Chlorides",
                                   "ExposureClassEc2ChloridesFromSea", "ExposureClassEc2FreezeAttack",
                                   "ExposureClassEc2ChemicalAttack"}),
                    attrs, init_options())
            .method("_serialize", {kt::arg("self")},
                    serializer("ExposureClassesDataEc2", false, keys_of(attrs, When::Truthy)), returns("dict"));
        bind(m, "ExposureClassesDataEc2", b.build_abstract(kt::bases(root)));
    }
    // Leading rows of both member data constructors; the Ec2 class hands them to its parent by
    // position.
    const Rows data_rows = {{"element", "_ReferenceElement"},
                            {"member_type", "MemberType"},
                            {"two_way_slab_type", "TwoWaySlabType"}};
    {
        kt::ClassBuilder b(kModule, "ConcreteMemberData");
        // Written by hand because a missing calculation setup is replaced by a new object, which
        // stored_init does not do. All four keys are always written, so calculation_setup appears
        // even when no switch is set.
        b.doc("Abstract base class of all concrete member data.")
            .method("__init__",
                    self_and(data_rows, {kt::arg("calculation_setup", py::none()).ann("CalculationSetup")}),
                    [](py::handle self, py::handle element, py::handle member_type, py::handle two_way_slab_type,
                       py::handle calculation_setup) {
                        kt::set(self, "_element", element);
                        kt::set(self, "_member_type", member_type);
                        kt::set(self, "_two_way_slab_type", two_way_slab_type);
                        // A setup is created for each instance, not put in the signature as a
                        // default, which would be one object shared by all members. A setup that
                        // is passed in is stored as the same object, so later changes to it show
                        // in every member holding it.
                        kt::set(self, "_calculation_setup",
                                calculation_setup.is_none() ? defining_class("CalculationSetup")()
                                                            : py::reinterpret_borrow<py::object>(calculation_setup));
                    },
                    init_options("", true))
            .method("_serialize", {kt::arg("self")},
                    serializer("ConcreteMemberData", false,
                               keys_of({"_element", "_member_type", "_two_way_slab_type", "_calculation_setup"})),
                    returns("dict"));
        bind(m, "ConcreteMemberData", b.build_abstract(kt::bases(root)));
    }
    {
        kt::ClassBuilder b(kModule, "ConcreteMemberDataEc2");
        // The first four parameters repeat the parent's in order, and the Ec2 values follow, all
        // optional. On serialising, exposure_class_data is always written, while the three numbers
        // are left out only when None, so a creep coefficient of 0.0 stays in the document.
        b.method("__init__",
                 self_and(data_rows, {kt::arg("calculation_setup", py::none()).ann("CalculationSetup"),
                                      kt::arg("coeff_kx_for_wmax", py::none()).ann("float"),
                                      kt::arg("exposure_class_data", py::none()).ann("ExposureClassesDataEc2"),
                                      kt::arg("creep_coefficient", py::none()).ann("float"),
                                      kt::arg("relative_humidity", py::none()).ann("float")}),
                 [](py::handle self, py::handle element, py::handle member_type, py::handle two_way_slab_type,
                    py::handle calculation_setup, py::handle coeff_kx_for_wmax, py::handle exposure_class_data,
                    py::handle creep_coefficient, py::handle relative_humidity) {
                     // A calculation_setup of None is passed on unchanged; the parent's
                     // constructor makes the replacement, so the rule stands in one place.
                     super_of("ConcreteMemberDataEc2", self, "__init__")(element, member_type, two_way_slab_type,
                                                                         calculation_setup);
                     kt::set(self, "_coeff_kx_for_wmax", coeff_kx_for_wmax);
                     // Follows the same rule as the calculation setup: each member gets its own
                     // empty ExposureClassesDataEc2 when none is given, and the serialiser thus
                     // finds an object and not None.
                     kt::set(self, "_exposure_class_data",
                             exposure_class_data.is_none() ? defining_class("ExposureClassesDataEc2")()
                                                           : py::reinterpret_borrow<py::object>(exposure_class_data));
                     kt::set(self, "_creep_coefficient", creep_coefficient);
                     kt::set(self, "_relative_humidity", relative_humidity);
                 },
                 init_options("Do not use this __init__ directly, but create the object by "
                              ":meth:`OpenModel.add_member_data_ec2`"))
            .method("_serialize", {kt::arg("self")},
                    serializer("ConcreteMemberDataEc2", true,
                               {{"exposure_class_data", "_exposure_class_data"},
                                {"coeff_kx_for_wmax", "_coeff_kx_for_wmax", When::NotNone},
                                {"creep_coefficient", "_creep_coefficient", When::NotNone},
                                {"relative_humidity", "_relative_humidity", When::NotNone}}),
                    returns("dict"));
        bind(m, "ConcreteMemberDataEc2", b.build_abstract(kt::bases(defining_class("ConcreteMemberData"))));
    }
}

}  // namespace

void declare_members(py::module_& m) {
    declare_check_members(m);
    // The loading and section classes derive from _OpenObject or _OpenElementId, which have to be
    // declared before this runs. Parameter annotations are given as plain text, so they do not tie
    // the groups to an order; base classes do.
    declare_loadings(m);
    declare_check_sections(m);
    declare_member_data(m);
}

}  // namespace kalvos::xsecta
