// The classification methods: value holders for the inputs of the platform's CPT classification
// service. RobertsonMethod checks its zone names when it is made; the others check nothing.
#include "geo_module.hpp"

namespace kalvos::geo {

namespace {

// The accepted zone names: one for unknown and nine numbered 1 to 9. The whole text is compared,
// so "Robertson zone 10" or "Zone 1" is refused.
constexpr const char* kZones[] = {
    "Robertson zone unknown", "Robertson zone 1", "Robertson zone 2", "Robertson zone 3", "Robertson zone 4",
    "Robertson zone 5",       "Robertson zone 6", "Robertson zone 7", "Robertson zone 8", "Robertson zone 9",
};

// Compares through Python objects, since `name` comes from the caller and need not be a str; each
// zone text is made into a str for that.
bool is_zone_name(py::handle name) {
    for (const char* zone : kZones) {
        py::str text(zone);
        if (kt::equals(text, name)) return true;
    }
    return false;
}

// Stops at the first record that fails, so later ones are not looked at. An empty iterable passes,
// and duplicate zone names are not detected.
void check_zone_names(py::handle soil_properties) {
    py::object it = kt::steal(PyObject_GetIter(soil_properties.ptr()));
    // PyIter_Next hands over a new reference, which `record` takes so that it is released on each
    // turn, also when a raise leaves the loop.
    while (PyObject* raw = PyIter_Next(it.ptr())) {
        py::object record = py::reinterpret_steal<py::object>(raw);
        // Membership is tested before the item is read, so a missing key gives GEFParsingError
        // with its explanation instead of a plain KeyError.
        if (!kt::check(PySequence_Contains(record.ptr(), kt::interned<"name">())))
            kt::raise(global<"GEFParsingError">(),
                      "Error: Missing \"name\" key in soil_properties dict. Every soil must have at least a \"name\" key!");
        py::object name = kt::getitem(record, kt::interned<"name">());
        if (!is_zone_name(name))
            kt::raise(global<"GEFParsingError">(), "Error: \"name\":" + kt::text_of(name) +
                                                       " provided in soil_properties does not match with Robertson zone names");
    }
    // PyIter_Next returns null both at the end and on failure. Without this test an error raised
    // by the caller's iterator would pass for a normal end, leaving the remaining records
    // unchecked.
    if (PyErr_Occurred()) throw py::error_already_set();
}

// {name: self.<name>, ...} in the order given.
template <size_t N>
py::object fields(py::handle self, const char* const (&names)[N]) {
    // Each name serves as both attribute and key, and the attributes are read at the time of the
    // call, so a value assigned after construction shows up in the result.
    py::dict out;
    for (const char* name : names) kt::put(out, name, kt::get(self, name));
    return out;
}

// Uses the base's own metaclass, so a class derived from ABC gets ABCMeta, and its subclasses
// inherit that choice. The class is bound on the module under its qualified name and also
// returned, for use as the next base.
py::object build_method(py::module_& m, kt::ClassBuilder& b, py::handle base) {
    py::handle meta(reinterpret_cast<PyObject*>(Py_TYPE(base.ptr())));
    py::object cls = b.build(meta, kt::bases(base));
    m.attr(b.qualname().c_str()) = cls;
    return cls;
}

}  // namespace

// The abstract base is built first because the three concrete classes take it as their base. `m`
// must already have ABC bound, as it is read from there.
void declare_classification_methods(py::module_& m) {
    kt::ClassBuilder base(kModule, "_ClassificationMethod");
    base.method("get_method_params", {kt::arg("self")},
                [](py::handle) -> py::object {
                    // Reached when a subclass does not override the method or calls up to this
                    // one.
                    kt::raise(PyExc_NotImplementedError, "fallback to _ClassificationMethod baseclass");
                },
                {"dict", "", true});
    py::object abstract = build_method(m, base, m.attr("ABC"));

    kt::ClassBuilder robertson(kModule, "RobertsonMethod");
    robertson.doc("Classification by the Robertson soil behaviour type chart, with soil properties per zone.")
        .method("__init__", {kt::arg("self"), kt::arg("soil_properties").ann("List[dict]")},
                [](py::handle self, py::handle soil_properties) {
                    // Checked before it is stored, so a refused list never becomes an attribute.
                    check_zone_names(soil_properties);
                    kt::set(self, "soil_properties", soil_properties);
                },
                {"None"})
        .method("get_method_params", {kt::arg("self")},
                [](py::handle self) {
                    // The array's length is deduced by `fields`, so adding a name here is enough,
                    // provided __init__ sets an attribute of that name.
                    static constexpr const char* names[] = {"soil_properties"};
                    return fields(self, names);
                },
                {"dict"});
    build_method(m, robertson, abstract);

    kt::ClassBuilder table(kModule, "TableMethod");
    table.doc("Classification by a qualification table of qc, normalised qc and friction-ratio ranges per soil.")
        .method("__init__",
                {kt::arg("self"), kt::arg("qualification_table").ann("List[dict]"),
                 kt::arg("ground_water_level").ann("float")},
                [](py::handle self, py::handle qualification_table, py::handle ground_water_level) {
                    kt::set(self, "qualification_table", qualification_table);
                    kt::set(self, "ground_water_level", ground_water_level);
                },
                {"None"})
        .method("get_method_params", {kt::arg("self")},
                [](py::handle self) {
                    // For example TableMethod(t, -1.5) gives {"qualification_table": t,
                    // "ground_water_level": -1.5}.
                    static constexpr const char* names[] = {"qualification_table", "ground_water_level"};
                    return fields(self, names);
                },
                {"dict"});
    // Has to come before build_method: the plot operations are added to the builder, and the class
    // is made from what it holds at that point.
    add_qualification_plot_ops(table);
    build_method(m, table, abstract);

    kt::ClassBuilder ic(kModule, "NormalizedSoilBehaviourTypeIndexMethod");
    ic.doc("Classification by ranges of the normalised soil behaviour type index Ic.")
        .method("__init__",
                {kt::arg("self"), kt::arg("ic_table").ann("List[dict]"), kt::arg("ground_water_level").ann("float"),
                 kt::arg("specific_weight_soil").ann("float"), kt::arg("resolution", py::none()).ann("float")},
                [](py::handle self, py::handle ic_table, py::handle ground_water_level, py::handle specific_weight_soil,
                   py::handle resolution) {
                    kt::set(self, "ic_table", ic_table);
                    kt::set(self, "ground_water_level", ground_water_level);
                    kt::set(self, "specific_weight_soil", specific_weight_soil);
                    // An omitted resolution is stored as None, and get_method_params then returns
                    // the key with None instead of leaving it out.
                    kt::set(self, "resolution", resolution);
                },
                {"None"})
        .method("get_method_params", {kt::arg("self")},
                [](py::handle self) {
                    static constexpr const char* names[] = {"ic_table", "ground_water_level", "specific_weight_soil",
                                                            "resolution"};
                    return fields(self, names);
                },
                {"dict"});
    // The returned class is not needed here, as nothing derives from it in this function; the
    // module attribute keeps it reachable.
    build_method(m, ic, abstract);
}

}  // namespace kalvos::geo
