// The combined result of a controller method: up to one optimisation, set-parameters and download
// result, serialised together.
#include "result_module.hpp"

namespace kalvos::result {

using kt::arg;
using kt::kwonly;

namespace {

constexpr const char* kCombinedInitDoc =
    "The standard output of a controller method: any of the results below, serialised together.\n"
    "\n"
    ":param optimisation_result: alias of `optimization_result`.\n"
    ":param set_parameters_result: alias of `set_params_result`.\n"
    ":param download_result: a DownloadResult.\n"
    ":param optimization_result: an OptimizationResult.\n"
    ":param set_params_result: a SetParamsResult.\n";

// The keyword-only spelling wins whenever it tests true.
py::handle either(py::handle preferred, py::handle older) { return kt::truthy(preferred) ? preferred : older; }

}  // namespace

// Builds the Python class whose constructor stores up to three partial results and whose
// _serialize merges their dicts into one. The parts are serialised at that call, not at
// construction, so a change made to a part in between shows in the output.
void declare_combined(py::module_& m) {
    kt::ClassBuilder b(kModule, "KalvosResult");
    b.method("__init__",
             {arg("self"), arg("optimisation_result", py::none()).ann("OptimizationResult"),
              arg("set_parameters_result", py::none()).ann("SetParamsResult"),
              arg("download_result", py::none()).ann("DownloadResult"),
              kwonly("optimization_result", py::none()).ann("OptimizationResult"),
              kwonly("set_params_result", py::none()).ann("SetParamsResult")},
             [](py::handle self, py::handle optimisation_result, py::handle set_parameters_result,
                py::handle download_result, py::handle optimization_result, py::handle set_params_result) {
                 // With both spellings given, the older argument is dropped without an error; with
                 // neither, None is stored, which _serialize skips.
                 kt::set(self, "_optimization_result", either(optimization_result, optimisation_result));
                 kt::set(self, "_set_params_result", either(set_params_result, set_parameters_result));
                 // No type is checked here: a part needs only a _serialize method whose return
                 // value dict.update accepts.
                 kt::set(self, "_download_result", download_result);
             },
             {"None", kCombinedInitDoc})
        .method("_serialize", {arg("self")},
                [](py::handle self) {
                    py::dict out;
                    py::object update = kt::get<"update">(out);
                    // The order matters twice. On an equal key the later part overwrites the
                    // earlier one, and since a DownloadResult uploads its file while serialising,
                    // having it last means an error in the other two comes before any upload.
                    for (PyObject* name : {kt::interned<"_optimization_result">(), kt::interned<"_set_params_result">(),
                                           kt::interned<"_download_result">()}) {
                        py::object part = kt::steal(PyObject_GetAttr(self.ptr(), name));
                        // With all three parts None nothing is merged and the caller gets an empty
                        // dict.
                        if (!part.is_none()) update(kt::get<"_serialize">(part)());
                    }
                    return out;
                },
                {"dict"});
    m.attr("KalvosResult") = build_on(b, global("_SerializableObject"));
}

}  // namespace kalvos::result
