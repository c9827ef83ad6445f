#include "core_module.hpp"

namespace kalvos::core {

void bind_addon(py::module_&) {}

}  // namespace kalvos::core
