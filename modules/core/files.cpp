#include "core_module.hpp"

namespace kalvos::core {

void bind_files(py::module_&) {}

}  // namespace kalvos::core
