#include "parametrization_module.hpp"

namespace kalvos::parametrization {

void declare_interactions_and_buttons(py::module_&) {}

}  // namespace kalvos::parametrization
