// Load cases, loads and load combinations.
#include "trusso_module.hpp"

namespace kalvos::trusso {

void declare_loads(py::module_& m) {
    const std::pair<const char*, const char*> collections[] = {
        {"LoadCaseInterface", "load_cases"}, {"LoadInterface", "loads"}, {"LoadCombinationInterface", "load_combinations"}};
    const char* entities[] = {"LoadCase", "Load", "LoadCombination"};
    for (size_t i = 0; i < 3; ++i) {
        kt::ClassBuilder b(kModule, collections[i].first);
        b.doc(collection_doc(collections[i].second));
        add_container_ops(b, entities[i]);
        bind(m, collections[i].first, build_collection(b));
    }
}

}  // namespace kalvos::trusso
