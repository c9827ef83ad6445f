/*
 * Assembles the Python module `word`: its globals are bound first, then filled with the imported
 * names that the classes and functions look up when they run, and last come the component classes
 * and the rendering functions.
 */
#include "word_module.hpp"

namespace kalvos::word {

KT_NAMESPACE(module_globals, kModule)

}  // namespace kalvos::word

PYBIND11_MODULE(word, m) {
    using namespace kalvos::word;
    namespace doc = kalvos::documents;
    module_globals().bind(m);
    for (const char* mod : {"base64", "json"}) m.attr(mod) = py::module_::import(mod);
    doc::import_names(m, "abc", {"ABC", "abstractmethod"});
    doc::import_names(m, "io", {"BytesIO"});
    doc::import_names(m, "typing", {"List", "Optional", "Union", "BinaryIO"});
    doc::import_names(m, "kalvos.hubclient", {"API"});
    doc::import_names(m, "kalvos.core", {"_post_on_addon_endpoint", "File"});
    doc::import_names(m, "kalvos.errors", {"WordFileError"});
    doc::import_names(m, "kalvos.utils", {"_validate_jinja_identifier"});
    m.attr("__all__") = doc::all_list({"render_word_file", "WordFileComponent", "WordFileImage", "WordFileResult",
                                       "WordFileTag", "WordFileTemplate"});
    // Needs the imports above: building the base class reads ABC from the module globals.
    bind_components(m);
    bind_rendering(m);
}
