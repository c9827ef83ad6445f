// kalvos.external.retainwall: the Retainwall program of the Geosuite family on a worker.
#include "runner_conventions/geosuite_analysis.hpp"

PYBIND11_MODULE(retainwall, m) {
    kalvos::runners::GeosuiteProgram program{"kalvos.external.retainwall", "RetainwallAnalysis", "retainwall",
                                              kalvos::runners::geosuite_doc("\".shi\"")};
    program.default_extension = ".shd";
    program.output_doc =
        kalvos::runners::geosuite_output_doc("\".shd\", \".shs\", \".shl\", \".sho\", \".error.log\", \".err\"");
    kalvos::runners::bind_geosuite_analysis(m, program);
}
