// kalvos.external.towera: ToweraAnalysis, the PythonAnalysis of the towera queue.
#include "analyses/program_analysis.hpp"

PYBIND11_MODULE(towera, m) {
    kalvos::analyses::bind_program_analysis(
        m, {"towera", "ToweraAnalysis", "a Towera-python script", "run_towera.py", false});
}
