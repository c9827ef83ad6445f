// kalvos.external.embankcalc: the Embankcalc program of the Geosuite family on a worker.
#include "runner_conventions/geosuite_analysis.hpp"

PYBIND11_MODULE(embankcalc, m) {
    kalvos::runners::bind_geosuite_analysis(
        m, {"kalvos.external.embankcalc", "EmbankcalcAnalysis", "embankcalc", "\".sti\"", ".sto",
            "\".sto\", \".error.log\", \".err\""});
}
