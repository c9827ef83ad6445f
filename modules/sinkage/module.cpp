// kalvos.external.sinkage: the settlement model, its analysis run and the output parser, created in
// the module's import order.
#include "sinkage_module.hpp"

namespace {

namespace py = pybind11;

// Imports the module and binds each listed object on `m` under the same name. The object is taken
// once, so rebinding the name in its source module later does not change what `m` holds.
void import_names(py::module_& m, const char* module, std::initializer_list<const char*> names) {
    py::module_ source = py::module_::import(module);
    for (const char* name : names) m.attr(name) = kt::get(source, name);
}

}  // namespace

// Runs when Python first imports the module; a Python error thrown by any step here makes that
// import fail.
PYBIND11_MODULE(sinkage, m) {
    using namespace kalvos::sinkage;
    module_globals().bind(m);
    m.attr("base64") = py::module_::import("base64");
    m.attr("re") = py::module_::import("re");
    import_names(m, "abc", {"ABCMeta", "abstractmethod"});
    import_names(m, "collections", {"OrderedDict"});
    import_names(m, "datetime", {"datetime"});
    import_names(m, "enum", {"Enum"});
    import_names(m, "io", {"BytesIO", "StringIO"});
    import_names(m, "kalvos.errors", {"InternalError", "ModelError", "ParsingError"});
    import_names(m, "kalvos.core", {"Color", "File", "_post_on_addon_endpoint"});
    import_names(m, "kalvos.external.remote_runner",
                 {"RemoteRunner", "_JobContent", "_geosuite_exception_map", "_get_geosuite_file_body"});
    // Limits `from sinkage import *` to these names; helpers bound above, such as `re` or
    // `OrderedDict`, stay reachable only as attributes.
    m.attr("__all__") = py::list(py::make_tuple("CalculationModel", "ConsolidationModel", "SinkageAnalysis", "DrainGrid",
                                                "DrainType", "DrainageSimpleMode", "Metadata", "Model1D", "Model2D",
                                                "OutputFileParser", "VerticalDrain"));
    // The binders come after the imports, so names like `ABCMeta` and `Enum` are already on `m`
    // when they run.
    bind_analysis(m);
    bind_enums(m);
    bind_drain_records(m);
    bind_metadata_material(m);
    bind_geometry_2d(m);
    bind_vertical_drain(m);
    bind_geometry_1d(m);
    bind_loads(m);
    bind_model_base(m);
    bind_model_1d(m);
    bind_model_2d(m);
    bind_output_parser(m);
}
