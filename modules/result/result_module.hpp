// kalvos.result is built by these steps, one binding file each; module.cpp calls them in the order of
// the module's top level: imports, then the classes with their aliases, then the safe-name function.
#pragma once

#include <pybind11/pybind11.h>

#include "kt/kt.hpp"

namespace kalvos::result {
namespace py = pybind11;

inline constexpr const char* kModule = "kalvos.result";

// The module's globals, read when a call runs, so that apps and tests may rebind them.
kt::Namespace& module_globals();
inline py::object global(const char* name) { return module_globals().get(name); }

void declare_imports(py::module_& m);          // standard library, sibling modules, Munch
void declare_params_results(py::module_& m);   // _ButtonResult, SetParamsResult
void declare_download_result(py::module_& m);  // DownloadResult
void declare_optimization(py::module_& m);     // OptimizationResultElement, OptimizationResult
void declare_combined(py::module_& m);         // KalvosResult
void declare_safe_file_name(py::module_& m);   // _create_safe_file_name

// The static `_deserialize(data, *, api, workspace_id) -> Any` that every button result has.
void add_deserialize(kt::ClassBuilder& b, kt::Body body);

// The class built on `base` with base's metaclass, as a class statement with that one base makes it.
inline py::object build_on(kt::ClassBuilder& b, py::handle base) {
    return b.build(reinterpret_cast<PyObject*>(Py_TYPE(base.ptr())), kt::bases(base));
}

// {key: payload}: the one-entry form of a button result, keyed by the instance's `_type`.
py::object keyed_by_type(py::handle self, py::handle payload);

// with cm as value: body(value)
template <class F>
auto with_context(py::handle cm, F&& body) {
    return kt::with_statement(cm, std::forward<F>(body));
}

}  // namespace kalvos::result
