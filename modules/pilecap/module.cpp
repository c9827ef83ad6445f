/*
 * Fills the Python module step by step; naming and options look up enumerations during binding.
 */
#include "pilecap_module.hpp"

PYBIND11_MODULE(pilecap, m) {
    using namespace kalvos::pilecap;
    bind_frame(m);
    bind_analysis(m);
    bind_enums(m);
    bind_naming(m);
    bind_options(m);
    bind_soil(m);
    bind_shapes(m);
    bind_pile_types(m);
    bind_models(m);
    bind_parsers(m);
}
