#include "parametrization_module.hpp"

namespace kalvos::parametrization {

void declare_value_fields(py::module_&) {}

}  // namespace kalvos::parametrization
