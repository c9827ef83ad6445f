// RemoteRunner: the base of every worker-run analysis. Its operations live in one file each.
#include "remote_runner_module.hpp"

namespace kalvos::remote_runner {

// The builder collects the operations of all three add_ functions before build_abstract makes the
// class, so further members must be added ahead of that call.
void bind_runner(py::module_& m) {
    kt::ClassBuilder b(kModule, "RemoteRunner");
    b.doc("Base class of an external analysis; not to be used directly in an application.")
        .attr("_multipart_job_content", py::bool_(false))
        .method("__init__", {kt::arg("self"), kt::arg("queue_name").ann("str"), kt::arg("version").ann("int")},
                [](py::handle self, py::handle queue_name, py::handle version) {
                    kt::set(self, "_queue_name", queue_name);
                    // None means no result yet: _get_result_content raises ValueError until
                    // something else is stored here.
                    kt::set(self, "_result_content", py::none());
                    // Written into the job document under "version" in both the dictionary and the
                    // multipart form.
                    kt::set(self, "_version", version);
                },
                {"None"});
    add_job_content_ops(b);
    add_execute_ops(b);
    add_result_ops(b);
    py::object abc = py::module_::import("abc");
    m.attr("RemoteRunner") = b.build_abstract(kt::bases(kt::get(abc, "ABC")));
}

}  // namespace kalvos::remote_runner
