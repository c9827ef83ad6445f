// The result-section collection: segments along which surface results are requested.
#include "trusso_module.hpp"

namespace kalvos::trusso {

void declare_sections(py::module_& m) {
    kt::ClassBuilder b(kModule, "SectionInterface");
    b.doc(collection_doc("sections"));
    add_container_ops(b, "Section");
    bind(m, "SectionInterface", build_collection(b));
}

}  // namespace kalvos::trusso
