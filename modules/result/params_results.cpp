// The button result protocol and the set-parameters result.
#include "result_module.hpp"

namespace kalvos::result {

using kt::arg;
using kt::kwonly;

// The body receives data, api and workspace_id in that order, though callers must pass the last
// two by keyword.
void add_deserialize(kt::ClassBuilder& b, kt::Body body) {
    b.static_method("_deserialize",
                    {arg("data").ann("dict"), kwonly("api").ann("_API"), kwonly("workspace_id").ann("int")},
                    std::move(body), {"Any"});
}

py::object keyed_by_type(py::handle self, py::handle payload) {
    py::dict out;
    // PyDict_SetItem takes its own references, so the temporary _type object may be released at
    // the end of this statement. Reading the key through self lets a subclass replace it.
    kt::check(PyDict_SetItem(out.ptr(), kt::get<"_type">(self).ptr(), payload.ptr()));
    return out;
}

namespace {

constexpr const char* kSetParamsDoc =
    "Container for the output of a SetParamsButton: new values for some of the fields of the parametrization.\n"
    "\n"
    "The values are given as the nested mapping of the parametrization, group names down to field names. For\n"
    "example, the NumberField `numberfield_1` in section `section_1` of tab `tab_1` is set to 1234 by:\n"
    "\n"
    ".. code-block:: python\n"
    "\n"
    "    SetParamsResult({\n"
    "        \"tab_1\": {\n"
    "            \"section_1\": {\n"
    "                \"numberfield_1\": 1234\n"
    "            }\n"
    "        }\n"
    "    })\n"
    "\n"
    "A parameter that is not given keeps its current value. A field is cleared only by giving its empty value\n"
    "explicitly; the empty value differs per field (for a NumberField it is None).\n";

py::object make_button_result() {
    kt::ClassBuilder b(kModule, "_ButtonResult");
    // The body only raises, so a concrete result must bring its own _serialize.
    b.method("_serialize", {arg("self")},
             [](py::handle) -> py::object { kt::raise_not_implemented(); },
             {"dict", "", true});
    // _Result is among the names that declare_imports binds, so the imports must have run by now.
    return build_on(b, global("_Result"));
}

py::object make_set_params_result(py::handle ButtonResult) {
    kt::ClassBuilder b(kModule, "SetParamsResult");
    b.doc(kSetParamsDoc)
        .attr("_type", py::str("set_params"))
        .method("__init__", {arg("self"), arg("params").ann("Union[dict, Munch]")},
                // Held by reference: later changes to the mapping show in later serialisations.
                [](py::handle self, py::handle params) { kt::set(self, "_data", params); },
                {"None", ":param params: the new values, nested by the groups of the parametrization."})
        .method("_serialize", {arg("self")},
                [](py::handle self) {
                    py::dict payload;
                    // The values are converted at each call. For {"tab_1": {"section_1":
                    // {"numberfield_1": 1234}}} the output of _serialize_params lands under
                    // "parameters", and that dict under "set_params".
                    kt::put<"parameters">(payload, global("_serialize_params")(kt::get<"_data">(self)));
                    return keyed_by_type(self, payload);
                },
                {"dict"});
    add_deserialize(b, [](py::handle data, py::handle, py::handle) {
        // Expects the inner payload, without the "set_params" level that _serialize adds, and
        // returns the plain parameter values rather than a SetParamsResult.
        return kt::getitem(data, kt::interned<"parameters">());
    });
    b.method("get", {arg("self"), arg("key").ann("str")},
             [](py::handle self, py::handle key) {
                 // Looks up one top-level key, with no dotted paths and no default: in the class
                 // example get("tab_1") gives the mapping that holds section_1, and an absent key
                 // is an error, unlike with dict.get.
                 return kt::getitem(kt::get<"_data">(self), key);
             },
             {"Any"});
    return build_on(b, ButtonResult);
}

}  // namespace

void declare_params_results(py::module_& m) {
    py::object ButtonResult = make_button_result();
    // Published before the later declare steps run, because declare_optimization fetches the base
    // class by this name.
    m.attr("_ButtonResult") = ButtonResult;
    py::object SetParamsResult = make_set_params_result(ButtonResult);
    m.attr("SetParamsResult") = SetParamsResult;
    m.attr("SetParametersResult") = SetParamsResult;
}

}  // namespace kalvos::result
