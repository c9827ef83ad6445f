// kalvos.external.bimora: BimoraAnalysis, the PythonAnalysis of the bimora queue.
#include "analyses/program_analysis.hpp"

PYBIND11_MODULE(bimora, m) {
    kalvos::analyses::bind_program_analysis(
        m, {"bimora", "BimoraAnalysis", "a bimora-python script", "run_bimora.py", true});
}
