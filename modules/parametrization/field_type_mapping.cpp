#include "parametrization_module.hpp"

namespace kalvos::parametrization {

void declare_field_type_mapping(py::module_&) {}

}  // namespace kalvos::parametrization
