#include "parametrization_module.hpp"

namespace kalvos::parametrization {

void declare_top_level(py::module_&) {}

}  // namespace kalvos::parametrization
