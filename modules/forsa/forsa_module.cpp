/*
 * Defines the forsa Python module, binding its globals before its top-level names.
 */
#include "forsa_module.hpp"

PYBIND11_MODULE(forsa, m) {
    using namespace kalvos::forsa;
    module_globals().bind(m);
    bind_top_level(m);
}
