// kalvos.external.drivewave: a pile-driving program on a worker, one input file in, one out.
#include "runner_conventions/runner_conventions.hpp"

namespace {
namespace py = pybind11;

constexpr const char* kModule = "kalvos.external.drivewave";

KT_NAMESPACE(module_globals, kModule)

void bind_analysis(py::module_& m) {
    kt::ClassBuilder b(kModule, "DrivewaveAnalysis");
    b.doc("Runs Drivewave on a worker. Create the analysis with the program's input file, start it with execute()\n"
          "and a suitable time-out in seconds, then call get_output_file(), which returns a BytesIO by default or a\n"
          "File with as_file. During the calculation ExecutionError can be raised, a generic error whose message\n"
          "gives more information.")
        .method("__init__", {kt::arg("self"), kt::arg("input_file").ann("Union[BytesIO, File]")},
                [](py::handle self, py::handle input_file) {
                    kt::set(self, "input_file", input_file);
                    kalvos::runners::init_runner(module_globals(), self, "drivewave");
                },
                {"None"})
        .method("_handle_execution_error", {kt::arg("self"), kt::arg("message").ann("str")},
                [](py::handle /*self*/, py::handle message) {
                    static auto* map = new py::dict(kalvos::runners::message_map(
                        module_globals(), {{"DRIVEWAVE analysis error",
                                     "Cannot complete DRIVEWAVE analysis, please check generated input file"}}));
                    kalvos::runners::raise_mapped(*map, message);
                },
                {"None"})
        .method("_generate_job_content", {kt::arg("self")},
                [](py::handle self) {
                    py::object data = kalvos::runners::input_bytes(kt::get(self, "input_file"),
                                                                   kalvos::runners::InputRead::BytesIOOrFile);
                    return kalvos::runners::job_content(module_globals(),
                                                        {{"body", kalvos::runners::base64_text(data)}});
                },
                {"_JobContent"})
        .method("get_output_file", {kt::arg("self"), kt::kwonly("as_file", py::bool_(false)).ann("bool")},
                [](py::handle self, py::handle as_file) {
                    py::object result = kt::get(self, "_get_result_content")();
                    py::object body = module_globals().get("_get_file_body")(kt::getitem(result, "body"));
                    return kalvos::runners::returned_file(module_globals(), body, as_file);
                },
                {"Optional[Union[BytesIO, File]]",
                 "The program's output file as a BytesIO or, with as_file, a File; None for an empty body."});
    m.attr("DrivewaveAnalysis") = b.build_abstract(kt::bases(module_globals().get("RemoteRunner")));
}

}  // namespace

PYBIND11_MODULE(drivewave, m) {
    module_globals().bind(m);
    kalvos::runners::bind_imports(m, {"RemoteRunner", "_JobContent", "_get_file_body"}, {"DrivewaveAnalysis"});
    bind_analysis(m);
}
