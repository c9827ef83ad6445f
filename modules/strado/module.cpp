#include "strado_module.hpp"

namespace kalvos::strado {

kt::Namespace& globals() {
    static auto* ns = new kt::Namespace(kModule);  // kept for the process
    return *ns;
}

}  // namespace kalvos::strado

PYBIND11_MODULE(strado, m) {
    using namespace kalvos::strado;
    globals().bind(m);
    kalvos::runners::bind_imports(m, {"RemoteRunner", "_JobContent", "_get_file_body"},
                                  {"CopyNodalLoadAction", "EnergyOptimizationAction", "LoadingType", "StradoAction",
                                   "StradoAnalysis", "WriteResultsAction"});
    bind_actions(m);
    bind_analysis(m);
}
