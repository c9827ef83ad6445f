// The support collections: nodal supports relative to the member that ends at the node, and elastic
// foundations along beams.
#include "trusso_module.hpp"

namespace kalvos::trusso {

void declare_supports(py::module_& m) {
    {
        kt::ClassBuilder b(kModule, "NodeSupportInterface");
        b.doc(collection_doc("node_supports"))
            .method("__init__", {kt::arg("self"), kt::arg("lines").ann("LineInterface")},
                    [](py::handle self, py::handle lines) {
                        init_super_plain("NodeSupportInterface", self);
                        kt::set(self, "_lines", lines);
                    },
                    {"None"});
        add_container_ops(b, "NodeSupport");
        bind(m, "NodeSupportInterface", build_collection(b));
    }
    {
        kt::ClassBuilder b(kModule, "LineSupportInterface");
        b.doc(collection_doc("line_supports"));
        add_container_ops(b, "LineSupport");
        bind(m, "LineSupportInterface", build_collection(b));
    }
}

}  // namespace kalvos::trusso
