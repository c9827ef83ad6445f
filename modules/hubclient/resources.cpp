// The platform resource classes that other modules recognise by class: entities and uploaded files.
#include "hubclient_module.hpp"

#include "kt/kt.hpp"

namespace kalvos::hubclient {

void declare_resources(py::module_& m) {
    kt::ClassBuilder entity(kModule, "Entity");
    m.attr("Entity") = entity.build_plain();

    kt::ClassBuilder file(kModule, "FileResource");
    m.attr("FileResource") = file.build_plain();
}

}  // namespace kalvos::hubclient
