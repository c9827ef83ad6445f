// kalvos.external.steelo: SteeloAnalysis, the PythonAnalysis of the steelo queue.
#include "analyses/program_analysis.hpp"

PYBIND11_MODULE(steelo, m) {
    kalvos::analyses::bind_program_analysis(
        m, {"steelo", "SteeloAnalysis", "a steelo-python script", "run_steelo.py", false});
}
