// kalvos.external.retainwall: the Retainwall program of the Geosuite family on a worker.
#include "runner_conventions/geosuite_analysis.hpp"

PYBIND11_MODULE(retainwall, m) {
    kalvos::runners::bind_geosuite_analysis(
        m, {"kalvos.external.retainwall", "RetainwallAnalysis", "retainwall", "\".shi\"", ".shd",
            "\".shd\", \".shs\", \".shl\", \".sho\", \".error.log\", \".err\""});
}
