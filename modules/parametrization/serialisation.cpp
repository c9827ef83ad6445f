#include "parametrization_module.hpp"

namespace kalvos::parametrization {

void declare_serialisation(py::module_&) {}

}  // namespace kalvos::parametrization
