// The declaration table of Model's create methods, in the class's order. Each row: the method's
// parameters; its reference checks ("<mode> <param> <collection> <message>", modes one, opt (only when
// true), each, eachopt (each, only when true), edge (the plane-edge rule)); the collection it numbers
// from and appends to; the default-name prefix; the class and the arguments it receives ("#id" the
// number, "#name" the formed name; keyword arguments as "key=source" or "key").
#include "model.hpp"

namespace kalvos::forsa {

namespace {

// Begins with a space because the subject is put directly in front of it. The subjects in the rows
// therefore have no space at the end, and a subject may bring its own verb, as "function_x is" and
// "One or more planes are" do.
constexpr const char* kNotInModel = " not defined in current model";

// Writes the parameter text for support components: for each name one parameter per entry of
// `suffixes`. For the name "x", the class "LineSupportLine" and the entries "", "stiffness_" and
// "function_" it gives ", x: LineSupportLine.Freedom = None, stiffness_x: float = None,
// function_x: NonLinearFunction = None". Each piece begins with ", ", so the result does too, and
// the callers below cut those two characters off with substr(2).
std::string components(const std::vector<std::string>& names, const char* annotation_prefix,
                       const std::vector<std::string>& suffixes) {
    // Stays empty when either list is empty. The callers' substr(2) would throw std::out_of_range
    // on such a text, so both lists must hold at least one entry.
    std::string out;
    // The outer loop runs over the names, so all parameters of one component stand together: x,
    // stiffness_x, y, stiffness_y. names_of carries this order over to the positional constructor
    // arguments of the support classes, so swapping the loops would hand values to the wrong
    // arguments without any error here.
    for (const std::string& n : names)
        for (const std::string& s : suffixes) {
            // The entries of `suffixes` go in front of the name: "stiffness_" and "rx" give
            // "stiffness_rx". The empty entry leaves the bare name, which is the parameter for the
            // kind of the component.
            std::string name = s.empty() ? n : s + n;
            // The type follows from the entry: empty means the Freedom of the given class, exactly
            // "function_" means a NonLinearFunction, and anything else is a float. A new kind of
            // entry that is not a number needs its own case here, or it is annotated as float.
            std::string ann = s.empty() ? std::string(annotation_prefix) + ".Freedom"
                              : s == "function_" ? "NonLinearFunction" : "float";
            // Each component may be left out and is then None, which the constructor receives like
            // any other value. For the function_ parameters None also means that the reference
            // check is skipped, as their mode is opt.
            out += ", " + name + ": " + ann + " = None";
        }
    return out;
}

// Reduces a parameter text to its names: "c_sys: PointSupportLine.CSys = None, repeat: int = None"
// becomes "c_sys, repeat". A row that builds its constructor arguments this way names each
// parameter once, so the signature and the arguments cannot drift apart. The price is that the
// class must take these arguments in the order of the signature.
std::string names_of(const std::string& params) {
    std::string out;
    // The separator is written only when `out` already holds a name, so the list neither starts
    // nor ends with a comma and can follow a text such as "#id, #name, beam, ". The texts passed
    // in hold plain parameters only; the bare * that starts the keyword-only part stands in the
    // rows, outside of them.
    for (const ParsedParam& p : parse_signature(params)) out += (out.empty() ? "" : ", ") + p.name;
    return out;
}

}  // namespace

// The table is built on the first call and the same vector is returned from then on. Each engine
// keeps a pointer to its row, so the vector must not be copied for them, sorted or extended later.
// add_create_methods goes through the rows from first to last, so their order is also the order in
// which the methods are added to the class.
const std::vector<CreateDecl>& create_table() {
    // The lambda is called at once, so the shared pieces of text below exist only while the table
    // is being built. Several rows may name the same collection and then share its numbering:
    // after two rectangular cross sections, a library cross section without a name is number 3 and
    // is called "CS3". Permanent and variable load cases share `_load_cases` in the same way, and
    // both kinds of plane share `_planes`.
    static const std::vector<CreateDecl> table = [] {
        // These six names feed the point and line supports and, further down, the function checks
        // of the line support on a beam. Their order becomes the order of the constructor
        // arguments, so a name added or moved here changes three classes' calls at once.
        const std::vector<std::string> xyz = {"x", "y", "z", "rx", "ry", "rz"};
        // The support components: kind, then stiffness (and function), per axis.
        const std::string psl = components(xyz, "PointSupportLine", {"", "stiffness_"}).substr(2);
        // Six components with three parameters each make 18, from x, stiffness_x, function_x to
        // function_rz. This is the only use of "function_", and each of these parameters needs its
        // reference check in lsl_checks below. The leading ", " is cut because the row's own text
        // before it already ends with one.
        const std::string lsl = components(xyz, "LineSupportLine", {"", "stiffness_", "function_"}).substr(2);
        // Two parameters per component make 12: x, stiffness_x, y, stiffness_y and so on. The
        // texts for the different supports look alike, but the class name in the annotation
        // differs, so each of them has its own Freedom type.
        const std::string lss = components(xyz, "LineSupportSurface", {"", "stiffness_"}).substr(2);
        // Hinges on planes have their own four component names, which makes 8 parameters: ux,
        // stiffness_ux, uy, stiffness_uy, uz, stiffness_uz, fix, stiffness_fix. A change to `xyz`
        // does not reach them.
        const std::string hop = components({"ux", "uy", "uz", "fix"}, "HingeOnPlane", {"", "stiffness_"}).substr(2);
        // A tail starts with ", " because it is joined directly to the component text, both in the
        // signature and inside names_of. With its 7 parameters after the 12 components, and #id,
        // #name and beam in front, PointSupportLine is called with 22 positional arguments. A
        // parameter added in the middle moves all those behind it.
        const std::string psl_tail =
            ", default_size: float = None, c_sys: PointSupportLine.CSys = None, c_def: PointSupportLine.CDef = None, "
            "position_x: float = None, origin: PointSupportLine.Origin = None, repeat: int = None, "
            "delta_x: float = None";
        // The order differs from the other tails in that `extent` stands between c_sys and c_def,
        // so the tails cannot be merged into one. 18 components, these 6 and the leading #id,
        // #name and beam make 27 positional arguments for LineSupportLine.
        const std::string lsl_tail =
            ", c_sys: LineSupportLine.CSys = None, extent: LineSupportLine.Extent = None, "
            "c_def: LineSupportLine.CDef = None, position_x1: float = None, position_x2: float = None, "
            "origin: LineSupportLine.Origin = None";
        // 12 components, these 5 and the leading #id, #name and edge make 20 positional arguments
        // for LineSupportSurface. The start and end positions come in the order x1, x2, and the
        // constructor receives them by place, not by name.
        const std::string lss_tail =
            ", c_sys: LineSupportSurface.CSys = None, c_def: LineSupportSurface.CDef = None, "
            "position_x1: float = None, position_x2: float = None, origin: LineSupportSurface.Origin = None";
        // There is no c_sys here, unlike in the support tails, so c_def directly follows
        // stiffness_fix. 8 components, these 4 and the leading #id, #name and edge make 15
        // positional arguments for HingeOnPlane.
        const std::string hop_tail =
            ", c_def: HingeOnPlane.CDef = None, position_x1: float = None, position_x2: float = None, "
            "origin: HingeOnPlane.Origin = None";
        // Starts without a comma, since the text before it in the row ends with ", ". D11 and d11
        // differ only in case and are two separate parameters. No * stands before them in the
        // signature, so an app may pass them by position; their order is part of the method's
        // interface as well as of the constructor call, which gets them through names_of.
        const std::string stiffness =
            "D11: float = None, D22: float = None, D12: float = None, D33: float = None, D44: float = None, "
            "D55: float = None, d11: float = None, d22: float = None, d12: float = None, d33: float = None, "
            "kxy: float = None, kyx: float = None";
        // The arguments for NumericalCrossSection are passed by keyword, so this order is free and
        // does differ from the one in `numerical`, where Welz comes before Wply. The set of names
        // must be the same in both: a name found only here has no parameter to take its value
        // from, and a name found only there would be accepted from the app but not passed on.
        const std::string numerical_kw =
            "A, Ay, Az, AL, AD, cYUCS, cZUCS, alpha, Iy, Iz, Wely, Wply, Mply_plus, Mply_min, Welz, Wplz, Mplz_plus, "
            "Mplz_min, dy, dz, It, Iw, beta_y, beta_z";
        // Keeps its leading ", ", unlike the component texts, because the row appends it straight
        // to the bare *. The signature then reads "*, A: float = None, Ay: float = None", which
        // makes each of the 24 values keyword-only.
        std::string numerical;
        for (const char* p : {"A", "Ay", "Az", "AL", "AD", "cYUCS", "cZUCS", "alpha", "Iy", "Iz", "Wely", "Welz", "Wply",
                              "Wplz", "Mply_plus", "Mply_min", "Mplz_plus", "Mplz_min", "dy", "dz", "It", "Iw", "beta_y",
                              "beta_z"})
            numerical += std::string(", ") + p + ": float = None";
        // Twelve keyword-only parameters: first the six freedoms, then the six stiffnesses, not
        // mixed by component as `components` would write them. The row lists its constructor
        // arguments by hand instead of through names_of, so a component added to these loops must
        // be added to that list as well.
        std::string hinge;
        // The defaults are real values here, not None: freedom_fiy gets HingeOnBeam.Freedom.FREE
        // and the other five get RIGID, so a hinge created with no further arguments turns about
        // fiy only. The name is made a std::string for the comparison because == on two char
        // pointers would compare addresses.
        for (const char* c : {"ux", "uy", "uz", "fix", "fiy", "fiz"})
            hinge += std::string(", freedom_") + c + ": HingeOnBeam.Freedom = HingeOnBeam.Freedom." +
                     (std::string(c) == "fiy" ? "FREE" : "RIGID");
        // The default is the number 0, where the stiffnesses of the supports default to None, so
        // the HingeOnBeam constructor gets a number even if the app gives none.
        for (const char* c : {"ux", "uy", "uz", "fix", "fiy", "fiz"}) hinge += std::string(", stiffness_") + c + ": float = 0";
        // Shared by create_plane and create_circular_plane, and placed after the * in both, so
        // these parameters are keyword-only. It has no comma at either end: the text before it
        // supplies one and nothing follows. Apart from `name`, which goes in as #name, each of
        // them is passed to Plane by keyword, so a parameter added here must also be added to the
        // keyword list of both rows.
        const std::string plane_common =
            "name: str = None, plane_type: Plane.Type = None, layer: Layer = None, internal_nodes: List[Node] = None, "
            "swap_orientation: bool = None, lcs_rotation: float = None, fem_model: Plane.FEMModel = None, "
            "orthotropy: Orthotropy = None";
        // Checks are separated by |, and the words of a check by spaces: mode, parameter,
        // collection, and the rest is the subject of the message, which may contain spaces itself.
        // Checks run from left to right and the first failure ends the call. Both rows put their
        // corner or center node check in front, so a wrong corner node is reported before a wrong
        // layer. `layer` and `orthotropy` are looked up only when given.
        const std::string plane_checks =
            "each internal_nodes _nodes One or more internal nodes|opt layer _layers Layer|"
            "opt orthotropy _orthotropy_objects Orthotropy";
        // The parameter takes either a tuple of a plane and an edge number or an InternalEdge. Its
        // check is written "edge edge": the first word is the mode and the second the parameter's
        // name. It names no collection or subject, since the engine chooses between planes and
        // internal edges, and between their two messages, by whether the value is a tuple.
        const std::string edge = "edge: Union[Tuple[Plane, int], InternalEdge]";
        // Not const, because the loop below extends it. The beam stands first, so a beam from
        // another model is reported before any function is looked at.
        std::string lsl_checks = "one beam _beams Beam";
        // For "x" this adds "|opt function_x _nonlinear_functions function_x is", whose message
        // reads "function_x is not defined in current model". With the beam that makes 7 checks.
        // The loop uses the same `xyz` as the parameters of `lsl`, so a component added there gets
        // its check without another change here.
        for (const std::string& c : xyz) lsl_checks += "|opt function_" + c + " _nonlinear_functions function_" + c + " is";

        // Nine of the ten arguments are strings, so the compiler does not notice two that are
        // swapped; only `special` has a type of its own. An empty text means that the row has no
        // checks, no default-name prefix or no keyword arguments. The pieces are taken as
        // std::string so that rows can join literals with the texts built above.
        auto row = [](std::string method, std::string params, std::string checks, std::string collection,
                      std::string prefix, std::string cls, std::string args, std::string kwargs, Special special,
                      std::string doc) {
            return CreateDecl{method, params, checks, collection, prefix, cls, args, kwargs, special, doc};
        };
        // Arguments are given by parameter name, so they may differ in order from the signature:
        // create_library_cross_section takes section, profile, material but passes material first.
        // A row with a prefix must pass #name, since `name` would hand on the missing value
        // instead of the formed one. Example: create_beam without a name in a model of 2 beams
        // calls Beam(3, "B3", begin_node, end_node, cross_section, ez, lcs_rotation, layer).
        // create_integration_strip has no name parameter, so its first strip is "CM1".
        return std::vector<CreateDecl>{
            row("create_layer",
                "name: str = None, *, comment: str = None, structural_model_only: bool = None, "
                "current_used_activity: bool = None",
                "", "_layers", "Layer", "Layer", "#id, #name, comment, structural_model_only, current_used_activity", "",
                Special::Layer, "Create a layer; its name must be new in this model."),
            row("update_concrete_material",
                "object_id: int, name: str, part: Concrete.ECPart, thermal_expansion: float = None, "
                "unit_mass: float = None, wet_density: float = None, e_modulus: float = None, poisson: float = None, "
                "g_modulus: float = None, log_decrement: float = None, specific_heat: float = None, "
                "thermal_conductivity: float = None, *, fck: float = None",
                "", "_concrete_materials", "", "Concrete",
                "object_id, name, part, thermal_expansion, unit_mass, wet_density, e_modulus, poisson, g_modulus, "
                "log_decrement, specific_heat, thermal_conductivity",
                "fck", Special::Unnumbered,
                "Record new values for a concrete material of the program's own model file, by its id there."),
            row("create_nonlinear_function",
                "name: str, function_type: NonLinearFunction.Type, positive_end: NonLinearFunction.Support, "
                "negative_end: NonLinearFunction.Support, impulse: List[Tuple[float, float]]",
                "", "_nonlinear_functions", "", "NonLinearFunction",
                "#id, name, function_type, positive_end, negative_end, impulse", "", Special::None,
                "Create a non-linear function (force-displacement law)."),
            row("create_subsoil",
                "name: str, *, stiffness: float, c1x: float = None, c1y: float = None, c1z: Subsoil.C1z = None, "
                "nonlinear_function: NonLinearFunction = None, c2x: float = None, c2y: float = None, "
                "is_drained: bool = None, water_air_in_clay_subgrade: bool = None, specific_weight: float = None, "
                "fi: float = None, sigma_oc: float = None, c: float = None, cu: float = None",
                "opt nonlinear_function _nonlinear_functions Non-linear function", "_subsoils", "", "Subsoil",
                "#id, name, stiffness, c1x, c1y, c1z, nonlinear_function, c2x, c2y, is_drained, "
                "water_air_in_clay_subgrade, specific_weight, fi, sigma_oc, c, cu",
                "", Special::None, "Create a subsoil for surface supports."),
            row("create_orthotropy", "name: str, material: Material, thickness: float, " + stiffness, "",
                "_orthotropy_objects", "", "Orthotropy", "#id, name, material, thickness, " + names_of(stiffness), "",
                Special::None, "Create an orthotropy type for 2D members."),
            row("create_selection", "name: str, objects: List[ForsaObject]", "", "_selections", "", "Selection",
                "#id, name, #entries", "", Special::Selection, "Create a named selection of model objects."),
            row("create_arbitrary_profile_span",
                "length: float, type_of_css: ArbitraryProfileSpan.TypeOfCss, cross_section_start: CrossSection, "
                "cross_section_end: CrossSection, alignment: ArbitraryProfileSpan.Alignment",
                "one cross_section_start _cross_sections Cross-section start|"
                "one cross_section_end _cross_sections Cross-section end",
                "_arbitrary_profile_spans", "", "ArbitraryProfileSpan",
                "length, type_of_css, cross_section_start, cross_section_end, alignment", "", Special::Unnumbered,
                "Create a span for an arbitrary profile."),
            row("create_rectangular_cross_section", "name: str, material: Material, width: float, height: float", "",
                "_cross_sections", "", "RectangularCrossSection", "#id, name, material, width, height", "",
                Special::None, "Create a rectangular cross section (dimensions in m)."),
            row("create_circular_cross_section", "name: str, material: Material, diameter: float", "",
                "_cross_sections", "", "CircularCrossSection", "#id, name, material, diameter", "", Special::None,
                "Create a circular cross section (diameter in m)."),
            row("create_circular_hollow_cross_section",
                "name: str, material: Material, diameter: float, thickness: float", "", "_cross_sections", "",
                "CircularHollowCrossSection", "#id, name, material, diameter, thickness", "", Special::None,
                "Create a circular hollow cross section (dimensions in m)."),
            row("create_circular_composed_cross_section",
                "name: str, material: Material, material_2: Material, diameter: float, thickness: float", "",
                "_cross_sections", "", "CircularComposedCrossSection",
                "#id, name, material, material_2, diameter, thickness", "", Special::None,
                "Create a circular cross section of an outer and an inner material."),
            row("create_numerical_cross_section", "name: str, material: Material, *" + numerical, "",
                "_cross_sections", "", "NumericalCrossSection", "#id, name, material", numerical_kw, Special::None,
                "Create a cross section from its numerical properties."),
            row("create_library_cross_section",
                "section: LibraryCrossSection.Section, profile: str, material: Material, *, name: str = None", "",
                "_cross_sections", "CS", "LibraryCrossSection", "#id, #name, material, section, profile", "",
                Special::None, "Create a cross section of the program's library, e.g. profile \"SHS30/30/2.0\"."),
            row("create_general_cross_section_element",
                "name: str, element_type: GeneralCrossSectionElement.Type, points: List[Tuple[float, float]], *, "
                "material: Material = None",
                "", "_general_cross_section_elements", "", "GeneralCrossSectionElement", "name, element_type, points",
                "material", Special::Unnumbered, "Create an element (polygon or opening) of a general cross section."),
            row("create_general_cross_section", "elements: List[GeneralCrossSectionElement], *, name: str = None",
                "each elements _general_cross_section_elements One or more elements", "_cross_sections", "CS",
                "GeneralCrossSection", "#id, #name, #material, elements", "", Special::GeneralCrossSection,
                "Create a cross section from one POLYGON element and its openings."),
            row("create_node", "name: str, x: float, y: float, z: float", "", "_nodes", "", "Node",
                "#id, name, x, y, z", "", Special::None, "Create a node (coordinates in m)."),
            row("create_beam",
                "begin_node: Node, end_node: Node, cross_section: CrossSection, *, name: str = None, ez: float = None, "
                "lcs_rotation: float = None, layer: Layer = None",
                "one begin_node _nodes Begin node|one end_node _nodes End node|"
                "one cross_section _cross_sections Cross-section|opt layer _layers Layer",
                "_beams", "B", "Beam", "#id, #name, begin_node, end_node, cross_section, ez, lcs_rotation, layer", "",
                Special::None, "Create a beam between two nodes."),
            row("create_cross_link", "beam_1: Beam, beam_2: Beam, *, name: str = None",
                "one beam_1 _beams Beam 1|one beam_2 _beams Beam 2", "_cross_links", "CL", "CrossLink",
                "#id, #name, beam_1, beam_2", "", Special::None, "Create a cross link between two beams."),
            row("create_arbitrary_profile",
                "name: str, beam: Beam, c_def: ArbitraryProfile.CDef, cross_section: CrossSection, "
                "spans: List[ArbitraryProfileSpan]",
                "one beam _beams Beam|one cross_section _cross_sections Cross-section|"
                "each spans _arbitrary_profile_spans One or more spans",
                "_arbitrary_profiles", "", "ArbitraryProfile", "#id, name, beam, c_def, cross_section, spans", "",
                Special::None, "Create a variable profile along a beam."),
            row("create_hinge_on_beam", "beam: Beam, position: HingeOnBeam.Position, *, name: str = None" + hinge,
                "one beam _beams Beam", "_hinges_on_beam", "H", "HingeOnBeam",
                "#id, #name, beam, position, freedom_ux, freedom_uy, freedom_uz, freedom_fix, freedom_fiy, freedom_fiz, "
                "stiffness_ux, stiffness_uy, stiffness_uz, stiffness_fix, stiffness_fiy, stiffness_fiz",
                "", Special::None, "Create a hinge on a beam; only the rotation fiy is released by default."),
            row("create_section_on_beam",
                "name: str, beam: Beam, c_def: SectionOnBeam.CDef, position_x: float, origin: SectionOnBeam.Origin, "
                "repeat: int, delta_x: float",
                "one beam _beams Beam", "_sections_on_beam", "", "SectionOnBeam",
                "#id, name, beam, c_def, position_x, origin, repeat, delta_x", "", Special::None,
                "Create a result section on a beam."),
            row("create_section_on_plane",
                "point_1: Tuple[float, float, float], point_2: Tuple[float, float, float], *, name: str, "
                "draw: SectionOnPlane.Draw = None, direction_of_cut: Tuple[float, float, float] = None",
                "", "_sections_on_plane", "SE", "SectionOnPlane", "#id, #name, point_1, point_2, draw, direction_of_cut",
                "", Special::None, "Create a result section through 2D members; name may be None."),
            row("create_rigid_arm",
                "name: str, master_node: Node, slave_node: Node, hinge_on_master: bool, hinge_on_slave: bool",
                "one master_node _nodes Master node|one slave_node _nodes Slave node", "_rigid_arms", "", "RigidArm",
                "#id, name, master_node, slave_node, hinge_on_master, hinge_on_slave", "", Special::None,
                "Create a rigid arm between two nodes."),
            row("create_plane", "corner_nodes: List[Node], thickness: float, *, material: Material, " + plane_common,
                "each corner_nodes _nodes One or more corner nodes|" + plane_checks, "_planes", "S", "Plane",
                "#id, #name, thickness, material",
                "plane_type, corner_nodes, layer, internal_nodes, swap_orientation, lcs_rotation, fem_model, orthotropy",
                Special::InternalNodes, "Create a polygonal 2D member from its corner nodes."),
            row("create_circular_plane",
                "center_node: Node, diameter: float, thickness: float, *, material: Material, "
                "axis: Union[Vector, Tuple[float, float, float]] = None, " + plane_common,
                "one center_node _nodes Center node|" + plane_checks, "_planes", "S", "Plane",
                "#id, #name, thickness, material",
                "plane_type, layer, center_node, vertex_node=#vertex, axis=#axis, internal_nodes, swap_orientation, "
                "lcs_rotation, fem_model, orthotropy",
                Special::CircularPlane,
                "Create a circular 2D member; its vertex node is created as a node of the model."),
            row("create_open_slab", "name: str, plane: Plane, corner_nodes: List[Node]",
                "one plane _planes Plane|each corner_nodes _nodes One or more corner nodes", "_open_slabs", "",
                "OpenSlab", "#id, name, plane, corner_nodes", "", Special::None, "Create an opening in a 2D member."),
            row("create_internal_edge", "plane: Plane, node_1: Node, node_2: Node, *, name: str = None",
                "one plane _planes Plane|one node_1 _nodes Node 1|one node_2 _nodes Node 2", "_internal_edges", "ES",
                "InternalEdge", "#id, #name, plane, node_1, node_2", "", Special::None,
                "Create an internal edge of a 2D member."),
            row("create_integration_strip",
                "plane: Plane, point_1: Tuple[float, float, float], point_2: Tuple[float, float, float], width: float",
                "one plane _planes Plane", "_integration_strips", "CM", "IntegrationStrip",
                "#id, #name, plane, point_1, point_2, width", "", Special::None,
                "Create an integration strip on a 2D member."),
            row("create_averaging_strip",
                "plane: Plane, *, strip_type: AveragingStrip.Type, point_1: Tuple[float, float, float], width: float, "
                "length: float, angle: float, direction: AveragingStrip.Direction, name: str = None",
                "one plane _planes Plane", "_averaging_strips", "RS", "AveragingStrip",
                "#id, #name, plane, strip_type, point_1, width, length, angle, direction", "", Special::None,
                "Create an averaging strip on a 2D member."),
            row("create_point_support",
                "name: str, node: Node, spring_type: PointSupport.Type, freedom: Tuple[PointSupport.Freedom, "
                "PointSupport.Freedom, PointSupport.Freedom, PointSupport.Freedom, PointSupport.Freedom, "
                "PointSupport.Freedom], stiffness: Tuple[float, float, float, float, float, float], "
                "c_sys: PointSupport.CSys, default_size: float = 0.2, *, angle: Tuple[float, float, float] = None",
                "one node _nodes Node", "_point_supports", "", "PointSupport",
                "#id, name, node, spring_type, freedom, stiffness, c_sys, default_size, angle", "", Special::None,
                "Create a support in a node."),
            row("create_point_support_on_beam", "beam: Beam, *, name: str = None, " + psl + psl_tail,
                "one beam _beams Beam", "_point_supports_line", "Sb", "PointSupportLine",
                "#id, #name, beam, " + names_of(psl + psl_tail), "", Special::None, "Create a point support on a beam."),
            row("create_line_support_on_beam", "beam: Beam, *, name: str = None, " + lsl + lsl_tail, lsl_checks,
                "_line_supports_line", "Slb", "LineSupportLine", "#id, #name, beam, " + names_of(lsl + lsl_tail), "",
                Special::None, "Create a line support along a beam."),
            row("create_line_support_on_plane", edge + ", *, name: str = None, " + lss + lss_tail, "edge edge",
                "_line_supports_surface", "Sle", "LineSupportSurface", "#id, #name, edge, " + names_of(lss + lss_tail),
                "", Special::None, "Create a line support along an edge of a 2D member."),
            row("create_surface_support", "plane: Plane, subsoil: Subsoil, *, name: str = None",
                "one plane _planes Plane|one subsoil _subsoils Subsoil", "_surface_supports", "SS",
                "SurfaceSupportSurface", "#id, #name, plane, subsoil", "", Special::None,
                "Bed a 2D member on a subsoil."),
            row("create_hinge_on_plane", edge + ", *, name: str = None, " + hop + hop_tail, "edge edge",
                "_hinges_on_plane", "L", "HingeOnPlane", "#id, #name, edge, " + names_of(hop + hop_tail), "",
                Special::None, "Create a line hinge along an edge of a 2D member."),
            row("create_load_group",
                "name: str, load_option: LoadGroup.LoadOption, relation: LoadGroup.RelationOption = None, "
                "load_type: LoadGroup.LoadTypeOption = None",
                "", "_load_groups", "", "LoadGroup", "#id, name, load_option, relation, load_type", "", Special::None,
                "Create a load group."),
            row("create_permanent_load_case",
                "name: str, description: str, load_group: LoadGroup, load_type: LoadCase.PermanentLoadType, "
                "direction: LoadCase.Direction = None, primary_effect: LoadCase = None",
                "one load_group _load_groups Load group|opt primary_effect _load_cases Primary effect load case",
                "_load_cases", "", "PermanentLoadCase",
                "#id, name, description, load_group, load_type, direction, primary_effect", "", Special::None,
                "Create a permanent load case; the direction applies to SELF_WEIGHT."),
            row("create_variable_load_case",
                "name: str, description: str, load_group: LoadGroup, load_type: LoadCase.VariableLoadType, "
                "specification: LoadCase.Specification = None, duration: LoadCase.Duration = None, "
                "primary_effect: LoadCase = None",
                "one load_group _load_groups Load group|opt primary_effect _load_cases Primary effect load case",
                "_load_cases", "", "VariableLoadCase",
                "#id, name, description, load_group, load_type, specification, duration, primary_effect", "",
                Special::None, "Create a variable load case."),
            row("create_load_combination",
                "name: str, load_type: LoadCombination.Type, load_cases: Dict[LoadCase, float], *, "
                "description: str = None",
                "each load_cases _load_cases One or more load cases", "_load_combinations", "", "LoadCombination",
                "#id, name, load_type, load_cases", "description", Special::None,
                "Create a load combination from load cases and their coefficients."),
            row("create_nonlinear_load_combination",
                "load_type: NonLinearLoadCombination.Type, load_cases: Dict[LoadCase, float], *, name: str = None, "
                "description: str = None",
                "each load_cases _load_cases One or more load cases", "_nonlinear_load_combinations", "NC",
                "NonLinearLoadCombination", "#id, #name, load_type, load_cases", "description", Special::None,
                "Create a non-linear load combination."),
            row("create_result_class",
                "name: str, combinations: List[LoadCombination] = None, "
                "nonlinear_combinations: List[NonLinearLoadCombination] = None",
                "each combinations _load_combinations One or more load combinations|"
                "each nonlinear_combinations _nonlinear_load_combinations One or more nonlinear load combinations",
                "_result_classes", "", "ResultClass", "#id, name, combinations, nonlinear_combinations", "",
                Special::ResultClass, "Create a result class of linear and non-linear combinations."),
            row("create_point_load_node",
                "node: Node, load_case: LoadCase, load: float, *, name: str = None, "
                "direction: PointLoadNode.Direction = None, c_sys: PointLoadNode.CSys = None, "
                "angle: Tuple[float, float, float] = None",
                "one load_case _load_cases Load case|one node _nodes Node", "_point_loads_node", "F", "PointLoadNode",
                "#id, #name, node, load_case, load, direction, c_sys, angle", "", Special::None,
                "Create a force in a node (N)."),
            row("create_point_load",
                "name: str, load_case: LoadCase, beam: Beam, direction: PointLoad.Direction, load_type: PointLoad.Type, "
                "load_value: float, c_sys: PointLoad.CSys = None, c_def: PointLoad.CDef = None, "
                "position_x: float = None, origin: PointLoad.Origin = None, repeat: int = None, ey: float = None, "
                "ez: float = None, *, angle: Tuple[float, float, float] = None",
                "one load_case _load_cases Load case|one beam _beams Beam", "_point_loads", "", "PointLoad",
                "#id, name, load_case, beam, direction, load_type, load_value, c_sys, c_def, position_x, origin, "
                "repeat, ey, ez",
                "angle", Special::None, "Create a point force on a beam, or a row of them (N)."),
            row("create_point_moment_node",
                "node: Node, load_case: LoadCase, load: float, direction: PointMomentNode.Direction, "
                "name: str = None, c_sys: PointMomentNode.CSys = PointMomentNode.CSys.GLOBAL",
                "one node _nodes Node|one load_case _load_cases Load case", "_point_moments_node", "M",
                "PointMomentNode", "#id, #name, node, load_case, load, direction, c_sys", "", Special::None,
                "Create a moment in a node (Nm)."),
            row("create_line_load",
                "name: str, load_case: LoadCase, beam: Beam, load_type: LineLoad.Type, "
                "distribution: LineLoad.Distribution, load_start: float, load_end: float, "
                "direction: LineLoad.Direction, position_start: float, position_end: float, c_def: LineLoad.CDef, "
                "c_sys: LineLoad.CSys, origin: LineLoad.Origin, ey: float, ez: float",
                "one load_case _load_cases Load case|one beam _beams Beam", "_line_loads", "", "LineLoad",
                "#id, name, load_case, beam, load_type, distribution, load_start, load_end, direction, c_sys, "
                "position_start, position_end, c_def, origin, ey, ez",
                "", Special::None, "Create a distributed force on a beam."),
            row("create_line_moment_on_beam",
                "beam: Beam, load_case: LoadCase, m1: float, m2: float = None, *, name: str = None, "
                "direction: LineMomentOnBeam.Direction = None, c_def: LineMomentOnBeam.CDef = None, "
                "position_x1: float = None, position_x2: float = None, origin: LineMomentOnBeam.Origin = None",
                "one load_case _load_cases Load case|one beam _beams Beam", "_line_moments_on_beam", "LM",
                "LineMomentOnBeam", "#id, #name, beam, load_case, m1, m2, direction, c_def, position_x1, position_x2, origin",
                "", Special::None, "Create a distributed moment on a beam (Nm/m)."),
            row("create_line_moment_on_plane",
                edge + ", m1: float, m2: float = None, *, load_case: LoadCase, name: str = None, "
                "direction: LineMomentOnPlane.Direction = None, c_def: LineMomentOnPlane.CDef = None, "
                "position_x1: float = None, position_x2: float = None, origin: LineMomentOnPlane.Origin = None",
                "one load_case _load_cases Load case|edge edge", "_line_moments_on_plane", "LMS", "LineMomentOnPlane",
                "#id, #name, edge, load_case, m1, m2, direction, c_def, position_x1, position_x2, origin", "",
                Special::None, "Create a distributed moment along an edge of a 2D member (Nm/m)."),
            row("create_line_load_on_plane",
                edge + ", p1: float, p2: float = None, *, load_case: LoadCase, "
                "direction: LineForceSurface.Direction = None, name: str = None, "
                "location: LineForceSurface.Location = None, c_sys: LineForceSurface.CSys = None, "
                "c_def: LineForceSurface.CDef = None, position_x1: float = None, position_x2: float = None, "
                "origin: LineForceSurface.Origin = None",
                "one load_case _load_cases Load case|edge edge", "_line_force_surface_list", "LFS", "LineForceSurface",
                "#id, #name, edge, load_case, p1, p2, direction, location, c_sys, c_def, position_x1, position_x2, origin",
                "", Special::None, "Create a distributed force along an edge of a 2D member (N/m)."),
            row("create_surface_load",
                "name: str, load_case: LoadCase, plane: Plane, direction: SurfaceLoad.Direction, "
                "load_type: SurfaceLoad.Type, load_value: float, c_sys: SurfaceLoad.CSys, "
                "location: SurfaceLoad.Location",
                "one load_case _load_cases Load case|one plane _planes Plane", "_surface_loads", "", "SurfaceLoad",
                "#id, name, load_case, plane, direction, load_type, load_value, c_sys, location", "", Special::None,
                "Create a load over a 2D member."),
            row("create_thermal_load",
                "name: str, load_case: LoadCase, beam: Beam, distribution: ThermalLoad.Distribution, delta: float, "
                "left_delta: float, right_delta: float, top_delta: float, bottom_delta: float, position_start: float, "
                "position_end: float, c_def: ThermalLoad.CDef, origin: ThermalLoad.Origin",
                "one load_case _load_cases Load case|one beam _beams Beam", "_thermal_loads", "", "ThermalLoad",
                "#id, name, load_case, beam, distribution, delta, left_delta, right_delta, top_delta, bottom_delta, "
                "position_start, position_end, c_def, origin",
                "", Special::None, "Create a temperature load on a beam."),
            row("create_thermal_surface_load",
                "name: str, load_case: LoadCase, plane: Plane, delta: float = None, top_delta: float = None, "
                "bottom_delta: float = None",
                "one load_case _load_cases Load case|one plane _planes Plane", "_thermal_surface_loads", "",
                "ThermalSurfaceLoad", "#id, name, load_case, plane, delta, top_delta, bottom_delta", "", Special::None,
                "Create a temperature load on a 2D member."),
            row("create_free_surface_load",
                "name: str, load_case: LoadCase, direction: FreeSurfaceLoad.Direction, q1: float, q2: float = None, "
                "q3: float = None, points: List[Tuple[float, float]] = None, *, "
                "distribution: FreeSurfaceLoad.Distribution = None, selection: List[Plane] = None",
                "one load_case _load_cases Load case|eachopt selection _planes One or more planes are",
                "_free_surface_loads", "", "FreeSurfaceLoad", "#id, name, load_case, direction, q1, q2, q3, points",
                "distribution, selection", Special::None, "Create a surface force over an XY polygon."),
            row("create_free_line_load",
                "name: str, load_case: LoadCase, point_1: Tuple[float, float], point_2: Tuple[float, float], "
                "direction: FreeLineLoad.Direction, magnitude_1: float, magnitude_2: float",
                "one load_case _load_cases Load case", "_free_line_loads", "", "FreeLineLoad",
                "#id, name, load_case, point_1, point_2, direction, magnitude_1, magnitude_2", "", Special::None,
                "Create a line force between two XY points."),
            row("create_free_point_load",
                "name: str, load_case: LoadCase, direction: FreePointLoad.Direction, magnitude: float, "
                "position: Tuple[float, float]",
                "one load_case _load_cases Load case", "_free_point_loads", "", "FreePointLoad",
                "#id, name, load_case, direction, magnitude, position", "", Special::None,
                "Create a point force placed by its XY coordinates."),
        };
    }();
    // Returned by reference, so the rows the engines point to are the ones in this vector and not
    // in a copy that ends with the caller.
    return table;
}

// Gives the text of the ValueError a failed reference check raises: "Begin node" becomes "Begin
// node not defined in current model". The engine calls it at setup, once per check with the row's
// subject and also for "Plane" and "InternalEdge" of the edge rule, and keeps the results, so a
// failing call builds no text.
std::string check_message(const std::string& subject) { return subject + kNotInModel; }

}  // namespace kalvos::forsa
