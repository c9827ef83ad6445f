// kalvos.external.xsecta.xsecta: the imports, then the classes in the order a module body makes them.
#include "results.hpp"

namespace kalvos::xsecta {

namespace {

KT_CLASS_REGISTRY(created_classes, kModule)

}  // namespace

KT_NAMESPACE(module_globals, kModule)
KT_NAMESPACE(objects_module, "kalvos.external.xsecta.objects")

py::handle defining_class(const char* name) { return created_classes().defining_class(name); }

// The parsers register their classes here, and defining_class("XsectaOutputFileParser") is how the
// section walk and the whole-document readers later reach the nested SectionResult.
void bind(py::module_& m, const char* name, py::handle cls) { created_classes().bind(m, name, cls); }

void bind_imports(py::module_& m) {
    runners::bind_imports(m, {"RemoteRunner", "_JobContent"},
                          {"Beam", "CompressionMember", "GeneralShape", "Model", "OneWaySlab", "OpenModel",
                           "OutputFileParser", "RectSection", "SectionPrototype1D", "XsectaAnalysis",
                           "XsectaOutputFileParser"});
    py::module_ core = py::module_::import("kalvos.core");
    m.attr("_post_on_addon_endpoint") = kt::get(core, "_post_on_addon_endpoint");
    py::module_ errors = py::module_::import("kalvos.errors");
    m.attr("InternalError") = kt::get(errors, "InternalError");
    // Both parsers fetch this name through module_globals() at the moment they raise, for example
    // when a section id is not found, so the attribute name must stay as it is.
    m.attr("ParsingError") = kt::get(errors, "ParsingError");
    // The returned module is dropped; importing it here makes a failure to load it surface while
    // this module is being imported.
    py::module_::import("kalvos.external.xsecta.objects");
}

}  // namespace kalvos::xsecta

PYBIND11_MODULE(xsecta, m) {
    using namespace kalvos::xsecta;
    m.doc() = "The cross-section check: model building, input generation and the analysis run on a worker.";
    module_globals().bind(m);
    bind_imports(m);
    declare_model(m);
    declare_interfaces(m);
    declare_analysis(m);
    // Registers ResultElement and SectionWalk with pybind11; without this the py::cast calls in
    // element_object() and section_results() would throw when a document is read.
    declare_result_element(m);
    declare_parsers(m);
}
