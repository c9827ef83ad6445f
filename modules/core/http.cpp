#include "core_module.hpp"

namespace kalvos::core {

void bind_http(py::module_&) {}

}  // namespace kalvos::core
