// kalvos.external.slopecheck: the Slopecheck program of the Geosuite family on a worker. Its input
// goes into the job document in chunks, base64-encoded on the way, never whole in memory.
#include "runner_conventions/runner_conventions.hpp"

namespace {
namespace py = pybind11;

constexpr const char* kModule = "kalvos.external.slopecheck";

KT_NAMESPACE(module_globals, kModule)

py::object write_job_content(py::handle self, py::handle w) {
    // Opened before the try block, so a failure to open leaves nothing to close. Once the stream
    // exists, both the normal path and the Python-error path below close it.
    py::object stream = kt::get(kt::get(self, "input_file"), "open_binary")();
    try {
        // One JSON member is written by hand around the streamed content. Base64 text holds only
        // letters, digits, "+", "/" and "=", so nothing between these quotes needs escaping.
        kt::get(w, "write")("\"body\": \"");
        kt::get(self, "_write_file_content_to_file")(w, stream, py::arg("base64_encoding") = true);
        kt::get(w, "write")("\"");
    } catch (py::error_already_set& e) {
        // The exception is taken out as an object before close() is called, and is raised again
        // once the stream is closed.
        py::object pending = kt::exception_object(e);
        kt::get(stream, "close")();
        kt::raise_instance(pending);
    }
    kt::get(stream, "close")();
    return py::none();
}

void bind_analysis(py::module_& m) {
    kt::ClassBuilder b(kModule, "SlopecheckAnalysis");
    b.doc("Runs Slopecheck on a worker. Create the analysis with the File that holds the .stix input file, start it\n"
          "with execute() and a suitable time-out in seconds, then call get_output_file(), whose extension names the\n"
          "file wanted (\".stix\"). During the calculation ExecutionError can be raised, a generic error whose\n"
          "message gives more information.")
        .attr("_multipart_job_content", py::bool_(true))
        .method("__init__", {kt::arg("self"), kt::arg("input_file").ann("File")},
                [](py::handle self, py::handle input_file) {
                    kalvos::runners::init_runner(module_globals(), self, "slopecheck");
                    // write_job_content reads this attribute back, so the file is opened only when
                    // the job is written, not here.
                    kt::set(self, "input_file", input_file);
                },
                {"None"})
        .method("_handle_execution_error", {kt::arg("self"), kt::arg("message").ann("str")},
                [](py::handle /*self*/, py::handle message) {
                    kalvos::runners::raise_mapped(module_globals().get("_geosuite_exception_map"), message);
                },
                {"None"})
        .method("_write_job_content", {kt::arg("self"), kt::arg("w").ann("TextIO")}, write_job_content, {"None"})
        .method("get_output_file", {kt::arg("self"), kt::arg("extension", py::str(".stix")).ann("str")},
                [](py::handle self, py::handle extension) -> py::object {
                    py::object result = kt::get(self, "_get_result_content")();
                    py::object body = module_globals().get("_get_geosuite_file_body")(result, extension);
                    // None stands for "no such output" and is passed on as it is; calling getvalue
                    // on it would fail instead.
                    if (body.is_none()) return body;
                    return kt::get(module_globals().get("File"), "from_data")(kt::get(body, "getvalue")());
                },
                {"Optional[File]", "The returned output file with `extension`, or None when the worker returned none."});
    // The base class is read from the module's globals at this moment, unlike the names inside the
    // method bodies, which are looked up at each call.
    m.attr("SlopecheckAnalysis") = b.build_abstract(kt::bases(module_globals().get("RemoteRunner")));
}

}  // namespace

PYBIND11_MODULE(slopecheck, m) {
    module_globals().bind(m);
    // RemoteRunner has to be in the module before bind_analysis runs, since the class is built on
    // it there.
    kalvos::runners::bind_imports(m, {"RemoteRunner", "_geosuite_exception_map", "_get_geosuite_file_body"},
                                  {"SlopecheckAnalysis"});
    bind_analysis(m);
}
