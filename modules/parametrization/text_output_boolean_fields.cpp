#include "parametrization_module.hpp"

namespace kalvos::parametrization {

void declare_text_output_boolean_fields(py::module_&) {}

}  // namespace kalvos::parametrization
