// A module's globals read when a call runs, as a Python function reads the names of its module: apps
// and tests may rebind them (monkeypatch), and the next call sees the new object. This is the kit's
// one way to reach a module-level name from native code.
#pragma once

#include "kt/api.hpp"

#include <pybind11/pybind11.h>

#include <string>

namespace kt {
namespace py = pybind11;

class KT_API Namespace {
public:
    // `module` is the dotted module name; it is imported on first use unless bound first.
    explicit Namespace(std::string module) : module_(std::move(module)) {}

    // A module binds its own namespace while it is being built (it cannot import itself yet).
    void bind(py::handle module);

    // The global `name` as bound now; NameError ("name 'x' is not defined") when it is not.
    py::object get(const char* name) const;
    py::object get(PyObject* name) const;
    // The same, borrowed, or null while the name is not bound (no error set).
    PyObject* find(const char* name) const;
    PyObject* find(PyObject* name) const;

    py::handle module() const;

private:
    PyObject* dict() const;
    std::string module_;
    mutable PyObject* module_obj_ = nullptr;  // kept for the process
};

}  // namespace kt

// Defines `kt::Namespace& accessor()`, the globals of module `dotted` kept for the process. A module
// names its own globals `module_globals` (declared in its header, defined once in a source):
//   KT_NAMESPACE(module_globals, "kalvos.external.xsecta")
//   KT_NAMESPACE(json_module, "json")
#define KT_NAMESPACE(accessor, dotted)                                      \
    kt::Namespace& accessor() {                                             \
        static kt::Namespace* const namespace_ = new kt::Namespace(dotted); \
        return *namespace_;                                                 \
    }
