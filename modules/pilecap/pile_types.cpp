// Pile-type configurations (what the program needs to know of a pile type besides its shape) with
// the table of pile types each shape class admits, pile types and piles.
#include "pilecap_module.hpp"

#include <vector>

namespace kalvos::pilecap {

namespace {

using kt::arg;
using kt::kwonly;


// Saves repeating the enum's name; a member is fetched by its name as text.
py::object pile_type(const char* name) { return member("PileType", name); }

// The user-defined pile types that only `pile_type` of a bearing configuration takes.
py::tuple vibrating_user_types() {
    // Used in two opposite ways: bearing_config_init refuses these for `type_sand_gravel` and
    // `type_p`, while validate_against adds them to what a shape allows. Their order shows in the
    // error messages that print the tuple.
    return py::make_tuple(pile_type("USER_DEFINED_VIBRATING"), pile_type("USER_DEFINED_LOW_VIBRATING"));
}

// A factor that must be given with a user-defined choice, and then lie within [0, high].
void require_factor(py::handle factor, const char* name, double high, const std::string& when_missing) {
    // A missing factor has its own message and must be caught first, since None cannot be compared
    // with the bounds. The limit is cast to int for the text, so 9.0 prints as "9" and not as
    // "9.000000".
    if (factor.is_none()) model_error(when_missing);
    if (!within(factor, 0, high))
        model_error("'" + std::string(name) + "' must be between 0 and " + std::to_string(static_cast<int>(high)) +
                    " (currently " + kt::text_of(factor) + ")");
}

// Unlike require_factor, this accepts None, which means that no value was given. A value of 4
// passes and 10.5 raises.
void require_range(py::handle value, const char* name) {
    if (!value.is_none() && !within(value, 0, 10))
        model_error("'" + std::string(name) + "' must be between 0 and 10 (currently " + kt::text_of(value) + ")");
}

// (value, display text) of a member, or None.
py::object pair(py::handle m, py::handle table) {
    // None has no `value` and no entry in a naming table, so it is answered before either is asked
    // for.
    if (m.is_none()) return py::none();
    return py::make_tuple(kt::get<"value">(m), kt::getitem(table, m));
}

// The checks shared by the bearing and tension configurations, run before anything is stored. A
// factor given without a user-defined choice is kept but not range-checked. `material_property`
// stands for the elastic modulus in a bearing configuration and for the unit weight in a tension
// one.
py::object config_init(py::handle self, py::handle type_sand_gravel, py::handle type_clay_loam_peat,
                       py::handle material, py::handle factor_sand_gravel, py::handle factor_clay_loam_peat,
                       py::handle material_property) {
    // All three user-defined sand and gravel types need a factor, the two vibrating ones included.
    // With one of them, a factor of 9 passes, 9.5 raises and None raises the message about the
    // missing factor.
    py::tuple user_types =
        py::make_tuple(pile_type("USER_DEFINED_VIBRATING"), pile_type("USER_DEFINED_LOW_VIBRATING"),
                       pile_type("USER_DEFINED"));
    if (kt::contains(user_types, type_sand_gravel))
        require_factor(factor_sand_gravel, "factor_sand_gravel", 9,
                       "'factor_sand_gravel' must be set if 'type_sand_gravel' is one of " + kt::repr_text(user_types));
    // Clay, loam and peat have a single user-defined choice, so one comparison is enough. None
    // differs from it and passes without a factor.
    if (eq(type_clay_loam_peat, member("PileTypeClayLoamPeat", "USER_DEFINED")))
        require_factor(factor_clay_loam_peat, "factor_clay_loam_peat", 9,
                       "'factor_clay_loam_peat' must be set if 'type_clay_loam_peat' is "
                       "PileTypeClayLoamPeat.USER_DEFINED");
    // Only the presence of the property is tested, not its range. The message names both public
    // arguments because this one parameter serves both.
    if (eq(material, member("PileMaterial", "USER_DEFINED")) && material_property.is_none())
        model_error("'unit_weight_material/e_modulus_material' must be set if 'material' is PileMaterial.USER_DEFINED");
    // The attribute names are a contract: config_serialize and validate_against read them back as
    // text, so a rename here must be made there too.
    keep(self, "_type_sand_gravel", type_sand_gravel);
    keep(self, "_type_clay_loam_peat", type_clay_loam_peat);
    keep(self, "_material", material);
    keep(self, "_factor_sand_gravel", factor_sand_gravel);
    keep(self, "_factor_clay_loam_peat", factor_clay_loam_peat);
    keep(self, "_material_property", material_property);
    return py::none();
}

// Gives the part of the result common to both configurations. Enum choices become (value, display
// text) pairs, while the factors and the material property go out as stored.
py::object config_serialize(py::handle self) {
    py::object clay = kt::get(self, "_type_clay_loam_peat");
    // The naming table for clay comes from self, because each derived class supplies its own texts
    // for the same members. It is asked for only when a clay type is set.
    py::object clay_pair = clay.is_none() ? py::object(py::none()) : pair(clay, kt::get(self, "_type_clay_naming"));
    return ordered({{"type_sand_gravel", pair(kt::get(self, "_type_sand_gravel"), module_globals().get("_TYPE_NAMING"))},
                    {"factor_sand_gravel", kt::get(self, "_factor_sand_gravel")},
                    {"type_clay_loam_peat", clay_pair},
                    {"factor_clay_loam_peat", kt::get(self, "_factor_clay_loam_peat")},
                    {"material", pair(kt::get(self, "_material"), module_globals().get("_MATERIAL_NAMING"))},
                    {"material_property", kt::get(self, "_material_property")}});
}

// One model kind refuses one shape class outright; otherwise the tested type must stand in the
// exact class's row or be one of the vibrating user-defined types.
void validate_against(py::handle self, py::handle shape, const char* refused, const char* model, const char* tested,
                      const char* parameter) {
    // An identity test, so it refuses exactly this class. It comes before the table lookup because
    // the refused shape does have a row there, meant for the other model.
    if (shape.is(module_globals().get(refused)))
        model_error("Shape '" + kt::text_of(kt::get(shape, "__name__")) + "' is not a valid option for " + model + " model");
    // The lookup uses the class itself as the key: a class derived from RectPile does not find
    // RectPile's row.
    py::object row = kt::getitem(kt::get(self, "_VALID_TYPES"), shape);
    // A copy, because the row belongs to a table shared by all configurations. Appending to the
    // row itself would lengthen it at each validation.
    py::list allowed = py::reinterpret_steal<py::list>(kt::steal(PySequence_List(row.ptr())).release());
    for (py::handle extra : vibrating_user_types()) allowed.append(extra);
    py::object type = kt::get(self, tested);
    // For RectPile the list holds PREFAB_CONCRETE, BORED_DRILLING and the two vibrating types, so
    // STEEL raises. The message prints the list with the additions, which is what was really
    // tested.
    if (!kt::contains(allowed, type))
        model_error("'" + std::string(parameter) + "' for " + model + " model must be one of " + kt::repr_text(allowed) +
                    " (currently: " + kt::text_of(type) + ")");
}

// Makes a new dict at each call, so a caller that changes one does not affect the next. Only the
// text for ACCORDING_TO_STANDARD differs between the models.
py::dict clay_naming(const char* standard_text) {
    py::dict d;
    kt::check(PyDict_SetItem(d.ptr(), member("PileTypeClayLoamPeat", "ACCORDING_TO_STANDARD").ptr(),
                             py::str(standard_text).ptr()));
    kt::check(PyDict_SetItem(d.ptr(), member("PileTypeClayLoamPeat", "USER_DEFINED").ptr(),
                             py::str("User defined").ptr()));
    return d;
}

// Turns the rows of names into a dict from shape class to a list of PileType members. It runs
// while the module is being bound, so the shape classes and the enum must already be there.
py::dict valid_types() {
    // The rows serve both models, with each model's refused shape handled in validate_against: the
    // UserPile row is thus used by tension configurations and the SectionPile row by bearing ones.
    // The vibrating user-defined types are left out here because validation adds them for whatever
    // shape it accepts.
    const std::pair<const char*, std::vector<const char*>> rows[] = {
        {"RectPile", {"PREFAB_CONCRETE", "BORED_DRILLING"}},
        {"RectEnlPile", {"PREFAB_CONCRETE"}},
        {"UserPile", {"STEEL", "MV"}},
        {"SectionPile", {"STEEL"}},
        {"RoundPile",
         {"DRIVEN_TUBE_BACK_DRIVING", "DRIVEN_TUBE_BACK_VIBRATION", "STRAIGHT_TIMBER", "SCREW_WITH_GROUT",
          "CONTINUOUS_FLIGHT_AUGER", "BORED_DRILLING", "BORED_SHELLING", "MICRO_DOUBLE_EXTORTED",
          "MICRO_DOUBLE_NOT_EXTORTED", "MICRO_SINGLE_EXTORTED", "MICRO_SINGLE_NOT_EXTORTED", "MICRO_ANCHOR_BORED",
          "MICRO_ANCHOR_SCREWED", "MICRO_VIBRATED"}},
        {"TaperPile", {"TAPERED_TIMBER"}},
        {"HollowPile",
         {"CLOSED_STEEL", "PREFAB_WITH_GROUT", "PREFAB_WITHOUT_GROUT", "GROUTED_STEEL_PROFILE", "GROUTED_STEEL_PIPE"}},
        {"HollowOpenPile", {"OPEN_STEEL"}},
        {"RoundEnlPile", {"PREFAB_CONCRETE"}},
        {"LostTipPile", {"SCREW_LOST_TIP"}},
        {"DrivenBasePile", {"DRIVEN_TUBE_BACK_DRIVING", "DRIVEN_TUBE_BACK_VIBRATION"}},
        {"HShapedPile", {"STEEL"}},
    };
    py::dict table;
    for (const auto& [shape, types] : rows) {
        py::list allowed;
        for (const char* t : types) allowed.append(pile_type(t));
        // The key is the class object found in the module, not its name, to match the lookup by
        // shape class during validation.
        kt::check(PyDict_SetItem(table.ptr(), module_globals().get(shape).ptr(), allowed.ptr()));
    }
    return table;
}

// The abstract base of both configurations. Its `validate` accepts any shape, and the derived
// classes replace it. `_type_clay_naming` is abstract, so a derived class must supply it before it
// can be instantiated.
void bind_config(py::module_& m) {
    kt::ClassBuilder b(kModule, "_PileTypeConfig");
    py::object none = py::none();
    b.attr("_VALID_TYPES", valid_types())
        .method("__init__",
                {arg("self"), arg("type_sand_gravel", none).ann("PileType"),
                 arg("type_clay_loam_peat", none).ann("PileTypeClayLoamPeat"), arg("material", none).ann("PileMaterial"),
                 arg("factor_sand_gravel", none).ann("float"), arg("factor_clay_loam_peat", none).ann("float"),
                 arg("material_property", none).ann("float")},
                config_init, {"None"})
        .abstract_property("_type_clay_naming", "Dict[PileTypeClayLoamPeat, str]")
        .method("validate", {arg("self"), arg("shape").ann("Type[_PileShape]")},
                [](py::handle, py::handle) { return py::none(); }, {"None", "", true})
        .method("serialize", {arg("self")}, config_serialize, {kDictResult});
    py::object cls = b.build_abstract();
    // Registered so that the two derived classes can fetch it as their base through
    // defining_class.
    created_classes().bind(m, "_PileTypeConfig", cls);
}

// Runs the shared checks through the base, then those that concern bearing piles, and stores its
// own fields last. The base has stored its fields by then, so an error raised in between leaves
// them set on an object whose construction failed.
py::object bearing_config_init(py::handle self, py::handle pile_type_, py::handle slip_layer, py::handle type_sand_gravel,
                        py::handle type_clay_loam_peat, py::handle type_p, py::handle load_settlement_curve,
                        py::handle material, py::handle factor_sand_gravel, py::handle factor_clay_loam_peat,
                        py::handle factor_pile_class, py::handle e_modulus_material, py::handle slip_layer_adhesion,
                        py::handle use_pre_2016, py::handle as_prefab, py::handle qciii_reduction,
                        py::handle overrule_tip_section_factor, py::handle overrule_tip_shape_factor) {
    // The super lookup starts from this class by name, not from the type of self: for a further
    // derived class the latter would lead back here and recurse. The elastic modulus goes into the
    // base's `material_property`.
    kt::super_attr(created_classes().defining_class("_BearingPileTypeConfig"), self, "__init__")(type_sand_gravel, type_clay_loam_peat, material, factor_sand_gravel,
                                                factor_clay_loam_peat, e_modulus_material);
    py::tuple vibrating = vibrating_user_types();
    const char* bearing_option = " option for Bearing Piles (EC7-NL) model";
    // An unset type is None, which is not in the tuple, so leaving it out passes both this test
    // and the next.
    if (kt::contains(vibrating, type_sand_gravel))
        model_error("'" + kt::text_of(type_sand_gravel) + "' is not a valid 'type_sand_gravel'" + bearing_option);
    if (kt::contains(vibrating, type_p)) model_error("'" + kt::text_of(type_p) + "' is not a valid 'type_p'" + bearing_option);
    if (kt::contains(vibrating, pile_type_)) {
        // A vibrating pile type implies nothing about the other choices, so all five must be
        // given. The list's order decides which is reported: with both `material` and `type_p`
        // missing, the error names `material`.
        const std::pair<const char*, py::handle> needed[] = {{"type_sand_gravel", type_sand_gravel},
                                                             {"type_clay_loam_peat", type_clay_loam_peat},
                                                             {"material", material},
                                                             {"type_p", type_p},
                                                             {"load_settlement_curve", load_settlement_curve}};
        for (const auto& [name, value] : needed)
            if (value.is_none())
                model_error("'" + std::string(name) + "' must be set if 'pile_type' is one of " + kt::repr_text(vibrating));
    }
    // The vibrating types were refused for `type_p` above, so USER_DEFINED is the one choice left
    // that needs a factor.
    if (eq(type_p, pile_type("USER_DEFINED")))
        require_factor(factor_pile_class, "factor_pile_class", 9,
                       "'factor_pile_class' must be set if 'type_p' is PileType.USER_DEFINED");
    // Only the presence of the adhesion is tested; its size is not.
    if (eq(slip_layer, member("PileSlipLayer", "USER_DEFINED")) && slip_layer_adhesion.is_none())
        model_error("'slip_layer_adhesion' must be set if 'slip_layer' is PileSlipLayer.USER_DEFINED");
    // Both are optional, and None is stored as it is, so serialization can tell an absent value
    // from a factor of 0.
    require_range(overrule_tip_section_factor, "overrule_tip_section_factor");
    require_range(overrule_tip_shape_factor, "overrule_tip_shape_factor");
    // The remaining arguments of the constructor are already held by the base. `_pile_type` is the
    // attribute that validation tests for this model.
    keep(self, "_pile_type", pile_type_);
    keep(self, "_slip_layer", slip_layer);
    keep(self, "_slip_layer_adhesion", slip_layer_adhesion);
    keep(self, "_type_p", type_p);
    keep(self, "_factor_pile_class", factor_pile_class);
    keep(self, "_load_settlement_curve", load_settlement_curve);
    keep(self, "_use_pre_2016", use_pre_2016);
    keep(self, "_as_prefab", as_prefab);
    keep(self, "_qciii_reduction", qciii_reduction);
    keep(self, "_overrule_tip_section_factor", overrule_tip_section_factor);
    keep(self, "_overrule_tip_shape_factor", overrule_tip_shape_factor);
    return py::none();
}

// Puts this class's eleven entries first and adds the six of the base after them, seventeen in
// all.
py::object bearing_serialize(py::handle self) {
    py::object naming = module_globals().get("_TYPE_NAMING");
    // The load-settlement curve goes out as its bare value, without a display text, unlike the
    // enum choices around it. The flags and numbers go out as stored.
    py::dict d = ordered({{"pile_type", pair(kt::get(self, "_pile_type"), naming)},
                          {"slip_layer", pair(kt::get(self, "_slip_layer"), module_globals().get("_SLIP_LAYER_NAMING"))},
                          {"slip_layer_adhesion", kt::get(self, "_slip_layer_adhesion")},
                          {"type_p", pair(kt::get(self, "_type_p"), naming)},
                          {"factor_pile_class", kt::get(self, "_factor_pile_class")},
                          {"load_settlement_curve", value_or_none(kt::get(self, "_load_settlement_curve"))},
                          {"use_pre_2016", kt::get(self, "_use_pre_2016")},
                          {"as_prefab", kt::get(self, "_as_prefab")},
                          {"qciii_reduction", kt::get(self, "_qciii_reduction")},
                          {"overrule_tip_section_factor", kt::get(self, "_overrule_tip_section_factor")},
                          {"overrule_tip_shape_factor", kt::get(self, "_overrule_tip_shape_factor")}});
    py::object base = kt::super_attr(created_classes().defining_class("_BearingPileTypeConfig"), self, "serialize")();
    // The two sets of keys do not overlap, so nothing is overwritten; a key added to both would
    // take the base's value.
    kt::check(PyDict_Update(d.ptr(), base.ptr()));
    return d;
}

// Only `pile_type` and `slip_layer` are required. The arguments are declared in the order of
// bearing_config_init's parameters, and the two lists must change together, since the values
// arrive there by position.
void bind_bearing_config(py::module_& m) {
    kt::ClassBuilder b(kModule, "_BearingPileTypeConfig");
    py::object none = py::none(), no = py::bool_(false);
    b.method("__init__",
             {arg("self"), arg("pile_type").ann("PileType"), arg("slip_layer").ann("PileSlipLayer"),
              arg("type_sand_gravel", none).ann("PileType"),
              arg("type_clay_loam_peat", none).ann("PileTypeClayLoamPeat"), arg("type_p", none).ann("PileType"),
              arg("load_settlement_curve", none).ann("PileLoadUraduzozevCurve"),
              arg("material", none).ann("PileMaterial"), arg("factor_sand_gravel", none).ann("float"),
              arg("factor_clay_loam_peat", none).ann("float"), arg("factor_pile_class", none).ann("float"),
              arg("e_modulus_material", none).ann("float"), arg("slip_layer_adhesion", none).ann("float"),
              arg("use_pre_2016", no).ann("bool"), arg("as_prefab", no).ann("bool"),
              arg("qciii_reduction", none).ann("float"), arg("overrule_tip_section_factor", none).ann("float"),
              arg("overrule_tip_shape_factor", none).ann("float")},
             bearing_config_init, {"None"})
        .property("_type_clay_naming",
                  [](py::handle) {
                      // This text ends up in the serialized result as the second half of the clay
                      // pair, so changing it changes the output.
                      return clay_naming(
                          "alpha_s clay/loam/peat according to table 7.f, art. 7.6.2.3 NEN 9997-1:2016 (i)");
                  },
                  nullptr, {"Dict[PileTypeClayLoamPeat, str]"})
        .method("validate", {arg("self"), arg("shape").ann("Type[_PileShape]")},
                [](py::handle self, py::handle shape) {
                    // Tests `_pile_type`, the main choice of a bearing configuration, and not the
                    // sand and gravel type. UserPile is the shape this model refuses.
                    validate_against(self, shape, "UserPile", "Bearing Piles (EC7-NL)", "_pile_type", "pile_type");
                },
                {"None"})
        .method("serialize", {arg("self")}, bearing_serialize, {kDictResult});
    py::object cls = b.build_abstract(kt::bases(created_classes().defining_class("_PileTypeConfig")));
    created_classes().bind(m, "_BearingPileTypeConfig", cls);
}

// The sand and gravel type, the clay type and the material are required here, whereas a bearing
// configuration may leave them out. There is no `serialize` of its own, so the base's six entries
// are the whole result.
void bind_tension_config(py::module_& m) {
    kt::ClassBuilder b(kModule, "_TensionPileTypeConfig");
    py::object none = py::none();
    b.method("__init__",
             {arg("self"), arg("type_sand_gravel").ann("PileType"),
              arg("type_clay_loam_peat").ann("PileTypeClayLoamPeat"), arg("material").ann("PileMaterial"),
              arg("factor_sand_gravel", none).ann("float"), arg("factor_clay_loam_peat", none).ann("float"),
              arg("unit_weight_material", none).ann("float")},
             [](py::handle self, py::handle type_sand_gravel, py::handle type_clay_loam_peat, py::handle material,
                py::handle factor_sand_gravel, py::handle factor_clay_loam_peat, py::handle unit_weight_material) {
                 // Adds no checks of its own. The unit weight takes the place of
                 // `material_property`, so a user-defined material without it is refused by the
                 // base.
                 kt::super_attr(created_classes().defining_class("_TensionPileTypeConfig"), self, "__init__")(type_sand_gravel, type_clay_loam_peat, material,
                                                             factor_sand_gravel, factor_clay_loam_peat,
                                                             unit_weight_material);
             },
             {"None"})
        .property("_type_clay_naming", [](py::handle) { return clay_naming("According to standard"); }, nullptr,
                  {"Dict[PileTypeClayLoamPeat, str]"})
        .method("validate", {arg("self"), arg("shape").ann("Type[_PileShape]")},
                [](py::handle self, py::handle shape) {
                    // A tension configuration has no `pile_type`, so its sand and gravel type is
                    // held against the shape's row. The vibrating user-defined types are accepted
                    // here, provided their factor passed the base's check.
                    validate_against(self, shape, "SectionPile", "Tension Piles (EC7-NL)", "_type_sand_gravel",
                                     "type_sand_gravel");
                },
                {"None"});
    py::object cls = b.build_abstract(kt::bases(created_classes().defining_class("_PileTypeConfig")));
    created_classes().bind(m, "_TensionPileTypeConfig", cls);
}

// Joins a shape with a configuration. The checks of each on its own are done by then; what is
// tested here is whether the two fit together.
void bind_pile_type(py::module_& m) {
    kt::ClassBuilder b(kModule, "_PileType");
    b.method("__init__", {arg("self"), arg("shape").ann("_PileShape"), arg("config").ann("_PileTypeConfig")},
             [](py::handle self, py::handle shape, py::handle config) {
                 // Validation receives the shape's exact class, not the instance, since the table
                 // of allowed types is keyed by class. It comes before the two fields are stored,
                 // so an unfit pair raises first.
                 kt::get(config, "validate")(py::handle(reinterpret_cast<PyObject*>(Py_TYPE(shape.ptr()))));
                 keep(self, "_shape", shape);
                 keep(self, "_config", config);
             },
             {"None"})
        .method("serialize", {arg("self"), arg("name").ann("str")},
                [](py::handle self, py::handle name) -> py::object {
                    // The shape's method has a leading underscore and the configuration's has not;
                    // both are called by name on whatever objects were passed in.
                    py::object shape = kt::get(kt::get(self, "_shape"), "_serialize")();
                    py::object config = kt::get(kt::get(self, "_config"), "serialize")();
                    // The name is given at serialization and is not held by the object, so one
                    // pile type can be written under different names.
                    return ordered({{"name", name}, {"shape", shape}, {"config", config}});
                },
                {kDictResult});
    m.attr("_PileType") = b.build_plain();
}

// A plain record of a pile's position and loads. Values are stored without checks or conversion,
// and everything after `y` must be given by keyword, so two loads cannot be swapped by position.
void bind_pile(py::module_& m) {
    kt::ClassBuilder b(kModule, "_Pile");
    // One float object serves as the default of four arguments, which is harmless because Python
    // floats cannot change.
    py::float_ zero(0.0);
    b.method("__init__",
             {arg("self"), arg("x").ann("float"), arg("y").ann("float"), kwonly("pile_head_level", zero).ann("float"),
              kwonly("surcharge", zero).ann("float"), kwonly("limit_state_str_geo", zero).ann("float"),
              kwonly("serviceability_limit_state", zero).ann("float"),
              kwonly("load_max_min", py::none()).ann("Tuple[float, float]")},
             [](py::handle self, py::handle x, py::handle y, py::handle pile_head_level, py::handle surcharge,
                py::handle limit_state_str_geo, py::handle serviceability_limit_state, py::handle load_max_min) {
                 keep(self, "_x", x);
                 keep(self, "_y", y);
                 keep(self, "_pile_head_level", pile_head_level);
                 keep(self, "_surcharge", surcharge);
                 keep(self, "_limit_state_str_geo", limit_state_str_geo);
                 keep(self, "_serviceability_limit_state", serviceability_limit_state);
                 // None means that there are no alternating loads, and serialization passes it on
                 // as None. A pair is kept in the order given, maximum first.
                 keep(self, "_load_max_min", load_max_min);
             },
             {"None",
              ":param x: [m]\n:param y: [m]\n:param pile_head_level: [m R.L.]\n:param surcharge: [kN/m2]\n"
              ":param limit_state_str_geo: STR/GEO limit-state load [kN]\n"
              ":param serviceability_limit_state: serviceability limit-state load [kN]\n"
              ":param load_max_min: (maximum load [kN], minimum load [kN]); None for no alternating loads"})
        .method("serialize", {arg("self"), arg("name").ann("str")},
                [](py::handle self, py::handle name) -> py::object {
                    // The numbers go out as they were given, and the name comes from the caller,
                    // as for a pile type.
                    return ordered({{"name", name},
                                    {"x", kt::get(self, "_x")},
                                    {"y", kt::get(self, "_y")},
                                    {"pile_head_level", kt::get(self, "_pile_head_level")},
                                    {"surcharge", kt::get(self, "_surcharge")},
                                    {"limit_state_str_geo", kt::get(self, "_limit_state_str_geo")},
                                    {"serviceability_limit_state", kt::get(self, "_serviceability_limit_state")},
                                    {"load_max_min", kt::get(self, "_load_max_min")}});
                },
                {kDictResult});
    m.attr("_Pile") = b.build_plain();
}

}  // namespace

// The base configuration must come first, because the next two look it up while they are being
// built. The enums and shape classes must be in the module before this runs, as the table of valid
// types is filled at once.
void bind_pile_types(py::module_& m) {
    bind_config(m);
    bind_bearing_config(m);
    bind_tension_config(m);
    bind_pile_type(m);
    bind_pile(m);
}

}  // namespace kalvos::pilecap
