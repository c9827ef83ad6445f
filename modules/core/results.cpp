// The bases of serialisable objects and results, and the registries that map a stored result's key
// to the class that reads it back.
#include "core_module.hpp"

#include "kt/app_text.hpp"
#include "kt/kt.hpp"

namespace kalvos::core {
namespace {

// The button results live in kalvos.result, which imports this module at load: it is imported here
// only when the registry is asked for, never at load, so that neither module needs the other first.
py::object button_result_types() {
    py::dict out;
    py::object result;
    try {
        result = py::module_::import("kalvos.result");
    } catch (py::error_already_set& e) {
        // Only the module's absence is tolerated; a module that exists but fails to load is an error.
        if (!e.matches(PyExc_ModuleNotFoundError)) throw;
        py::object missing = kt::get_or(e.value(), "name", py::none());
        if (!PyUnicode_Check(missing.ptr()) || kt::Utf8Text(missing).view() != "kalvos.result") throw;
        return out;
    }
    for (const char* name : {"SetParamsResult", "DownloadResult", "OptimizationResult"}) {
        py::object cls = kt::get_optional(result, name);
        if (!cls) continue;
        out[cls.attr("_type")] = cls;
    }
    return out;
}

}  // namespace

void bind_results(py::module_& m) {
    kt::ClassBuilder serializable(kModule, "_SerializableObject");
    serializable.doc("Base of the objects that turn themselves into JSON-ready data through `_serialize()`.")
        .method("_serialize", {kt::arg("self")},
                [](py::handle self) -> py::object {
                    kt::raise(PyExc_NotImplementedError,
                              std::string(Py_TYPE(self.ptr())->tp_name) + " does not implement _serialize");
                },
                {"dict"});
    py::object Serializable = serializable.build_plain();
    m.attr("_SerializableObject") = Serializable;

    kt::ClassBuilder result(kModule, "_Result");
    result.doc("Base of the results that app methods return.");
    m.attr("_Result") = result.build_abstract(kt::bases(Serializable));

    m.attr("_get_view_result_types") = kt::make_function(kt::FunctionDecl{
        kModule, "_get_view_result_types", {},
        [] { return py::dict(); }, "dict",
        "Result key -> view result class. No view result is read back from a job, so the mapping is empty."});
    m.attr("_get_button_result_types") = kt::make_function(kt::FunctionDecl{
        kModule, "_get_button_result_types", {},
        button_result_types, "dict",
        "Result key -> button result class (set-params, download and optimisation results)."});
}

}  // namespace kalvos::core
