#include "core_module.hpp"

namespace kalvos::core {

void bind_color(py::module_&) {}

}  // namespace kalvos::core
