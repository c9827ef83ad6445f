#include "core_module.hpp"

namespace kalvos::core {

void bind_class_helpers(py::module_&) {}

}  // namespace kalvos::core
