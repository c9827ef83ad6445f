#include "parametrization_module.hpp"

namespace kalvos::parametrization {

void declare_form_and_groups(py::module_&) {}

}  // namespace kalvos::parametrization
