// Module constants and the file bodies that results carry as base64 text: the in-memory decoder and
// the file lookup of the geosuite-family analyses, with those workers' failure messages.
#include "remote_runner_module.hpp"

namespace kalvos::remote_runner {

namespace {

// Text such as "aGk=" comes back as a BytesIO holding b"hi". Only empty text yields None:
// malformed base64 leaves base64_decode as binascii.Error and passes through to the caller.
py::object get_file_body(py::handle file_content, py::handle encoding) {
    if (kt::is_empty_text(file_content)) {
        logger().error(kResultContentNotPresent);
        return py::none();
    }
    // Turned into bytes first, so characters beyond ASCII are dropped as any non-alphabet byte is.
    py::object raw = kt::get(file_content, "encode")(encoding);
    // The view points into the buffer of `raw`, so `raw` has to stay alive until the decoder
    // returns. An encode() that yields something other than bytes ends in a TypeError here.
    py::object body = base64_decode(bytes_view(raw, "The encoded file content"));
    return io_module().get("BytesIO")(body);
}

// Two result shapes are read. A "files" key takes precedence and is searched by extension; a
// top-level "body" counts only when "files" is absent. With "files" present but no match the
// answer is None, even if a "body" stands beside it.
py::object get_geosuite_file_body(py::handle result_content, py::handle extension) {
    // Fetched from the module's globals on each call, so a replacement set on the Python module is
    // used here too.
    py::object body_of = module_globals().get("_get_file_body");
    py::str files_key("files"), body_key("body");
    if (kt::contains(result_content, files_key)) {
        py::object files = kt::getitem(result_content, files_key);
        py::object it = kt::steal(PyObject_GetIter(files.ptr()));
        py::str extension_key("extension");
        while (PyObject* raw = PyIter_Next(it.ptr())) {
            py::object entry = py::reinterpret_steal<py::object>(raw);
            py::object ext = kt::getitem(entry, extension_key);
            // Python equality, and the first match wins: with two entries of the same extension
            // the second is never looked at.
            if (kt::rich_equals(ext, extension))
                return body_of(kt::getitem(entry, body_key));
        }
        // PyIter_Next returns null both at the end and on an error. Without this check a failing
        // iterator would be logged as a missing extension and leave its exception pending.
        if (PyErr_Occurred()) throw py::error_already_set();
        logger().error("No file with extension '" + kt::text_of(extension) + "' returned by analysis");
        return py::none();
    }
    // A single body carries no extension to compare, so `extension` plays no part on this path.
    if (kt::contains(result_content, body_key))
        return body_of(kt::getitem(result_content, body_key));
    logger().error(kResultContentNotPresent);
    return py::none();
}

// Maps a failure message to a pair of user message and exception class. The messages are plain
// dictionary keys, so changing even one letter makes a different key. ExecutionError is read once,
// when bind_file_body runs, and the same class object sits in each pair.
py::dict geosuite_exception_map() {
    py::object execution_error = errors_module().get("ExecutionError");
    const char* complete = "Cannot complete Geosuite analysis, please check program on external calculation server";
    const std::pair<const char*, const char*> entries[] = {
        {"Something went wrong in killing Geosuite after it got stuck", complete},
        {"An error occured when running Geosuite", complete},
        {"Geosuite got stuck after access violation error", complete},
        {"Geosuite did not start properly. Check correctness of input file and installation",
         "Cannot start program, please check external calculation server and input file"},
        {"Geosuite output file was removed unexpectedly",
         "Unable to read output file, please check external program and worker installation"},
        {"Geosuite application is stuck", complete},
    };
    py::dict map;
    for (const auto& [message, user_message] : entries) map[py::str(message)] = py::make_tuple(user_message, execution_error);
    return map;
}

}  // namespace

void bind_constants(py::module_& m) {
    m.attr("RESULT_CONTENT_NOT_PRESENT") = py::str(kResultContentNotPresent);
    m.attr("_BASE64_MIN_DECODE_CHUNK") = py::int_(4);
    m.attr("logger") = logger().logger();
}

void bind_file_body(py::module_& m) {
    m.attr("_get_file_body") = kt::make_function(kt::FunctionDecl{
        kModule, "_get_file_body",
        {kt::arg("file_content").ann("str"), kt::arg("encoding", py::str("utf-8")).ann("str")},
        get_file_body, "Optional[BytesIO]",
        "Checks file_content for the null value (the empty text) and returns the corresponding file body.\n\n"
        "When the content equals the null value an error is sent to the logger and None is returned; otherwise\n"
        "the base64 text is decoded into a new BytesIO at position 0."});
    m.attr("_geosuite_exception_map") = geosuite_exception_map();
    m.attr("_get_geosuite_file_body") = kt::make_function(kt::FunctionDecl{
        kModule, "_get_geosuite_file_body",
        {kt::arg("result_content").ann("dict"), kt::arg("extension").ann("str")},
        get_geosuite_file_body, "Optional[BytesIO]",
        "The decoded body of the first returned file whose extension is `extension`, or of the result's single\n"
        "body; None, with an error record, when there is none."});
}

}  // namespace kalvos::remote_runner
