// Cross-section types, cross sections by parameters or components, bars, stirrups and the reinforced
// cross section that creates them.
#include "objects_module.hpp"

namespace kalvos::xsecta {

namespace {

// The check program's shape types; the values are its own (9 and 90 to 100 are unused).
constexpr std::pair<const char*, long> kCrossSectionTypes[] = {
    {"ONE_COMPONENT_CSS", 0}, {"ROLLED_I", 1}, {"ROLLED_ANGLE", 2}, {"ROLLED_T", 3}, {"ROLLED_U", 4},
    {"ROLLED_CHS", 5}, {"ROLLED_RHS", 6}, {"ROLLED_DOUBLE_UO", 7}, {"ROLLED_DOUBLE_UC", 8},
    {"ROLLED_DOUBLE_LT", 10}, {"ROLLED_DOUBLE_LU", 11}, {"ROLLED_TI", 12}, {"ROLLED_I_PAR", 13},
    {"ROLLED_U_PAR", 14}, {"ROLLED_L_PAR", 15}, {"BOX_FL", 16}, {"BOX_WEB", 17}, {"BOX_2I", 18}, {"BOX_2U", 19},
    {"BOX_2U_2PI", 20}, {"BOX_2L", 21}, {"BOX_4L", 22}, {"IW", 23}, {"IWN", 24}, {"TW", 25}, {"O", 26},
    {"RECT", 27}, {"IGN", 28}, {"IGH", 29}, {"TG", 30}, {"LG", 31}, {"LG_MIRRORED", 32}, {"UG", 33},
    {"CHS_G", 34}, {"ZG", 35}, {"RHS_G", 36}, {"OVAL", 37}, {"GENERAL", 38}, {"ROLLED_2I", 39},
    {"TRAPEZOID", 40}, {"TTFH", 41}, {"TWH", 42}, {"TGREV", 43}, {"TTFHREV", 44}, {"TWHREV", 45},
    {"TCHAMFER_1", 46}, {"TCHAMFER_2", 47}, {"TT", 48}, {"TT1", 49}, {"SG", 50}, {"GENERAL_STEEL", 51},
    {"GENERAL_CONCRETE", 52}, {"COMPOSITE_BEAM_BOX", 53}, {"COMPOSITE_BEAM_BOX_1", 54},
    {"COMPOSITE_BEAM_IGEN_T", 55}, {"COMPOSITE_BEAM_L_LEFT", 56}, {"COMPOSITE_BEAM_PLATE", 57},
    {"COMPOSITE_BEAM_R_RES_T", 58}, {"COMPOSITE_BEAM_R_RES_T_1", 59}, {"COMPOSITE_BEAM_R_T", 60},
    {"COMPOSITE_BEAM_SHAPE_CHAMF", 61}, {"COMPOSITE_BEAM_SHAPE_CHAMF_ASYM", 62},
    {"COMPOSITE_BEAM_SHAPE_IGEN", 63}, {"COMPOSITE_BEAM_SHAPE_I_T", 64}, {"COMPOSITE_BEAM_SHAPE_I_T_ASYM", 65},
    {"COMPOSITE_BEAM_T_LEFT", 66}, {"COMPOSITE_BEAM_TRAPEZOID", 67}, {"COMPOSITE_BEAM_TRES_T", 68},
    {"COMPOSITE_BEAM_TREV", 69}, {"COMPOSITE_BEAM_TREV_RES_I", 70}, {"COMPOSITE_BEAM_TREV_RES_I_1", 71},
    {"COMPOSITE_BEAM_TREV_RES_R", 72}, {"COMPOSITE_BEAM_TREV_RES_R_1", 73}, {"COMPOSITE_BEAM_TREV_T", 74},
    {"COMPOSITE_BEAM_SHAPE_T_T", 75}, {"BEAM_SHAPE_I_HAUNCH_CHAMFER", 76},
    {"BEAM_SHAPE_I_HAUNCH_CHAMFER_ASYM", 77}, {"BEAM_SHAPE_REV_U", 78}, {"BEAM_SHAPE_BOX", 79},
    {"BEAM_SHAPE_BOX_1", 80}, {"BEAM_SHAPE_TREV_CHAMFER_HAUNCH_S", 81}, {"BEAM_SHAPE_TREV_CHAMFER_HAUNCH_D", 82},
    {"BEAM_SHAPE_IREV_DEGEN", 83}, {"BEAM_SHAPE_IREV_DEGEN_ADD", 84}, {"BEAM_SHAPE_TREV_DEGEN", 85},
    {"BEAM_SHAPE_TREV_DEGEN_ADD", 86}, {"BEAM_SHAPE_Z_DEGEN", 87}, {"BEAM_SHAPE_I_Z_DEGEN", 88},
    {"BEAM_SHAPE_L_DEGEN", 89}, {"CHS_PAR", 101}, {"UNIQUE_NAME", 1001},
};

// Annotation text for stirrup points: an entry is either one (y, z)-like pair of floats or a pair
// of such pairs. The text itself enforces nothing; the Stirrup constructor checks that the first
// entry is a plain point.
const char* const kPointsType =
    "Sequence[Union[Tuple[float, float], Tuple[Tuple[float, float], Tuple[float, float]]]]";

// Looks the list up on the object and calls its append, so the stored list is changed in place and
// the attribute is not set again. The attribute must already hold a list, which the constructors
// here see to.
void append_to(py::handle self, const char* list_attr, py::handle item) {
    py::object list = kt::get(self, list_attr);
    kt::get<"append">(list)(item);
}

// list(value) when it is given and not empty, else a new empty list.
py::object own_list(py::handle value) {
    // The None default of 'bars' and 'stirrups' ends here. A new list for each call keeps two
    // sections from sharing one list that append_to would later grow.
    if (!kt::given_items(value)) return kt::steal(PyList_New(0));
    // The copy separates the section from the caller's sequence: bars added later do not show up
    // in the list that was passed in.
    return kt::steal(PySequence_List(value.ptr()));
}

double real(py::handle value) {
    // PyFloat_AsDouble signals failure with -1.0, which is also a valid number. A distance of -1.0
    // is therefore returned normally, and the error is thrown when a Python exception is pending
    // as well.
    double v = PyFloat_AsDouble(value.ptr());
    if (v == -1.0 && PyErr_Occurred()) throw py::error_already_set();
    return v;
}

// Declares the shape enum and then the classes from base to derived. CrossSection has to be bound
// before CrossSectionParameter and CrossSectionComponent, because both fetch it by name as their
// base while they are being built; _OpenElementId must exist already for the same reason.
void declare_cross_sections(py::module_& m) {
    Members types;
    // The table's numbers become Python ints one by one, so an explicit gap stays a gap:
    // ROLLED_DOUBLE_UC is 8 and the next member, ROLLED_DOUBLE_LT, is 10.
    for (const auto& [name, value] : kCrossSectionTypes) types.emplace_back(name, py::int_(value));
    bind(m, "CrossSectionType", kt::make_enum(kModule, "CrossSectionType", types));
    {
        kt::ClassBuilder b(kModule, "CrossSection");
        b.doc("Abstract base class of all cross-sections.");
        // Just _name is stored here. The id_ parameter has no matching attribute in the list, so
        // stored_init passes it to the parent __init__, which keeps it as _id.
        stored_init(b, "CrossSection", self_and({{"id_", "int"}, {"name", "str"}}), {"_name"}, init_options("", true))
            .method("_serialize", {kt::arg("self")}, serializer("CrossSection", true, {{"name", "_name"}}),
                    returns("dict"));
        bind(m, "CrossSection", b.build_abstract(kt::bases(defining_class("_OpenElementId"))));
    }
    {
        kt::ClassBuilder b(kModule, "CrossSectionParameter");
        b.method("__init__",
                 self_and({{"id_", "int"}, {"name", "str"}, {"cross_section_type", "CrossSectionType"},
                           {"material", "_ReferenceElement"}},
                          {kt::varkw("parameters")}),
                 [](py::handle self, py::handle id, py::handle name, py::handle type, py::handle material,
                    py::dict parameters) {
                     // CrossSection's constructor takes id and name: it stores the name and hands
                     // the id on to _OpenElementId. This class then adds its own three attributes.
                     super_of("CrossSectionParameter", self, "__init__")(id, name);
                     kt::set(self, "_cross_section_type", type);
                     kt::set(self, "_material", material);
                     // The free keyword arguments stay together as one dict under their own names
                     // and are not checked here. As::Dict copies that dict on serialising, so a
                     // caller who edits the top level of the result does not alter the object.
                     kt::set(self, "_parameters", parameters);
                 },
                 init_options("Do not use this __init__ directly, but create the object by "
                              ":meth:`OpenModel.create_cross_section_parameter`"))
            .method("_serialize", {kt::arg("self")},
                    serializer("CrossSectionParameter", true,
                               {{"cross_section_type", "_cross_section_type"},
                                {"material", "_material"},
                                {"parameters", "_parameters", When::Always, As::Dict}}),
                    returns("dict"));
        // The parent's keys are written first and this class's rows after them, giving the order
        // id, name, cross_section_type, material, parameters.
        bind(m, "CrossSectionParameter", b.build_abstract(kt::bases(defining_class("CrossSection"))));
    }
    {
        kt::ClassBuilder b(kModule, "_CssComponent");
        b.method("__init__",
                 self_and({{"id_", "int"},
                           {"material", "_ReferenceElement"},
                           {"outline", "Sequence[Tuple[float, float]]"},
                           {"openings", "Optional[Sequence[Sequence[Tuple[float, float]]]]"}}),
                 [](py::handle self, py::handle id, py::handle material, py::handle outline, py::handle openings) {
                     // The id is handed to the parent before the outline is checked, so a rejected
                     // component has an id but none of the three attributes set below.
                     super_of("_CssComponent", self, "__init__")(id);
                     // Three points are the least that enclose an area: an outline of two raises
                     // ValueError, one of three passes. Nothing here looks at the coordinates or
                     // at whether the last point repeats the first.
                     if (kt::len(outline) < 3)
                         kt::raise_value_error(
                             "'outline' of subcomponent of CrossSectionComponent should have at least three points");
                     // Openings that are None or empty skip the check, as a component without
                     // holes is valid.
                     if (kt::given_items(openings)) {
                         // Taking a list first lets the loop use the fast list macros whatever
                         // kind of sequence was passed. It serves the check alone; the argument
                         // itself is what gets stored below.
                         py::object all = kt::steal(PySequence_List(openings.ptr()));
                         for (Py_ssize_t i = 0; i < PyList_GET_SIZE(all.ptr()); ++i) {
                             // PyList_GET_ITEM gives a borrowed reference, so an owned one is
                             // taken before kt::len works on the item.
                             py::object opening = py::reinterpret_borrow<py::object>(PyList_GET_ITEM(all.ptr(), i));
                             if (kt::len(opening) < 3)
                                 kt::raise_value_error("'openings' of subcomponent of CrossSectionComponent should "
                                                       "have at least three points");
                         }
                     }
                     kt::set(self, "_material", material);
                     kt::set(self, "_outline", outline);
                     // Stored as given, so None and an empty sequence stay distinct: As::Openings
                     // writes None for the first and an empty list for the second.
                     kt::set(self, "_openings", openings);
                 },
                 init_options())
            .method("_serialize", {kt::arg("self")},
                    serializer("_CssComponent", true,
                               {{"material", "_material"},
                                {"outline", "_outline", When::Always, As::Points},
                                {"openings", "_openings", When::Always, As::Openings}}),
                    returns("dict"));
        bind(m, "_CssComponent", b.build_abstract(kt::bases(defining_class("_OpenElementId"))));
    }
    {
        kt::ClassBuilder b(kModule, "CrossSectionComponent");
        b.method("__init__", self_and({{"id_", "int"}, {"name", "str"}}),
                 [](py::handle self, py::handle id, py::handle name) {
                     super_of("CrossSectionComponent", self, "__init__")(id, name);
                     // Starts empty and is filled by create_component. The list has to exist
                     // before the first call, since that method takes its length to number the new
                     // component.
                     kt::set(self, "_components", py::list());
                 },
                 init_options("Do not use this __init__ directly, but create the object by "
                              ":meth:`OpenModel.create_cross_section_component`"))
            .method("create_component",
                    self_and({{"outline", "Sequence[Tuple[float, float]]"}, {"material", "MatConcrete"}},
                             {kt::kwonly("openings", py::none()).ann("Sequence[Sequence[Tuple[float, float]]]")}),
                    [](py::handle self, py::handle outline, py::handle material, py::handle openings) {
                        // The component keeps a reference record with the material's id and the
                        // fixed type name, not the material object itself.
                        py::object reference = reference_to(material, "MatConcrete");
                        py::object components = kt::get<"_components">(self);
                        // Ids count from 1 within this cross-section: the first component gets 1,
                        // and with two present the next gets 3. They stay unique as long as
                        // components are appended and none is taken out of the list.
                        py::object id = py::int_(kt::len(components) + 1);
                        // The constructor checks outline and openings and may raise. Since the
                        // append comes after it, a rejected component leaves the list, and so the
                        // next id, unchanged.
                        py::object component = defining_class("_CssComponent")(id, reference, outline, openings);
                        kt::get<"append">(components)(component);
                    },
                    returns("None", "Add a component to the cross-section."))
            .method("_serialize", {kt::arg("self")},
                    serializer("CrossSectionComponent", true,
                               {{"components", "_components", When::Always, As::List}}),
                    returns("dict"));
        bind(m, "CrossSectionComponent", b.build_abstract(kt::bases(defining_class("CrossSection"))));
    }
}

// Declares the two items a reinforced cross-section holds. Neither has an id of its own: both
// derive from _OpenObject and their serialisers start from an empty dict instead of the parent's
// result.
void declare_reinforcement_items(py::module_& m) {
    {
        kt::ClassBuilder b(kModule, "ReinforcedBar");
        // Each parameter has a matching attribute, so stored_init has nothing to forward and does
        // not call the parent __init__. The values are stored without a check of their type or
        // range.
        stored_init(b, "ReinforcedBar",
                    self_and({{"coordinates", "Tuple[float, float]"}, {"diameter", "float"},
                              {"material", "_ReferenceElement"}}),
                    {"_coordinates", "_diameter", "_material"}, init_options())
            .property("coordinates", [](py::handle self) { return kt::get<"_coordinates">(self); }, nullptr,
                      returns("Tuple[float, float]"))
            .property("diameter", [](py::handle self) { return kt::get<"_diameter">(self); }, nullptr,
                      returns("float"))
            .property("material_id", [](py::handle self) { return kt::get<"id">(kt::get<"_material">(self)); },
                      nullptr, returns("int"))
            .method("_serialize", {kt::arg("self")},
                    serializer("ReinforcedBar", false,
                               {{"coordinates", "_coordinates"}, {"diameter", "_diameter"}, {"material", "_material"}}),
                    returns("dict"));
        bind(m, "ReinforcedBar", b.build_abstract(kt::bases(defining_class("_OpenObject"))));
    }
    {
        kt::ClassBuilder b(kModule, "Stirrup");
        // Written out by hand and not through stored_init, because the points need a check and a
        // copy, and because diameter and distance go to public attributes while the rest are
        // private.
        b.method("__init__",
                 self_and({{"points", kPointsType}, {"diameter", "float"}, {"material", "_ReferenceElement"},
                           {"distance", "float"}},
                          {kt::arg("shear_check", py::none()).ann("bool"),
                           kt::arg("torsion_check", py::none()).ann("bool"),
                           kt::arg("mandrel_diameter_factor", py::none()).ann("float"),
                           kt::arg("anchorage_length", py::none()).ann("float")}),
                 [](py::handle self, py::handle points, py::handle diameter, py::handle material, py::handle distance,
                    py::handle shear_check, py::handle torsion_check, py::handle mandrel_diameter_factor,
                    py::handle anchorage_length) {
                     // Reads points[0][0], which tells the two kinds of entry apart. For a first
                     // entry (0.1, 0.2) it is the number 0.1; for ((0.1, 0.2), (0.3, 0.4)) it is a
                     // tuple and the stirrup is refused, since there is no start point to continue
                     // from. Later entries are not checked.
                     py::object start = kt::getitem(kt::getitem(points, py::int_(0)), py::int_(0));
                     // Accepting int beside float lets a start point such as (0, 0) through,
                     // although the annotation speaks of floats.
                     py::object numbers = py::make_tuple(py::handle(reinterpret_cast<PyObject*>(&PyLong_Type)),
                                                         py::handle(reinterpret_cast<PyObject*>(&PyFloat_Type)));
                     if (!kt::isinstance(start, numbers))
                         kt::raise_value_error(
                             "First entry of 'points' is the start-point and must be of type Tuple[float, float].");
                     // Copied so that later changes to the caller's sequence do not reach the
                     // stirrup. The points property copies once more on reading, which protects
                     // the stored list from edits to what it returns.
                     kt::set(self, "_points", kt::steal(PySequence_List(points.ptr())));
                     // This attribute and distance are public and can be reassigned after
                     // construction. The serialiser reads the same two names, so it writes the
                     // values current at that time.
                     kt::set(self, "diameter", diameter);
                     kt::set(self, "_material", material);
                     kt::set(self, "distance", distance);
                     // The four optional values are stored as given, None included. That keeps
                     // "not set" apart from a chosen value: the serialiser leaves the key out for
                     // None, while the properties below answer with a default. Replacing None here
                     // would make the keys appear in the output.
                     kt::set(self, "_shear_check", shear_check);
                     kt::set(self, "_torsion_check", torsion_check);
                     kt::set(self, "_mandrel_diameter_factor", mandrel_diameter_factor);
                     kt::set(self, "_anchorage_length", anchorage_length);
                 },
                 init_options())
            .property("points", [](py::handle self) { return kt::steal(PySequence_List(kt::get<"_points">(self).ptr())); },
                      nullptr, returns(kPointsType))
            .property("material_id", [](py::handle self) { return kt::get<"id">(kt::get<"_material">(self)); },
                      nullptr, returns("int"))
            .property("shear_check",
                      [](py::handle self) -> py::object {
                          py::object v = kt::get<"_shear_check">(self);
                          // An unset check reads as False for the caller, yet the stored None is
                          // untouched and the key is still left out of the output. An explicit
                          // False is not None and is written.
                          return kt::truthy(v) ? v : py::bool_(false);
                      },
                      nullptr, returns("bool"))
            .property("torsion_check",
                      [](py::handle self) -> py::object {
                          py::object v = kt::get<"_torsion_check">(self);
                          // Same rule as for shear_check: None reads as False but is not
                          // serialised.
                          return kt::truthy(v) ? v : py::bool_(false);
                      },
                      nullptr, returns("bool"))
            .property("mandrel_diameter_factor",
                      [](py::handle self) -> py::object {
                          py::object v = kt::get<"_mandrel_diameter_factor">(self);
                          // An unset factor reads as 1.0, and this default is not written to the
                          // output.
                          return kt::truthy(v) ? v : py::float_(1.0);
                      },
                      nullptr, returns("float"))
            .property("anchorage_length",
                      [](py::handle self) -> py::object {
                          py::object v = kt::get<"_anchorage_length">(self);
                          // An unset length reads as 0.0. Here None and 0 give the same answer to
                          // a reader, but an explicit 0 is written by the serialiser and None is
                          // not.
                          return kt::truthy(v) ? v : py::float_(0.0);
                      },
                      nullptr, returns("float"))
            .method("_serialize", {kt::arg("self")},
                    serializer("Stirrup", false,
                               {{"points", "_points", When::Always, As::List},
                                {"diameter", "diameter"},
                                {"material", "_material"},
                                {"distance", "distance"},
                                {"shear_check", "_shear_check", When::NotNone},
                                {"torsion_check", "_torsion_check", When::NotNone},
                                {"mandrel_diameter_factor", "_mandrel_diameter_factor", When::NotNone},
                                {"anchorage_length", "_anchorage_length", When::NotNone}}),
                    returns("dict"));
        bind(m, "Stirrup", b.build_abstract(kt::bases(defining_class("_OpenObject"))));
    }
}

// Declares the section that refers to a cross-section by record and owns lists of bars and
// stirrups. The create methods share one pattern: turn the material into a reference, build the
// item through its class, then append it. Item classes are looked up when a method is called,
// whereas the base _OpenElementId has to exist now.
void declare_reinforced_section(py::module_& m) {
    kt::ClassBuilder b(kModule, "ReinforcedCrossSection");
    b.method("__init__",
             self_and({{"id_", "int"}, {"name", "str"}, {"cross_section", "_ReferenceElement"}},
                      {kt::arg("bars", py::none()).ann("List[ReinforcedBar]"),
                       kt::arg("stirrups", py::none()).ann("List[Stirrup]")}),
             [](py::handle self, py::handle id, py::handle name, py::handle cross_section, py::handle bars,
                py::handle stirrups) {
                 // The parent, _OpenElementId, takes the id alone; this class does not derive from
                 // CrossSection, so the name is stored in the next step.
                 super_of("ReinforcedCrossSection", self, "__init__")(id);
                 kt::set(self, "_name", name);
                 kt::set(self, "_cross_section", cross_section);
                 // Bars passed in were built by the caller and are taken over without a check of
                 // their type. The new list is what create_bar and create_bar_layer append to.
                 kt::set(self, "_bars", own_list(bars));
                 kt::set(self, "_stirrups", own_list(stirrups));
             },
             init_options("Do not use this __init__ directly, but create the object by "
                          ":meth:`OpenModel.create_reinforced_cross_section`"))
        .property("bars", [](py::handle self) { return kt::steal(PySequence_List(kt::get<"_bars">(self).ptr())); },
                  nullptr, returns("List[ReinforcedBar]"))
        .property("stirrups",
                  [](py::handle self) { return kt::steal(PySequence_List(kt::get<"_stirrups">(self).ptr())); },
                  nullptr, returns("List[Stirrup]"))
        .method("create_bar",
                self_and({{"coordinates", "Tuple[float, float]"}, {"diameter", "float"},
                          {"material", "MatReinforcement"}}),
                [](py::handle self, py::handle coordinates, py::handle diameter, py::handle material) {
                    // Reads the material's id now. The bar carries that id from here on, and
                    // material_id returns it from the record.
                    py::object reference = reference_to(material, "MatReinforcement");
                    py::object bar = defining_class("ReinforcedBar")(coordinates, diameter, reference);
                    append_to(self, "_bars", bar);
                },
                returns("None", "Add a single reinforced bar to the cross-section."))
        .method("create_bar_layer",
                {kt::arg("self"), kt::kwonly("origin").ann("Tuple[float, float]"), kt::kwonly("diameter").ann("float"),
                 kt::kwonly("material").ann("MatReinforcement"), kt::kwonly("number_of_bars").ann("int"),
                 kt::kwonly("delta_y", py::none()).ann("float"), kt::kwonly("delta_z", py::none()).ann("float")},
                [](py::handle self, py::handle origin, py::handle diameter, py::handle material,
                   py::handle number_of_bars, py::handle delta_y, py::handle delta_z) {
                    py::object two = py::int_(2);
                    // At least two bars are needed because the spacing divides by n - 1, which
                    // would be zero for a single bar. The comparison works on the Python object,
                    // before any conversion to a C integer, so a huge count is not cut short here.
                    if (kt::compare(number_of_bars, two, Py_LT))
                        kt::raise_value_error("'number_of_bars' should be > 1");
                    // One delta is enough and the other then counts as zero. Giving both is
                    // allowed too and yields a slanted layer.
                    if (delta_y.is_none() && delta_z.is_none())
                        kt::raise_value_error("Either 'delta_y' or 'delta_z' should be defined");
                    py::object reference = reference_to(material, "MatReinforcement");
                    // PyNumber_Index accepts integers and integer-like objects and raises
                    // TypeError for a float, so a count of 2.5 passes the comparison above but
                    // stops here.
                    py::object count = kt::steal(PyNumber_Index(number_of_bars.ptr()));
                    // With PyExc_OverflowError given, a count too large for Py_ssize_t raises
                    // instead of being clamped. The result -1 marks a failure when an exception is
                    // pending.
                    Py_ssize_t n = PyNumber_AsSsize_t(count.ptr(), PyExc_OverflowError);
                    if (n == -1 && PyErr_Occurred()) throw py::error_already_set();
                    // The delta is the distance from the first bar to the last, not the spacing.
                    // With delta_y = 0.3 and four bars, dy is 0.3 / 3 = 0.1.
                    double dy = delta_y.is_none() ? 0.0 : real(delta_y) / static_cast<double>(n - 1);
                    double dz = delta_z.is_none() ? 0.0 : real(delta_z) / static_cast<double>(n - 1);
                    // The origin is the centre of the first bar, as i = 0 adds nothing to it.
                    double y0 = real(kt::getitem(origin, py::int_(0)));
                    double z0 = real(kt::getitem(origin, py::int_(1)));
                    // Bars are made before any is appended, so a failing one leaves the layer out whole.
                    py::list bars;
                    py::handle bar_class = defining_class("ReinforcedBar");
                    // Each position is computed from the origin and not from the previous bar, so
                    // rounding errors do not add up. With origin (0.05, 0.1), dy = 0.1 and n = 4,
                    // y runs through about 0.05, 0.15, 0.25 and 0.35 while z stays at 0.1.
                    for (Py_ssize_t i = 0; i < n; ++i) {
                        py::object position = py::make_tuple(y0 + dy * static_cast<double>(i),
                                                             z0 + dz * static_cast<double>(i));
                        // The bars of a layer share one reference record, built once before the
                        // loop.
                        bars.append(bar_class(position, diameter, reference));
                    }
                    py::object list = kt::get<"_bars">(self);
                    py::object append = kt::get<"append">(list);
                    // Reached after the whole layer was built. The new bars follow those already
                    // present, in order from the origin outwards.
                    for (py::handle bar : bars) append(bar);
                },
                returns("None", "Add a straight layer of evenly spaced bars to the cross-section."))
        .method("create_stirrup",
                self_and({{"points", kPointsType}, {"diameter", "float"}, {"material", "MatReinforcement"},
                          {"distance", "float"}},
                         {kt::arg("shear_check", py::none()).ann("bool"),
                          kt::arg("torsion_check", py::none()).ann("bool"),
                          kt::arg("mandrel_diameter_factor", py::none()).ann("float"),
                          kt::arg("anchorage_length", py::none()).ann("float")}),
                [](py::handle self, py::handle points, py::handle diameter, py::handle material, py::handle distance,
                   py::handle shear_check, py::handle torsion_check, py::handle mandrel_diameter_factor,
                   py::handle anchorage_length) {
                    py::object reference = reference_to(material, "MatReinforcement");
                    // The optional arguments go through unchanged, None included, so the Stirrup
                    // decides what unset means. It raises on a bad start point before anything is
                    // appended.
                    py::object stirrup = defining_class("Stirrup")(points, diameter, reference, distance, shear_check,
                                                                   torsion_check, mandrel_diameter_factor,
                                                                   anchorage_length);
                    append_to(self, "_stirrups", stirrup);
                },
                returns("None", "Add a stirrup to the cross-section."))
        .method("_serialize", {kt::arg("self")},
                serializer("ReinforcedCrossSection", true,
                           {{"name", "_name"},
                            {"cross_section", "_cross_section"},
                            {"bars", "_bars", When::NonEmpty, As::List},
                            {"stirrups", "_stirrups", When::NonEmpty, As::List}}),
                returns("dict"));
    // The output holds id, name and cross_section, then bars and stirrups. The last two use
    // When::NonEmpty, so a section without stirrups has no "stirrups" key at all, not an empty
    // list.
    bind(m, "ReinforcedCrossSection", b.build_abstract(kt::bases(defining_class("_OpenElementId"))));
}

}  // namespace

// The roots must have been declared first, since the classes made here take _OpenObject and
// _OpenElementId as bases. This order also puts the bar and stirrup classes in place before the
// section whose methods create them.
void declare_sections(py::module_& m) {
    declare_cross_sections(m);
    declare_reinforcement_items(m);
    declare_reinforced_section(m);
}

}  // namespace kalvos::xsecta
