/*
 * Builds the Python module at import, binding its globals before the parts register.
 */
#include "remote_runner_module.hpp"

PYBIND11_MODULE(remote_runner, m) {
    using namespace kalvos::remote_runner;
    module_globals().bind(m);
    bind_constants(m);
    bind_file_body(m);
    bind_job_content(m);
    bind_streamed_dict(m);
    bind_runner(m);
}
