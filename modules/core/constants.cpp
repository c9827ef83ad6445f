#include "core_module.hpp"

namespace kalvos::core {

void bind_constants(py::module_&) {}

}  // namespace kalvos::core
