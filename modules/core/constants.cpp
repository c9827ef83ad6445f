/*
 * Publishes the geometry library's two closeness tolerances to Python as floats, keeping one
 * definition.
 */
#include "core_module.hpp"

#include "kalvos/geometry/tolerance.hpp"

namespace kalvos::core {

void bind_constants(py::module_& m) {
    m.attr("ISCLOSE_ATOL") = py::float_(geometry::kIscloseAtol);
    m.attr("ISCLOSE_RTOL") = py::float_(geometry::kIscloseRtol);
}

}  // namespace kalvos::core
