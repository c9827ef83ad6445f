/*
 * Fills the Python module step by step; imports run first because later steps look up base classes
 * and helpers among the module's globals.
 */
#include "result_module.hpp"

PYBIND11_MODULE(result, m) {
    using namespace kalvos::result;
    declare_imports(m);
    py::list all;
    for (const char* name : {"DownloadResult", "OptimizationResult", "OptimizationResultElement", "SetParamsResult"})
        all.append(py::str(name));
    m.attr("__all__") = all;
    declare_params_results(m);
    declare_download_result(m);
    declare_optimization(m);
    declare_combined(m);
    declare_safe_file_name(m);
}
