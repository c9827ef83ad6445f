// GEFData: parsed CPT data, every header field and measurement column a field by name; and its
// classification through the platform's CPT classification service.
#include "geo_module.hpp"

#include "kt/pairs.hpp"

namespace kalvos::geo {

namespace {

// setattr(self, key, value) for every entry of `mapping`, in its order.
void set_fields(py::handle self, py::handle mapping) {
    kt::for_each_pair(mapping, [self](py::handle key, py::handle value) {
        // A later entry replaces an earlier field of the same name, which makes the order of the
        // calls to set_fields matter.
        kt::check(PyObject_SetAttr(self.ptr(), key.ptr(), value.ptr()));
    });
}

// The name, Rf, qc and elevation entries are looked up explicitly, so a dict lacking one of them
// fails here instead of yielding an object without the field.
void init_gef_data(py::handle self, py::handle gef_dict) {
    kt::set(self, "classification_data", gef_dict);
    kt::set(self, "name", kt::getitem(kt::getitem(gef_dict, kt::interned<"headers">()), kt::interned<"name">()));
    py::object data = kt::getitem(gef_dict, kt::interned<"measurement_data">());
    kt::set(self, "Rf", kt::getitem(data, kt::interned<"Rf">()));
    kt::set(self, "qc", kt::getitem(data, kt::interned<"qc">()));
    py::object elevation = kt::getitem(data, kt::interned<"elevation">());
    kt::set(self, "elevation", elevation);
    kt::set(self, "num_of_measurements", py::int_(kt::len(elevation)));
    // These defaults must precede the header copy below, which overwrites those the file supplies.
    // The ones left at None are what the plots refuse with a ValueError.
    for (const char* name : {"max_measurement_depth_wrt_reference", "ground_level_wrt_reference", "height_system"})
        kt::set(self, name, py::none());
    set_fields(self, kt::getitem(gef_dict, kt::interned<"headers">()));
    // Columns are copied after the headers, so a column wins over a header of the same name.
    set_fields(self, kt::getitem(gef_dict, kt::interned<"measurement_data">()));
}

// The method's kind, or the refusal of an unsupported one; the Robertson checks before any request.
const char* kind_of(py::handle self, py::handle method) {
    if (kt::isinstance(method, global<"RobertsonMethod">())) {
        // GEFFile.parse keeps only elevation, qc and Rf unless told otherwise, so corrected_depth
        // and fs normally have to be named in its additional_columns for this method to be usable.
        if (!kt::has(self, "corrected_depth"))
            kt::raise(PyExc_AttributeError, "The corrected_depth is necessary for robertson classification");
        if (!kt::has(self, "fs"))
            kt::raise(PyExc_AttributeError, "The attribute fs is necessary for robertson classification");
        return "robertson";
    }
    if (kt::isinstance(method, global<"TableMethod">())) return "table";
    if (kt::isinstance(method, global<"NormalizedSoilBehaviourTypeIndexMethod">())) return "ic";
    // The message and the type are passed as two separate arguments, so the type is an element of
    // the exception's args and not part of a formatted text.
    py::object error = kt::steal(PyObject_CallFunction(PyExc_OSError, "sO", "Unsupported classification method of type:",
                                                       reinterpret_cast<PyObject*>(Py_TYPE(method.ptr()))));
    kt::raise_instance(error);
}

py::object classify(py::handle self, py::handle method, py::handle return_soil_layout_obj) {
    // Runs first so that an unsupported method or a missing column is refused before the body is
    // built and the service is called.
    const char* kind = kind_of(self, method);
    py::dict body;
    kt::put<"cpt_data">(body, kt::get<"serialize">(self)());
    kt::put<"classification_method">(body, py::str(kind));
    kt::put<"method_params">(body, kt::get<"get_method_params">(method)());
    py::dict errors;
    py::object classification_error = global<"GEFClassificationError">();
    // Both error names lead to the same exception class, so callers need to catch only
    // GEFClassificationError for either.
    kt::put<"CPTClassificationError">(errors, classification_error);
    kt::put<"RobertsonProcessingException">(errors, classification_error);
    py::object answer = call_addon("classifycpt/v2/jobs/", body, errors);
    py::dict form;
    // The answer calls the list soil_layers, while the form handed to SoilLayout.from_dict has it
    // under layers.
    kt::put<"layers">(form, kt::getitem(answer, kt::interned<"soil_layers">()));
    py::object layout = kt::get<"from_dict">(global<"SoilLayout">())(form);
    // This is an identity test with True, so another truthy value such as 1 gets the serialized
    // layout, not the object.
    if (return_soil_layout_obj.ptr() == Py_True) return layout;
    return kt::get<"serialize">(layout)();
}

}  // namespace

void declare_gef_data(py::module_& m) {
    kt::ClassBuilder b(kModule, "GEFData");
    b.doc("Parsed cone penetration test data: every header field and measurement column is a field by name.")
        .method("__init__", {kt::arg("self"), kt::arg("gef_dict").ann("Union[dict, Munch]")}, init_gef_data, {"None"})
        .method("serialize", {kt::arg("self")}, [](py::handle self) { return kt::get<"classification_data">(self); },
                {"Union[dict, Munch]"})
        .method("classify",
                {kt::arg("self"), kt::arg("method").ann("_ClassificationMethod"),
                 kt::arg("return_soil_layout_obj", py::bool_(true)).ann("bool")},
                classify, {"Union[SoilLayout, dict]"});
    // The plot methods join the same builder, so they have to be added before build_plain creates
    // the class.
    add_cpt_plot_ops(b);
    m.attr("GEFData") = b.build_plain();
}

}  // namespace kalvos::geo
