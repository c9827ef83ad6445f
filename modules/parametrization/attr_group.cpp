#include "parametrization_module.hpp"

namespace kalvos::parametrization {

void declare_attr_group(py::module_&) {}

}  // namespace kalvos::parametrization
