// The classes a module created, by the names its body bound them under: a constructor's super()
// names its defining class, as a class body's zero-argument super() does, not whatever the module
// attribute is rebound to later (apps and tests rebind them).
#pragma once

#include "kt/api.hpp"

#include <pybind11/pybind11.h>

#include <string>
#include <unordered_map>

namespace kt {
namespace py = pybind11;

class KT_API ClassRegistry {
public:
    explicit ClassRegistry(std::string module) : module_(std::move(module)) {}

    // Binds `cls` as the attribute `name` of `m` right after its creation, as a module body does, and
    // keeps it as the class created under that name.
    void bind(py::module_& m, const char* name, py::handle cls);
    // Keeps `cls` as the class created under `name` without binding it: a class the module uses but
    // does not show.
    void keep(const char* name, py::handle cls);
    // The class created under `name` (borrowed: kept for the process). A name never bound is a fault
    // of the module: std::logic_error naming the module and the class.
    py::handle defining_class(const char* name) const;

private:
    std::string module_;
    std::unordered_map<std::string, PyObject*> classes_;  // each reference kept for the process
};

}  // namespace kt

// Defines `kt::ClassRegistry& accessor()`, the registry of module `dotted` kept for the process:
//   KT_CLASS_REGISTRY(created_classes, kModule)
#define KT_CLASS_REGISTRY(accessor, dotted)                                          \
    kt::ClassRegistry& accessor() {                                                  \
        static kt::ClassRegistry* const registry_ = new kt::ClassRegistry(dotted); \
        return *registry_;                                                           \
    }
