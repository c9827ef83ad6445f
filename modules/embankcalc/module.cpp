// kalvos.external.embankcalc: the Embankcalc program of the Geosuite family on a worker.
#include "runner_conventions/geosuite_analysis.hpp"

PYBIND11_MODULE(embankcalc, m) {
    kalvos::runners::GeosuiteProgram program{"kalvos.external.embankcalc", "EmbankcalcAnalysis", "embankcalc",
                                              kalvos::runners::geosuite_doc("\".sti\"")};
    program.default_extension = ".sto";
    program.output_doc = kalvos::runners::geosuite_output_doc("\".sto\", \".error.log\", \".err\"");
    kalvos::runners::bind_geosuite_analysis(m, program);
}
