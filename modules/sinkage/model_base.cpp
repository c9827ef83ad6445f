// _Model: the settings, materials, loads, calculation times and drain every settlement model shares,
// its model-wide checks, the model document and the input file from the template service.
#include "sinkage_module.hpp"

#include "kt/rows.hpp"

#include <vector>

namespace kalvos::sinkage {

namespace {

// Calls with a prepared argument tuple and keyword dict, for calls whose keywords are only known
// at run time.
py::object kw_call(py::handle fn, py::handle args, py::handle kwargs) {
    return kt::steal(PyObject_Call(fn.ptr(), args.ptr(), kwargs.ptr()));
}

// create_material's keyword-only parameters in the order of the material record: (name, default).
struct MaterialProperty {
    // Not owned: the text must outlive the row, which holds for literals and for the static
    // strings built in material_properties.
    const char* name;
    // Holds integer defaults as well; `integer` decides which Python type is made of it.
    double value;
    bool integer;
};

// Builds the table in the order in which the keywords appear in create_material's signature:
// general properties, then the `std_`, `dist_` and `cor_` groups, then the model parameters. It
// must run once only, because a second run would append to the static `names` and could move
// strings that earlier rows point into.
std::vector<MaterialProperty> material_properties() {
    std::vector<MaterialProperty> rows = {
        {"initial_void_ratio", 0.0, false}, {"cohesion", 0.0, false}, {"phi", 0.0, false},
        {"precon_isotache_type", 0, true}, {"precon_koppejan_type", 0, true}, {"use_equivalent_age", 0, true},
        {"equivalent_age", 0.0, false}, {"pc", 0.0, false}, {"ocr", 1.0, false}, {"pop", 0.0, false},
        {"limit_stress", 1.0, false}, {"drained", 0, true}, {"ap_as_approximation_by_cp_cs", 0, true},
        {"cv", 10.0, false}, {"permeability_ver", 0.05, false}, {"permeability_hor_factor", 1.0, false},
        {"storage_type", 0, true}, {"permeability_strain_modulus", 1.0e15, false}, {"use_prob_defaults", 1, true},
    };
    // Each name here yields two rows, a `std_` and a `dist_` one, so "cv" gives "std_cv" and
    // "dist_cv".
    const char* spread[] = {"gam_dry", "gam_wet", "cv", "pc", "pri_comp_index", "sec_comp_index", "sec_comp_rate",
                            "ocr", "permeability_ver", "pop", "permeability_hor_factor", "initial_void_ratio",
                            "permeability_strain_modulus", "limit_stress", "cp", "cp1", "cs", "cs1", "ap", "asec",
                            "car", "ca", "r_ratio", "c_ratio", "s_ratio", "cr_index", "cc_index", "csw_index"};
    static std::vector<std::string> names;  // the composed names live as long as the table
    // Reserving up front is essential: the rows keep c_str() pointers, and if the vector grew,
    // short strings would move together with their characters and leave those pointers dangling.
    // The 28 names need 56 entries and 66 are reserved, so raise this along with any further
    // composed group.
    names.reserve(2 * std::size(spread) + 10);
    // The `std_` rows default to the float 0.0, the `dist_` rows to the integer 2.
    for (const char* s : spread) rows.push_back({names.emplace_back(std::string("std_") + s).c_str(), 0.0, false});
    for (const char* s : spread) rows.push_back({names.emplace_back(std::string("dist_") + s).c_str(), 2, true});
    for (const char* s : {"cor_cp_cp1", "cor_cs_cp1", "cor_cs1_cp1", "cor_ap_cp1", "cor_asec_cp1",
                          "cor_cr_index_cc_index", "cor_r_ratio_c_ratio", "cor_ca_cc_index_or_c_ratio",
                          "cor_pri_comp_index_sec_comp_index", "cor_sec_comp_rate_sec_comp_index"})
        rows.push_back({s, 0.0, false});
    // A separate list because these rows have to follow the composed ones: "std_cp" comes well
    // before "cp".
    const std::vector<MaterialProperty> tail = {
        {"cp", 1.0, false}, {"cp1", 1.0, false}, {"cs", 1.0, false}, {"cs1", 1.0, false}, {"ap", 1.0, false},
        {"asec", 1.0, false}, {"car", 0.0, false}, {"ca", 1.0, false}, {"comp_ratio", 1, true},
        {"r_ratio", 1.0, false}, {"c_ratio", 1.0, false}, {"s_ratio", 0.0, false}, {"cr_index", 1.0, false},
        {"cc_index", 1.0, false}, {"csw_index", 0.0, false}, {"pri_comp_index", 0.01, false},
        {"sec_comp_index", 0.1, false}, {"sec_comp_rate", 0.005, false}, {"horizontal_behaviour_type", 2, true},
        {"elasticity", 1000.0, false}, {"default_elasticity", 1, true},
    };
    rows.insert(rows.end(), tail.begin(), tail.end());
    return rows;
}

// Assembles create_material from the property table, so that its signature, its defaults and the
// record it fills all follow from the same rows. A property added to the table becomes a keyword
// and is also passed to `_Material`, whose constructor must therefore accept it.
py::object create_material_function() {
    // As a function-local static the table is built once, which material_properties depends on,
    // and its names stay valid for the function made here.
    static const std::vector<MaterialProperty> props = material_properties();
    std::vector<kt::Param> params = {kt::arg("self"), kt::arg("name").ann("str"), kt::arg("gam_dry").ann("float"),
                                     kt::arg("gam_wet").ann("float"),
                                     kt::arg("color", py::none()).ann("Optional[Color]")};
    // Integer rows get an int default and an "int" annotation, the others a float. So `comp_ratio`
    // defaults to 1 and `ocr` to 1.0.
    for (const auto& p : props)
        params.push_back(kt::kwonly(p.name, p.integer ? py::object(py::int_(static_cast<long>(p.value)))
                                                      : py::object(py::float_(p.value)))
                             .ann(p.integer ? "int" : "float"));
    // Slots are looked up once here, while `params` is still intact; it is moved into the
    // declaration at the end.
    const size_t self_slot = kt::slot_of(params, "self"), name_slot = kt::slot_of(params, "name"),
                 gam_dry_slot = kt::slot_of(params, "gam_dry"), gam_wet_slot = kt::slot_of(params, "gam_wet"),
                 color_slot = kt::slot_of(params, "color");
    // Each property's key in the material record (that of `pop` is "pop_") and its slot.
    std::vector<std::pair<const char*, size_t>> recorded;
    for (const auto& p : props)
        recorded.emplace_back(std::string_view(p.name) == "pop" ? "pop_" : p.name, kt::slot_of(params, p.name));
    // Captures by value, since the body lives on in the Python function after this call has
    // returned. The key pointers it copies refer to literals or static strings.
    kt::Body body = [=](const kt::Args& args) -> py::object {
        py::handle self = args.value(self_slot), name = args.value(name_slot);
        py::object materials = kt::get<"_materials">(self);
        // Uniqueness is tested before length. Both come before the material is built, so a refused
        // name changes nothing.
        if (kt::contains(materials, name)) model_error(cat({"Material with name '", name, "' already exists"}));
        if (kt::len(name) > 25) model_error(py::str("Name can be max. 25 characters long"));
        py::dict kwargs;
        kwargs["color"] = args.value(color_slot);
        // Every property is passed on explicitly, defaults included, so the defaults of this table
        // decide and not those of `_Material`.
        for (const auto& [key, slot] : recorded) kt::put(kwargs, key, args.value(slot));
        // The two weights go in by position. The name is not passed at all: it is the key in
        // `_materials` and is handed to the material when it is serialized.
        py::tuple weights = py::make_tuple(args.value(gam_dry_slot), args.value(gam_wet_slot));
        py::object material = kw_call(created_classes().defining_class("_Material"), weights, kwargs);
        kt::check(PyObject_SetItem(materials.ptr(), name.ptr(), material.ptr()));
        return py::none();
    };
    return kt::make_function(kt::FunctionDecl{kModule, "_Model.create_material", std::move(params), std::move(body),
                                              "None", ""});
}

// Stores the settings and creates the empty containers, then optionally fills the materials. Some
// ranges are checked on the way, so a failing value leaves the object partly initialised and the
// error goes to the caller.
py::object model_init(py::handle self, py::handle calculation_model, py::handle consolidation_model,
                      py::handle create_default_materials, py::handle natural_strain, py::handle reliability_analysis,
                      py::handle fit_for_settlement_plate, py::handle horizontal_displacements, py::handle limits,
                      py::handle water_unit_weight, py::handle verticals_discretization,
                      py::handle verticals_z_coordinate, py::handle maintain_profile, py::handle profile_time,
                      py::handle profile_unit_weight_above_phreatic_level,
                      py::handle profile_unit_weight_below_phreatic_level, py::handle end_of_settlement_calculation,
                      py::handle stress_distribution_loads, py::handle vertical_drain) {
    // The calculation model decides the strain type: linear for NEN_BJERRUM, natural for ISOTACHE.
    // The `natural_strain` argument has effect with NEN_KOPPEJAN only; for the other two it is
    // ignored.
    py::dict strain;
    strain[kt::get(created_classes().defining_class("CalculationModel"), "NEN_BJERRUM")] = py::bool_(false);
    strain[kt::get(created_classes().defining_class("CalculationModel"), "ISOTACHE")] = py::bool_(true);
    strain[kt::get(created_classes().defining_class("CalculationModel"), "NEN_KOPPEJAN")] = natural_strain;
    kt::set(self, "_calculation_model", calculation_model);
    kt::set(self, "_consolidation_model", consolidation_model);
    // A calculation model outside these three keys fails here with a KeyError.
    kt::set(self, "_natural_strain", kt::getitem(strain, calculation_model));
    kt::set(self, "_reliability_analysis", reliability_analysis);
    kt::set(self, "_fit_for_settlement_plate", fit_for_settlement_plate);
    kt::set(self, "_horizontal_displacements", horizontal_displacements);
    // A pair indexed as 0 for left and 1 for right; the drain check and the creation of verticals
    // measure against it.
    kt::set(self, "_limits", limits);
    kt::set(self, "_water_unit_weight", water_unit_weight);
    if (!within(py::int_(5), verticals_discretization, py::int_(500)))
        model_error(py::str("verticals_discretization must be between 5 and 500"));
    kt::set(self, "_verticals_discretization", verticals_discretization);
    kt::set(self, "_verticals_z_coordinate", verticals_z_coordinate);
    kt::set(self, "_maintain_profile", maintain_profile);
    // Two conditions in one: with the default end of 10000, a profile_time of 20000 lies within 0
    // to 100000 and is still refused.
    if (!(within(py::int_(0), profile_time, py::int_(100000)) && le(profile_time, end_of_settlement_calculation)))
        model_error(py::str("profile_time must be between 0 and 100000 and <= end_of_settlement_calculation"));
    kt::set(self, "_profile_time", profile_time);
    kt::set(self, "_profile_unit_weight_above_phreatic_level", profile_unit_weight_above_phreatic_level);
    kt::set(self, "_profile_unit_weight_below_phreatic_level", profile_unit_weight_below_phreatic_level);
    kt::set(self, "_end_of_settlement_calculation", end_of_settlement_calculation);
    kt::set(self, "_stress_distribution_loads", stress_distribution_loads);
    // The flag records whether the caller gave a drain. It has to be kept separately, because
    // `_vertical_drain` is filled in either case and would not show the difference.
    const bool has_drain = kt::truthy(vertical_drain);
    kt::set(self, "_has_vertical_drains", py::bool_(has_drain));
    // The fallback is one object on the class, shared by all models without a drain of their own,
    // so it must not be changed through an instance.
    kt::set(self, "_vertical_drain", has_drain ? py::reinterpret_borrow<py::object>(vertical_drain)
                                               : kt::get<"_DEFAULT_VERTICAL_DRAIN">(self));
    py::object ordered = module_globals().get("OrderedDict");
    // These containers are made per instance and must exist before the default materials are added
    // below, because create_material reads `_materials`.
    kt::set(self, "_materials", ordered());
    kt::set(self, "_verticals", py::list());
    kt::set(self, "_non_uniform_loads", ordered());
    kt::set(self, "_other_loads", py::dict());
    kt::set(self, "_calculation_times", py::list());
    if (kt::truthy(create_default_materials)) {
        py::object defaults = kt::get<"_DEFAULT_MATERIALS">(self);
        // Going through the public method applies the same name checks as for a caller's material,
        // and all properties other than weights and colour take their defaults.
        py::object create = kt::get<"create_material">(self);
        py::object rows = kt::steal(PyMapping_Items(defaults.ptr()));
        for (py::handle row : rows) {
            // Each value is a (dry weight, wet weight, colour) tuple, the shape in which
            // bind_model_base stores it.
            py::object weights = kt::getitem(row, py::int_(1));
            create(kt::getitem(row, py::int_(0)), kt::getitem(weights, py::int_(0)), kt::getitem(weights, py::int_(1)),
                   py::arg("color") = kt::getitem(weights, py::int_(2)));
        }
    }
    return py::none();
}

// Serializes the values in the order of the mapping, for loads the order in which they were added.
// The objects are handed their name as an argument, because it is the key they are stored under.
py::object serialize_mapping(py::handle mapping) {
    py::list out;
    py::object rows = kt::steal(PyMapping_Items(mapping.ptr()));
    for (py::handle row : rows) {
        py::object name = kt::getitem(row, py::int_(0));
        out.append(kt::get<"_serialize">(kt::getitem(row, py::int_(1)))(name));
    }
    return out;
}

// Checks the vertical drain against the model's extent. Without a drain of the caller's own it
// returns at once, so the shared default drain is not held against the limits.
py::object validate(py::handle self) {
    if (!kt::truthy(kt::get<"_has_vertical_drains">(self))) return py::none();
    py::object drain = kt::get<"_vertical_drain">(self), limits = kt::get<"_limits">(self);
    py::object left = kt::getitem(limits, py::int_(0)), right = kt::getitem(limits, py::int_(1));
    // `range_to` is tested first, so if both ends are outside, the message names that one.
    for (const char* field : {"range_to", "range_from"}) {
        py::object value = kt::get(drain, field);
        if (!within(left, value, right))
            model_error(cat({"Vertical drains '", field, "' (", value, ") must be between model limits (", left,
                             " - ", right, ")"}));
    }
    // Top and bottom limits are read through properties on self, which lets each concrete model
    // derive them from its own geometry; the bodies in this class supply no value.
    py::object lowest = kt::get<"_min_vertical_drains">(self), highest = kt::get<"_max_vertical_drains">(self);
    py::object bottom = kt::get<"bottom_position">(drain);
    if (!within(lowest, bottom, highest))
        model_error(cat({"Vertical drains 'bottom_position' (", bottom, ") must be between top and bottom limits (",
                         lowest, " - ", highest, ")"}));
    py::object position = kt::get<"position_drain">(drain);
    // The drain position is optional: None skips the check, while a number must lie within the
    // same limits as the bottom.
    if (!position.is_none() && !within(lowest, position, highest))
        model_error(cat({"Vertical drains 'position_drain' (", position, ") must be between top and bottom limits (",
                         lowest, " - ", highest, ")"}));
    return py::none();
}

// Builds the part of the document that all models share. The nested tables are fetched through
// methods on self, so a subclass can replace one of them without touching the rest.
py::object serialize_base(py::handle self) {
    py::object d = new_dict();
    // Enum members are written by their `value`, not as objects.
    kt::put<"calculation_model">(d, kt::get<"value">(kt::get<"_calculation_model">(self)));
    kt::put<"consolidation_model">(d, kt::get<"value">(kt::get<"_consolidation_model">(self)));
    // The strain flag settled in model_init is turned into text here.
    kt::put<"strain_type">(d, py::str(kt::truthy(kt::get<"_natural_strain">(self)) ? "Natural" : "Linear"));
    kt::put<"maintain_profile">(d, kt::get<"_maintain_profile">(self));
    kt::put<"profile_time">(d, kt::get<"_profile_time">(self));
    kt::put<"profile_unit_weight_above_phreatic_level">(d, kt::get<"_profile_unit_weight_above_phreatic_level">(self));
    kt::put<"profile_unit_weight_below_phreatic_level">(d, kt::get<"_profile_unit_weight_below_phreatic_level">(self));
    kt::put<"end_of_settlement_calculation">(d, kt::get<"_end_of_settlement_calculation">(self));
    kt::put<"verticals_discretization">(d, kt::get<"_verticals_discretization">(self));
    kt::put<"verticals_z_coordinate">(d, kt::get<"_verticals_z_coordinate">(self));
    kt::put<"stress_distribution_loads">(d, kt::get<"_stress_distribution_loads">(self));
    kt::put<"has_vertical_drains">(d, kt::get<"_has_vertical_drains">(self));
    kt::put<"soils">(d, kt::get<"_serialize_materials">(self)());
    kt::put<"verticals">(d, kt::get<"_serialize_verticals">(self)());
    kt::put<"non_uniform_loads">(d, kt::get<"_serialize_non_uniform_loads">(self)());
    kt::put<"other_loads">(d, kt::get<"_serialize_other_loads">(self)());
    // The calculation times appear in the document under a different name, `residual_times`.
    kt::put<"residual_times">(d, kt::get<"_calculation_times">(self));
    // Written even if the model has no drains, in which case it is the class default;
    // `has_vertical_drains` tells a reader which case applies.
    kt::put<"vertical_drain">(d, kt::get<"_serialize">(kt::get<"_vertical_drain">(self))());
    return d;
}

// Produces the full input document: validate, serialize, then merge in the metadata. Both steps
// are looked up on self, so for a 2D model its extended versions run.
py::object generate_input(py::handle self, py::handle metadata, py::handle dissipation_calculation) {
    kt::get<"_validate">(self)();
    // Without metadata a default `Metadata` object is made, so the document has its header fields
    // in either case.
    py::object header = kt::truthy(metadata) ? py::reinterpret_borrow<py::object>(metadata)
                                             : py::reinterpret_borrow<py::object>(created_classes().defining_class("Metadata"))();
    py::object document = as_dict(kt::get<"_serialize">(self)());
    // Metadata is merged over the model's data, so for a key present in both the metadata's value
    // remains.
    kt::check(PyDict_Update(document.ptr(), kt::get<"_serialize">(header)().ptr()));
    // The vertical is represented by its x coordinate, or by None if none was chosen. Set after
    // the merge, so that the metadata cannot override it.
    kt::put<"dissipation_calculation">(document, kt::truthy(dissipation_calculation)
                                                     ? kt::get<"x">(dissipation_calculation)
                                                     : py::none());
    return document;
}

// Sends the document to the template endpoint and returns the text of the input file, either as a
// `File` or as a binary stream.
py::object generate_input_file(py::handle self, py::handle metadata, py::handle dissipation_calculation,
                               py::handle as_file) {
    // Kept outside the try block, so validation errors reach the caller with their own message.
    py::object document = kt::get<"_generate_input">(self)(metadata, dissipation_calculation);
    py::object body = new_dict();
    kt::put<"input">(body, document);
    py::object answer;
    try {
        // Only the request itself is guarded; problems in reading the answer further down are not
        // translated.
        answer = module_globals().get("_post_on_addon_endpoint")("fillsinkagetemplate/v1/jobs/", body,
                                                              py::arg("timeout") = 60);
    } catch (py::error_already_set& e) {
        // Just InternalError is reworded for the user. Everything else is rethrown as it came.
        if (!e.matches(module_globals().get("InternalError"))) throw;
        // The original exception is taken out first and becomes the cause of the new one, so its
        // details stay in the traceback. `answer` is still empty at this point, so control must
        // not go past raise_from.
        py::object cause = kt::exception_object(e);
        py::str message("Input file could not be generated, please check your model");
        kt::raise_from(kt::steal(PyObject_CallOneArg(PyExc_Exception, message.ptr())), cause);
    }
    py::object text = kt::getitem(answer, "input_file");
    if (kt::truthy(as_file)) return kt::get(module_globals().get("File"), "from_data")(text);
    // The stream holds bytes, hence the encoding to UTF-8.
    return module_globals().get("BytesIO")(kt::get(text, "encode")("utf-8"));
}

}  // namespace

// Defines `_Model` and its class-level defaults. `DrainType`, `DrainGrid`, `VerticalDrain` and the
// module's `Color` and `OrderedDict` are used while binding, so they must exist beforehand.
// Classes such as `_Material` or `_UniformLoad` are looked up when a method is called and may be
// created later.
void bind_model_base(py::module_& m) {
    py::object f = py::bool_(false);
    kt::ClassBuilder b(kModule, "_Model");
    b.method("__init__",
             {kt::arg("self"), kt::arg("calculation_model").ann("CalculationModel"),
              kt::arg("consolidation_model").ann("ConsolidationModel"),
              kt::arg("create_default_materials", py::bool_(true)).ann("bool"),
              kt::kwonly("natural_strain", f).ann("bool"), kt::kwonly("reliability_analysis", f).ann("bool"),
              kt::kwonly("fit_for_settlement_plate", f).ann("bool"),
              kt::kwonly("horizontal_displacements", f).ann("bool"),
              kt::kwonly("limits", py::make_tuple(0.0, 100.0)).ann("Tuple[float, float]"),
              kt::kwonly("water_unit_weight", py::float_(9.81)).ann("float"),
              kt::kwonly("verticals_discretization", py::int_(100)).ann("int"),
              kt::kwonly("verticals_z_coordinate", py::float_(0.0)).ann("float"),
              kt::kwonly("maintain_profile", f).ann("bool"), kt::kwonly("profile_time", py::int_(0)).ann("int"),
              kt::kwonly("profile_unit_weight_above_phreatic_level", py::float_(10.0)).ann("float"),
              kt::kwonly("profile_unit_weight_below_phreatic_level", py::float_(10.0)).ann("float"),
              kt::kwonly("end_of_settlement_calculation", py::int_(10000)).ann("int"),
              kt::kwonly("stress_distribution_loads", f).ann("bool"),
              kt::kwonly("vertical_drain", py::none()).ann("Optional[VerticalDrain]")},
             model_init, {"None", "", true})
        .property("materials", [](py::handle self) { return kt::get(kt::get<"_materials">(self), "copy")(); },
                  nullptr, {"Dict[str, _Material]"})
        .property("verticals", [](py::handle self) { return as_list(kt::get<"_verticals">(self)); }, nullptr,
                  {"List[_Vertical]"})
        .attr("create_material", create_material_function())
        .method("create_uniform_load",
                {kt::arg("self"), kt::arg("name").ann("str"), kt::arg("time").ann("int"),
                 kt::arg("unit_weight").ann("float"), kt::arg("height").ann("float"),
                 kt::arg("y_application").ann("float")},
                [](py::handle self, py::handle name, py::handle time, py::handle unit_weight, py::handle height,
                   py::handle y_application) {
                    // The name is not part of the load; _add_other_load refuses a duplicate and
                    // stores the load under it.
                    py::object load = py::reinterpret_borrow<py::object>(created_classes().defining_class("_UniformLoad"))(
                        time, unit_weight, height, y_application);
                    kt::get<"_add_other_load">(self)(name, load);
                },
                {"None"})
        .method("set_calculation_times", {kt::arg("self"), kt::varargs("time").ann("int")},
                [](py::handle self, py::tuple time) {
                    // Duplicates are found by comparing the size of a set with the number of
                    // arguments: (10, 20, 10) has 3 times but 2 distinct ones. Python equality
                    // applies, so 1 and 1.0 count as the same.
                    py::object distinct = kt::steal(PySet_New(time.ptr()));
                    if (kt::len(distinct) != kt::len(time)) model_error(py::str("All times must be unique"));
                    py::object end = kt::get<"_end_of_settlement_calculation">(self);
                    py::int_ zero(0);
                    // Both bounds are allowed. With the default end of 10000, the times 0 and
                    // 10000 pass and 10001 is refused.
                    for (py::handle t : time)
                        if (!(le(zero, t) && le(t, end)))
                            model_error(cat({"All times must be >= 0 and <= end of settlement calculation (", end,
                                             ")"}));
                    // Replaces any earlier times instead of adding to them, and only once all have
                    // passed. A call without arguments therefore clears the list.
                    kt::set(self, "_calculation_times", as_list(time));
                },
                {"None"})
        .method("_generate_input",
                {kt::arg("self"), kt::arg("metadata", py::none()).ann("Optional[Metadata]"),
                 kt::arg("dissipation_calculation", py::none()).ann("Optional[_Vertical]")},
                generate_input, {"Dict[str, Any]"})
        .method("generate_input_file",
                {kt::arg("self"), kt::arg("metadata", py::none()).ann("Optional[Metadata]"),
                 kt::kwonly("dissipation_calculation", py::none()).ann("Optional[_Vertical]"),
                 kt::kwonly("as_file", f).ann("bool")},
                generate_input_file, {"Union[BytesIO, File]"})
        .method("_validate", {kt::arg("self")}, validate, {"None"})
        .method("_add_other_load", {kt::arg("self"), kt::arg("name").ann("str"), kt::arg("load").ann("_OtherLoad")},
                [](py::handle self, py::handle name, py::handle load) {
                    py::object loads = kt::get<"_other_loads">(self);
                    // Looks among the other loads only; non-uniform loads are kept in a mapping of
                    // their own with a separate check.
                    if (kt::contains(loads, name)) model_error(cat({"Load with name '", name, "' already exists"}));
                    kt::check(PyObject_SetItem(loads.ptr(), name.ptr(), load.ptr()));
                },
                {"None"})
        .method("_serialize", {kt::arg("self")}, serialize_base, {"Dict[str, Any]", "", true})
        .method("_serialize_materials", {kt::arg("self")},
                [](py::handle self) {
                    py::object materials = kt::get<"_materials">(self);
                    // Listing a mapping yields its keys, here the material names.
                    py::object names = kt::steal(PySequence_List(materials.ptr()));
                    // Materials are written in order of name, unlike loads: "Gravel" precedes
                    // "Sand" whichever was added first. The comparison is by code point, so
                    // capitals sort before lower-case letters.
                    kt::check(PyList_Sort(names.ptr()));
                    py::list out;
                    for (py::handle name : names) out.append(kt::get<"_serialize">(kt::getitem(materials, name))(name));
                    return out;
                },
                {"List[Dict[str, Any]]"})
        .method("_serialize_verticals", {kt::arg("self")},
                [](py::handle self) {
                    py::list out;
                    // Keeps the order of `_verticals`, which create_vertical of the 2D model holds
                    // ascending in x.
                    for (py::handle v : as_list(kt::get<"_verticals">(self))) out.append(kt::get<"_serialize">(v)());
                    return out;
                },
                {"List[Dict[str, Any]]"})
        .method("_serialize_non_uniform_loads", {kt::arg("self")},
                [](py::handle self) { return serialize_mapping(kt::get<"_non_uniform_loads">(self)); },
                {"List[Dict[str, Any]]"})
        .method("_serialize_other_loads", {kt::arg("self")},
                [](py::handle self) { return serialize_mapping(kt::get<"_other_loads">(self)); },
                {"List[Dict[str, Any]]"})
        .property("_min_vertical_drains", [](py::handle) {}, nullptr, {"float", "", true})
        .property("_max_vertical_drains", [](py::handle) {}, nullptr, {"float", "", true});

    // The built-in materials: (dry weight, wet weight, colour), colours converted once here.
    struct Row {
        const char* name;
        double dry, wet;
        // The colour as an integer, in the form that `Color.from_marevia` takes.
        long code;
    };
    // The order of the rows is the order in which a new model creates its default materials. Names
    // must be distinct, or a later row would replace an earlier one in the mapping.
    const Row rows[] = {
        {"Dense Sand", 19.0, 21.0, 15728396}, {"Gravel", 18.0, 20.0, 5244889},   {"Loam", 20.0, 20.0, 13407356},
        {"Loose Sand", 17.0, 19.0, 42495},    {"Medium Clay", 17.0, 17.0, 11141025}, {"Muck", 11.0, 11.0, 4163021},
        {"Peat", 12.0, 12.0, 7077877},        {"Sand", 18.0, 20.0, 851951},      {"Soft Clay", 14.0, 14.0, 16575398},
        {"Stiff Clay", 19.0, 19.0, 2763429},  {"Undetermined", 0.01, 0.02, 16777215},
    };
    py::object from_marevia = kt::get(module_globals().get("Color"), "from_marevia");
    py::object defaults = module_globals().get("OrderedDict")();
    // Each entry is a (dry, wet, colour) tuple; model_init unpacks it by position, so both places
    // must change together.
    for (const Row& r : rows)
        kt::check(PyObject_SetItem(defaults.ptr(), py::str(r.name).ptr(),
                                   py::make_tuple(r.dry, r.wet, from_marevia(r.code)).ptr()));
    // A class attribute shared by all models; model_init only reads it and gives each model
    // materials of its own.
    b.attr("_DEFAULT_MATERIALS", defaults);
    py::handle types = created_classes().defining_class("DrainType");
    // Stands in for a missing drain so that serialization has an object to write. It is built once
    // while binding, hence the need for the drain classes to be bound earlier.
    b.attr("_DEFAULT_VERTICAL_DRAIN",
           py::reinterpret_borrow<py::object>(created_classes().defining_class("VerticalDrain"))(
               kt::get(types, "STRIP"), 0.0, 100.0, 0.0, 1.0, 0.1, 0.003,
               py::arg("grid") = kt::get(created_classes().defining_class("DrainGrid"), "TRIANGULAR"), py::arg("start_of_drainage") = 0.0,
               py::arg("phreatic_level_in_drain") = 0.0));
    // Built after all methods and attributes have been added to the builder, then registered under
    // its name, by which created_classes can find it.
    created_classes().bind(m, "_Model", b.build_abstract());
}

}  // namespace kalvos::sinkage
