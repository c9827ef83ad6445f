// kalvos.external.soilix: SoilixAnalysis, the PythonAnalysis of the soilix queue.
#include "analyses/program_analysis.hpp"

PYBIND11_MODULE(soilix, m) {
    kalvos::analyses::bind_program_analysis(
        m, {"soilix", "SoilixAnalysis", "a soilix-python script", "run_soilix.py", false});
}
