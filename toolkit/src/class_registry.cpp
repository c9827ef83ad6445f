#include "kt/class_registry.hpp"

#include <stdexcept>

namespace kt {

void ClassRegistry::bind(py::module_& m, const char* name, py::handle cls) {
    keep(name, cls);
    m.attr(name) = cls;
}

void ClassRegistry::keep(const char* name, py::handle cls) {
    // A class kept again under the same name keeps the first alive: handles to it may be held.
    classes_[name] = py::reinterpret_borrow<py::object>(cls).release().ptr();
}

py::handle ClassRegistry::defining_class(const char* name) const {
    auto it = classes_.find(name);
    if (it == classes_.end()) throw std::logic_error(module_ + ": no class " + name);
    return it->second;
}

}  // namespace kt
