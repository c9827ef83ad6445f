// _Model: the registries a pile model keeps its elements in, with their limits; the default
// materials; the model document and the input file made from it by the pile template service.
#include "pilecap_module.hpp"

#include "kt/json.hpp"
#include "kt/pairs.hpp"

#include "kalvos/pilecap/default_materials.hpp"

namespace kalvos::pilecap::model {

namespace {

using kt::arg;
using kt::kwonly;

// The method is looked up on the object itself, so a subclass's own version runs. This is how
// _serialize called from generate_input reaches the version of the model's kind.
py::object call0(py::handle self, const char* name) { return kt::get(self, name)(); }

// For a text this counts characters, not encoded bytes, so the name limits below hold for accented
// letters as well.
Py_ssize_t size_of(py::handle container) {
    return kt::len(container);
}

bool has_key(py::handle registry, py::handle name) { return kt::contains(registry, name); }

// Setting an item replaces an existing one without complaint. The functions that register elements
// therefore check has_key first, and a new one has to do the same.
void add(py::handle registry, py::handle name, py::handle element) {
    kt::check(PyObject_SetItem(registry.ptr(), name.ptr(), element.ptr()));
}

// Sets up the state the other methods share: the settings and four registries. The default
// materials come last, because making them goes through _create_material, which reads the
// _materials registry.
py::object model_init(py::handle self, py::handle construction_sequence, py::handle calculation_options,
                      py::handle excavation_level, py::handle reduction_cone_resistance,
                      py::handle create_default_materials) {
    keep(self, "_construction_sequence", construction_sequence);
    keep(self, "_calculation_options", calculation_options);
    keep(self, "_excavation_level", excavation_level);
    keep(self, "_reduction_cone_resistance", reduction_cone_resistance);
    // The dictionary is made inside the loop, so each registry gets its own. Dictionaries keep
    // insertion order, and the serialised lists follow it.
    for (const char* registry : {"_materials", "_profiles", "_pile_types", "_piles"}) keep(self, registry, py::dict());
    if (kt::truthy(create_default_materials)) call0(self, "_create_default_materials");
    return py::none();
}

// -- registries ---------------------------------------------------------------------------------

py::object create_material(py::handle self, py::handle name, py::handle material) {
    py::object materials = kt::get(self, "_materials");
    // Both checks come before the insertion, so a refused material leaves the registry unchanged.
    // A name of 25 characters passes and one of 26 is refused; a name that is already taken is
    // reported first.
    if (has_key(materials, name)) model_error("Material with name '" + kt::text_of(name) + "' already exists");
    if (size_of(name) > 25) model_error("Name of material can be max. 25 characters long");
    add(materials, name, material);
    return py::none();
}

py::object create_default_materials(py::handle self) {
    // The whole table exists before the first material is made.
    py::object rows = kt::get(self, "_default_materials");
    // The class is looked up in the module globals when the method runs, not when the module is
    // bound.
    py::object material_class = module_globals().get("_Material");
    py::object it = kt::steal(PyObject_GetIter(rows.ptr()));
    while (PyObject* raw = PyIter_Next(it.ptr())) {
        py::object row = py::reinterpret_steal<py::object>(raw);
        // The positions are those of the tuples built in default_materials: name, soil type, dry
        // and wet weight, phi, cohesion, cu, cc, ca, e0, colour. So v[9] is e0 and v[6] is cu. A
        // column added there changes the width 11 and the indexes here.
        std::vector<py::object> v = unpack(row, 11);
        py::object material = material_class(v[1], v[2], v[3], py::arg("phi") = v[4], py::arg("cohesion") = v[5],
                                             py::arg("e0") = v[9], py::arg("cu") = v[6], py::arg("cc") = v[7],
                                             py::arg("ca") = v[8], py::arg("color") = v[10]);
        // Registration goes through the model's own method, so the default materials meet the same
        // duplicate and length checks as the caller's, and a later material cannot reuse one of
        // their names.
        kt::get(self, "_create_material")(v[0], material);
    }
    // The loop also ends when the iterator fails; the pending Python error has to be thrown here
    // instead of returning None with an error set.
    if (PyErr_Occurred()) throw py::error_already_set();
    return py::none();
}

// Registers a profile once its layers' materials are all known. Materials must therefore be
// created before the profiles that name them.
py::object create_profile(py::handle self, py::handle name, py::handle profile) {
    py::object profiles = kt::get(self, "_profiles");
    Py_ssize_t count = size_of(profiles);
    // The count is taken before the insertion: with 349 profiles present the 350th is accepted,
    // and with 350 present the next is refused.
    if (count > 349) model_error("Maximum number of profiles is 350 (currently: " + std::to_string(count) + ")");
    if (has_key(profiles, name)) model_error("Profile with name '" + kt::text_of(name) + "' already exists");
    py::object materials = kt::get(self, "_materials");
    py::object it = kt::steal(PyObject_GetIter(kt::get(profile, "layers").ptr()));
    long number = 0;
    while (PyObject* raw = PyIter_Next(it.ptr())) {
        py::object layer = py::reinterpret_steal<py::object>(raw);
        // Counted before the check, so the error message numbers layers from 1: an unknown
        // material in the first layer is reported as layer 1.
        ++number;
        py::object material = kt::get(layer, "material");
        // Layers refer to materials by registry key, not by object, so this lookup is what ties a
        // layer to its material.
        if (!has_key(materials, material))
            model_error("Material with name '" + kt::text_of(material) + "' does not exist (layer " +
                        std::to_string(number) + ").");
    }
    // This has to stand before the insertion: a layer iterator that fails halfway would otherwise
    // leave a profile registered whose remaining layers were not checked.
    if (PyErr_Occurred()) throw py::error_already_set();
    add(profiles, name, profile);
    return py::none();
}

// The bearing kind puts its own _create_pile_type in front of this one and calls on to it, so a
// rule added here holds for both kinds of model.
py::object create_pile_type(py::handle self, py::handle name, py::handle pile_type) {
    py::object pile_types = kt::get(self, "_pile_types");
    if (has_key(pile_types, name)) model_error("Pile type with name '" + kt::text_of(name) + "' already exists");
    add(pile_types, name, pile_type);
    return py::none();
}

py::object create_pile(py::handle self, py::handle name, py::handle pile) {
    py::object piles = kt::get(self, "_piles");
    if (has_key(piles, name)) model_error("Pile with name '" + kt::text_of(name) + "' already exists");
    // Ten characters pass and eleven are refused. The check for a taken name comes first, and the
    // limit on the number of piles last.
    if (size_of(name) > 10) model_error("Name of pile can be max. 10 characters long");
    // With 199 piles present the 200th is still accepted; the check refuses the 201st.
    if (size_of(piles) > 199) model_error("Maximum number of piles reached (200)");
    add(piles, name, pile);
    return py::none();
}

// -- the model document -------------------------------------------------------------------------

py::object serialize_materials(py::handle self) {
    // Materials are written as a dictionary keyed by name, so serialize gets no name here, unlike
    // the elements in serialize_named, which form a list and have to carry their names themselves.
    py::dict out;
    kt::for_each_pair(kt::get(self, "_materials"), [&out](py::handle name, py::handle material) {
        kt::check(PyDict_SetItem(out.ptr(), name.ptr(), kt::get(material, "serialize")().ptr()));
    });
    return out;
}

// The named elements' sub-documents: each element writes itself under its registry name.
py::object serialize_named(py::handle self, const char* registry) {
    // The list follows the order of registration. An empty registry gives an empty list, which the
    // views show as it is; validate is what refuses it before an input file is made.
    py::list out;
    kt::for_each_pair(kt::get(self, registry), [&out](py::handle name, py::handle element) {
        kt::check(PyList_Append(out.ptr(), kt::get(element, "serialize")(name).ptr()));
    });
    return out;
}

// Derives the method from the type of the stored value: None gives SAFE, a number, taken as a
// distance, gives BEGEMANN, and anything else gives MANUAL. A distance of 0 is still a number and
// so gives BEGEMANN, not SAFE.
py::object reduction_type(py::handle self) {
    py::object value = kt::get(self, "_reduction_cone_resistance");
    const char* kind = value.is_none()                                         ? "SAFE"
                       : PyLong_Check(value.ptr()) || PyFloat_Check(value.ptr()) ? "BEGEMANN"
                                                                               : "MANUAL";
    return member("_ReductionConeResistance", kind);
}

// Builds the part of the document that both kinds share; each kind's own _serialize puts its
// model_type in front of it.
py::object serialize_base(py::handle self) {
    py::object reduction = kt::get(self, "_reduction_cone_resistance");
    // Listing a dictionary gives its keys in a new list, so sorting the names does not reorder the
    // registry. The soils entry keeps the order of registration, so the two must be matched by
    // name and not by position.
    py::object names = kt::steal(PySequence_List(kt::get(self, "_materials").ptr()));
    kt::check(PyList_Sort(names.ptr()));
    py::object options = call0(kt::get(self, "_calculation_options"), "_serialize");
    // A reduction of None is written as 0, the same number as a distance of 0. The reduction type
    // beside it tells the two apart, so both entries are needed.
    return ordered({{"construction_sequence", kt::get<"value">(kt::get(self, "_construction_sequence"))},
                    {"calculation_options", options},
                    {"excavation_level", kt::get(self, "_excavation_level")},
                    {"cone_resistance_reduction_type", kt::get<"value">(kt::get(self, "_cone_resistance_reduction_type"))},
                    {"reduction_cone_resistance", reduction.is_none() ? py::object(py::int_(0)) : reduction},
                    {"soil_names", names},
                    {"soils", call0(self, "_serialize_materials")},
                    {"profiles", call0(self, "_serialize_profiles")},
                    {"pile_types", call0(self, "_serialize_pile_types")},
                    {"piles", call0(self, "_serialize_piles")}});
}

// Reports the first thing lacking, in the order in which a model is built up: profile, pile type,
// pile. It raises an error instead of returning a result, so callers need not test anything.
py::object validate(py::handle self) {
    if (size_of(kt::get(self, "_profiles")) == 0) model_error("Invalid model: create or import at least 1 profile.");
    if (size_of(kt::get(self, "_pile_types")) == 0) model_error("Invalid model: create at least 1 pile type.");
    if (size_of(kt::get(self, "_piles")) == 0) model_error("Invalid model: create at least 1 pile.");
    return py::none();
}

py::object generate_input(py::handle self, py::handle metadata) {
    py::object header = metadata.is_none() ? module_globals().get("Metadata")() : py::reinterpret_borrow<py::object>(metadata);
    // Calling dict on the document makes a shallow copy, and the metadata key goes into that copy.
    // The nested parts are still shared with the serialised document.
    py::object document = kt::steal(
        PyObject_CallOneArg(reinterpret_cast<PyObject*>(&PyDict_Type), call0(self, "_serialize").ptr()));
    kt::put(document, "metadata", call0(header, "_serialize"));
    return document;
}

// The document as the JSON text json.dumps writes (ASCII only), in a stream that holds it once.
py::object document_stream(py::handle document) {
    py::object bytes;
    {
        // The text lives in an inner block so that it is freed before the stream is made;
        // otherwise the whole document would be held once more while the stream is built.
        std::string text = kt::json_dumps(document);
        bytes = kt::steal(PyBytes_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size())));
    }
    return module_globals().get("BytesIO")(bytes);
}

// Validates, uploads the document, starts the template job with the addresses of input and output,
// and then opens the output. The order matters: an incomplete model is refused before anything is
// uploaded, and the job needs the uploaded input's address.
py::object generate_input_file(py::handle self, py::handle metadata, py::handle as_file) {
    call0(self, "_validate");
    py::object document = kt::get(self, "_generate_input")(metadata);
    py::object api = module_globals().get("API")();
    py::object input_url = kt::get(api, "_upload_temporary_file")(document_stream(document));
    // Drops the reference to the document, which is no longer needed once uploaded, so that a
    // large model does not stay in memory during the calls that follow.
    document = py::object();
    // The first two values tell the job where and with what data to upload its result; the third
    // is the address from which that result is read below.
    std::vector<py::object> urls = unpack(call0(api, "_generate_temporary_file_urls"), 3);
    py::dict body = ordered({{"input_url", input_url}, {"upload_url", urls[0]}, {"upload_data", urls[1]}});
    try {
        module_globals().get("_post_on_addon_endpoint")("fillpilecaptemplate/v2/jobs/", body, py::arg("timeout") = 60);
    } catch (py::error_already_set& e) {
        // An InternalError is turned into the general message about the model; any other error,
        // such as one raised for a lost connection, goes on unchanged.
        if (!e.matches(module_globals().get("InternalError"))) throw;
        // raise_from sets the new Python error with the old one as its cause, but does not throw
        // in C++; the throw after it does that.
        py::raise_from(e, PyExc_Exception, "Input file could not be generated, please check your model");
        throw py::error_already_set();
    }
    py::object file = kt::get(module_globals().get("File"), "from_url")(urls[2]);
    if (kt::truthy(as_file)) return file;
    return module_globals().get("BytesIO")(call0(file, "getvalue_binary"));
}

// Serialises anew each time a property is read, so a list fetched earlier does not show elements
// registered later.
py::object view(py::handle self, const char* writer) { return fresh(call0(self, writer)); }

}  // namespace

// Builds the rows that create_default_materials unpacks. Every table row holds a bearing and a
// tension set of parameters; the flag picks one, while name, soil type and colour are common to
// both.
py::object default_materials(bool tension) {
    py::object soil_type = module_globals().get("SoilType");
    py::object from_code = kt::get(module_globals().get("Color"), "from_marevia");
    py::list rows;
    for (const DefaultMaterial& row : kalvos::pilecap::default_materials()) {
        const SoilParameters& v = tension ? row.tension : row.bearing;
        // The table holds the soil type as a text, which is used as a key on SoilType; it
        // therefore has to match a member there exactly.
        py::object kind = kt::getitem(soil_type, py::str(row.soil_type));
        rows.append(py::make_tuple(row.name, kind, v.gam_dry, v.gam_wet, v.phi, v.cohesion, v.cu, v.cc, v.ca, v.e0,
                                   from_code(row.colour)));
    }
    return rows;
}

// Puts the kind's own summary first and adds the parameter text that both kinds share. Both can
// use the same names because the default materials differ between kinds in their parameters, not
// in their names.
std::string constructor_doc(const char* head) {
    std::string names;
    auto rows = kalvos::pilecap::default_materials();
    for (size_t i = 0; i + 1 < rows.size(); ++i) names += std::string("        - ") + rows[i].name + "\n";
    return std::string(head) +
           "\n\n"
           ":param construction_sequence: the order of CPT, excavation and pile installation\n"
           ":param calculation_options: the calculation options\n"
           ":param excavation_level: excavation level [m]\n"
           ":param reduction_cone_resistance: distance from the edge pile to the excavation boundary [m], for "
           "Begemann's reduction of the cone resistance; None applies the safe (NEN) method\n"
           ":param create_default_materials: start with the default materials\n\n"
           "The default materials are:\n\n" +
           names +
           "\nThe model's content is listed by `materials`, `profiles`, `pile_types` and `piles`; "
           "`generate_input_file` makes the program's input file.";
}

void bind_base(py::module_& m) {
    // The names given to the builder are the ones other functions look up as text, for example
    // through call0 or register_with. Renaming a method here means changing those texts as well,
    // since nothing checks them when compiling.
    kt::ClassBuilder b(kModule, "_Model");
    const char* list_result = "List[Dict[str, Any]]";
    b.method("__init__",
             {arg("self"), arg("construction_sequence").ann("ConstructionSequence"),
              arg("calculation_options").ann("_CalculationOptions"), arg("excavation_level").ann("float"),
              arg("reduction_cone_resistance", py::none()).ann("float"),
              kwonly("create_default_materials", py::bool_(true)).ann("bool")},
             model_init, {"None"})
        .property("materials", [](py::handle self) { return view(self, "_serialize_materials"); }, nullptr,
                  {"Dict[str, Dict[str, Any]]", "Lists all materials currently in de model."})
        .property("profiles", [](py::handle self) { return view(self, "_serialize_profiles"); }, nullptr,
                  {list_result, "Lists all profiles currently in de model."})
        .property("pile_types", [](py::handle self) { return view(self, "_serialize_pile_types"); }, nullptr,
                  {list_result, "Lists all pile types currently in de model."})
        .property("piles", [](py::handle self) { return view(self, "_serialize_piles"); }, nullptr,
                  {list_result, "Lists all piles currently in de model."})
        .abstract_property("_default_materials", "List[tuple]")
        .property("_cone_resistance_reduction_type", reduction_type, nullptr, {"_ReductionConeResistance"})
        .method("generate_input_file",
                {arg("self"), arg("metadata", py::none()).ann("Metadata"), kwonly("as_file", py::bool_(false)).ann("bool")},
                generate_input_file,
                {"Union[BytesIO, File]",
                 "Generates the input file of the pile program from the model.\n\n"
                 ":param metadata: header data of the input file; default header data when None\n"
                 ":param as_file: return a File instead of a BytesIO\n"
                 ":raises ModelError: when the model lacks a profile, a pile type or a pile\n"
                 ":raises Exception: when the template service could not generate the input file"})
        .method("_generate_input", {arg("self"), arg("metadata", py::none()).ann("Metadata")}, generate_input,
                {kDictResult})
        .method("_validate", {arg("self")}, validate, {"None"})
        .method("_create_material", {arg("self"), arg("name").ann("str"), arg("material").ann("_Material")},
                create_material, {"None"})
        .method("_create_default_materials", {arg("self")}, create_default_materials, {"None"})
        .method("_create_profile", {arg("self"), arg("name").ann("str"), arg("profile").ann("_Profile")},
                create_profile, {"None"})
        .static_method("_cpt_from_gef_data",
                       {arg("gef_data").ann("GEFData"), arg("manual_ground_level", py::none()).ann("float"),
                        kwonly("cpt_rule", member("CPTRule", "NEN")).ann("CPTRule"),
                        kwonly("min_layer_thickness", py::float_(0.1)).ann("float")},
                       cpt_from_gef_data, {"Tuple[str, _CPT]"})
        .method("_create_pile_type", {arg("self"), arg("name").ann("str"), arg("pile_type").ann("_PileType")},
                create_pile_type, {"None"})
        .method("_create_pile", {arg("self"), arg("name").ann("str"), arg("pile").ann("_Pile")}, create_pile,
                {"None"})
        .method("_serialize", {arg("self")}, serialize_base, {kDictResult, "", true})
        .method("_serialize_materials", {arg("self")}, serialize_materials, {"Dict[str, Dict[str, Any]]"})
        .method("_serialize_profiles", {arg("self")},
                [](py::handle self) { return serialize_named(self, "_profiles"); }, {list_result})
        .method("_serialize_pile_types", {arg("self")},
                [](py::handle self) { return serialize_named(self, "_pile_types"); }, {list_result})
        .method("_serialize_piles", {arg("self")}, [](py::handle self) { return serialize_named(self, "_piles"); },
                {list_result});
    // The class must be in the module before bind_kinds runs, which looks up _Model by name to use
    // it as the base of both kinds.
    m.attr("_Model") = b.build_abstract();
}

}  // namespace kalvos::pilecap::model

namespace kalvos::pilecap {

void bind_models(py::module_& m) {
    model::bind_base(m);
    model::bind_kinds(m);
}

}  // namespace kalvos::pilecap
