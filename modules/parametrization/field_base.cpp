#include "parametrization_module.hpp"

namespace kalvos::parametrization {

void declare_field_base(py::module_&) {}

}  // namespace kalvos::parametrization
