#include "parametrization_module.hpp"

namespace kalvos::parametrization {

void declare_key_functions(py::module_&) {}

}  // namespace kalvos::parametrization
