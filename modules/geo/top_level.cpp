// The module's top level: the standard modules and names, the package's modules, the numeric,
// plotting and attribute-dictionary libraries imported with every warning silenced, and the alias.
#include "geo_module.hpp"

#include <initializer_list>

namespace kalvos::geo {

namespace {

void import_names(py::module_& m, const char* module, std::initializer_list<const char*> names) {
    py::module_ src = py::module_::import(module);
    for (const char* n : names) m.attr(n) = src.attr(n);
}

// Rows 13-17. Their warnings are silenced inside warnings.catch_warnings(), which restores the
// process's filters and showwarning on the way out, also when an import fails.
void import_libraries(py::module_& m) {
    py::object warnings = m.attr("warnings");
    kt::with_statement(kt::get(warnings, "catch_warnings")(), [&](py::handle) {
        kt::get(warnings, "simplefilter")("ignore");
        m.attr("np") = py::module_::import("numpy");
        m.attr("pd") = py::module_::import("pandas");
        m.attr("plt") = py::module_::import("matplotlib.pyplot");
        import_names(m, "matplotlib.patches", {"Rectangle"});
        import_names(m, "munch", {"Munch", "munchify", "unmunchify"});
    });
}

}  // namespace

KT_NAMESPACE(module_globals, kModule)
KT_CLASS_REGISTRY(created_classes, kModule)

void declare_top_level(py::module_& m) {
    module_globals().bind(m);
    for (const char* mod : {"base64", "math", "os", "warnings", "functools"}) m.attr(mod) = py::module_::import(mod);
    import_names(m, "abc", {"ABC", "abstractmethod"});
    import_names(m, "io", {"BytesIO", "StringIO"});
    import_names(m, "typing", {"cast", "Dict", "List", "Optional", "Tuple", "Union"});
    import_names(m, "kalvos.core", {"Color", "ISCLOSE_RTOL", "ISCLOSE_ATOL", "_post_on_addon_endpoint", "File"});
    import_names(m, "kalvos.errors", {"GEFClassificationError", "GEFParsingError"});
    import_names(m, "kalvos.geometry",
                 {"CircularExtrusion", "Group", "Line", "Material", "Point", "Polyline", "Polygon", "TransformableObject"});
    import_names(m, "kalvos.views", {"Label"});
    import_libraries(m);
    m.attr("GEFParsingException") = m.attr("GEFParsingError");
}

}  // namespace kalvos::geo
