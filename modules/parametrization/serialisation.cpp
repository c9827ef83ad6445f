// Parameter trees to plain JSON data and back.
#include "field_support.hpp"

namespace kalvos::parametrization {

namespace {

py::object not_built(const kt::Args&) {
    PyErr_SetString(PyExc_NotImplementedError, "parameter (de)serialisation is not available yet");
    throw py::error_already_set();
}

}  // namespace

void declare_serialisation(py::module_& m) {
    using kt::arg;
    auto fn = [](const char* name, std::vector<kt::Param> params, const char* returns, const char* doc) {
        return kt::make_function(kt::FunctionDecl{kModule, name, std::move(params), not_built, returns, doc});
    };
    py::object none = py::none();
    bind_name(m, "_serialize_params",
              fn("_serialize_params", {arg("params").ann("Union[dict, Munch]")}, "dict",
                 "Converts a parameter tree, recursively, into plain data that can leave the kit (for example as the "
                 "JSON body of a request)."));
    bind_name(m, "_deserialize_params",
              fn("_deserialize_params",
                 {arg("param_types").ann("Optional[dict]"), arg("params").ann("Union[dict, Munch]"),
                  arg("workspace_id", none).ann("int"), arg("api", none).ann("_API")},
                 "Munch",
                 "Converts the value of each path described in `param_types` back into objects where possible; "
                 "`workspace_id` and `api` are handed to the field classes that rebuild entity and file values."));
    bind_name(m, "_deserialize_summary",
              fn("_deserialize_summary", {arg("summary").ann("dict")}, "Munch",
                 "Reduces the items of an entity summary to their values, as a Munch."));
}

}  // namespace kalvos::parametrization
