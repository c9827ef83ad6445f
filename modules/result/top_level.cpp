// The module's imports, bound as module globals in the order of its top level. `views` is named only
// for type checkers: loading it here would load its own dependencies into every app.
#include "result_module.hpp"

#include <initializer_list>

namespace kalvos::result {

namespace {

void import_names(py::module_& m, const char* module, std::initializer_list<const char*> names) {
    py::module_ src = py::module_::import(module);
    for (const char* n : names) m.attr(n) = src.attr(n);
}

// munch may warn while it loads; those warnings are dropped and the caller's filters come back.
void import_munch_silently(py::module_& m) {
    py::module_ warnings = py::module_::import("warnings");
    with_context(warnings.attr("catch_warnings")(), [&](py::handle) {
        warnings.attr("simplefilter")("ignore");
        m.attr("Munch") = py::module_::import("munch").attr("Munch");
        return true;
    });
}

}  // namespace

KT_NAMESPACE(module_globals, kModule)

void declare_imports(py::module_& m) {
    module_globals().bind(m);
    for (const char* mod : {"re", "warnings"}) m.attr(mod) = py::module_::import(mod);
    import_names(m, "abc", {"abstractmethod"});
    import_names(m, "io", {"BytesIO", "StringIO"});
    import_names(m, "typing", {"Any", "Optional", "Union", "TYPE_CHECKING"});
    m.attr("zipfile") = py::module_::import("zipfile");
    import_names(m, "kalvos.hubclient", {"API", "_API"});
    import_names(m, "kalvos.core", {"_SerializableObject", "File", "_Result"});
    import_names(m, "kalvos.parametrization", {"_serialize_params"});
    import_munch_silently(m);
}

}  // namespace kalvos::result
