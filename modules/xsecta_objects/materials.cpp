// Thermal state, the material base, concrete and reinforcement materials and their enumerations.
#include "objects_module.hpp"

namespace kalvos::xsecta {

namespace {

// Builds the Python classes for thermal state, concrete and reinforcement materials from tables of
// (name, annotation) rows. A material constructor takes its ancestors' rows first and its own
// after them; stored_init keeps the own ones on the instance and hands the rest up by position,
// until _OpenElementId receives id_. Serialising climbs the same chain, a from_parent class adding
// its keys to a copy of its parent's mapping. These twelve rows are the common prefix of the five
// material constructors here, so reordering them shifts every positional hand-over, and id_ has to
// stay first.
const Rows kMaterialRows = {{"id_", "int"},
                            {"name", "str"},
                            {"e_modulus", "float"},
                            {"g_modulus", "float"},
                            {"poisson", "float"},
                            {"unit_mass", "float"},
                            {"specific_heat", "float"},
                            {"thermal_expansion", "float"},
                            {"thermal_conductivity", "float"},
                            {"is_default", "bool"},
                            {"order_in_code", "int"},
                            {"thermal_state", "ThermalState"}};

// Keys named as the fields without their underscore.
std::vector<Key> plain_keys(const std::vector<const char*>& attrs) {
    // `a + 1` steps over the underscore without copying, so "_expansion" is read under the key
    // "expansion". The key points into the attribute's own text, which has to outlive the
    // serialiser; literals and the names from private_names both last for the process.
    std::vector<Key> keys;
    for (const char* a : attrs) keys.push_back({a + 1, a});
    return keys;
}

Rows joined(const Rows& a, const Rows& b) {
    // The rows of `a` lead, which is what puts a parent's rows ahead of the subclass's own in a
    // constructor.
    Rows out = a;
    out.insert(out.end(), b.begin(), b.end());
    return out;
}

void declare_thermal(py::module_& m) {
    py::object type = int_enum(m, "ThermalStateType", {{"NONE", 0}, {"CODE", 1}, {"USER", 5}});
    // The parameters default to the enumeration member, not to the number 0, so the enumeration
    // has to exist before the rows are built.
    py::object none = kt::get<"NONE">(type);
    const std::vector<const char*> attrs = {"_expansion", "_conductivity", "_specific_heat", "_stress_strain",
                                            "_strain"};
    std::vector<kt::Param> params{kt::arg("self")};
    for (const char* a : attrs) params.push_back(kt::arg(a + 1, none).ann("ThermalStateType"));
    kt::ClassBuilder b(kModule, "ThermalState");
    // All five rows are stored, so nothing but self is left over and super().__init__ gets no
    // arguments. The same list drives the keys, which keeps storage and document order equal.
    stored_init(b, "ThermalState", std::move(params), attrs, init_options())
        .method("_serialize", {kt::arg("self")}, serializer("ThermalState", false, plain_keys(attrs)), returns("dict"));
    bind(m, "ThermalState", b.build_abstract(kt::bases(defining_class("_OpenObject"))));
}

// The blocks run from base to subclass because each one looks its parent up by name while it is
// being built: _Material, then MatConcrete, then MatConcreteEc2.
void declare_concrete(py::module_& m) {
    int_enum(m, "ConcDiagramType", {{"BILINEAR", 0}, {"PARABOLIC", 1}, {"USER", 2}});
    int_enum(m, "ConcAggregateType", {{"QUARTZITE", 0}, {"LIMESTONE", 1}, {"SANDSTONE", 2}, {"BASALT", 3}});
    int_enum(m, "ConcCementClass", {{"S", 0}, {"R", 1}, {"N", 2}});

    // Drops id_ from the stored fields. Eleven of the twelve rows become attributes of _Material,
    // and the one left over is what stored_init passes to _OpenElementId.
    const Rows own(kMaterialRows.begin() + 1, kMaterialRows.end());
    const std::vector<const char*> material_attrs = private_names(own);
    {
        kt::ClassBuilder b(kModule, "_Material");
        stored_init(b, "_Material", self_and(kMaterialRows), material_attrs, init_options("", true))
            .method("_serialize", {kt::arg("self")}, serializer("_Material", true, plain_keys(material_attrs)),
                    returns("dict"));
        bind(m, "_Material", b.build_abstract(kt::bases(defining_class("_OpenElementId"))));
    }
    {
        kt::ClassBuilder b(kModule, "MatConcrete");
        b.doc("Abstract base class of all concrete materials.");
        // With no attributes of its own the class forwards all twelve rows to _Material, and it
        // declares no _serialize, so _Material's applies.
        stored_init(b, "MatConcrete", self_and(kMaterialRows), {}, init_options("", true));
        bind(m, "MatConcrete", b.build_abstract(kt::bases(defining_class("_Material"))));
    }
    {
        const Rows rows = {{"E_cm", "float"},    {"eps_c1", "float"},     {"eps_c2", "float"},
                           {"eps_c3", "float"},  {"eps_cu1", "float"},    {"eps_cu2", "float"},
                           {"eps_cu3", "float"}, {"F_ctm", "float"},      {"F_ctk_0_05", "float"},
                           {"F_ctk_0_95", "float"}, {"n_factor", "float"}, {"F_cm", "float"}};
        const std::vector<const char*> attrs = private_names(rows);
        kt::ClassBuilder b(kModule, "ConcDependentParams");
        // The keys are spelled out here because they differ from the field names: plain_keys would
        // turn "_E_cm" into "E_cm", while the document key is "Ecm". A new row needs its own entry
        // in this list, or it is stored but not written.
        stored_init(b, "ConcDependentParams", self_and(rows), attrs, init_options())
            .method("_serialize", {kt::arg("self")},
                    serializer("ConcDependentParams", false,
                               {{"Ecm", "_E_cm"},
                                {"Epsc1", "_eps_c1"},
                                {"Epsc2", "_eps_c2"},
                                {"Epsc3", "_eps_c3"},
                                {"Epscu1", "_eps_cu1"},
                                {"Epscu2", "_eps_cu2"},
                                {"Epscu3", "_eps_cu3"},
                                {"Fctm", "_F_ctm"},
                                {"Fctk_0_05", "_F_ctk_0_05"},
                                {"Fctk_0_95", "_F_ctk_0_95"},
                                {"NFactor", "_n_factor"},
                                {"Fcm", "_F_cm"}}),
                    returns("dict"));
        bind(m, "ConcDependentParams", b.build_abstract(kt::bases(defining_class("_OpenObject"))));
    }
    {
        const Rows rows = {{"fck", "float"},
                           {"stone_diameter", "float"},
                           {"cement_class", "ConcCementClass"},
                           {"aggregate_type", "ConcAggregateType"},
                           {"diagram_type", "ConcDiagramType"},
                           {"silica_fume", "bool"},
                           {"plain_concrete_diagram", "bool"}};
        // Not const, since _dep_params has to be added by hand: its parameter is optional and so
        // cannot sit among the required rows. Added last, it is also the last key written.
        std::vector<const char*> attrs = private_names(rows);
        attrs.push_back("_dep_params");
        kt::ClassBuilder b(kModule, "MatConcreteEc2");
        // Twenty rows besides self: the twelve material rows go up to MatConcrete, and the seven
        // above plus dep_params are stored here.
        stored_init(b, "MatConcreteEc2",
                    self_and(joined(kMaterialRows, rows), {kt::arg("dep_params", py::none()).ann("ConcDependentParams")}),
                    attrs,
                    init_options("Do not use this __init__ directly, but create the object by "
                                 ":meth:`OpenModel.create_matconcrete_ec2`"))
            .method("_serialize", {kt::arg("self")}, serializer("MatConcreteEc2", true, plain_keys(attrs)),
                    returns("dict"));
        bind(m, "MatConcreteEc2", b.build_abstract(kt::bases(defining_class("MatConcrete"))));
    }
}

void declare_reinforcement(py::module_& m) {
    int_enum(m, "ReinfClass", {{"A", 0}, {"B", 1}, {"C", 2}});
    int_enum(m, "ReinfType", {{"BARS", 0}, {"DECOILED_RODS", 1}, {"WIRE_FABRICS", 2}, {"LATTICE_GIRDERS", 3}});
    int_enum(m, "BarSurface", {{"SMOOTH", 0}, {"RIBBED", 1}});
    int_enum(m, "ReinfDiagramType", {{"BILINEAR_INCLINED", 0}, {"BILINEAR_NOT_INCLINED", 1}, {"USER", 2}});
    int_enum(m, "ReinfFabrication", {{"HOT_ROLLED", 0}, {"COLD_WORKED", 1}});

    // Thirteen rows, shared by both reinforcement classes. bar_surface comes last so that the
    // first twelve still line up with _Material's constructor.
    const Rows base = joined(kMaterialRows, {{"bar_surface", "BarSurface"}});
    {
        kt::ClassBuilder b(kModule, "MatReinforcement");
        b.doc("Abstract base class of all material reinforcements.");
        // Only bar_surface is kept; the other twelve rows continue to _Material, whose mapping
        // also comes first when serialising.
        stored_init(b, "MatReinforcement", self_and(base), {"_bar_surface"}, init_options("", true))
            .method("_serialize", {kt::arg("self")},
                    serializer("MatReinforcement", true, {{"bar_surface", "_bar_surface"}}), returns("dict"));
        bind(m, "MatReinforcement", b.build_abstract(kt::bases(defining_class("_Material"))));
    }
    {
        const Rows rows = {{"fyk", "float"},
                           {"ftk_by_fyk", "float"},
                           {"epsuk", "float"},
                           {"ftk", "float"},
                           {"class_", "ReinfClass"},
                           {"type_", "ReinfType"},
                           {"fabrication", "ReinfFabrication"},
                           {"diagram_type", "ReinfDiagramType"}};
        // Written out instead of taken from private_names, which would give "_class_" and
        // "_type_". The trailing underscore belongs to the parameter alone, as `class` is a Python
        // keyword; stored_init still matches class_ to _class, and the document key becomes
        // "class".
        const std::vector<const char*> attrs = {"_fyk",   "_ftk_by_fyk", "_epsuk",       "_ftk",
                                                "_class", "_type",       "_fabrication", "_diagram_type"};
        kt::ClassBuilder b(kModule, "MatReinforcementEc2");
        // Of 21 rows, the first 13 go to MatReinforcement, which keeps bar_surface and sends 12
        // on; _Material keeps 11 and passes id_ further up.
        stored_init(b, "MatReinforcementEc2", self_and(joined(base, rows)), attrs,
                    init_options("Do not use this __init__ directly, but create the object by "
                                 ":meth:`OpenModel.create_matreinforcement_ec2`"))
            .method("_serialize", {kt::arg("self")}, serializer("MatReinforcementEc2", true, plain_keys(attrs)),
                    returns("dict"));
        bind(m, "MatReinforcementEc2", b.build_abstract(kt::bases(defining_class("MatReinforcement"))));
    }
}

}  // namespace

void declare_materials(py::module_& m) {
    declare_thermal(m);
    declare_concrete(m);
    // Has to follow declare_concrete, which creates the _Material class that MatReinforcement
    // derives from.
    declare_reinforcement(m);
}

}  // namespace kalvos::xsecta
