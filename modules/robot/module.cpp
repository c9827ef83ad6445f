// kalvos.external.robot: a structural program steered by a command word chosen from two flags.
#include "runner_conventions/runner_conventions.hpp"

namespace {
namespace py = pybind11;

constexpr const char* kModule = "kalvos.external.robot";

KT_NAMESPACE(module_globals, kModule)
KT_NAMESPACE(base64_module, "base64")

const char* command_of(py::handle self) {
    // The flags are tested for truth, not compared with True. Both set gives run_return_model,
    // which is also the outcome of the defaults; results alone gives run, model alone
    // create_model, and neither is a ValueError.
    bool results = kt::truthy(kt::get(self, "_return_results"));
    bool model = kt::truthy(kt::get(self, "_return_model"));
    if (results) return model ? "run_return_model" : "run";
    if (model) return "create_model";
    kt::raise_value_error("At least one of 'return_results' or 'return_model' should be True.");
}

void bind_analysis(py::module_& m) {
    kt::ClassBuilder b(kModule, "RobotAnalysis");
    b.doc("Runs the structural program on a worker with an input file in its STR format. return_results asks for an\n"
          "analysis run and its results, return_model for the evaluated model file; requested_results selects the\n"
          "results to return (all when None). After execute(), get_results() and get_model_file() give them.")
        .method("__init__",
                {kt::arg("self"), kt::arg("input_file").ann("File"), kt::kwonly("return_model", py::bool_(true)).ann("bool"),
                 kt::kwonly("return_results", py::bool_(true)).ann("bool"),
                 kt::kwonly("requested_results", py::none()).ann("dict")},
                [](py::handle self, py::handle input_file, py::handle return_model, py::handle return_results,
                   py::handle requested_results) {
                    // The arguments are stored as given, so a call with both flags off is refused
                    // only when _generate_job_content asks for the command.
                    kt::set(self, "_input_file", input_file);
                    kt::set(self, "_return_model", return_model);
                    kt::set(self, "_return_results", return_results);
                    kt::set(self, "_requested_results", requested_results);
                    kalvos::runners::init_runner(module_globals(), self, "robot");
                },
                {"None"})
        .method("_generate_job_content", {kt::arg("self")},
                [](py::handle self) {
                    // Chosen before the input is read, so a wrong pair of flags fails without
                    // touching the file.
                    py::str command(command_of(self));
                    py::object data = kalvos::runners::input_bytes(kt::get(self, "_input_file"),
                                                                   kalvos::runners::InputRead::FileOnly);
                    // The input bytes travel as base64 text, and get_model_file undoes the same
                    // encoding on the way back. requested_results is sent even when it is None.
                    return kalvos::runners::job_content(module_globals(),
                                                        {{"str_file", kalvos::runners::base64_text(data)},
                                                         {"command", command},
                                                         {"requested_results", kt::get(self, "_requested_results")}});
                },
                {"_JobContent"})
        .method("get_model_file", {kt::arg("self")},
                [](py::handle self) -> py::object {
                    // The flag is tested before the result, so asking for a model that was not
                    // requested raises even before execute(), while None means only that no result
                    // is there yet.
                    if (!kt::truthy(kt::get(self, "_return_model")))
                        kt::raise_value_error("Model not available when 'return_model' is False.");
                    py::object result = kt::get(self, "_result_content");
                    if (result.is_none()) return result;
                    // The model_file entry is base64 text; it is decoded to bytes anew at each
                    // call, and File.from_data wraps them.
                    py::object data = base64_module().get("b64decode")(kt::getitem(result, "model_file"));
                    return kt::get(module_globals().get("File"), "from_data")(data);
                },
                {"Optional[File]", "The evaluated model file (.rtd), or None before execute()."})
        .method("get_results", {kt::arg("self")},
                [](py::handle self) -> py::object {
                    if (!kt::truthy(kt::get(self, "_return_results")))
                        kt::raise_value_error("Results not available when 'return_results' is False.");
                    // Follows the same order of tests as get_model_file, but the results entry
                    // needs no decoding and is handed out as it stands.
                    py::object result = kt::get(self, "_result_content");
                    if (result.is_none()) return result;
                    return kt::getitem(result, "results");
                },
                {"Optional[dict]", "The analysis results as the worker returned them, or None before execute()."});
    // The base class is looked up now, not at first use, so RemoteRunner must already be a global
    // of the module.
    m.attr("RobotAnalysis") = b.build_abstract(kt::bases(module_globals().get("RemoteRunner")));
}

}  // namespace

PYBIND11_MODULE(robot, m) {
    // The namespace is tied to the module first, since bind_analysis takes RemoteRunner from it,
    // and that name is requested from bind_imports in the step between.
    module_globals().bind(m);
    kalvos::runners::bind_imports(m, {"RemoteRunner", "_JobContent"}, {"RobotAnalysis"});
    bind_analysis(m);
}
