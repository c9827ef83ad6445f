/*
 * Builds the strado module by binding its globals, then the imported names, then the actions and
 * the analysis, whose base class RemoteRunner is looked up in those globals.
 */
#include "strado_module.hpp"

namespace kalvos::strado {

KT_NAMESPACE(module_globals, kModule)

}  // namespace kalvos::strado

PYBIND11_MODULE(strado, m) {
    using namespace kalvos::strado;
    module_globals().bind(m);
    kalvos::runners::bind_imports(m, {"RemoteRunner", "_JobContent", "_get_file_body"},
                                  {"CopyNodalLoadAction", "EnergyOptimizationAction", "LoadingType", "StradoAction",
                                   "StradoAnalysis", "WriteResultsAction"});
    bind_actions(m);
    bind_analysis(m);
}
