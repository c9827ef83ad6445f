// The two kinds of pile model. Their builders turn plain arguments into elements and register them
// last, so a refused call leaves the model as it was.
#include "pilecap_module.hpp"

namespace kalvos::pilecap::model {

namespace {

using kt::arg;
using kt::kwonly;

py::handle g_bearing;  // BearingPilesModel, the defining class of its super() calls
py::handle g_tension;  // TensionPilesModel

py::object register_with(py::handle self, const char* registration, py::handle name, py::handle element) {
    kt::get(self, registration)(name, element);
    return py::none();
}

// The hand-entered CPT record: the ground level is the first value of the first row, and the rows
// are copied so that the caller's list stays the caller's.
py::object hand_entered_cpt(py::handle measurements, py::handle cpt_rule, py::handle min_layer_thickness) {
    py::object first = kt::steal(PySequence_GetItem(measurements.ptr(), 0));
    py::object level = kt::steal(PySequence_GetItem(first.ptr(), 0));
    py::list rows;
    // The copied rows join the collector once the copy is whole: until then every full collection
    // that their allocations set off would walk all rows copied so far, several times the copy's own
    // work for a long one. Only `rows` refers to them meanwhile, and a list the collector does not see
    // only keeps alive what it holds.
    py::object it = kt::steal(PyObject_GetIter(measurements.ptr()));
    while (PyObject* raw = PyIter_Next(it.ptr())) {
        py::object row = py::reinterpret_steal<py::object>(raw);
        py::object copy = kt::steal(PySequence_List(row.ptr()));
        PyObject_GC_UnTrack(copy.ptr());
        kt::check(PyList_Append(rows.ptr(), copy.ptr()));
    }
    if (PyErr_Occurred()) throw py::error_already_set();
    for (Py_ssize_t i = 0; i < PyList_GET_SIZE(rows.ptr()); ++i) PyObject_GC_Track(PyList_GET_ITEM(rows.ptr(), i));
    return own().get("_CPT")(rows, level, cpt_rule, min_layer_thickness, py::arg("imported") = false);
}

// (test name, record) of imported data, and the profile's name: the caller's when given, else the test's.
std::pair<py::object, py::object> imported_cpt(py::handle self, py::handle cpt, py::handle name,
                                               py::handle manual_ground_level, py::handle cpt_rule,
                                               py::handle min_layer_thickness) {
    py::object pair = kt::get(self, "_cpt_from_gef_data")(cpt, manual_ground_level, py::arg("cpt_rule") = cpt_rule,
                                                          py::arg("min_layer_thickness") = min_layer_thickness);
    std::vector<py::object> v = unpack(pair, 2);
    py::object profile_name = kt::truthy(name) ? py::reinterpret_borrow<py::object>(name) : v[0];
    return {profile_name, v[1]};
}

// The profile of each kind around its CPT record, made and imported alike.
py::object bearing_profile(py::handle cpt, py::handle layers, py::handle x, py::handle y, py::handle phreatic_level,
                           py::handle pile_tip_level, py::handle overconsolidation_ratio,
                           py::handle top_positive_skin_friction, py::handle bottom_negative_skin_friction,
                           py::handle expected_ground_level_settlement) {
    return own().get("_Profile")(cpt, layers, x, y, phreatic_level, py::arg("pile_tip_level") = pile_tip_level,
                                 py::arg("overconsolidation_ratio") = overconsolidation_ratio,
                                 py::arg("top_positive_skin_friction") = top_positive_skin_friction,
                                 py::arg("bottom_negative_skin_friction") = bottom_negative_skin_friction,
                                 py::arg("expected_ground_level_settlement") = expected_ground_level_settlement);
}

py::object tension_profile(py::handle cpt, py::handle layers, py::handle x, py::handle y, py::handle phreatic_level,
                           py::handle pile_tip_level, py::handle top_tension_zone) {
    return own().get("_Profile")(cpt, layers, x, y, phreatic_level, py::arg("pile_tip_level") = pile_tip_level,
                                 py::arg("top_tension_zone") = top_tension_zone);
}

py::object model_serialize(py::handle self, py::handle cls, int model_type) {
    py::dict d;
    kt::put(d, "model_type", py::int_(model_type));
    kt::check(PyDict_Update(d.ptr(), kt::super_attr(cls, self, "_serialize")().ptr()));
    return d;
}

py::object model_init(py::handle cls, py::handle self, py::handle construction_sequence,
                      py::handle calculation_options, py::handle excavation_level,
                      py::handle reduction_cone_resistance, py::handle create_default_materials) {
    kt::super_attr(cls, self, "__init__")(construction_sequence, calculation_options, excavation_level,
                                          reduction_cone_resistance,
                                          py::arg("create_default_materials") = create_default_materials);
    return py::none();
}

std::vector<kt::Param> init_params(const char* options_type) {
    return {arg("self"), arg("construction_sequence").ann("ConstructionSequence"),
            arg("calculation_options").ann(options_type), arg("excavation_level").ann("float"),
            arg("reduction_cone_resistance", py::none()).ann("float"),
            kwonly("create_default_materials", py::bool_(true)).ann("bool")};
}

// -- bearing piles ------------------------------------------------------------------------------

void bind_bearing(py::module_& m, py::handle base) {
    kt::ClassBuilder b(kModule, "BearingPilesModel");
    py::object none = py::none(), no = py::bool_(false), nen = member("CPTRule", "NEN");
    b.method("__init__", init_params("BearingPilesCalculationOptions"),
             [](py::handle self, py::handle construction_sequence, py::handle calculation_options,
                py::handle excavation_level, py::handle reduction_cone_resistance,
                py::handle create_default_materials) {
                 return model_init(g_bearing, self, construction_sequence, calculation_options, excavation_level,
                                   reduction_cone_resistance, create_default_materials);
             },
             {"None", constructor_doc("Create a Bearing Piles (EC7-NL) model.")})
        .method("create_material",
                {arg("self"), arg("name").ann("str"), arg("soil_type").ann("SoilType"), arg("gamma_unsat").ann("float"),
                 arg("gamma_sat").ann("float"), arg("friction_angle").ann("float"),
                 arg("diameter_d50", py::float_(0.2)).ann("float"), arg("color", none).ann("Color")},
                [](py::handle self, py::handle name, py::handle soil_type, py::handle gamma_unsat, py::handle gamma_sat,
                   py::handle friction_angle, py::handle diameter_d50, py::handle color) {
                    py::object material = own().get("_Material")(soil_type, gamma_unsat, gamma_sat, color,
                                                                 py::arg("phi") = friction_angle,
                                                                 py::arg("diameter_d50") = diameter_d50);
                    return register_with(self, "_create_material", name, material);
                },
                {"None",
                 "Creates a soil material.\n\n"
                 ":param name: name of the material, at most 25 characters\n"
                 ":param soil_type: soil type\n"
                 ":param gamma_unsat: unsaturated (dry) unit weight [kN/m3]\n"
                 ":param gamma_sat: saturated (wet) unit weight [kN/m3]\n"
                 ":param friction_angle: friction angle phi [degree]\n"
                 ":param diameter_d50: median grain size d50 [mm]\n"
                 ":param color: colour in which the program shows the material; None for white"})
        .method("create_profile",
                {arg("self"), arg("name").ann("str"), arg("layers").ann("List[ProfileLayer]"), arg("x").ann("float"),
                 arg("y").ann("float"), arg("measurements").ann("List[Tuple[float, float]]"),
                 arg("phreatic_level").ann("float"), arg("pile_tip_level").ann("float"),
                 arg("overconsolidation_ratio").ann("float"), arg("top_positive_skin_friction").ann("float"),
                 arg("bottom_negative_skin_friction").ann("float"),
                 arg("expected_ground_level_settlement").ann("float"), kwonly("cpt_rule", nen).ann("CPTRule"),
                 kwonly("min_layer_thickness", py::float_(0.1)).ann("float")},
                [](py::handle self, py::handle name, py::handle layers, py::handle x, py::handle y,
                   py::handle measurements, py::handle phreatic_level, py::handle pile_tip_level,
                   py::handle overconsolidation_ratio, py::handle top_positive_skin_friction,
                   py::handle bottom_negative_skin_friction, py::handle expected_ground_level_settlement,
                   py::handle cpt_rule, py::handle min_layer_thickness) {
                    py::object cpt = hand_entered_cpt(measurements, cpt_rule, min_layer_thickness);
                    py::object profile = bearing_profile(cpt, layers, x, y, phreatic_level, pile_tip_level, overconsolidation_ratio,
                                                         top_positive_skin_friction, bottom_negative_skin_friction,
                                                         expected_ground_level_settlement);
                    return register_with(self, "_create_profile", name, profile);
                },
                {"None",
                 "Creates a profile from measurements entered by hand.\n\n"
                 ":param name: name of the profile, unique\n"
                 ":param layers: the layers, each naming a material of the model\n"
                 ":param x: [m]\n:param y: [m]\n"
                 ":param measurements: rows (level [m], cone resistance qc [MPa])\n"
                 ":param phreatic_level: [m]\n:param pile_tip_level: [m]\n"
                 ":param overconsolidation_ratio: of the bearing zone [-]\n"
                 ":param top_positive_skin_friction: [m]\n:param bottom_negative_skin_friction: [m]\n"
                 ":param expected_ground_level_settlement: [m]\n"
                 ":param cpt_rule: the CPT rule\n:param min_layer_thickness: [m]"})
        .method("import_profile",
                {arg("self"), arg("cpt").ann("GEFData"), arg("layers").ann("List[ProfileLayer]"), arg("x").ann("float"),
                 arg("y").ann("float"), arg("phreatic_level").ann("float"), arg("pile_tip_level").ann("float"),
                 arg("overconsolidation_ratio").ann("float"), arg("top_positive_skin_friction").ann("float"),
                 arg("bottom_negative_skin_friction").ann("float"),
                 arg("expected_ground_level_settlement").ann("float"), arg("name", none).ann("str"),
                 arg("manual_ground_level", none).ann("float"), kwonly("cpt_rule", nen).ann("CPTRule"),
                 kwonly("min_layer_thickness", py::float_(0.1)).ann("float")},
                [](py::handle self, py::handle cpt, py::handle layers, py::handle x, py::handle y,
                   py::handle phreatic_level, py::handle pile_tip_level, py::handle overconsolidation_ratio,
                   py::handle top_positive_skin_friction, py::handle bottom_negative_skin_friction,
                   py::handle expected_ground_level_settlement, py::handle name, py::handle manual_ground_level,
                   py::handle cpt_rule, py::handle min_layer_thickness) {
                    auto [profile_name, record] =
                        imported_cpt(self, cpt, name, manual_ground_level, cpt_rule, min_layer_thickness);
                    py::object profile = bearing_profile(record, layers, x, y, phreatic_level, pile_tip_level, overconsolidation_ratio,
                                                         top_positive_skin_friction, bottom_negative_skin_friction,
                                                         expected_ground_level_settlement);
                    return register_with(self, "_create_profile", profile_name, profile);
                },
                {"None",
                 "Creates a profile from parsed CPT data.\n\n"
                 ":param cpt: the test to import\n"
                 ":param name: name of the profile, unique; None takes the test's name\n"
                 ":param manual_ground_level: ground level [m] in place of the test's own"})
        .method("_create_pile_type", {arg("self"), arg("name").ann("str"), arg("pile_type").ann("_PileType")},
                [](py::handle self, py::handle name, py::handle pile_type) {
                    py::object main = kt::get(kt::get(self, "_calculation_options"), "_main_calculation_type");
                    if (eq(main, member("_MainCalculationType", "VERIFICATION")) &&
                        kt::truthy(kt::get(self, "_pile_types")))
                        model_error(
                            "Cannot create more than 1 pile type in combination with calculation of type 'Verification'");
                    kt::super_attr(g_bearing, self, "_create_pile_type")(name, pile_type);
                },
                {"None"})
        .method("create_pile_type",
                {arg("self"), arg("name").ann("str"), arg("shape").ann("_PileShape"), arg("pile_type").ann("PileType"),
                 arg("slip_layer").ann("PileSlipLayer"), arg("type_sand_gravel", none).ann("PileType"),
                 arg("type_clay_loam_peat", none).ann("PileTypeClayLoamPeat"), arg("type_p", none).ann("PileType"),
                 arg("load_settlement_curve", none).ann("PileLoadUraduzozevCurve"),
                 arg("material", none).ann("PileMaterial"), arg("factor_sand_gravel", none).ann("float"),
                 arg("factor_clay_loam_peat", none).ann("float"), arg("factor_pile_class", none).ann("float"),
                 arg("e_modulus", none).ann("float"), arg("slip_layer_adhesion", none).ann("float"),
                 kwonly("use_pre_2016", no).ann("bool"), kwonly("as_prefab", no).ann("bool"),
                 kwonly("qciii_reduction", none).ann("float"), kwonly("overrule_tip_section_factor", none).ann("float"),
                 kwonly("overrule_tip_shape_factor", none).ann("float")},
                [](py::handle self, py::handle name, py::handle shape, py::handle pile_type, py::handle slip_layer,
                   py::handle type_sand_gravel, py::handle type_clay_loam_peat, py::handle type_p,
                   py::handle load_settlement_curve, py::handle material, py::handle factor_sand_gravel,
                   py::handle factor_clay_loam_peat, py::handle factor_pile_class, py::handle e_modulus,
                   py::handle slip_layer_adhesion, py::handle use_pre_2016, py::handle as_prefab,
                   py::handle qciii_reduction, py::handle overrule_tip_section_factor,
                   py::handle overrule_tip_shape_factor) {
                    py::object config = own().get("_BearingPileTypeConfig")(
                        pile_type, slip_layer, type_sand_gravel, type_clay_loam_peat, type_p, load_settlement_curve,
                        material, factor_sand_gravel, factor_clay_loam_peat, factor_pile_class, e_modulus,
                        slip_layer_adhesion, use_pre_2016, as_prefab, qciii_reduction, overrule_tip_section_factor,
                        overrule_tip_shape_factor);
                    py::object pile_type_object = own().get("_PileType")(shape, config);
                    return register_with(self, "_create_pile_type", name, pile_type_object);
                },
                {"None",
                 "Creates a pile type.\n\n"
                 ":param name: name of the pile type, unique, at most 10 characters\n"
                 ":param shape: the pile shape\n"
                 ":param pile_type: predefined or user-defined pile type; only some are valid with a given shape\n"
                 ":param slip_layer: the slip layer\n"
                 ":param factor_sand_gravel: needed when type_sand_gravel is user-defined\n"
                 ":param factor_clay_loam_peat: needed when type_clay_loam_peat is user-defined\n"
                 ":param factor_pile_class: needed when type_p is user-defined\n"
                 ":param e_modulus: Young's modulus [kN/m2], needed when material is user-defined\n"
                 ":param slip_layer_adhesion: representative cohesion [kN/m2], needed when slip_layer is "
                 "user-defined\n"
                 ":param qciii_reduction: [%]"})
        .method("create_pile",
                {arg("self"), arg("name").ann("str"), arg("x").ann("float"), arg("y").ann("float"),
                 arg("pile_head_level").ann("float"), arg("surcharge").ann("float"),
                 arg("limit_state_str_geo").ann("float"), arg("serviceability_limit_state").ann("float")},
                [](py::handle self, py::handle name, py::handle x, py::handle y, py::handle pile_head_level,
                   py::handle surcharge, py::handle limit_state_str_geo, py::handle serviceability_limit_state) {
                    py::object pile = own().get("_Pile")(
                        x, y, py::arg("pile_head_level") = pile_head_level, py::arg("surcharge") = surcharge,
                        py::arg("limit_state_str_geo") = limit_state_str_geo,
                        py::arg("serviceability_limit_state") = serviceability_limit_state);
                    return register_with(self, "_create_pile", name, pile);
                },
                {"None",
                 "Creates a pile.\n\n"
                 ":param name: name of the pile, unique, at most 10 characters\n"
                 ":param x: [m]\n:param y: [m]\n:param pile_head_level: [m R.L.]\n:param surcharge: [kN/m2]\n"
                 ":param limit_state_str_geo: [kN]\n:param serviceability_limit_state: [kN]"})
        .property("_default_materials", [](py::handle) { return default_materials(false); }, nullptr, {"List[tuple]"})
        .method("_serialize", {arg("self")}, [](py::handle self) { return model_serialize(self, g_bearing, 0); },
                {kDictResult});
    py::object cls = b.build_abstract(kt::bases(base));
    g_bearing = keep_class(cls);
    m.attr("BearingPilesModel") = cls;
}

// -- tension piles ------------------------------------------------------------------------------

void bind_tension(py::module_& m, py::handle base) {
    kt::ClassBuilder b(kModule, "TensionPilesModel");
    py::object none = py::none(), nen = member("CPTRule", "NEN");
    b.method("__init__", init_params("TensionPilesCalculationOptions"),
             [](py::handle self, py::handle construction_sequence, py::handle calculation_options,
                py::handle excavation_level, py::handle reduction_cone_resistance,
                py::handle create_default_materials) {
                 return model_init(g_tension, self, construction_sequence, calculation_options, excavation_level,
                                   reduction_cone_resistance, create_default_materials);
             },
             {"None", constructor_doc("Create a Tension Piles (EC7-NL) model.")})
        .method("create_material",
                {arg("self"), arg("name").ann("str"), arg("soil_type").ann("SoilType"), arg("gamma_unsat").ann("float"),
                 arg("gamma_sat").ann("float"), arg("friction_angle").ann("float"),
                 arg("diameter_d50", py::float_(0.2)).ann("float"),
                 arg("max_cone_resist_type", member("MaxConeResistType", "STANDARD")).ann("MaxConeResistType"),
                 arg("max_cone_resist", py::float_(0.0)).ann("float"), arg("apply_tension", py::bool_(true)).ann("bool"),
                 arg("min_void_ratio", py::float_(0.4)).ann("float"), arg("max_void_ratio", py::float_(0.8)).ann("float"),
                 arg("color", none).ann("Color")},
                [](py::handle self, py::handle name, py::handle soil_type, py::handle gamma_unsat, py::handle gamma_sat,
                   py::handle friction_angle, py::handle diameter_d50, py::handle max_cone_resist_type,
                   py::handle max_cone_resist, py::handle apply_tension, py::handle min_void_ratio,
                   py::handle max_void_ratio, py::handle color) {
                    py::object material = own().get("_Material")(
                        soil_type, gamma_unsat, gamma_sat, color, py::arg("phi") = friction_angle,
                        py::arg("diameter_d50") = diameter_d50, py::arg("max_cone_resist_type") = max_cone_resist_type,
                        py::arg("max_cone_resist") = max_cone_resist, py::arg("use_tension") = apply_tension,
                        py::arg("min_void_ratio") = min_void_ratio, py::arg("max_void_ratio") = max_void_ratio);
                    return register_with(self, "_create_material", name, material);
                },
                {"None",
                 "Creates a soil material.\n\n"
                 ":param name: name of the material, at most 25 characters\n"
                 ":param soil_type: soil type\n"
                 ":param gamma_unsat: unsaturated (dry) unit weight [kN/m3]\n"
                 ":param gamma_sat: saturated (wet) unit weight [kN/m3]\n"
                 ":param friction_angle: friction angle phi [degree]\n"
                 ":param diameter_d50: median grain size d50 [mm]\n"
                 ":param max_cone_resist_type: standard or manual maximum cone resistance\n"
                 ":param max_cone_resist: maximum cone resistance [MPa]\n"
                 ":param apply_tension: whether the layer takes tension\n"
                 ":param min_void_ratio: [-]\n:param max_void_ratio: [-]\n"
                 ":param color: colour in which the program shows the material; None for white"})
        .method("create_profile",
                {arg("self"), arg("name").ann("str"), arg("layers").ann("List[ProfileLayer]"), arg("x").ann("float"),
                 arg("y").ann("float"), arg("measurements").ann("List[Tuple[float, float]]"),
                 arg("phreatic_level").ann("float"), arg("pile_tip_level").ann("float"),
                 arg("top_tension_zone").ann("float"), kwonly("cpt_rule", nen).ann("CPTRule"),
                 kwonly("min_layer_thickness", py::float_(0.1)).ann("float")},
                [](py::handle self, py::handle name, py::handle layers, py::handle x, py::handle y,
                   py::handle measurements, py::handle phreatic_level, py::handle pile_tip_level,
                   py::handle top_tension_zone, py::handle cpt_rule, py::handle min_layer_thickness) {
                    py::object cpt = hand_entered_cpt(measurements, cpt_rule, min_layer_thickness);
                    py::object profile = tension_profile(cpt, layers, x, y, phreatic_level, pile_tip_level, top_tension_zone);
                    return register_with(self, "_create_profile", name, profile);
                },
                {"None",
                 "Creates a profile from measurements entered by hand.\n\n"
                 ":param name: name of the profile, unique\n"
                 ":param measurements: rows (level [m], cone resistance qc [MPa])\n"
                 ":param top_tension_zone: top of the tension zone [m]"})
        .method("import_profile",
                {arg("self"), arg("cpt").ann("GEFData"), arg("layers").ann("List[ProfileLayer]"), arg("x").ann("float"),
                 arg("y").ann("float"), arg("phreatic_level").ann("float"), arg("pile_tip_level").ann("float"),
                 arg("top_tension_zone").ann("float"), arg("name", none).ann("str"),
                 arg("manual_ground_level", none).ann("float"), kwonly("cpt_rule", nen).ann("CPTRule"),
                 kwonly("min_layer_thickness", py::float_(0.1)).ann("float")},
                [](py::handle self, py::handle cpt, py::handle layers, py::handle x, py::handle y,
                   py::handle phreatic_level, py::handle pile_tip_level, py::handle top_tension_zone,
                   py::handle name, py::handle manual_ground_level, py::handle cpt_rule,
                   py::handle min_layer_thickness) {
                    auto [profile_name, record] =
                        imported_cpt(self, cpt, name, manual_ground_level, cpt_rule, min_layer_thickness);
                    py::object profile = tension_profile(record, layers, x, y, phreatic_level, pile_tip_level, top_tension_zone);
                    return register_with(self, "_create_profile", profile_name, profile);
                },
                {"None",
                 "Creates a profile from parsed CPT data.\n\n"
                 ":param cpt: the test to import\n"
                 ":param name: name of the profile, unique; None takes the test's name\n"
                 ":param manual_ground_level: ground level [m] in place of the test's own"})
        .method("create_pile_type",
                {arg("self"), arg("name").ann("str"), arg("shape").ann("_PileShape"),
                 arg("type_sand_gravel").ann("PileType"), arg("type_clay_loam_peat").ann("PileTypeClayLoamPeat"),
                 arg("material").ann("PileMaterial"), arg("factor_sand_gravel", none).ann("float"),
                 arg("factor_clay_loam_peat", none).ann("float"), arg("unit_weight_material", none).ann("float")},
                [](py::handle self, py::handle name, py::handle shape, py::handle type_sand_gravel,
                   py::handle type_clay_loam_peat, py::handle material, py::handle factor_sand_gravel,
                   py::handle factor_clay_loam_peat, py::handle unit_weight_material) {
                    py::object config = own().get("_TensionPileTypeConfig")(type_sand_gravel, type_clay_loam_peat,
                                                                            material, factor_sand_gravel,
                                                                            factor_clay_loam_peat, unit_weight_material);
                    py::object pile_type_object = own().get("_PileType")(shape, config);
                    return register_with(self, "_create_pile_type", name, pile_type_object);
                },
                {"None",
                 "Creates a pile type.\n\n"
                 ":param name: name of the pile type, unique, at most 10 characters\n"
                 ":param shape: the pile shape\n"
                 ":param type_sand_gravel: pile type for alpha_t of sand and gravel; only some are valid with a "
                 "given shape\n"
                 ":param unit_weight_material: [kN/m3], needed when material is user-defined"})
        .method("create_pile",
                {arg("self"), arg("name").ann("str"), arg("x").ann("float"), arg("y").ann("float"),
                 arg("pile_head_level").ann("float"), arg("load_max_min", none).ann("Tuple[float, float]")},
                [](py::handle self, py::handle name, py::handle x, py::handle y, py::handle pile_head_level,
                   py::handle load_max_min) {
                    py::object pile = own().get("_Pile")(x, y, py::arg("pile_head_level") = pile_head_level,
                                                         py::arg("load_max_min") = load_max_min);
                    return register_with(self, "_create_pile", name, pile);
                },
                {"None",
                 "Creates a pile.\n\n"
                 ":param name: name of the pile, unique, at most 10 characters\n"
                 ":param x: [m]\n:param y: [m]\n:param pile_head_level: [m R.L.]\n"
                 ":param load_max_min: (maximum load [kN], minimum load [kN]); None for no alternating loads"})
        .property("_default_materials", [](py::handle) { return default_materials(true); }, nullptr, {"List[tuple]"})
        .method("_serialize", {arg("self")}, [](py::handle self) { return model_serialize(self, g_tension, 1); },
                {kDictResult});
    py::object cls = b.build_abstract(kt::bases(base));
    g_tension = keep_class(cls);
    m.attr("TensionPilesModel") = cls;
}

}  // namespace

void bind_kinds(py::module_& m) {
    py::object base = own().get("_Model");
    bind_bearing(m, base);
    bind_tension(m, base);
}

}  // namespace kalvos::pilecap::model
