// The two kinds of pile model: one set of methods, made for each kind from the row of what sets the
// kind apart. The builders turn plain arguments into elements and register them last, so a refused
// call leaves the model as it was.
#include "pilecap_module.hpp"

#include "kt/rows.hpp"

namespace kalvos::pilecap::model {

namespace {

using kt::arg;
using kt::kwonly;

// Looks up the registration on the model, so a kind's own version, such as the bearing kind's
// _create_pile_type, runs before the one of _Model. An error from it passes straight to the
// caller. The None returned is the result of the public builder method.
py::object register_with(py::handle self, const char* registration, py::handle name, py::handle element) {
    kt::get(self, registration)(name, element);
    return py::none();
}

// The hand-entered CPT record: the ground level is the first value of the first row, and the rows
// are copied so that the caller's list stays the caller's.
py::object hand_entered_cpt(py::handle measurements, py::handle cpt_rule, py::handle min_layer_thickness) {
    // Rows (0.5, 3.2) and (0.4, 4.1) give a ground level of 0.5. An empty list fails here with an
    // index error, before anything is copied. The argument must be a sequence, since it is indexed
    // here and iterated again below.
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
        // PySequence_List makes a new list even when the row is a list already, and turns a tuple
        // into a list. Only the row is copied, not the values in it.
        py::object copy = kt::steal(PySequence_List(row.ptr()));
        // If a later row fails, the copies made so far are freed together with rows. Freeing an
        // untracked list is allowed, so the error path needs no tracking step of its own.
        PyObject_GC_UnTrack(copy.ptr());
        // Append takes its own reference and the local one ends with this pass, which leaves rows
        // as the one owner of the copy.
        kt::check(PyList_Append(rows.ptr(), copy.ptr()));
    }
    if (PyErr_Occurred()) throw py::error_already_set();
    // Each copy must be tracked exactly once, since tracking an object twice is an error in
    // Python. That holds because every entry is a separate new list. It has to happen before rows
    // is handed to _CPT, where other code can start to refer to the rows.
    for (Py_ssize_t i = 0; i < PyList_GET_SIZE(rows.ptr()); ++i) PyObject_GC_Track(PyList_GET_ITEM(rows.ptr(), i));
    // The same four positional arguments as in cpt_from_gef_data, but marked as not imported and
    // without the descriptive values a parsed test brings.
    return module_globals().get("_CPT")(rows, level, cpt_rule, min_layer_thickness, py::arg("imported") = false);
}

// (test name, record) of imported data, and the profile's name: the caller's when given, else the test's.
std::pair<py::object, py::object> imported_cpt(py::handle self, py::handle cpt, py::handle name,
                                               py::handle manual_ground_level, py::handle cpt_rule,
                                               py::handle min_layer_thickness) {
    // Called through the model, so that a subclass can supply its own conversion. The result must
    // be a pair in the order name, record, as cpt_from_gef_data returns it.
    py::object pair = kt::get(self, "_cpt_from_gef_data")(cpt, manual_ground_level, py::arg("cpt_rule") = cpt_rule,
                                                          py::arg("min_layer_thickness") = min_layer_thickness);
    std::vector<py::object> v = unpack(pair, 2);
    // The test is for truth and not for None, so an empty name also falls back to the test's name.
    py::object profile_name = kt::truthy(name) ? py::reinterpret_borrow<py::object>(name) : v[0];
    return {profile_name, v[1]};
}

// Puts model_type first and then merges in the shared document from _Model. Dictionaries keep
// insertion order, so model_type also leads the finished document. An equal key in the shared part
// would overwrite it, so _Model must not write one.
py::object model_serialize(py::handle self, py::handle cls, int model_type) {
    py::dict d;
    kt::put(d, "model_type", py::int_(model_type));
    // The lookup starts after cls, the class that defines this method, and not after the type of
    // self. With the type of self, a Python subclass of a kind would find this same method again
    // and recurse without end.
    kt::check(PyDict_Update(d.ptr(), kt::super_attr(cls, self, "_serialize")().ptr()));
    return d;
}

py::object model_init(py::handle cls, py::handle self, py::handle construction_sequence,
                      py::handle calculation_options, py::handle excavation_level,
                      py::handle reduction_cone_resistance, py::handle create_default_materials) {
    // Hands the arguments on in the order of _Model's constructor; only create_default_materials
    // has to go by keyword, as it is declared keyword-only there.
    kt::super_attr(cls, self, "__init__")(construction_sequence, calculation_options, excavation_level,
                                          reduction_cone_resistance,
                                          py::arg("create_default_materials") = create_default_materials);
    return py::none();
}

// The two constructors differ only in the type named for calculation_options. The order here must
// stay that of the arguments of the lambda in bind_kind, which receives them by position.
std::vector<kt::Param> init_params(const char* options_type) {
    return {arg("self"), arg("construction_sequence").ann("ConstructionSequence"),
            arg("calculation_options").ann(options_type), arg("excavation_level").ann("float"),
            arg("reduction_cone_resistance", py::none()).ann("float"),
            kwonly("create_default_materials", py::bool_(true)).ann("bool")};
}

// A parameter a kind adds to a shared method, and the keyword under which the method hands it on.
struct Extra {
    // The name, default and annotation the caller sees. It can differ from key: the tension kind's
    // apply_tension is handed to _Material as use_tension.
    kt::Param param;
    const char* key;
};

// What sets a kind of model apart; everything else its methods share.
struct Kind {
    // Serves as the Python class name and also as the key under which created_classes finds the
    // class for the calls to its base.
    const char* cls;
    const char* options_type;  // of calculation_options
    const char* summary;       // the constructor documentation's first line
    int model_type;            // in the model document
    bool tension;              // which default materials
    std::vector<Extra> material;  // create_material's, after diameter_d50, for _Material
    const char* material_doc;
    std::vector<Extra> zones;  // the profile methods', after pile_tip_level, for _Profile
    const char* profile_doc;
    const char* config_cls;          // the pile type configuration
    // Passed by position, so the order here has to be that of the configuration class's
    // constructor.
    std::vector<kt::Param> config;   // create_pile_type's, after shape, passed to it in order
    const char* pile_type_doc;
    // When set, it is bound under the name _create_pile_type, which register_with looks up; when
    // empty, the model inherits the one of _Model.
    kt::Body pile_type_rule;         // a _create_pile_type in front of _Model's; empty: none
    std::vector<Extra> loads;        // create_pile's, after pile_head_level, for _Pile
    const char* pile_doc;
};

constexpr const char* kImportDoc =
    "Creates a profile from parsed CPT data.\n\n"
    ":param cpt: the test to import\n"
    ":param name: name of the profile, unique; None takes the test's name\n"
    ":param manual_ground_level: ground level [m] in place of the test's own";

// Gives just the parameters of the extras, in order, for joining into a method's parameter list.
// The keywords are dealt with apart from this, in Keywords.
std::vector<kt::Param> params_of(const std::vector<Extra>& extras) {
    std::vector<kt::Param> out;
    for (const Extra& e : extras) out.push_back(e.param);
    return out;
}

// The extras of a call as keyword arguments, their slots found by name when the method is made.
class Keywords {
public:
    // Finds the slots once, at binding, so that a call does no search by name. Here params has to
    // be the full list of the method that will use the object: the same extras stand at different
    // slots in different methods.
    Keywords(const std::vector<kt::Param>& params, const std::vector<Extra>& extras) {
        for (const Extra& e : extras) rows_.emplace_back(kt::interned(e.key), kt::slot_of(params, e.param.name));
    }
    // `kwargs` followed by the extras.
    void add_to(py::dict& kwargs, const kt::Args& a) const {
        // An extra whose key is already in kwargs would replace that value, so a kind's keys must
        // differ from the keywords the shared method sets itself.
        for (const auto& [key, slot] : rows_) kt::check(PyDict_SetItem(kwargs.ptr(), key, a.value(slot).ptr()));
    }

private:
    // Keyword and slot of each extra. The keys are plain pointers that this class neither counts
    // nor releases, so a copy of the object can be kept inside a method's lambda at little cost.
    std::vector<std::pair<PyObject*, size_t>> rows_;
};

// Makes an element of a module class found by name at the time of the call. The class therefore
// does not have to exist yet when the methods are bound. Errors from its constructor come out
// here, before any registration.
py::object make(const char* cls, py::tuple args, const py::dict& kwargs) {
    return kt::steal(PyObject_Call(module_globals().get(cls).ptr(), args.ptr(), kwargs.ptr()));
}

// Binds create_material, which splits its arguments in two: the name goes to the registry,
// everything else to _Material. The length and duplicate checks on the name are left to
// _create_material.
void add_material(kt::ClassBuilder& b, const Kind& k) {
    // The extras stand between diameter_d50 and color, so color is the eighth parameter for
    // bearing piles, which have no extras here, and the thirteenth for tension piles, which have
    // five. This is why slots are looked up by name and not written as numbers.
    const std::vector<kt::Param> params = kt::join<kt::Param>(
        {{arg("self"), arg("name").ann("str"), arg("soil_type").ann("SoilType"), arg("gamma_unsat").ann("float"),
          arg("gamma_sat").ann("float"), arg("friction_angle").ann("float"),
          arg("diameter_d50", py::float_(0.2)).ann("float")},
         params_of(k.material), {arg("color", py::none()).ann("Color")}});
    const size_t self = kt::slot_of(params, "self"), name = kt::slot_of(params, "name"),
                 soil_type = kt::slot_of(params, "soil_type"), gamma_unsat = kt::slot_of(params, "gamma_unsat"),
                 gamma_sat = kt::slot_of(params, "gamma_sat"), friction_angle = kt::slot_of(params, "friction_angle"),
                 diameter_d50 = kt::slot_of(params, "diameter_d50"), color = kt::slot_of(params, "color");
    Keywords extras(params, k.material);
    // The lambda captures by value because it runs long after this function has returned; a
    // reference to params, extras or a slot would then point at nothing.
    b.method("create_material", params,
             [=](const kt::Args& a) {
                 py::dict kwargs;
                 // The public name friction_angle becomes phi, the keyword under which the default
                 // materials hand on the same value.
                 kt::put<"phi">(kwargs, a.value(friction_angle));
                 kt::put<"diameter_d50">(kwargs, a.value(diameter_d50));
                 extras.add_to(kwargs, a);
                 // The first three positions are the same as in create_default_materials. The
                 // colour goes along as the fourth, as None when the caller gave none.
                 py::tuple args = py::make_tuple(a.value(soil_type), a.value(gamma_unsat), a.value(gamma_sat),
                                                 a.value(color));
                 py::object material = make("_Material", args, kwargs);
                 return register_with(a.value(self), "_create_material", a.value(name), material);
             },
             {"None", k.material_doc});
}

// create_profile (from measurements entered by hand) and import_profile (from a parsed test): the
// same profile around a CPT record.
void add_profiles(kt::ClassBuilder& b, const Kind& k) {
    py::object nen = member("CPTRule", "NEN");
    // These two are keyword-only and therefore close both parameter lists. They describe the CPT
    // record and are passed to it, not to _Profile.
    const std::vector<kt::Param> tail = {kwonly("cpt_rule", nen).ann("CPTRule"),
                                         kwonly("min_layer_thickness", py::float_(0.1)).ann("float")};
    // Everything up to the zones is required here, including the name, since measurements entered
    // by hand bring no name of their own.
    const std::vector<kt::Param> made = kt::join<kt::Param>(
        {{arg("self"), arg("name").ann("str"), arg("layers").ann("List[ProfileLayer]"), arg("x").ann("float"),
          arg("y").ann("float"), arg("measurements").ann("List[Tuple[float, float]]"),
          arg("phreatic_level").ann("float"), arg("pile_tip_level").ann("float")},
         params_of(k.zones), tail});
    // The name moves behind the zones and becomes optional, because the parsed test has one to
    // fall back on. Parameters with a default have to follow those without, which fixes its place
    // after the zones.
    const std::vector<kt::Param> imported = kt::join<kt::Param>(
        {{arg("self"), arg("cpt").ann("GEFData"), arg("layers").ann("List[ProfileLayer]"), arg("x").ann("float"),
          arg("y").ann("float"), arg("phreatic_level").ann("float"), arg("pile_tip_level").ann("float")},
         params_of(k.zones),
         {arg("name", py::none()).ann("str"), arg("manual_ground_level", py::none()).ann("float")}, tail});
    // The rows both methods read, found in each method's own table.
    struct Slots {
        size_t self, name, layers, x, y, phreatic_level, pile_tip_level, cpt_rule, min_layer_thickness;
    };
    // Run once for each method, because the same name has a different slot in each: phreatic_level
    // is seventh in create_profile and sixth in import_profile.
    auto slots = [](const std::vector<kt::Param>& p) {
        return Slots{kt::slot_of(p, "self"),           kt::slot_of(p, "name"),
                     kt::slot_of(p, "layers"),         kt::slot_of(p, "x"),
                     kt::slot_of(p, "y"),              kt::slot_of(p, "phreatic_level"),
                     kt::slot_of(p, "pile_tip_level"), kt::slot_of(p, "cpt_rule"),
                     kt::slot_of(p, "min_layer_thickness")};
    };
    // Builds the profile around a finished CPT record, whichever way it was made. The slots and
    // the zones must both come from the method that received the call; mixing the two methods'
    // tables would read the wrong arguments without an error.
    auto profile = [](const Slots& s, const Keywords& zones, const kt::Args& a, py::handle cpt) {
        py::dict kwargs;
        kt::put<"pile_tip_level">(kwargs, a.value(s.pile_tip_level));
        zones.add_to(kwargs, a);
        py::tuple args = py::make_tuple(cpt, a.value(s.layers), a.value(s.x), a.value(s.y), a.value(s.phreatic_level));
        return make("_Profile", args, kwargs);
    };
    const Slots m = slots(made), i = slots(imported);
    const size_t measurements = kt::slot_of(made, "measurements"), cpt = kt::slot_of(imported, "cpt"),
                 manual_ground_level = kt::slot_of(imported, "manual_ground_level");
    // Two objects for the same zones: the first zone is the ninth parameter of create_profile but
    // the eighth of import_profile.
    Keywords made_zones(made, k.zones), imported_zones(imported, k.zones);
    b.method("create_profile", made,
             [=](const kt::Args& a) {
                 // The record comes first because the profile takes it as its first argument.
                 // Registration is last, and there the layers are checked against the model's
                 // materials.
                 py::object record = hand_entered_cpt(a.value(measurements), a.value(m.cpt_rule),
                                                      a.value(m.min_layer_thickness));
                 return register_with(a.value(m.self), "_create_profile", a.value(m.name),
                                      profile(m, made_zones, a, record));
             },
             {"None", k.profile_doc})
        .method("import_profile", imported,
                [=](const kt::Args& a) {
                    // The name is settled here as well: the caller's, or else the one found in the
                    // test. It then meets the same duplicate check as a name given to
                    // create_profile.
                    auto [profile_name, record] = imported_cpt(a.value(i.self), a.value(cpt), a.value(i.name),
                                                               a.value(manual_ground_level), a.value(i.cpt_rule),
                                                               a.value(i.min_layer_thickness));
                    return register_with(a.value(i.self), "_create_profile", profile_name,
                                         profile(i, imported_zones, a, record));
                },
                {"None", kImportDoc});
}

void add_pile_types(kt::ClassBuilder& b, const Kind& k) {
    // An empty function is false, so the method is added only for a kind that has a rule. Binding
    // it when empty would hide _Model's registration behind a method without a body.
    if (k.pile_type_rule)
        b.method("_create_pile_type", {arg("self"), arg("name").ann("str"), arg("pile_type").ann("_PileType")},
                 k.pile_type_rule, {"None"});
    const std::vector<kt::Param> params = kt::join<kt::Param>(
        {{arg("self"), arg("name").ann("str"), arg("shape").ann("_PileShape")}, k.config});
    const size_t self = kt::slot_of(params, "self"), name = kt::slot_of(params, "name"),
                 shape = kt::slot_of(params, "shape");
    // Slots in the order of k.config, which becomes the order of the positional arguments for the
    // configuration class.
    std::vector<size_t> config_slots;
    for (const kt::Param& p : k.config) config_slots.push_back(kt::slot_of(params, p.name));
    // Copies out the pointer, so that the lambda holds the class name and not a reference to k.
    const char* config_cls = k.config_cls;
    b.method("create_pile_type", params,
             [=](const kt::Args& a) {
                 // Every place of the new tuple must be filled before it is used, which the loop
                 // does by running over the same count. For tension piles this gives six values,
                 // from type_sand_gravel to unit_weight_material. Options the caller left out are
                 // passed as their defaults.
                 py::tuple values(config_slots.size());
                 for (size_t j = 0; j < config_slots.size(); ++j)
                     values[j] = py::reinterpret_borrow<py::object>(a.value(config_slots[j]));
                 // Made in two steps: the configuration takes the options of the kind, and
                 // _PileType joins it to the shape. Either constructor can refuse its arguments,
                 // and the model is then still untouched.
                 py::object config = make(config_cls, values, py::dict());
                 py::object pile_type = make("_PileType", py::make_tuple(a.value(shape), config), py::dict());
                 return register_with(a.value(self), "_create_pile_type", a.value(name), pile_type);
             },
             {"None", k.pile_type_doc});
}

// Binds create_pile. Position and head level are common to both kinds; the loads differ and are
// added as keywords. The limits on name length and number of piles are checked in _Model's
// _create_pile, after the pile has been made.
void add_piles(kt::ClassBuilder& b, const Kind& k) {
    const std::vector<kt::Param> params = kt::join<kt::Param>(
        {{arg("self"), arg("name").ann("str"), arg("x").ann("float"), arg("y").ann("float"),
          arg("pile_head_level").ann("float")},
         params_of(k.loads)});
    const size_t self = kt::slot_of(params, "self"), name = kt::slot_of(params, "name"), x = kt::slot_of(params, "x"),
                 y = kt::slot_of(params, "y"), pile_head_level = kt::slot_of(params, "pile_head_level");
    Keywords loads(params, k.loads);
    b.method("create_pile", params,
             [=](const kt::Args& a) {
                 py::dict kwargs;
                 kt::put<"pile_head_level">(kwargs, a.value(pile_head_level));
                 // Bearing piles add three loads here, and tension piles a single pair of loads
                 // under one keyword.
                 loads.add_to(kwargs, a);
                 py::object pile = make("_Pile", py::make_tuple(a.value(x), a.value(y)), kwargs);
                 return register_with(a.value(self), "_create_pile", a.value(name), pile);
             },
             {"None", k.pile_doc});
}

// Makes one class from a row of differences. The lambdas for the constructor and for _serialize
// keep the pointer k itself, so the Kind has to live as long as the class does and must not be
// deleted or placed on the stack.
void bind_kind(py::module_& m, py::handle base, Kind* k) {
    kt::ClassBuilder b(kModule, k->cls);
    b.method("__init__", init_params(k->options_type),
             [k](py::handle self, py::handle construction_sequence, py::handle calculation_options,
                 py::handle excavation_level, py::handle reduction_cone_resistance,
                 py::handle create_default_materials) {
                 // The class is looked up at each call because it does not exist yet when this
                 // lambda is made: it is built and bound at the end of this function.
                 return model_init(created_classes().defining_class(k->cls), self, construction_sequence, calculation_options, excavation_level,
                                   reduction_cone_resistance, create_default_materials);
             },
             {"None", constructor_doc(k->summary)});
    // These functions fill the builder from the row, so they must all run before the class is
    // built.
    add_material(b, *k);
    add_profiles(b, *k);
    add_pile_types(b, *k);
    add_piles(b, *k);
    const bool tension = k->tension;
    // Supplies the property that _Model leaves abstract and reads in _create_default_materials.
    // The rows are built again at each read, so changing a returned list does not affect later
    // models.
    b.property("_default_materials", [tension](py::handle) { return default_materials(tension); }, nullptr,
               {"List[tuple]"})
        .method("_serialize", {arg("self")},
                [k](py::handle self) { return model_serialize(self, created_classes().defining_class(k->cls), k->model_type); }, {kDictResult});
    py::object cls = b.build_abstract(kt::bases(base));
    // Puts the class in the module and records it under the name that defining_class is asked for.
    // Until this has run, the constructor and _serialize cannot find their class.
    created_classes().bind(m, k->cls, cls);
}

Kind* bearing() {
    // Default values shared by the parameters below.
    py::object none = py::none(), no = py::bool_(false);
    auto* k = new Kind{};  // its methods refer to it: kept for the process
    k->cls = "BearingPilesModel";
    k->options_type = "BearingPilesCalculationOptions";
    k->summary = "Create a Bearing Piles (EC7-NL) model.";
    // Bearing piles are written as 0 and tension piles as 1 in the model document; the number
    // tells the two kinds apart there, so it must stay different for each.
    k->model_type = 0;
    k->tension = false;
    k->material_doc =
        "Creates a soil material.\n\n"
        ":param name: name of the material, at most 25 characters\n"
        ":param soil_type: soil type\n"
        ":param gamma_unsat: unsaturated (dry) unit weight [kN/m3]\n"
        ":param gamma_sat: saturated (wet) unit weight [kN/m3]\n"
        ":param friction_angle: friction angle phi [degree]\n"
        ":param diameter_d50: median grain size d50 [mm]\n"
        ":param color: colour in which the program shows the material; None for white";
    // Here the parameter and the keyword have the same name. None has a default, so all four are
    // required in both profile methods, and their order in this list is the order in which callers
    // may give them by position.
    for (const char* zone : {"overconsolidation_ratio", "top_positive_skin_friction", "bottom_negative_skin_friction",
                             "expected_ground_level_settlement"})
        k->zones.push_back({arg(zone).ann("float"), zone});
    k->profile_doc =
        "Creates a profile from measurements entered by hand.\n\n"
        ":param name: name of the profile, unique\n"
        ":param layers: the layers, each naming a material of the model\n"
        ":param x: [m]\n:param y: [m]\n"
        ":param measurements: rows (level [m], cone resistance qc [MPa])\n"
        ":param phreatic_level: [m]\n:param pile_tip_level: [m]\n"
        ":param overconsolidation_ratio: of the bearing zone [-]\n"
        ":param top_positive_skin_friction: [m]\n:param bottom_negative_skin_friction: [m]\n"
        ":param expected_ground_level_settlement: [m]\n"
        ":param cpt_rule: the CPT rule\n:param min_layer_thickness: [m]";
    k->config_cls = "_BearingPileTypeConfig";
    // These become 17 positional arguments of the configuration class. The last five are
    // keyword-only for the caller, yet they too are handed on by position, so inserting or moving
    // one shifts the values after it.
    k->config = {arg("pile_type").ann("PileType"), arg("slip_layer").ann("PileSlipLayer"),
                 arg("type_sand_gravel", none).ann("PileType"),
                 arg("type_clay_loam_peat", none).ann("PileTypeClayLoamPeat"), arg("type_p", none).ann("PileType"),
                 arg("load_settlement_curve", none).ann("PileLoadUraduzozevCurve"),
                 arg("material", none).ann("PileMaterial"), arg("factor_sand_gravel", none).ann("float"),
                 arg("factor_clay_loam_peat", none).ann("float"), arg("factor_pile_class", none).ann("float"),
                 arg("e_modulus", none).ann("float"), arg("slip_layer_adhesion", none).ann("float"),
                 kwonly("use_pre_2016", no).ann("bool"), kwonly("as_prefab", no).ann("bool"),
                 kwonly("qciii_reduction", none).ann("float"),
                 kwonly("overrule_tip_section_factor", none).ann("float"),
                 kwonly("overrule_tip_shape_factor", none).ann("float")};
    k->pile_type_doc =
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
        ":param qciii_reduction: [%]";
    // A verification takes one pile type.
    k->pile_type_rule = [k](py::handle self, py::handle name, py::handle pile_type) {
        py::object main = kt::get(kt::get(self, "_calculation_options"), "_main_calculation_type");
        // Refuses a pile type when the calculation is a verification and the registry already
        // holds one; the first is accepted. This comes before _Model's duplicate check, so a
        // second type gets this message even if its name is taken. Other calculation types go
        // straight on.
        if (eq(main, member("_MainCalculationType", "VERIFICATION")) && kt::truthy(kt::get(self, "_pile_types")))
            model_error("Cannot create more than 1 pile type in combination with calculation of type 'Verification'");
        // Goes past this class to _Model's registration. Calling _create_pile_type on self instead
        // would find this rule again.
        kt::super_attr(created_classes().defining_class(k->cls), self, "_create_pile_type")(name, pile_type);
    };
    // All three loads are required, since none is given a default.
    for (const char* load : {"surcharge", "limit_state_str_geo", "serviceability_limit_state"})
        k->loads.push_back({arg(load).ann("float"), load});
    k->pile_doc =
        "Creates a pile.\n\n"
        ":param name: name of the pile, unique, at most 10 characters\n"
        ":param x: [m]\n:param y: [m]\n:param pile_head_level: [m R.L.]\n:param surcharge: [kN/m2]\n"
        ":param limit_state_str_geo: [kN]\n:param serviceability_limit_state: [kN]";
    return k;
}

Kind* tension() {
    py::object none = py::none();
    auto* k = new Kind{};  // its methods refer to it: kept for the process
    k->cls = "TensionPilesModel";
    k->options_type = "TensionPilesCalculationOptions";
    k->summary = "Create a Tension Piles (EC7-NL) model.";
    k->model_type = 1;
    k->tension = true;
    // All five have defaults, which they need because they follow diameter_d50, itself optional.
    // The third is the one whose keyword differs from its public name.
    k->material = {
        {arg("max_cone_resist_type", member("MaxConeResistType", "STANDARD")).ann("MaxConeResistType"),
         "max_cone_resist_type"},
        {arg("max_cone_resist", py::float_(0.0)).ann("float"), "max_cone_resist"},
        {arg("apply_tension", py::bool_(true)).ann("bool"), "use_tension"},
        {arg("min_void_ratio", py::float_(0.4)).ann("float"), "min_void_ratio"},
        {arg("max_void_ratio", py::float_(0.8)).ann("float"), "max_void_ratio"}};
    k->material_doc =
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
        ":param color: colour in which the program shows the material; None for white";
    // One required level, where the bearing kind asks for four values.
    k->zones = {{arg("top_tension_zone").ann("float"), "top_tension_zone"}};
    k->profile_doc =
        "Creates a profile from measurements entered by hand.\n\n"
        ":param name: name of the profile, unique\n"
        ":param measurements: rows (level [m], cone resistance qc [MPa])\n"
        ":param top_tension_zone: top of the tension zone [m]";
    k->config_cls = "_TensionPileTypeConfig";
    // The first three are required and the factors and unit weight may stay None. The material
    // comes third here but seventh for bearing piles, so the two lists cannot share an order.
    k->config = {arg("type_sand_gravel").ann("PileType"), arg("type_clay_loam_peat").ann("PileTypeClayLoamPeat"),
                 arg("material").ann("PileMaterial"), arg("factor_sand_gravel", none).ann("float"),
                 arg("factor_clay_loam_peat", none).ann("float"), arg("unit_weight_material", none).ann("float")};
    k->pile_type_doc =
        "Creates a pile type.\n\n"
        ":param name: name of the pile type, unique, at most 10 characters\n"
        ":param shape: the pile shape\n"
        ":param type_sand_gravel: pile type for alpha_t of sand and gravel; only some are valid with a "
        "given shape\n"
        ":param unit_weight_material: [kN/m3], needed when material is user-defined";
    // A single optional parameter: when the caller leaves it out, _Pile receives load_max_min as
    // None and not as a missing keyword.
    k->loads = {{arg("load_max_min", none).ann("Tuple[float, float]"), "load_max_min"}};
    k->pile_doc =
        "Creates a pile.\n\n"
        ":param name: name of the pile, unique, at most 10 characters\n"
        ":param x: [m]\n:param y: [m]\n:param pile_head_level: [m R.L.]\n"
        ":param load_max_min: (maximum load [kN], minimum load [kN]); None for no alternating loads";
    return k;
}

}  // namespace

// Needs _Model in the module globals, so bind_base has to run first. Each kind is allocated by its
// function and handed over here for good.
void bind_kinds(py::module_& m) {
    py::object base = module_globals().get("_Model");
    bind_kind(m, base, bearing());
    bind_kind(m, base, tension());
}

}  // namespace kalvos::pilecap::model
