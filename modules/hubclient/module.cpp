#include "hubclient_module.hpp"

PYBIND11_MODULE(hubclient, m) {
    using namespace kalvos::hubclient;
    declare_request_layer(m);
    declare_resources(m);
}
