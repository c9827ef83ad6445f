// TrussoAnalysis: runs a model with Trusso on a worker of the queue "trusso".
#include "trusso_module.hpp"

namespace kalvos::trusso {

void declare_analysis(py::module_& m) {
    kt::ClassBuilder b(kModule, "TrussoAnalysis");
    b.doc("Perform an analysis using Trusso on a remote machine.");
    py::object runner = global<"RemoteRunner">();
    bind(m, "TrussoAnalysis", b.build(py::handle(reinterpret_cast<PyObject*>(Py_TYPE(runner.ptr()))), kt::bases(runner)));
}

}  // namespace kalvos::trusso
