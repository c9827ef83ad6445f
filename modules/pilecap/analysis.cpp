// PilecapAnalysis: the pile program on the worker queue "pilecap". The input file reaches the job
// document as a stream of base64 chunks, never whole in memory.
#include "pilecap_module.hpp"

#include <vector>

namespace kalvos::pilecap {

namespace {

using kt::arg;
using kt::kwonly;


// Writes one JSON member, "body": "<base64>", to w with no braces or comma, so the caller supplies
// the surrounding document. A File is opened here and must be closed here; a BytesIO belongs to
// the caller and is left open. Other input is rejected before anything is written.
py::object write_job_content(py::handle self, py::handle w) {
    py::object input = kt::get(self, "input_file");
    py::object stream;
    bool own_stream = false;
    if (kt::isinstance(input, module_globals().get("File"))) {
        stream = kt::get(input, "open_binary")();
        own_stream = true;
    } else if (kt::isinstance(input, module_globals().get("BytesIO"))) {
        stream = input;
    } else {
        kt::raise_not_implemented();
    }
    try {
        // The value's opening quote goes out first and its closing quote after the last chunk.
        // Base64 text holds no quotes or backslashes, so it needs no JSON escaping in between.
        kt::get(w, "write")("\"body\": \"");
        kt::get(self, "_write_file_content_to_file")(w, stream, py::arg("base64_encoding") = true);
        kt::get(w, "write")("\"");
    } catch (py::error_already_set&) {
        // The stream opened here is closed whatever happened; the error is the write's.
        if (own_stream) {
            try {
                kt::get(stream, "close")();
            } catch (py::error_already_set&) {
            }
        }
        // The inner handler has already ended, so this rethrows the write error even if close also
        // failed.
        throw;
    }
    // Closing outside the try keeps a failed close from triggering a second one, and lets its
    // error reach the caller.
    if (own_stream) kt::get(stream, "close")();
    return py::none();
}

// Looks the message up as an exact key for a pair of text and exception class. An unknown message
// yields the default ("", None), so the method returns None and raises nothing; a known one raises
// the class built with its text.
py::object handle_execution_error(py::handle, py::handle message) {
    py::object pair = kt::get(module_globals().get("_geosuite_exception_map"), "get")(message, py::make_tuple("", py::none()));
    std::vector<py::object> v = unpack(pair, 2);
    if (v[1].is_none()) return py::none();
    kt::raise_instance(v[1](v[0]));
}

py::object get_output_file(py::handle self, py::handle extension, py::handle as_file) {
    py::object result = kt::get(self, "_get_result_content")();
    py::object body = module_globals().get("_get_geosuite_file_body")(result, extension);
    // A missing body stays None even when as_file is set, so callers must check for None in both
    // modes.
    if (!body.is_none() && kt::truthy(as_file))
        return kt::get(module_globals().get("File"), "from_data")(kt::get(body, "getvalue")());
    return body;
}

}  // namespace

// bind_frame must run first, because RemoteRunner is read from the module globals while the class
// is being built.
void bind_analysis(py::module_& m) {
    kt::ClassBuilder b(kModule, "PilecapAnalysis");
    b.doc("Performs an analysis with the pile foundation program Pilecap on a worker.\n\n"
          "To start an analysis call the method `execute`, with an appropriate timeout (in seconds). To retrieve\n"
          "the results call the method `get_output_file`, after `execute`.\n\n"
          "Note that the input for the BytesIO object should be of type bytes; a text is converted with its\n"
          "encode method first (UTF-8 by default)::\n\n"
          "    input_file = BytesIO(input_text.encode('utf-8'))\n"
          "    analysis = PilecapAnalysis(input_file=input_file)\n"
          "    analysis.execute(timeout=10)\n"
          "    output_file = analysis.get_output_file()\n\n"
          "Exceptions which can be raised during calculation:\n"
          "    - kalvos.errors.ExecutionError: generic error; the error message provides more information\n")
        .attr("_multipart_job_content", py::bool_(true))
        .method("__init__", {arg("self"), arg("input_file").ann("Union[BytesIO, File]")},
                [](py::handle self, py::handle input_file) {
                    // The class is looked up at call time because it does not exist yet when this
                    // lambda is written. Naming the defining class, not the type of self, keeps
                    // super correct for subclasses.
                    kt::super_attr(created_classes().defining_class("PilecapAnalysis"), self, "__init__")("pilecap", py::arg("version") = 1);
                    kt::set(self, "input_file", input_file);
                },
                {"", ":param input_file: Pilecap input file (.foi)"})
        .method("_handle_execution_error", {arg("self"), arg("message").ann("str")}, handle_execution_error, {"None"})
        .method("_write_job_content", {arg("self"), arg("w").ann("TextIO")}, write_job_content, {"None"})
        .method("get_output_file",
                {arg("self"), arg("extension", py::str(".fod")).ann("str"), kwonly("as_file", py::bool_(false)).ann("bool")},
                get_output_file,
                {"Optional[Union[BytesIO, File]]",
                 "Returns the output file of the analysis; call `execute` first.\n\n"
                 ":param extension: one of the following file extensions: \".fos\", \".fod\", \".error.log\", \".err\"\n"
                 ":param as_file: return as BytesIO (default) or File"});
    py::object cls = b.build_abstract(kt::bases(module_globals().get("RemoteRunner")));
    // Registers the class under the same name that __init__ looks up, so the two strings must stay
    // equal.
    created_classes().bind(m, "PilecapAnalysis", cls);
}

}  // namespace kalvos::pilecap
