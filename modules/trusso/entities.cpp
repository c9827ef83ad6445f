// The entity classes: light handles with read-only properties and the enumerations whose values the
// collections record. Only Line and Domain do anything: they forward to the collection that made them.
#include "trusso_module.hpp"

namespace kalvos::trusso {

namespace {

// Gives each entity class the common base Object, which is looked up at the moment of the call and
// so must be registered before any of the declare functions below run.
py::object build_entity(kt::ClassBuilder& b) { return b.build_abstract(kt::bases(global<"Object">())); }

// (id_, name) constructor and the read-only `name`, shared by the named entities.
void add_named(kt::ClassBuilder& b, const char* cls, const char* name_doc) {
    // The constructor lambda runs whenever Python creates an object, long after this function has
    // returned, so it holds its own copy of the class name instead of the bare pointer.
    const std::string c = cls;
    b.method("__init__", {kt::arg("self"), kt::arg("id_").ann("int"), kt::arg("name").ann("str")},
             [c](py::handle self, py::handle id, py::handle name) {
                 init_super(c.c_str(), self, id);
                 kt::set(self, "_name", name);
             },
             {"None"})
        .property("name", [](py::handle self) { return kt::get<"_name">(self); }, nullptr, {"str", name_doc});
}

// The builder b collects the enumeration, constructor and properties first; build_entity then
// turns it into the class and bind publishes it under its name. Anything to be added must come
// before that last step, and the other declare functions follow the same order. The DesignCode
// numbers have a gap, from EURO_CODE = 2 to ROMANIAN_STAS = 4, so they cannot be replaced by
// positions in the list.
void declare_material(py::module_& m) {
    kt::ClassBuilder b(kModule, "Material");
    b.doc(kEntityDoc);
    nested_enum(b, "DesignCode",
                ints({{"OTHER", 0},           {"HUNGARIAN_MSZ", 1},  {"EURO_CODE", 2},       {"ROMANIAN_STAS", 4},
                      {"DUTCH_NEN", 5},       {"GERMAN_DIN1045_1", 6}, {"SWISS_SIA26X", 7},  {"EURO_CODE_GER", 8},
                      {"ITALIAN", 9},         {"EURO_CODE_AUSTRIAN", 10}, {"EURO_CODE_UK", 11}, {"EURO_CODE_NL", 12},
                      {"EURO_CODE_FIN", 13},  {"EURO_CODE_RO", 14},  {"EURO_CODE_HU", 15},   {"EURO_CODE_CZ", 16},
                      {"EURO_CODE_B", 17},    {"EURO_CODE_PL", 18},  {"EURO_CODE_DK", 19},   {"EURO_CODE_S", 20},
                      {"US", 21},             {"CA_NBCC", 22},       {"CA_ONTARIO", 23},     {"CA_BRIDGE", 24},
                      {"EURO_CODE_SK", 25}}),
                "National design code.");
    add_named(b, "Material", "Name of the material.");
    bind(m, "Material", build_entity(b));
}

// The coordinates are kept as the Python objects passed in, without conversion or range check, and
// the properties hand those same objects back. Each property has nullptr in the setter's place,
// which leaves x, y and z readable only; the writable state is in the underscored attributes.
void declare_node(py::module_& m) {
    kt::ClassBuilder b(kModule, "Node");
    b.doc(kEntityDoc)
        .method("__init__",
                {kt::arg("self"), kt::arg("id_").ann("int"), kt::arg("x").ann("float"), kt::arg("y").ann("float"),
                 kt::arg("z").ann("float")},
                [](py::handle self, py::handle id, py::handle x, py::handle y, py::handle z) {
                    init_super("Node", self, id);
                    kt::set(self, "_x", x);
                    kt::set(self, "_y", y);
                    kt::set(self, "_z", z);
                },
                {"None"})
        .property("x", [](py::handle self) { return kt::get<"_x">(self); }, nullptr, {"float", "X-coordinate."})
        .property("y", [](py::handle self) { return kt::get<"_y">(self); }, nullptr, {"float", "Y-coordinate."})
        .property("z", [](py::handle self) { return kt::get<"_z">(self); }, nullptr, {"float", "Z-coordinate."});
    bind(m, "Node", build_entity(b));
}

// Shares the (id_, name) constructor with Material and LoadCase through add_named, so the only
// thing particular to this class is the Process enumeration.
void declare_cross_section(py::module_& m) {
    kt::ClassBuilder b(kModule, "CrossSection");
    b.doc(kEntityDoc);
    nested_enum(b, "Process", ints({{"OTHER", 0}, {"ROLLED", 1}, {"WELDED", 2}, {"COLD_FORMED", 3}}),
                "Manufacturing process.");
    add_named(b, "CrossSection", "Name of the cross-section.");
    bind(m, "CrossSection", build_entity(b));
}

// A Line remembers the collection that made it and its two end nodes. The node properties return
// the very Node objects given to the constructor, not copies. Both methods look up the
// collection's method of the same name at call time and pass the line itself as the first
// argument, so the work and its checks belong to the collection.
void declare_line(py::module_& m) {
    kt::ClassBuilder b(kModule, "Line");
    b.doc(kEntityDoc);
    nested_enum(b, "_GeomType", ints({{"STRAIGHT_LINE", 0}, {"CIRCLE_ARC", 1}}));
    b.method("__init__",
             {kt::arg("self"), kt::arg("id_").ann("int"), kt::arg("interface").ann("LineInterface"),
              kt::arg("node1").ann("Node"), kt::arg("node2").ann("Node")},
             [](py::handle self, py::handle id, py::handle interface, py::handle node1, py::handle node2) {
                 init_super("Line", self, id);
                 kt::set(self, "_interface", interface);
                 kt::set(self, "_node1", node1);
                 kt::set(self, "_node2", node2);
             },
             {"None"})
        .property("start_node", [](py::handle self) { return kt::get<"_node1">(self); }, nullptr,
                  {"Node", "Start node of the line."})
        .property("end_node", [](py::handle self) { return kt::get<"_node2">(self); }, nullptr,
                  {"Node", "End node of the line."})
        .method("define_as_beam",
                {kt::arg("self"), kt::arg("material").ann("Material"), kt::arg("css_start").ann("CrossSection"),
                 kt::arg("css_end", py::none()).ann("CrossSection"),
                 kt::kwonly("local_z_reference", py::none()).ann("Reference")},
                [](py::handle self, py::handle material, py::handle css_start, py::handle css_end,
                   py::handle local_z_reference) {
                    // A css_end of None is passed on as it is; the fallback to css_start is not
                    // applied here but left to the collection. local_z_reference goes by keyword,
                    // matching its keyword-only declaration above. The collection's result is
                    // returned to the caller, unlike in split_by_number.
                    return kt::get<"define_as_beam">(kt::get<"_interface">(self))(
                        self, material, css_start, css_end, py::arg("local_z_reference") = local_z_reference);
                },
                {"Member",
                 "Define the line as a beam.\n\n"
                 ":param material: material of the beam.\n"
                 ":param css_start: cross-section at the start node.\n"
                 ":param css_end: cross-section at the end node (default: same as css_start).\n"
                 ":param local_z_reference: reference vector of the beam's local z-axis (default: automatic)."})
        .method("split_by_number", {kt::arg("self"), kt::arg("n").ann("int")},
                [](py::handle self, py::handle n) {
                    // The collection's result is dropped, because the lambda returns nothing and
                    // Python callers get None.
                    kt::get<"split_by_number">(kt::get<"_interface">(self))(self, n);
                },
                {"None", "Split the line into n equal parts.\n\n:param n: number of parts after the split."});
    bind(m, "Line", build_entity(b));
}

// A Member has no id argument: it takes over the id of its line, so the member made from the line
// with id 7 also has id 7. It keeps the line as well, and the type that tells a beam from a rib.
void declare_member(py::module_& m) {
    kt::ClassBuilder b(kModule, "Member");
    b.doc(kEntityDoc);
    py::object auto_ = global<"auto">();
    // The numbers come from a separate auto() call for each member, while the other enumerations
    // here spell theirs out. They therefore depend on the order of the list and should not be
    // relied on as fixed values.
    nested_enum(b, "_Type", {{"BEAM", auto_()}, {"RIB", auto_()}});
    b.method("__init__", {kt::arg("self"), kt::arg("line").ann("Line"), kt::arg("type_").ann("Member._Type")},
             [](py::handle self, py::handle line, py::handle type) {
                 init_super("Member", self, id_of(line));
                 kt::set(self, "_line", line);
                 kt::set(self, "_type", type);
             },
             {"None"});
    bind(m, "Member", build_entity(b));
}

// A Domain holds its id and the collection it belongs to, but neither thickness, material nor
// contour; those go only into the record written by create_domain. Its two methods are shortcuts
// to the collection's methods, and both leave validation and recording to them.
void declare_domain(py::module_& m) {
    kt::ClassBuilder b(kModule, "Domain");
    b.doc(kEntityDoc);
    nested_enum(b, "SurfaceType",
                ints({{"HOLE", 0}, {"MEMBRANE_STRESS", 1}, {"MEMBRANE_STRAIN", 2}, {"PLATE", 3}, {"SHELL", 4}}),
                "Finite element type.");
    // The enumeration class is kept in a variable because the default of generate_mesh needs its
    // UNIFORM member while Domain itself is not yet built and cannot be asked for it.
    py::object mesh_types = nested_enum(b, "MeshType", ints({{"ADAPTIVE", 0}, {"UNIFORM", 1}}), "Contour division method.");
    nested_enum(b, "MeshGeometry", ints({{"TRIANGLE", 0}, {"QUAD", 1}, {"MIXED", 2}}), "Mesh geometry type.");
    // Numbering starts at 1 here, not 0 as in the enumerations above. The first three names are
    // also spelled out in the checks of the collection's set_eccentricity, so renaming one means
    // changing those lists too.
    nested_enum(b, "EccentricityType",
                ints({{"CONSTANT", 1}, {"ONE_WAY", 2}, {"TWO_WAY", 3}, {"TOP_ALIGNED", 4}, {"BOTTOM_ALIGNED", 5}}),
                "Type of eccentricity.");
    b.method("__init__", {kt::arg("self"), kt::arg("id_").ann("int"), kt::arg("interface").ann("DomainInterface")},
             [](py::handle self, py::handle id, py::handle interface) {
                 init_super("Domain", self, id);
                 kt::set(self, "_interface", interface);
             },
             {"None"})
        .method("generate_mesh",
                {kt::arg("self"), kt::arg("mesh_geometry").ann("Domain.MeshGeometry"),
                 kt::arg("mesh_size").ann("float"), kt::kwonly("mesh_type", kt::get(mesh_types, "UNIFORM")).ann("Domain.MeshType"),
                 kt::kwonly("fit_to_point_loads", py::none()).ann("float"),
                 kt::kwonly("fit_to_line_loads", py::none()).ann("float"),
                 kt::kwonly("fit_to_surface_loads", py::none()).ann("float"),
                 kt::kwonly("quad_mesh_quality", py::int_(2)).ann("int")},
                [](py::handle self, py::handle mesh_geometry, py::handle mesh_size, py::handle mesh_type,
                   py::handle fit_to_point_loads, py::handle fit_to_line_loads, py::handle fit_to_surface_loads,
                   py::handle quad_mesh_quality) {
                    // The collection's method takes a list of domains, so this one is wrapped in a
                    // list of length one; the record then carries a single id.
                    py::list domains;
                    domains.append(self);
                    // Every option is forwarded explicitly, so the collection's own defaults do
                    // not come into play on this path. UNIFORM, None and the quality of 2 are
                    // declared in both places, and changing one alone would make
                    // domain.generate_mesh differ from generate_mesh_on_domains. The options after
                    // mesh_size go by keyword because the collection declares them keyword-only.
                    kt::get<"generate_mesh_on_domains">(kt::get<"_interface">(self))(
                        domains, mesh_geometry, mesh_size, py::arg("mesh_type") = mesh_type,
                        py::arg("fit_to_point_loads") = fit_to_point_loads,
                        py::arg("fit_to_line_loads") = fit_to_line_loads,
                        py::arg("fit_to_surface_loads") = fit_to_surface_loads,
                        py::arg("quad_mesh_quality") = quad_mesh_quality);
                },
                {"None",
                 "Generate a finite element mesh on the domain.\n\n"
                 ":param mesh_geometry: mesh geometry type.\n"
                 ":param mesh_size: average mesh size [m].\n"
                 ":param mesh_type: contour division method.\n"
                 ":param fit_to_point_loads: fit the mesh to point loads with this value (default: no fitting).\n"
                 ":param fit_to_line_loads: fit the mesh to line loads with this value (default: no fitting).\n"
                 ":param fit_to_surface_loads: fit the mesh to surface loads with this value (default: no fitting).\n"
                 ":param quad_mesh_quality: smoothing quality, 1-6."})
        .method("set_eccentricity",
                {kt::arg("self"), kt::arg("eccentricity_type").ann("Domain.EccentricityType"),
                 kt::kwonly("ecc_1", py::none()).ann("float"),
                 kt::kwonly("p1", py::none()).ann("Tuple[float, float, float]"),
                 kt::kwonly("ecc_2", py::none()).ann("float"),
                 kt::kwonly("p2", py::none()).ann("Tuple[float, float, float]"),
                 kt::kwonly("ecc_3", py::none()).ann("float"),
                 kt::kwonly("p3", py::none()).ann("Tuple[float, float, float]")},
                [](py::handle self, py::handle eccentricity_type, py::handle ecc_1, py::handle p1, py::handle ecc_2,
                   py::handle p2, py::handle ecc_3, py::handle p3) {
                    // Values left out travel on as None, which is what the collection's checks
                    // look for. Replacing them with 0.0 here would make a missing ecc_2 for
                    // ONE_WAY pass as given.
                    kt::get<"set_eccentricity">(kt::get<"_interface">(self))(
                        self, eccentricity_type, py::arg("ecc_1") = ecc_1, py::arg("p1") = p1,
                        py::arg("ecc_2") = ecc_2, py::arg("p2") = p2, py::arg("ecc_3") = ecc_3,
                        py::arg("p3") = p3);
                },
                {"None",
                 "Set the eccentricity of the domain.\n\n"
                 ":param eccentricity_type: type of eccentricity.\n"
                 ":param ecc_1: eccentricity at reference point 1 [m].\n"
                 ":param p1: (x, y, z) position of reference point 1 [m].\n"
                 ":param ecc_2: eccentricity at reference point 2 [m].\n"
                 ":param p2: (x, y, z) position of reference point 2 [m].\n"
                 ":param ecc_3: eccentricity at reference point 3 [m].\n"
                 ":param p3: (x, y, z) position of reference point 3 [m]."});
    bind(m, "Domain", build_entity(b));
}

// Entities that are their id alone, with the enumerations they carry.
void declare_plain(py::module_& m, const char* name,
                   std::initializer_list<std::tuple<const char*, Members, const char*>> enums) {
    // No constructor is added, so creating such an object relies on the one inherited from Object.
    // With an empty list, as for NodeSupport, the loop does nothing and the class has no
    // enumerations.
    kt::ClassBuilder b(kModule, name);
    b.doc(kEntityDoc);
    for (const auto& [enum_name, members, doc] : enums) nested_enum(b, enum_name, members, doc);
    bind(m, name, build_entity(b));
}

void declare_load_case(py::module_& m) {
    kt::ClassBuilder b(kModule, "LoadCase");
    b.doc(kEntityDoc);
    nested_enum(b, "_Type", ints({{"STANDARD", 0}}));
    add_named(b, "LoadCase", "Name of the load case.");
    bind(m, "LoadCase", build_entity(b));
}

// The list has 26 names for 20 values, 0 to 19. Python's enum makes the first name of a value the
// real member, so Type.SLS_CHAR.name reads "SLS_1" and iterating yields 20 members. Swapping the
// two names of a pair would keep the number but change the name that is shown.
void declare_load_combination(py::module_& m) {
    kt::ClassBuilder b(kModule, "LoadCombination");
    b.doc(kEntityDoc);
    // The second names share a value with the name before them, so they become its aliases.
    nested_enum(b, "Type",
                ints({{"OTHER", 0},      {"SLS_1", 1},     {"SLS_CHAR", 1},  {"SLS_2", 2},      {"SLS_FREQ", 2},
                      {"SLS_3", 3},      {"SLS_QUASI", 3}, {"ULS_1", 4},     {"ULS", 4},        {"ULS_2", 5},
                      {"ULS_SEISMIC", 5}, {"ULS_3", 6},    {"ULS_EXCEPTIONAL", 6}, {"ULS_ALL", 7}, {"ULS_AB", 8},
                      {"ULS_A", 9},      {"ULS_B", 10},    {"ULS_ALL_AB", 11}, {"ULS_A1", 12},  {"ULS_A2", 13},
                      {"ULS_A3", 14},    {"ULS_A4", 15},   {"ULS_A5", 16},   {"ULS_A6", 17},    {"ULS_A7", 18},
                      {"ULS_A8", 19}}));
    add_named(b, "LoadCombination", "Name of the load combination.");
    bind(m, "LoadCombination", build_entity(b));
}

// The constructor takes the collection between id and name, so add_named, whose constructor knows
// only id and name, does not fit; the name property is written out here instead.
void declare_section(py::module_& m) {
    kt::ClassBuilder b(kModule, "Section");
    b.doc(kEntityDoc);
    nested_enum(b, "_Type", ints({{"PLANE", 0}, {"SEGMENT", 1}}));
    b.method("__init__",
             {kt::arg("self"), kt::arg("id_").ann("int"), kt::arg("interface").ann("SectionInterface"),
              kt::arg("name").ann("str")},
             [](py::handle self, py::handle id, py::handle interface, py::handle name) {
                 init_super("Section", self, id);
                 kt::set(self, "_interface", interface);
                 kt::set(self, "_name", name);
             },
             {"None"})
        .property("name", [](py::handle self) { return kt::get<"_name">(self); }, nullptr,
                  {"str", "Name of the section."});
    bind(m, "Section", build_entity(b));
}

}  // namespace

// Registers all entity classes in the module. They mention one another only as text in
// annotations, and none of these functions looks up a class that another one declares, so their
// order is not critical. What matters is the outside order: Object must exist before this runs,
// and declare_domains must come after it.
void declare_entities(py::module_& m) {
    declare_material(m);
    declare_node(m);
    declare_cross_section(m);
    declare_line(m);
    declare_member(m);
    declare_domain(m);
    declare_plain(m, "NodeSupport", {});
    declare_plain(m, "LineSupport",
                  {{"NonLinearity", ints({{"LINEAR", 0}, {"TENSION_ONLY", 1}, {"COMPRESSION_ONLY", 2}}),
                    "Type of non-linear behavior."}});
    declare_load_case(m);
    // The enumerations overlap in names but not in numbers: PROJECTED is 2 in DistributionType and
    // 1 in SurfaceDistributionType, and the value 2 means PROJECTED in DistributionType but
    // REFERENCE in System. Picking a member from the wrong one can therefore record a different
    // choice without any error from the number itself. The nullptr entries leave these
    // enumerations without a doc text.
    declare_plain(m, "Load",
                  {{"DistributionType", ints({{"GLOBAL", 0}, {"LOCAL", 1}, {"PROJECTED", 2}}), nullptr},
                   {"SurfaceDistributionType", ints({{"SURFACE", 0}, {"PROJECTED", 1}}), nullptr},
                   {"System", ints({{"GLOBAL", 0}, {"LOCAL", 1}, {"REFERENCE", 2}}), nullptr},
                   {"_LoadDistributionType", ints({{"CONSTANT", 0}, {"LINEAR", 1}}), nullptr},
                   {"Axis", ints({{"X", 0}, {"Y", 1}, {"Z", 2}, {"XX", 3}, {"YY", 4}, {"ZZ", 5}}), nullptr}});
    declare_load_combination(m);
    // Each NO_SHOW variant is its plain counterpart plus 2: AUTO_CORRECT is 1 and
    // AUTO_CORRECT_NO_SHOW is 3, NO_AUTO_CORRECT is 2 and NO_AUTO_CORRECT_NO_SHOW is 4.
    // USER_INTERACTION, at 0, has no such variant.
    declare_plain(m, "_Calculation",
                  {{"UserInteraction",
                    ints({{"USER_INTERACTION", 0}, {"AUTO_CORRECT", 1}, {"NO_AUTO_CORRECT", 2},
                          {"AUTO_CORRECT_NO_SHOW", 3}, {"NO_AUTO_CORRECT_NO_SHOW", 4}}),
                    nullptr}});
    declare_section(m);
}

}  // namespace kalvos::trusso
