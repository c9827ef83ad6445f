#include "dynamo_module.hpp"

PYBIND11_MODULE(dynamo, m) {
    using namespace kalvos::dynamo;
    py::list all;
    for (const char* name : {"convert_geometry_to_glb", "DynamoAnalysis", "DynamoFile", "get_dynamo_result"}) all.append(name);
    m.attr("__all__") = all;
    bind_dynamo_analysis(m);
    bind_dynamo_file(m);
    bind_node_result(m);
    bind_glb(m);
}
