#include "core_module.hpp"

namespace kalvos::core {

void bind_results(py::module_&) {}

}  // namespace kalvos::core
