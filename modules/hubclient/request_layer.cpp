// The platform client classes. Only the class frame exists so far: the form module names `_API` as
// a declared type and `API` as the client it builds when none is handed in.
#include "hubclient_module.hpp"

#include "kt/kt.hpp"

namespace kalvos::hubclient {

void declare_request_layer(py::module_& m) {
    kt::ClassBuilder base(kModule, "_API");
    py::object api_base = base.build_plain();
    m.attr("_API") = api_base;

    kt::ClassBuilder api(kModule, "API");
    m.attr("API") = api.build_plain(kt::bases(api_base));
}

}  // namespace kalvos::hubclient
