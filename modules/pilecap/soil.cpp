// The soil side of a pile model: materials, CPT records, profile layers and profiles. Each keeps
// the caller's objects as given (lists included) and writes its sub-document when the model is
// written, so later changes to those objects show in the document.
#include "pilecap_module.hpp"

namespace kalvos::pilecap {

namespace {

using kt::arg;
using kt::kwonly;

// Stores the arguments without checking types or ranges, so an unsuitable value comes to light at
// the earliest when material_serialize reads it or when the document is used. Colour is the one
// argument that is replaced here instead of being kept as given.
py::object material_init(py::handle self, py::handle soil_type, py::handle gam_dry, py::handle gam_wet,
                         py::handle color, py::handle e0, py::handle diameter_d50, py::handle min_void_ratio,
                         py::handle max_void_ratio, py::handle cohesion, py::handle phi, py::handle cu,
                         py::handle max_cone_resist_type, py::handle max_cone_resist, py::handle use_tension,
                         py::handle ca, py::handle cc) {
    keep(self, "_gam_dry", gam_dry);
    keep(self, "_gam_wet", gam_wet);
    // Any false value stands for "no colour": the program draws it white.
    keep(self, "_color", kt::truthy(color) ? py::object(py::reinterpret_borrow<py::object>(color))
                                           : kt::get(module_globals().get("Color"), "white")());
    keep(self, "_soil_type", soil_type);
    keep(self, "_e0", e0);
    keep(self, "_diameter_d50", diameter_d50);
    keep(self, "_min_void_ratio", min_void_ratio);
    keep(self, "_max_void_ratio", max_void_ratio);
    keep(self, "_cohesion", cohesion);
    keep(self, "_phi", phi);
    keep(self, "_cu", cu);
    keep(self, "_max_cone_resist_type", max_cone_resist_type);
    keep(self, "_max_cone_resist", max_cone_resist);
    keep(self, "_use_tension", use_tension);
    keep(self, "_ca", ca);
    keep(self, "_cc", cc);
    return py::none();
}

// Reads the attributes at the moment of writing, so the result follows whatever material_init
// stored or a caller has changed since. The two enumeration arguments are written as their
// `value`; unlike value_or_none, this has no branch for None, so both must be real members.
py::object material_serialize(py::handle self) {
    auto stored = [&](const char* name) { return kt::get(self, name); };
    // The colour is read through the public property, not the `_color` attribute, and written as
    // its `marevia` attribute. The temporaries made in this list live until ordered has returned,
    // which is what makes passing them as handles valid.
    return ordered({{"color", kt::get(kt::get(self, "color"), "marevia")},
                    {"soil_type", kt::get<"value">(stored("_soil_type"))},
                    {"gam_dry", stored("_gam_dry")},
                    {"gam_wet", stored("_gam_wet")},
                    {"e0", stored("_e0")},
                    {"diameter_d50", stored("_diameter_d50")},
                    {"min_void_ratio", stored("_min_void_ratio")},
                    {"max_void_ratio", stored("_max_void_ratio")},
                    {"cohesion", stored("_cohesion")},
                    {"phi", stored("_phi")},
                    {"cu", stored("_cu")},
                    {"max_cone_resist_type", kt::get<"value">(stored("_max_cone_resist_type"))},
                    {"max_cone_resist", stored("_max_cone_resist")},
                    {"use_tension", stored("_use_tension")},
                    {"ca", stored("_ca")},
                    {"cc", stored("_cc")}});
}

// The defaults are made once, while the class is being bound, and not at each call. The member
// lookup therefore needs MaxConeResistType in the module's globals by the time this runs.
void bind_material(py::module_& m) {
    kt::ClassBuilder b(kModule, "_Material");
    // The argument list has to stay in the order of material_init's parameters. They are all plain
    // handles, so the compiler would not notice two that were swapped, such as `phi` and `cu`. The
    // same goes for the other constructors bound below.
    b.method("__init__",
             {arg("self"), arg("soil_type").ann("SoilType"), arg("gam_dry").ann("float"), arg("gam_wet").ann("float"),
              arg("color", py::none()).ann("Color"), kwonly("e0", py::float_(0.001001)).ann("float"),
              kwonly("diameter_d50", py::float_(0.2)).ann("float"),
              kwonly("min_void_ratio", py::float_(0.4)).ann("float"),
              kwonly("max_void_ratio", py::float_(0.8)).ann("float"), kwonly("cohesion", py::float_(0.0)).ann("float"),
              kwonly("phi", py::float_(20.0)).ann("float"), kwonly("cu", py::float_(0.0)).ann("float"),
              kwonly("max_cone_resist_type", member("MaxConeResistType", "STANDARD")).ann("MaxConeResistType"),
              kwonly("max_cone_resist", py::float_(0.0)).ann("float"),
              kwonly("use_tension", py::bool_(true)).ann("bool"), kwonly("ca", py::float_(1.0)).ann("float"),
              kwonly("cc", py::float_(1.0)).ann("float")},
             material_init,
             {"None",
              ":param soil_type: kind of soil\n"
              ":param gam_dry: unsaturated (dry) unit weight [kN/m3]\n"
              ":param gam_wet: saturated (wet) unit weight [kN/m3]\n"
              ":param color: colour in which the material is drawn; None for white\n"
              ":param diameter_d50: median grain size [mm]\n"
              ":param min_void_ratio: [-]\n"
              ":param max_void_ratio: [-]\n"
              ":param phi: friction angle [degree]\n"
              ":param max_cone_resist_type: standard or manual maximum cone resistance\n"
              ":param max_cone_resist: maximum cone resistance [MPa]\n"
              ":param use_tension: apply tension"})
        .property("color", [](py::handle self) { return kt::get(self, "_color"); }, nullptr, {"Color"})
        .method("serialize", {arg("self")}, material_serialize, {kDictResult});
    m.attr("_Material") = b.build_plain();
}

// Checks the size first and stores afterwards, so a refused test is left without any of these
// attributes. The rows themselves are not looked at: neither their width nor the order of their
// levels is checked here.
py::object cpt_init(py::handle self, py::handle measurements, py::handle ground_level, py::handle rule,
                    py::handle min_layer_thickness, py::handle imported, py::handle project_name,
                    py::handle project_id, py::handle client_name, py::handle file_date, py::handle gef_version,
                    py::handle x, py::handle y, py::handle excavation_depth) {
    // Asking for the length means that a generator will not do for the measurements; they must be
    // a sized container such as a list.
    Py_ssize_t rows = kt::len(measurements);
    // The limit is inclusive: 5000 rows pass, and 5001 rows raise a ModelError whose text ends in
    // "(5001)". The count is taken at creation only.
    if (rows > 5000) model_error("Maximum number of rows in measurement data is 5000 (" + std::to_string(rows) + ")");
    keep(self, "_measurements", measurements);
    keep(self, "_ground_level", ground_level);
    keep(self, "_rule", rule);
    keep(self, "_min_layer_thickness", min_layer_thickness);
    keep(self, "_imported", imported);
    keep(self, "_project_name", project_name);
    keep(self, "_project_id", project_id);
    keep(self, "_client_name", client_name);
    // Any false value stands for "no date".
    keep(self, "_file_date", kt::truthy(file_date) ? py::object(py::reinterpret_borrow<py::object>(file_date))
                                                   : module_globals().get("datetime")(1900, 1, 1));
    keep(self, "_gef_version", gef_version);
    keep(self, "_x", x);
    keep(self, "_y", y);
    keep(self, "_excavation_depth", excavation_depth);
    return py::none();
}

// Writes the date as text through the object's own `strftime`, so anything stored as `_file_date`
// needs that method. A test created without a date holds datetime(1900, 1, 1) and is written as
// "1900-01-01". The rule must have a `value`; the other entries go in as they were stored.
py::object cpt_serialize(py::handle self) {
    auto stored = [&](const char* name) { return kt::get(self, name); };
    return ordered({{"measurements", stored("_measurements")},
                    {"ground_level", stored("_ground_level")},
                    {"rule", kt::get<"value">(stored("_rule"))},
                    {"min_layer_thickness", stored("_min_layer_thickness")},
                    {"imported", stored("_imported")},
                    {"project_name", stored("_project_name")},
                    {"project_id", stored("_project_id")},
                    {"client_name", stored("_client_name")},
                    {"file_date", kt::get(stored("_file_date"), "strftime")("%Y-%m-%d")},
                    {"gef_version", stored("_gef_version")},
                    {"x", stored("_x")},
                    {"y", stored("_y")},
                    {"excavation_depth", stored("_excavation_depth")}});
}

void bind_cpt(py::module_& m) {
    kt::ClassBuilder b(kModule, "_CPT");
    // One string object serves as the default of three parameters, and `far` serves both
    // coordinates. Sharing is harmless because neither strings nor floats can be changed in place.
    py::str unknown("Unknown");
    py::float_ far(987000000.0);  // the program's filler for an unknown position
    // `imported` is keyword-only and has no default, so each caller must say where the
    // measurements came from. The CPTRule default is looked up right here, which requires that
    // enumeration to be in the module's globals already.
    b.method("__init__",
             {arg("self"), arg("measurements").ann("List[List[float]]"), arg("ground_level").ann("float"),
              arg("rule", member("CPTRule", "NEN")).ann("CPTRule"),
              arg("min_layer_thickness", py::float_(0.1)).ann("float"), kwonly("imported").ann("bool"),
              kwonly("project_name", unknown).ann("str"), kwonly("project_id", py::str("")).ann("str"),
              kwonly("client_name", unknown).ann("str"), kwonly("file_date", py::none()).ann("datetime"),
              kwonly("gef_version", unknown).ann("str"), kwonly("x", far).ann("float"), kwonly("y", far).ann("float"),
              kwonly("excavation_depth", py::float_(0.0)).ann("float")},
             cpt_init,
             {"None",
              ":param measurements: measurement rows (level [m], qc-value [MPa])\n"
              ":param ground_level: ground level of the test [m]\n"
              ":param rule: rule applied to the test\n"
              ":param min_layer_thickness: [m]\n"
              ":param imported: True when read from a CPT file, False when given by hand"})
        .method("serialize", {arg("self")}, cpt_serialize, {kDictResult});
    m.attr("_CPT") = b.build_plain();
}

// The material is a name and not a material object. Nothing here checks that the model has a
// material of that name, so a misspelt one is stored like any other.
py::object layer_init(py::handle self, py::handle top_level, py::handle material, py::handle ad_pore_pressure_at_top,
                      py::handle ad_pore_pressure_at_bottom, py::handle ocr) {
    keep(self, "_top_level", top_level);
    keep(self, "_material", material);
    keep(self, "_ad_pore_pressure_at_top", ad_pore_pressure_at_top);
    keep(self, "_ad_pore_pressure_at_bottom", ad_pore_pressure_at_bottom);
    keep(self, "_ocr", ocr);
    return py::none();
}

// Called by profile_serialize once for each layer, under the name `_serialize`; the CPT's and the
// profile's counterparts have no underscore. Renaming the bound method means changing that call as
// well, since it is looked up by name at run time.
py::object layer_serialize(py::handle self) {
    return ordered({{"top_level", kt::get(self, "_top_level")},
                    {"material", kt::get(self, "_material")},
                    {"ad_pore_pressure_at_top", kt::get(self, "_ad_pore_pressure_at_top")},
                    {"ad_pore_pressure_at_bottom", kt::get(self, "_ad_pore_pressure_at_bottom")},
                    {"ocr", kt::get(self, "_ocr")}});
}

void bind_layer(py::module_& m) {
    kt::ClassBuilder b(kModule, "ProfileLayer");
    // The same float object is the default of both pore pressures, so a layer given neither is
    // written with 0.0 at its top and its bottom.
    py::float_ zero(0.0);
    b.method("__init__",
             {arg("self"), arg("top_level").ann("float"), arg("material").ann("str"),
              arg("ad_pore_pressure_at_top", zero).ann("float"), arg("ad_pore_pressure_at_bottom", zero).ann("float"),
              arg("ocr", py::float_(1.0)).ann("float")},
             layer_init,
             {"None",
              ":param top_level: top of the layer [m]\n"
              ":param material: name of a material of the model\n"
              ":param ad_pore_pressure_at_top: [kN/m2]; used by the tension-piles model only\n"
              ":param ad_pore_pressure_at_bottom: [kN/m2]; used by the tension-piles model only\n"
              ":param ocr: [-]; used by the tension-piles model only"})
        .property("material", [](py::handle self) { return kt::get(self, "_material"); }, nullptr, {"str"})
        .method("_serialize", {arg("self")}, layer_serialize, {kDictResult});
    m.attr("ProfileLayer") = b.build_plain();
}

// The six keyword-only values may be None, and None is what gets stored. The number that stands in
// for it is chosen by profile_serialize, so the profile itself still shows which values were left
// out.
py::object profile_init(py::handle self, py::handle cpt, py::handle layers, py::handle x, py::handle y,
                        py::handle phreatic_level, py::handle pile_tip_level, py::handle overconsolidation_ratio,
                        py::handle top_positive_skin_friction, py::handle bottom_negative_skin_friction,
                        py::handle expected_ground_level_settlement, py::handle top_tension_zone) {
    // The layers need a length as well as being iterable, because profile_serialize walks them
    // later. A one-shot iterator is refused here instead of turning up empty in a second document.
    Py_ssize_t count = kt::len(layers);
    // As with the measurements, the limit itself is allowed: 100 layers pass and 101 raise, before
    // anything has been stored.
    if (count > 100) model_error("Maximum number of layers in profile is 100 (" + std::to_string(count) + ")");
    keep(self, "_cpt", cpt);
    keep(self, "_layers", layers);
    keep(self, "_x", x);
    keep(self, "_y", y);
    keep(self, "_phreatic_level", phreatic_level);
    keep(self, "_pile_tip_level", pile_tip_level);
    keep(self, "_overconsolidation_ratio", overconsolidation_ratio);
    keep(self, "_top_positive_skin_friction", top_positive_skin_friction);
    keep(self, "_bottom_negative_skin_friction", bottom_negative_skin_friction);
    keep(self, "_expected_ground_level_settlement", expected_ground_level_settlement);
    keep(self, "_top_tension_zone", top_tension_zone);
    return py::none();
}

// Builds the sub-document from the parts' own serialize methods. The name comes in as an argument
// because a profile does not store one. Each call makes a new layer list, so extending the
// returned list does not add layers to the profile.
py::object profile_serialize(py::handle self, py::handle name) {
    auto stored = [&](const char* attr) { return kt::get(self, attr); };
    // Replaces None only, not every false value as the colour and the file date do. An expected
    // settlement left as None is written as 0.11, while one given as 0.0 stays 0.0.
    auto fallback = [&](const char* attr, double value) {
        py::object v = stored(attr);
        return v.is_none() ? py::object(py::float_(value)) : v;
    };
    // Held in a local so that the handle passed to ordered stays valid. The CPT is written before
    // the layers, so its error is the one seen when both would fail.
    py::object cpt = kt::get(stored("_cpt"), "serialize")();
    py::list layers;
    // Goes through the iterator protocol and not list indexing, so any sized iterable works. The
    // iterator keeps the container alive after the temporary returned by `stored` is gone.
    py::object it = kt::steal(PyObject_GetIter(stored("_layers").ptr()));
    while (PyObject* raw = PyIter_Next(it.ptr())) {
        // PyIter_Next hands over a new reference; taking it here releases the layer also when its
        // `_serialize` raises.
        py::object layer = py::reinterpret_steal<py::object>(raw);
        layers.append(kt::get(layer, "_serialize")());
    }
    // The loop ends in the same way at the last layer and on a failing iterator. Without this
    // check a failure would pass for a shorter list of layers, with the Python error left pending.
    if (PyErr_Occurred()) throw py::error_already_set();
    return ordered({{"name", name},
                    {"cpt", cpt},
                    {"layers", layers},
                    {"x", stored("_x")},
                    {"y", stored("_y")},
                    {"phreatic_level", stored("_phreatic_level")},
                    {"pile_tip_level", fallback("_pile_tip_level", 0.0)},
                    {"overconsolidation_ratio", fallback("_overconsolidation_ratio", 1.0)},
                    {"top_positive_skin_friction", fallback("_top_positive_skin_friction", 0.0)},
                    {"bottom_negative_skin_friction", fallback("_bottom_negative_skin_friction", 0.0)},
                    {"expected_ground_level_settlement", fallback("_expected_ground_level_settlement", 0.11)},
                    {"top_tension_zone", fallback("_top_tension_zone", 0.0)}});
}

void bind_profile(py::module_& m) {
    kt::ClassBuilder b(kModule, "_Profile");
    // None is the default of all six optional values, which lets `fallback` in profile_serialize
    // tell "not given" from a real zero.
    py::object none = py::none();
    // Keep this list and profile_init's parameters in step. A new optional value needs an argument
    // here, a keep in profile_init and an entry in profile_serialize, with a fallback if its
    // default is None.
    b.method("__init__",
             {arg("self"), arg("cpt").ann("_CPT"), arg("layers").ann("List[ProfileLayer]"), arg("x").ann("float"),
              arg("y").ann("float"), arg("phreatic_level").ann("float"), kwonly("pile_tip_level", none).ann("float"),
              kwonly("overconsolidation_ratio", none).ann("float"),
              kwonly("top_positive_skin_friction", none).ann("float"),
              kwonly("bottom_negative_skin_friction", none).ann("float"),
              kwonly("expected_ground_level_settlement", none).ann("float"),
              kwonly("top_tension_zone", none).ann("float")},
             profile_init,
             {"None",
              ":param cpt: the profile's cone penetration test\n"
              ":param layers: the profile's layers\n"
              ":param x: [m]\n"
              ":param y: [m]\n"
              ":param phreatic_level: [m]\n"
              ":param pile_tip_level: [m]\n"
              ":param overconsolidation_ratio: of the bearing zone [-]; bearing-piles model\n"
              ":param top_positive_skin_friction: [m]; bearing-piles model\n"
              ":param bottom_negative_skin_friction: [m]; bearing-piles model\n"
              ":param expected_ground_level_settlement: [m]; bearing-piles model\n"
              ":param top_tension_zone: [m]; tension-piles model"})
        .property("layers", [](py::handle self) { return kt::get(self, "_layers"); }, nullptr, {"List[ProfileLayer]"})
        .method("serialize", {arg("self"), arg("name").ann("str")}, profile_serialize, {kDictResult});
    m.attr("_Profile") = b.build_plain();
}

}  // namespace

// The enumerations MaxConeResistType and CPTRule have to be in the module's globals before this
// runs, because the material and CPT defaults read them during binding. `Color`, `datetime` and
// `ModelError` are looked up only when an object is created, so they may be added later.
void bind_soil(py::module_& m) {
    bind_material(m);
    bind_cpt(m);
    bind_layer(m);
    bind_profile(m);
}

}  // namespace kalvos::pilecap
