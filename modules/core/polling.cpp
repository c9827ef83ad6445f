#include "core_module.hpp"

namespace kalvos::core {

void bind_polling(py::module_&) {}

}  // namespace kalvos::core
