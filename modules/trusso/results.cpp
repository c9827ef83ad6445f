// The result requests of a model: which results the worker returns.
#include "trusso_module.hpp"

namespace kalvos::trusso {

void declare_results(py::module_& m) {
    kt::ClassBuilder b(kModule, "ResultInterface");
    b.method("__init__",
             {kt::arg("self"), kt::arg("nodes").ann("NodeInterface"), kt::arg("node_supports").ann("NodeSupportInterface"),
              kt::arg("lines").ann("LineInterface"), kt::arg("sections").ann("SectionInterface")},
             [](py::handle self, py::handle nodes, py::handle node_supports, py::handle lines, py::handle sections) {
                 kt::set(self, "_nodes", nodes);
                 kt::set(self, "_node_supports", node_supports);
                 kt::set(self, "_lines", lines);
                 kt::set(self, "_sections", sections);
                 kt::set(self, "_force_instructions", global<"_InstructionList">()());
                 kt::set(self, "_displacement_instructions", global<"_InstructionList">()());
             },
             {"None"});
    bind(m, "ResultInterface", b.build_plain());
}

}  // namespace kalvos::trusso
