// The sixty classes of the forsa model's objects. Parameters follow the order and keyword form in
// which the model builds each object; None given for a parameter stands for its default below.
#include "object_module.hpp"

namespace kalvos::forsa {

namespace {

// An enumeration is written as its name, a colon and its members parted by spaces. There is no
// trailing semicolon, so ArbitraryProfile can pass this text alone while cdef_origin adds the
// separator itself. Renaming a member reaches further than this line: the fallback texts of the
// supports, hinges and loads that default `c_def` spell out CDef.RELATIVE, and a member's name is
// also its value, so serialised objects would carry the new string too.
constexpr const char* kCDef = "CDef: ABSOLUTE RELATIVE";
// Used only through cdef_origin, where it comes last and so needs no separator after it. Eight
// rows name Origin.FROM_START as the fallback of `origin`, and they must change together with a
// rename here. LineLoad, ThermalLoad and SectionOnBeam offer the same enumeration without a
// fallback, so a None that reaches their constructor body stays None and is serialised as None.
constexpr const char* kOrigin = "Origin: FROM_START FROM_END";

}  // namespace

// The order of the rows is part of the contract. bind_object_classes walks them from first to last
// and fetches each base by name from the module, so CrossSection has to precede the
// RectangularCrossSection to GeneralCrossSection rows, and LoadCase has to precede
// PermanentLoadCase and VariableLoadCase. Moving a derived row above its base makes the attribute
// lookup fail while the module is being imported. Types named only inside parameter text are not
// looked up by that loop: PointSupportLine can mention Beam, and LineSupportLine can mention
// NonLinearFunction, whose row comes later.
const std::vector<ObjectDecl>& object_table() {
    // The lambda is called on the spot, so the table is built in one expression, stays const, and
    // can still use named helper strings. C++ runs the initialiser of a function-local static
    // once, on the first call, and makes other threads wait for it. If building a row throws, the
    // table counts as not initialised and the next call runs the lambda again; helper strings that
    // were already constructed are static themselves and are not rebuilt.
    static const std::vector<ObjectDecl> table = [] {
        // Joins the two enumerations that nearly always travel together, giving "CDef: ABSOLUTE
        // RELATIVE; Origin: FROM_START FROM_END". The std::string around kCDef is needed because
        // two plain character pointers cannot be added. This one may be an ordinary local: the
        // strings below copy its characters while the lambda runs, and no row takes a pointer into
        // it. A row that called c_str() on it directly would be left with a dangling pointer once
        // the lambda returned.
        const std::string cdef_origin = std::string(kCDef) + "; " + kOrigin;
        // A static copy of cdef_origin for SectionOnBeam, which needs exactly these two
        // enumerations. Its row is given the text through c_str(), and static storage keeps that
        // pointer valid after the lambda has returned. SectionOnBeam declares no fallbacks, so
        // `c_def`, `position_x`, `origin`, `repeat` and `delta_x` are stored just as the
        // constructor receives them.
        static const std::string beam_positions = cdef_origin;
        // Puts CSys in front of the shared pair, with its own "; " because cdef_origin starts
        // without one. It feeds the enumeration texts of LineLoad, LineForceSurface,
        // PointSupportLine and LineSupportSurface, so a member added here appears in all four
        // classes. PointLoad and LineSupportLine spell CSys out for themselves and would not
        // follow. Sharing text does not share types: the binder makes a separate enumeration for
        // each class, so LineLoad.CSys and LineForceSurface.CSys are different Python types whose
        // GLOBAL members both serialise to "GLOBAL".
        static const std::string csys_cdef_origin = "CSys: GLOBAL LOCAL; " + cdef_origin;
        // Used by PointLoad. The fallback text in that row refers to CSys.GLOBAL, CDef.RELATIVE
        // and Origin.FROM_START, so these three enumerations must keep those members or binding
        // the class fails. Direction and Type have no fallback there, because `direction` and
        // `load_type` are parameters without a default. When the optional arguments are left as
        // None, the object holds position 0, repeat 1, eccentricities 0 and angle (0, 0, 0), and
        // the angle is serialised as the list [0, 0, 0].
        static const std::string point_load_enums =
            "Direction: X Y Z; Type: FORCE SELF_WEIGHT; CSys: GLOBAL LOCAL; " + cdef_origin;
        // Used by LineLoad, whose fallback text is empty: its parameters have no None default, and
        // the constructor body would store a None unchanged. That differs from PointLoad, where a
        // None for `c_sys` turns into GLOBAL. Distribution here holds UNIFORM and TRAPEZOIDAL,
        // while ThermalLoad and FreeSurfaceLoad have a Distribution with other members. The names
        // do not clash because each enumeration is an attribute of its own class.
        static const std::string line_load_enums =
            "Type: FORCE SELF_WEIGHT; Distribution: UNIFORM TRAPEZOIDAL; Direction: X Y Z; " + csys_cdef_origin;
        // Shared by LineMomentOnBeam and LineMomentOnPlane, which have no CSys enumeration and no
        // `c_sys` parameter. Both rows default `direction` to Direction.Z, so Z has to stay. Both
        // also give `m2` the fallback "@m1", the value of another parameter: with m1=12.5 and m2
        // left as None, the object stores 12.5 twice and serialises both. An explicit m2=0 is not
        // None and is kept, so a moment that falls to zero can still be described.
        static const std::string moment_enums = "Direction: X Y Z; " + cdef_origin;
        // Used by LineForceSurface, whose fallbacks draw on all five enumerations: Direction.Z,
        // Location.LENGTH, CSys.LOCAL, CDef.RELATIVE and Origin.FROM_START. The local system is
        // the default here, while PointLoad and PointLoadNode fall back to GLOBAL, so the rows
        // cannot be merged without changing results. `p2` follows `p1` when it is None: p1=-3.0
        // alone gives -3.0 at both. Its `edge` is serialised by what was passed: a pair of plane 4
        // and edge index 2 becomes [4, 2], an InternalEdge becomes its bare number.
        static const std::string line_force_enums =
            "Direction: X Y Z; Location: LENGTH PROJECTION; " + csys_cdef_origin;
        // Used by ThermalLoad, which has no fallbacks. All five delta parameters are required
        // whichever Distribution member is chosen, and the constructor body does not check that
        // they suit it: with CONSTANT, the values for the left, right, top and bottom are still
        // stored and serialised. ThermalSurfaceLoad is a separate row with no enumerations, and
        // there the deltas default to None, stay None and are written as None.
        static const std::string thermal_enums = "Distribution: CONSTANT LINEAR; " + cdef_origin;
        // Used by PointSupportLine. Its text equals that of line_support_surface_enums, but the
        // two rows differ in their fallbacks: here the six freedoms x, y, z, rx, ry and rz default
        // to Freedom.RIGID, there to Freedom.FREE. The stiffness parameters have no fallback, so
        // choosing FLEXIBLE without giving a stiffness leaves None in the serialised object.
        // `delta_x` has none either, whereas `repeat` falls back to 1.
        static const std::string point_support_line_enums = "Freedom: FREE RIGID FLEXIBLE; " + csys_cdef_origin;
        // Used by LineSupportLine, the row with the longest Freedom list; the three extra flexible
        // and non-linear members exist in this class only. Extent sits between CSys and the shared
        // pair, which is why CSys is written out here instead of coming from csys_cdef_origin. The
        // row falls back to CSys.LOCAL, unlike the GLOBAL of PointSupportLine, and to Extent.FULL
        // with positions 0.0 and 1.0. Each `function_` parameter refers to a NonLinearFunction,
        // which is serialised as its object_id, or as None when not given.
        static const std::string line_support_line_enums =
            "Freedom: FREE RIGID FLEXIBLE FLEXIBLE_PRESS_ONLY FLEXIBLE_TENSION_ONLY NONLINEAR; CSys: GLOBAL LOCAL; "
            "Extent: FULL SPAN; " + cdef_origin;
        // Used by LineSupportSurface. All six freedoms fall back to FREE, so a support created
        // with only its number, name and edge restrains nothing until the caller sets a freedom;
        // the same call on LineSupportLine would give RIGID throughout. It is kept apart from
        // point_support_line_enums although the text is the same, so the members of one class can
        // change without touching the other.
        static const std::string line_support_surface_enums = "Freedom: FREE RIGID FLEXIBLE; " + csys_cdef_origin;
        // Used by HingeOnPlane, which takes no `c_sys` and so builds on cdef_origin, not
        // csys_cdef_origin. Its fallbacks make ux, uy and uz RIGID and fix FREE, so by default the
        // line hinge releases only the rotation. The four stiffnesses fall back to 0.0, not None,
        // so they are serialised as numbers even for members other than FLEXIBLE. HingeOnBeam has
        // the same Freedom members but writes them in its own row, and there `freedom_fiy` is the
        // one that defaults to FREE.
        static const std::string hinge_on_plane_enums = "Freedom: FREE RIGID FLEXIBLE; " + cdef_origin;
        // Each row gives name, base, parameters, fallbacks, enumerations, the whole flag and the
        // docstring; none lists readers. A row with the flag false must have an `object_id`
        // parameter, because a reference to it is written as `_object_id`.
        // GeneralCrossSectionElement and ArbitraryProfileSpan have none, so they must stay whole.
        // Derived rows repeat their base's parameters, since a class's fields come from its own
        // row alone. Enumerations are inherited: PermanentLoadCase finds Direction.NEG_Z on
        // LoadCase. The three setup rows have no parameters, so serialize writes their instance
        // dictionary.
        return std::vector<ObjectDecl>{
            {"Material", nullptr, "object_id: int, name: str", "", "", true, "A material of the model, by its number and name."},
            {"Concrete", nullptr,
             "object_id: int, name: str, ec_part: Concrete.ECPart, thermal_expansion: float = None, unit_mass: float = None, "
             "wet_density: float = None, e_modulus: float = None, poisson: float = None, g_modulus: float = None, "
             "log_decrement: float = None, specific_heat: float = None, thermal_conductivity: float = None, *, "
             "fck: float = None",
             "", "ECPart: GENERAL BRIDGES", true, "New values of a concrete material of the program's own model file."},
            {"CrossSection", nullptr, "object_id: int, name: str, material: Material = None", "", "", false,
             "Base of the cross sections."},
            {"RectangularCrossSection", "CrossSection",
             "object_id: int, name: str, material: Material, width: float, height: float", "", "", false,
             "Rectangular cross section."},
            {"CircularCrossSection", "CrossSection", "object_id: int, name: str, material: Material, diameter: float", "",
             "", false, "Circular cross section."},
            {"CircularHollowCrossSection", "CrossSection",
             "object_id: int, name: str, material: Material, diameter: float, thickness: float", "", "", false,
             "Circular hollow cross section."},
            {"CircularComposedCrossSection", "CrossSection",
             "object_id: int, name: str, material: Material, material_2: Material, diameter: float, thickness: float", "",
             "", false, "Circular cross section of an outer and an inner material."},
            {"NumericalCrossSection", "CrossSection",
             "object_id: int, name: str, material: Material, *, A: float = None, Ay: float = None, Az: float = None, "
             "AL: float = None, AD: float = None, cYUCS: float = None, cZUCS: float = None, alpha: float = None, "
             "Iy: float = None, Iz: float = None, Wely: float = None, Wply: float = None, Mply_plus: float = None, "
             "Mply_min: float = None, Welz: float = None, Wplz: float = None, Mplz_plus: float = None, "
             "Mplz_min: float = None, dy: float = None, dz: float = None, It: float = None, Iw: float = None, "
             "beta_y: float = None, beta_z: float = None",
             "", "", false, "Cross section given by its numerical properties."},
            {"LibraryCrossSection", "CrossSection",
             "object_id: int, name: str, material: Material, section: LibraryCrossSection.Section, profile: str", "",
             "Section: I RHS CHS SHS L U T", false, "Cross section of the program's profile library."},
            {"GeneralCrossSection", "CrossSection",
             "object_id: int, name: str, material: Material, elements: List[GeneralCrossSectionElement]", "", "", false,
             "Cross section made of one polygon and its openings."},
            {"GeneralCrossSectionElement", nullptr,
             "name: str, element_type: GeneralCrossSectionElement.Type, points: List[Tuple[float, float]], *, "
             "material: Material = None",
             "", "Type: POLYGON OPENING", true, "One outline of a general cross section."},
            {"ArbitraryProfileSpan", nullptr,
             "length: float, type_of_css: ArbitraryProfileSpan.TypeOfCss, cross_section_start: CrossSection, "
             "cross_section_end: CrossSection, alignment: ArbitraryProfileSpan.Alignment",
             "", "TypeOfCss: PRISMATIC PARAM_HAUNCH TWO_CSS; Alignment: DEFAULT CENTER_LINE TOP_SURFACE BOTTOM_SURFACE",
             true, "One span of an arbitrary profile."},
            {"ArbitraryProfile", nullptr,
             "object_id: int, name: str, beam: Beam, c_def: ArbitraryProfile.CDef, cross_section: CrossSection, "
             "spans: List[ArbitraryProfileSpan]",
             "", kCDef, false, "Variable profile along a beam."},
            {"Orthotropy", nullptr,
             "object_id: int, name: str, material: Material, thickness: float, D11: float = None, D22: float = None, "
             "D12: float = None, D33: float = None, D44: float = None, D55: float = None, d11: float = None, "
             "d22: float = None, d12: float = None, d33: float = None, kxy: float = None, kyx: float = None",
             "", "", false, "Orthotropy type of 2D members."},
            {"Layer", nullptr,
             "object_id: int, name: str, comment: str = None, structural_model_only: bool = None, "
             "current_used_activity: bool = None",
             "structural_model_only=False; current_used_activity=True", "", false, "Layer of beams and 2D members."},
            {"Node", nullptr, "object_id: int, name: str, x: float, y: float, z: float", "", "", false, "A named point."},
            {"Beam", nullptr,
             "object_id: int, name: str, begin_node: Node, end_node: Node, cross_section: CrossSection, ez: float = None, "
             "lcs_rotation: float = None, layer: Layer = None",
             "ez=0; lcs_rotation=0", "", false, "Beam between two nodes."},
            {"CrossLink", nullptr, "object_id: int, name: str, beam_1: Beam, beam_2: Beam", "", "", false,
             "Cross link between two beams."},
            {"Plane", nullptr,
             "object_id: int, name: str, thickness: float, material: Material, *, plane_type: Plane.Type = None, "
             "corner_nodes: List[Node] = None, layer: Layer = None, center_node: Node = None, vertex_node: Node = None, "
             "axis: Tuple[float, float, float] = None, internal_nodes: List[Node] = None, swap_orientation: bool = None, "
             "lcs_rotation: float = None, fem_model: Plane.FEMModel = None, orthotropy: Orthotropy = None",
             "plane_type=Type.PLATE; swap_orientation=False; lcs_rotation=0.0; fem_model=FEMModel.ISOTROPIC",
             "Type: PLATE WALL SHELL; FEMModel: ISOTROPIC ORTHOTROPIC", false,
             "2D member: polygonal by its corner nodes, or circular by its center node, vertex node and axis point."},
            {"OpenSlab", nullptr, "object_id: int, name: str, plane: Plane, corner_nodes: List[Node]", "", "", false,
             "Opening in a 2D member."},
            {"InternalEdge", nullptr, "object_id: int, name: str, plane: Plane, node_1: Node, node_2: Node", "", "",
             false, "Internal edge of a 2D member."},
            {"RigidArm", nullptr,
             "object_id: int, name: str, master_node: Node, slave_node: Node, hinge_on_master: bool, hinge_on_slave: bool",
             "", "", false, "Rigid arm between two nodes."},
            {"PointSupport", nullptr,
             "object_id: int, name: str, node: Node, spring_type: PointSupport.Type, freedom: Tuple[PointSupport.Freedom, "
             "PointSupport.Freedom, PointSupport.Freedom, PointSupport.Freedom, PointSupport.Freedom, "
             "PointSupport.Freedom], stiffness: Tuple[float, float, float, float, float, float], "
             "c_sys: PointSupport.CSys, default_size: float = None, angle: Tuple[float, float, float] = None",
             "default_size=0.2", "Type: STANDARD FLEXIBLE; Freedom: FREE RIGID FLEXIBLE; CSys: GLOBAL LOCAL", false,
             "Support in a node."},
            {"PointSupportLine", nullptr,
             "object_id: int, name: str, beam: Beam, x: PointSupportLine.Freedom = None, stiffness_x: float = None, "
             "y: PointSupportLine.Freedom = None, stiffness_y: float = None, z: PointSupportLine.Freedom = None, "
             "stiffness_z: float = None, rx: PointSupportLine.Freedom = None, stiffness_rx: float = None, "
             "ry: PointSupportLine.Freedom = None, stiffness_ry: float = None, rz: PointSupportLine.Freedom = None, "
             "stiffness_rz: float = None, default_size: float = None, c_sys: PointSupportLine.CSys = None, "
             "c_def: PointSupportLine.CDef = None, position_x: float = None, origin: PointSupportLine.Origin = None, "
             "repeat: int = None, delta_x: float = None",
             "x=Freedom.RIGID; y=Freedom.RIGID; z=Freedom.RIGID; rx=Freedom.RIGID; ry=Freedom.RIGID; rz=Freedom.RIGID; "
             "default_size=0.2; c_sys=CSys.GLOBAL; c_def=CDef.RELATIVE; position_x=0; origin=Origin.FROM_START; repeat=1",
             point_support_line_enums.c_str(), false, "Point support on a beam."},
            {"LineSupportLine", nullptr,
             "object_id: int, name: str, beam: Beam, x: LineSupportLine.Freedom = None, stiffness_x: float = None, "
             "function_x: NonLinearFunction = None, y: LineSupportLine.Freedom = None, stiffness_y: float = None, "
             "function_y: NonLinearFunction = None, z: LineSupportLine.Freedom = None, stiffness_z: float = None, "
             "function_z: NonLinearFunction = None, rx: LineSupportLine.Freedom = None, stiffness_rx: float = None, "
             "function_rx: NonLinearFunction = None, ry: LineSupportLine.Freedom = None, stiffness_ry: float = None, "
             "function_ry: NonLinearFunction = None, rz: LineSupportLine.Freedom = None, stiffness_rz: float = None, "
             "function_rz: NonLinearFunction = None, c_sys: LineSupportLine.CSys = None, "
             "extent: LineSupportLine.Extent = None, c_def: LineSupportLine.CDef = None, position_x1: float = None, "
             "position_x2: float = None, origin: LineSupportLine.Origin = None",
             "x=Freedom.RIGID; y=Freedom.RIGID; z=Freedom.RIGID; rx=Freedom.RIGID; ry=Freedom.RIGID; rz=Freedom.RIGID; "
             "c_sys=CSys.LOCAL; extent=Extent.FULL; c_def=CDef.RELATIVE; position_x1=0.0; position_x2=1.0; "
             "origin=Origin.FROM_START",
             line_support_line_enums.c_str(), false, "Line support along a beam."},
            {"LineSupportSurface", nullptr,
             "object_id: int, name: str, edge: Union[Tuple[Plane, int], InternalEdge], "
             "x: LineSupportSurface.Freedom = None, stiffness_x: float = None, y: LineSupportSurface.Freedom = None, "
             "stiffness_y: float = None, z: LineSupportSurface.Freedom = None, stiffness_z: float = None, "
             "rx: LineSupportSurface.Freedom = None, stiffness_rx: float = None, ry: LineSupportSurface.Freedom = None, "
             "stiffness_ry: float = None, rz: LineSupportSurface.Freedom = None, stiffness_rz: float = None, "
             "c_sys: LineSupportSurface.CSys = None, c_def: LineSupportSurface.CDef = None, position_x1: float = None, "
             "position_x2: float = None, origin: LineSupportSurface.Origin = None",
             "x=Freedom.FREE; y=Freedom.FREE; z=Freedom.FREE; rx=Freedom.FREE; ry=Freedom.FREE; rz=Freedom.FREE; "
             "c_sys=CSys.GLOBAL; c_def=CDef.RELATIVE; position_x1=0.0; position_x2=1.0; origin=Origin.FROM_START",
             line_support_surface_enums.c_str(), false, "Line support along an edge of a 2D member."},
            {"SurfaceSupportSurface", nullptr, "object_id: int, name: str, plane: Plane, subsoil: Subsoil", "", "", false,
             "2D member bedded on a subsoil."},
            {"Subsoil", nullptr,
             "object_id: int, name: str, stiffness: float, c1x: float = None, c1y: float = None, "
             "c1z: Subsoil.C1z = None, nonlinear_function: NonLinearFunction = None, c2x: float = None, "
             "c2y: float = None, is_drained: bool = None, water_air_in_clay_subgrade: bool = None, "
             "specific_weight: float = None, fi: float = None, sigma_oc: float = None, c: float = None, cu: float = None",
             "c1x=50000000; c1y=50000000; c1z=C1z.FLEXIBLE; is_drained=False; water_air_in_clay_subgrade=False; "
             "specific_weight=0.0; fi=0.0; sigma_oc=0.0; c=0.0; cu=0.0",
             "C1z: FLEXIBLE NONLINEAR_FUNCTION", false, "Bedding of surface supports."},
            {"NonLinearFunction", nullptr,
             "object_id: int, name: str, function_type: NonLinearFunction.Type, positive_end: NonLinearFunction.Support, "
             "negative_end: NonLinearFunction.Support, impulse: List[Tuple[float, float]]",
             "", "Type: TRANSLATION ROTATION NONLINEAR_SUBSOIL; Support: RIGID FREE FLEXIBLE", false,
             "Force-displacement law of non-linear supports and subsoils."},
            {"HingeOnBeam", nullptr,
             "object_id: int, name: str, beam: Beam, position: HingeOnBeam.Position, freedom_ux: HingeOnBeam.Freedom = None, "
             "freedom_uy: HingeOnBeam.Freedom = None, freedom_uz: HingeOnBeam.Freedom = None, "
             "freedom_fix: HingeOnBeam.Freedom = None, freedom_fiy: HingeOnBeam.Freedom = None, "
             "freedom_fiz: HingeOnBeam.Freedom = None, stiffness_ux: float = None, stiffness_uy: float = None, "
             "stiffness_uz: float = None, stiffness_fix: float = None, stiffness_fiy: float = None, "
             "stiffness_fiz: float = None",
             "freedom_ux=Freedom.RIGID; freedom_uy=Freedom.RIGID; freedom_uz=Freedom.RIGID; freedom_fix=Freedom.RIGID; "
             "freedom_fiy=Freedom.FREE; freedom_fiz=Freedom.RIGID; stiffness_ux=0; stiffness_uy=0; stiffness_uz=0; "
             "stiffness_fix=0; stiffness_fiy=0; stiffness_fiz=0",
             "Position: BEGIN END BOTH; Freedom: FREE RIGID FLEXIBLE", false, "Hinge on a beam."},
            {"HingeOnPlane", nullptr,
             "object_id: int, name: str, edge: Union[Tuple[Plane, int], InternalEdge], ux: HingeOnPlane.Freedom = None, "
             "stiffness_ux: float = None, uy: HingeOnPlane.Freedom = None, stiffness_uy: float = None, "
             "uz: HingeOnPlane.Freedom = None, stiffness_uz: float = None, fix: HingeOnPlane.Freedom = None, "
             "stiffness_fix: float = None, c_def: HingeOnPlane.CDef = None, position_x1: float = None, "
             "position_x2: float = None, origin: HingeOnPlane.Origin = None",
             "ux=Freedom.RIGID; uy=Freedom.RIGID; uz=Freedom.RIGID; fix=Freedom.FREE; stiffness_ux=0.0; "
             "stiffness_uy=0.0; stiffness_uz=0.0; stiffness_fix=0.0; c_def=CDef.RELATIVE; position_x1=0.0; "
             "position_x2=1.0; origin=Origin.FROM_START",
             hinge_on_plane_enums.c_str(), false, "Line hinge along an edge of a 2D member."},
            {"LoadGroup", nullptr,
             "object_id: int, name: str, load_option: LoadGroup.LoadOption, relation: LoadGroup.RelationOption = None, "
             "load_type: LoadGroup.LoadTypeOption = None",
             "", "LoadOption: PERMANENT VARIABLE ACCIDENTAL SEISMIC; RelationOption: STANDARD EXCLUSIVE TOGETHER; "
             "LoadTypeOption: CAT_A CAT_B CAT_C CAT_D CAT_E CAT_F CAT_G CAT_H SNOW WIND TEMPERATURE OTHER",
             false, "Load group."},
            {"LoadCase", nullptr,
             "object_id: int, name: str, description: str, load_group: LoadGroup, load_type: Enum", "",
             "PermanentLoadType: SELF_WEIGHT STANDARD PRIMARY_EFFECT; VariableLoadType: STATIC PRIMARY_EFFECT; "
             "Specification: STANDARD TEMPERATURE STATIC_WIND EARTHQUAKE SNOW; Duration: LONG MEDIUM SHORT INSTANTANEOUS; "
             "Direction: NEG_Z POS_Z NEG_Y POS_Y NEG_X POS_X",
             false, "Base of the load cases."},
            {"PermanentLoadCase", "LoadCase",
             "object_id: int, name: str, description: str, load_group: LoadGroup, load_type: LoadCase.PermanentLoadType, "
             "direction: LoadCase.Direction = None, primary_effect: LoadCase = None",
             "direction=Direction.NEG_Z", "", false, "Permanent load case."},
            {"VariableLoadCase", "LoadCase",
             "object_id: int, name: str, description: str, load_group: LoadGroup, load_type: LoadCase.VariableLoadType, "
             "specification: LoadCase.Specification = None, duration: LoadCase.Duration = None, "
             "primary_effect: LoadCase = None",
             "", "", false, "Variable load case."},
            {"LoadCombination", nullptr,
             "object_id: int, name: str, load_type: LoadCombination.Type, load_cases: Dict[LoadCase, float], *, "
             "description: str = None",
             "", "Type: ENVELOPE_ULTIMATE ENVELOPE_SERVICEABILITY LINEAR_ULTIMATE LINEAR_SERVICEABILITY", false,
             "Linear load combination: load cases with their coefficients."},
            {"NonLinearLoadCombination", nullptr,
             "object_id: int, name: str, load_type: NonLinearLoadCombination.Type, load_cases: Dict[LoadCase, float], *, "
             "description: str = None",
             "", "Type: ULTIMATE SERVICEABILITY", false, "Non-linear load combination."},
            {"ResultClass", nullptr,
             "object_id: int, name: str, combinations: List[LoadCombination], "
             "nonlinear_combinations: List[NonLinearLoadCombination]",
             "", "", false, "Result class of combinations."},
            {"PointLoadNode", nullptr,
             "object_id: int, name: str, node: Node, load_case: LoadCase, load: float, "
             "direction: PointLoadNode.Direction = None, c_sys: PointLoadNode.CSys = None, "
             "angle: Tuple[float, float, float] = None",
             "direction=Direction.Z; c_sys=CSys.GLOBAL", "Direction: X Y Z; CSys: GLOBAL LOCAL", false,
             "Force in a node."},
            {"PointLoad", nullptr,
             "object_id: int, name: str, load_case: LoadCase, beam: Beam, direction: PointLoad.Direction, "
             "load_type: PointLoad.Type, load_value: float, c_sys: PointLoad.CSys = None, c_def: PointLoad.CDef = None, "
             "position_x: float = None, origin: PointLoad.Origin = None, repeat: int = None, ey: float = None, "
             "ez: float = None, *, angle: Tuple[float, float, float] = None",
             "c_sys=CSys.GLOBAL; c_def=CDef.RELATIVE; position_x=0; origin=Origin.FROM_START; repeat=1; ey=0; ez=0; "
             "angle=(0, 0, 0)",
             point_load_enums.c_str(), false, "Point force on a beam, or a row of them."},
            {"PointMomentNode", nullptr,
             "object_id: int, name: str, node: Node, load_case: LoadCase, load: float, "
             "direction: PointMomentNode.Direction, c_sys: PointMomentNode.CSys = None",
             "c_sys=CSys.GLOBAL", "Direction: X Y Z; CSys: GLOBAL LOCAL", false, "Moment in a node."},
            {"LineLoad", nullptr,
             "object_id: int, name: str, load_case: LoadCase, beam: Beam, load_type: LineLoad.Type, "
             "distribution: LineLoad.Distribution, load_start: float, load_end: float, direction: LineLoad.Direction, "
             "c_sys: LineLoad.CSys, position_start: float, position_end: float, c_def: LineLoad.CDef, "
             "origin: LineLoad.Origin, ey: float, ez: float",
             "", line_load_enums.c_str(), false, "Distributed force on a beam."},
            {"LineMomentOnBeam", nullptr,
             "object_id: int, name: str, beam: Beam, load_case: LoadCase, m1: float, m2: float = None, "
             "direction: LineMomentOnBeam.Direction = None, c_def: LineMomentOnBeam.CDef = None, "
             "position_x1: float = None, position_x2: float = None, origin: LineMomentOnBeam.Origin = None",
             "m2=@m1; direction=Direction.Z; c_def=CDef.RELATIVE; position_x1=0.0; position_x2=1.0; "
             "origin=Origin.FROM_START",
             moment_enums.c_str(), false, "Distributed moment on a beam."},
            {"LineMomentOnPlane", nullptr,
             "object_id: int, name: str, edge: Union[Tuple[Plane, int], InternalEdge], load_case: LoadCase, m1: float, "
             "m2: float = None, direction: LineMomentOnPlane.Direction = None, c_def: LineMomentOnPlane.CDef = None, "
             "position_x1: float = None, position_x2: float = None, origin: LineMomentOnPlane.Origin = None",
             "m2=@m1; direction=Direction.Z; c_def=CDef.RELATIVE; position_x1=0.0; position_x2=1.0; "
             "origin=Origin.FROM_START",
             moment_enums.c_str(), false, "Distributed moment along an edge of a 2D member."},
            {"LineForceSurface", nullptr,
             "object_id: int, name: str, edge: Union[Tuple[Plane, int], InternalEdge], load_case: LoadCase, p1: float, "
             "p2: float = None, direction: LineForceSurface.Direction = None, "
             "location: LineForceSurface.Location = None, c_sys: LineForceSurface.CSys = None, "
             "c_def: LineForceSurface.CDef = None, position_x1: float = None, position_x2: float = None, "
             "origin: LineForceSurface.Origin = None",
             "p2=@p1; direction=Direction.Z; location=Location.LENGTH; c_sys=CSys.LOCAL; c_def=CDef.RELATIVE; "
             "position_x1=0.0; position_x2=1.0; origin=Origin.FROM_START",
             line_force_enums.c_str(), false, "Distributed force along an edge of a 2D member."},
            {"SurfaceLoad", nullptr,
             "object_id: int, name: str, load_case: LoadCase, plane: Plane, direction: SurfaceLoad.Direction, "
             "load_type: SurfaceLoad.Type, load_value: float, c_sys: SurfaceLoad.CSys, location: SurfaceLoad.Location",
             "", "Direction: X Y Z; Type: FORCE SELF_WEIGHT; CSys: GLOBAL LOCAL; Location: LENGTH PROJECTION", false,
             "Load over a 2D member."},
            {"ThermalLoad", nullptr,
             "object_id: int, name: str, load_case: LoadCase, beam: Beam, distribution: ThermalLoad.Distribution, "
             "delta: float, left_delta: float, right_delta: float, top_delta: float, bottom_delta: float, "
             "position_start: float, position_end: float, c_def: ThermalLoad.CDef, origin: ThermalLoad.Origin",
             "", thermal_enums.c_str(), false, "Temperature load on a beam."},
            {"ThermalSurfaceLoad", nullptr,
             "object_id: int, name: str, load_case: LoadCase, plane: Plane, delta: float = None, top_delta: float = None, "
             "bottom_delta: float = None",
             "", "", false, "Temperature load on a 2D member."},
            {"FreePointLoad", nullptr,
             "object_id: int, name: str, load_case: LoadCase, direction: FreePointLoad.Direction, magnitude: float, "
             "position: Tuple[float, float]",
             "", "Direction: X Y Z", false, "Point force placed by its XY coordinates."},
            {"FreeLineLoad", nullptr,
             "object_id: int, name: str, load_case: LoadCase, point_1: Tuple[float, float], point_2: Tuple[float, float], "
             "direction: FreeLineLoad.Direction, magnitude_1: float, magnitude_2: float",
             "", "Direction: X Y Z", false, "Line force between two XY points."},
            {"FreeSurfaceLoad", nullptr,
             "object_id: int, name: str, load_case: LoadCase, direction: FreeSurfaceLoad.Direction, q1: float, "
             "q2: float = None, q3: float = None, points: List[Tuple[float, float]] = None, *, "
             "distribution: FreeSurfaceLoad.Distribution = None, selection: List[Plane] = None",
             "distribution=Distribution.POINTS", "Direction: X Y Z; Distribution: UNIFORM DIR_X DIR_Y POINTS", false,
             "Surface force over an XY polygon."},
            {"SectionOnBeam", nullptr,
             "object_id: int, name: str, beam: Beam, c_def: SectionOnBeam.CDef, position_x: float, "
             "origin: SectionOnBeam.Origin, repeat: int, delta_x: float",
             "", beam_positions.c_str(), false, "Result section on a beam."},
            {"SectionOnPlane", nullptr,
             "object_id: int, name: str, point_1: Tuple[float, float, float], point_2: Tuple[float, float, float], "
             "draw: SectionOnPlane.Draw = None, direction_of_cut: Tuple[float, float, float] = None",
             "draw=Draw.Z_DIRECTION; direction_of_cut=(0, 0, 1)", "Draw: X_DIRECTION Y_DIRECTION Z_DIRECTION", false,
             "Result section through 2D members."},
            {"AveragingStrip", nullptr,
             "object_id: int, name: str, plane: Plane, strip_type: AveragingStrip.Type, "
             "point_1: Tuple[float, float, float], width: float, length: float, angle: float, "
             "direction: AveragingStrip.Direction",
             "", "Type: POINT LINE; Direction: LONGITUDINAL PERPENDICULAR BOTH NONE", false,
             "Strip over which peak results are averaged."},
            {"IntegrationStrip", nullptr,
             "object_id: int, name: str, plane: Plane, point_1: Tuple[float, float, float], "
             "point_2: Tuple[float, float, float], width: float",
             "", "", false, "Strip over which results are integrated."},
            {"Selection", nullptr, "object_id: int, name: str, objects: List[Dict[str, Any]]", "", "", false,
             "Named selection of model objects."},
            {"MeshSetup", nullptr, "", "", "", true, "Mesh settings of the model."},
            {"SolverSetup", nullptr, "", "", "", true, "Solver settings of the model."},
            {"ProjectData", nullptr, "", "", "", true, "Project data of the model."},
        };
    }();
    // Callers get a reference to the one table, not a copy, so the pointers in a row can be read
    // for as long as the table exists. It is const because the binder reads names, enumerations
    // and fallbacks from it but keeps its own ClassSpec for each class; changes made after binding
    // would not reach the classes already created. A new class therefore needs a row above, after
    // its base, and no code in the binder.
    return table;
}

}  // namespace kalvos::forsa
