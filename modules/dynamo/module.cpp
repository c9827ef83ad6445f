/*
 * Fills the Python module dynamo: module_globals is tied to it first, the public names go into
 * __all__, and the four bind functions then add what those names stand for.
 */
#include "dynamo_module.hpp"

namespace kalvos::dynamo {

KT_NAMESPACE(module_globals, kModule)
KT_NAMESPACE(core_module, "kalvos.core")
KT_NAMESPACE(json_module, "json")

}  // namespace kalvos::dynamo

PYBIND11_MODULE(dynamo, m) {
    using namespace kalvos::dynamo;
    module_globals().bind(m);
    py::list all;
    for (const char* name : {"convert_geometry_to_glb", "DynamoAnalysis", "DynamoFile", "get_dynamo_result"}) all.append(name);
    m.attr("__all__") = all;
    bind_dynamo_analysis(m);
    bind_dynamo_file(m);
    bind_node_result(m);
    bind_glb(m);
}
