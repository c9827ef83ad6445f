/*
 * Fills the Python module core: its globals are bound first, then each bind function adds its part
 * to the same module object.
 */
#include "core_module.hpp"

namespace kalvos::core {

KT_NAMESPACE(module_globals, kModule)
KT_CLASS_REGISTRY(created_classes, kModule)

}  // namespace kalvos::core

PYBIND11_MODULE(core, m) {
    using namespace kalvos::core;
    module_globals().bind(m);
    bind_constants(m);
    bind_color(m);
    bind_class_helpers(m);
    bind_results(m);
    bind_http(m);
    bind_context(m);
    bind_files(m);
    bind_polling(m);
    bind_addon(m);
}
