// kalvos.external.calcora: CalcoraAnalysis, the GenericAnalysis of the calcora queue.
#include "analyses/program_analysis.hpp"

PYBIND11_MODULE(calcora, m) {
    kalvos::analyses::bind_program_analysis(
        m, {"calcora", "CalcoraAnalysis", "a calcora script", nullptr, true});
}
