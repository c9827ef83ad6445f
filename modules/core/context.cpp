#include "core_module.hpp"

namespace kalvos::core {

void bind_context(py::module_&) {}

}  // namespace kalvos::core
