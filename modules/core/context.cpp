// _Context: the per-process state of the kit, read anew at each use.
#include "http_internal.hpp"

#include "kt/kt.hpp"

namespace kalvos::core {

void bind_context(py::module_& m) {
    kt::ClassBuilder b(kModule, "_Context");
    b.doc("The process's platform context: job token, workspace id, the memo cache and the two HTTP sessions.")
        .attr("job_token", py::none())
        .attr("workspace_id", py::none())
        .attr("api_local_cache", py::module_::import("collections").attr("OrderedDict")())
        .attr("session", new_session(m, false))
        .attr("session_with_retries", new_session(m, true));
    m.attr("_Context") = b.build_plain();
}

}  // namespace kalvos::core
