// kalvos.external.trusso: the load steps in the order a Python module body would run them, each
// defined in the binding file of what it builds.
#include "trusso_module.hpp"

PYBIND11_MODULE(trusso, m) {
    using namespace kalvos::trusso;
    declare_top_level(m);
    declare_analysis(m);
    declare_records(m);
    declare_references(m);
    declare_entities(m);
    declare_interface(m);
    declare_basic_collections(m);
    declare_lines(m);
    declare_domains(m);
    declare_supports(m);
    declare_loads(m);
    declare_sections(m);
    declare_results(m);
    declare_model(m);
}
