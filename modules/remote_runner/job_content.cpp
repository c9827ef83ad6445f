// _JobContent: the members of one job's input document, as an analysis hands them to the runner.
#include "remote_runner_module.hpp"

namespace kalvos::remote_runner {

void bind_job_content(py::module_& m) {
    py::object base = core_module().get("_SerializableObject");
    kt::ClassBuilder b(kModule, "_JobContent");
    b.doc("Container for the input of a job, built like a dictionary: either from one dictionary or from "
          "keyword arguments.")
        .method("__init__", {kt::arg("self"), kt::arg("_dict", py::none()).ann("Optional[dict]"), kt::varkw("kwargs")},
                [](py::handle self, py::handle dict, py::dict kwargs) {
                    // The caller's dictionary itself: later changes to it show in the document.
                    kt::set(self, "_data", dict.is_none() ? kt::steal(PyDict_Copy(kwargs.ptr())) : py::reinterpret_borrow<py::object>(dict));
                },
                {"None"})
        .method("_serialize", {kt::arg("self")}, [](py::handle self) { return kt::get(self, "_data"); }, {"dict"});
    m.attr("_JobContent") = b.build(py::handle(reinterpret_cast<PyObject*>(Py_TYPE(base.ptr()))), kt::bases(base));
}

}  // namespace kalvos::remote_runner
