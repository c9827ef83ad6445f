// The module's top level before its classes: the imported names as module globals, then __all__.
#include "trusso_module.hpp"

namespace kalvos::trusso {

namespace {

// Only the module's own public classes are listed; imported names such as File and ModelError are
// left out, so a star import does not pass them on.
constexpr const char* kAll[] = {
    "TrussoAnalysis", "CircleArc", "CrossSection", "CrossSectionInterface", "Domain", "DomainInterface", "Line",
    "LineInterface", "LineSupport", "LineSupportInterface", "Load", "LoadCase", "LoadCaseInterface",
    "LoadCombination", "LoadCombinationInterface", "LoadInterface", "Material", "MaterialInterface", "Member",
    "Model", "Node", "NodeInterface", "NodeSupport", "NodeSupportInterface", "Object", "Reference",
    "ReferenceInterface", "ResultInterface", "Section", "SectionInterface",
};

void import_names(py::module_& m, const char* module, std::initializer_list<const char*> names) {
    // Binds the objects the source module holds at this moment; rebinding a name there later does
    // not change it here.
    py::module_ src = py::module_::import(module);
    for (const char* n : names) m.attr(n) = kt::get(src, n);
}

}  // namespace

void declare_top_level(py::module_& m) {
    // Comes first because `global` reads from the namespace bound here, and the class declarations
    // depend on it.
    module_globals().bind(m);
    m.attr("base64") = py::module_::import("base64");
    import_names(m, "abc", {"ABC", "abstractmethod"});
    import_names(m, "typing", {"List", "Tuple", "Any", "Dict", "Optional", "Iterator", "Union"});
    import_names(m, "enum", {"Enum", "auto"});
    import_names(m, "io", {"BytesIO"});
    import_names(m, "kalvos.external.remote_runner", {"RemoteRunner", "_JobContent", "_get_file_body"});
    import_names(m, "kalvos.core", {"File"});
    import_names(m, "kalvos.errors", {"ModelError"});
    // Holds plain strings, so the classes they name may be bound after this runs.
    py::list all;
    for (const char* n : kAll) all.append(py::str(n));
    m.attr("__all__") = all;
}

}  // namespace kalvos::trusso
