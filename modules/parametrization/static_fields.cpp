#include "parametrization_module.hpp"

namespace kalvos::parametrization {

void declare_text_area_and_static(py::module_&) {}

}  // namespace kalvos::parametrization
