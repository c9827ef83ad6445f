// kalvos.external.strandix: StrandixAnalysis, the PythonAnalysis of the strandix queue.
#include "analyses/program_analysis.hpp"

PYBIND11_MODULE(strandix, m) {
    kalvos::analyses::bind_program_analysis(
        m, {"strandix", "StrandixAnalysis", "a Strandix-python script", "run_strandix.py", false});
}
