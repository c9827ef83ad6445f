/*
 * Builds the Python extension module by running four declaration steps in order.
 */
#include "hubclient_module.hpp"

PYBIND11_MODULE(hubclient, m) {
    using namespace kalvos::hubclient;
    declare_top_level(m);
    declare_module_functions(m);
    declare_resources(m);
    declare_request_layer(m);
}
