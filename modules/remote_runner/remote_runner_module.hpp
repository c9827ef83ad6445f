// The parts of kalvos.external.remote_runner, one binding file each; module.cpp calls them in order.
#pragma once

#include "kt/kt.hpp"

#include <pybind11/pybind11.h>

#include <optional>
#include <string>
#include <string_view>

namespace kalvos::remote_runner {
namespace py = pybind11;

inline constexpr const char* kModule = "kalvos.external.remote_runner";
inline constexpr const char* kResultContentNotPresent =
    "result_content is None, first call .execute() before calling get_output()";

kt::Namespace& module_globals();  // this module's globals, read when a call runs
kt::Namespace& core_module();     // kalvos.core
kt::Namespace& errors_module();   // kalvos.errors
kt::Namespace& time_module();     // time: sleep and the clock, substituted by tests
kt::Namespace& codecs_module();   // codecs
kt::Namespace& io_module();       // io
kt::Logger& logger();

// The bytes of a bytes object, or TypeError naming `what`.
std::string_view bytes_view(py::handle bytes, const char* what);

// Base64 text decoded the lenient way (binascii.a2b_base64), as bytes; binascii.Error when malformed.
py::object base64_decode(std::string_view text);

// `fileno()` of a stream the kit opened on a File.
int stream_fd(py::handle stream);
// The same for a stream of the io module's own file types, which read what its descriptor reads;
// nothing for any other stream (an app's File may open one of its own), which is read through read().
std::optional<int> native_fd(py::handle stream);

void bind_constants(py::module_& m);      // RESULT_CONTENT_NOT_PRESENT, _BASE64_MIN_DECODE_CHUNK, logger
void bind_file_body(py::module_& m);      // _get_file_body, the geosuite map and file lookup
void bind_job_content(py::module_& m);    // _JobContent
void bind_streamed_dict(py::module_& m);  // _StreamedDict
void bind_runner(py::module_& m);         // RemoteRunner

// RemoteRunner's operations, one file each.
void add_job_content_ops(kt::ClassBuilder& b);  // _job_content, hooks, _get_job_content, upload, file writer
void add_execute_ops(kt::ClassBuilder& b);      // _handle_execution_error, _handle_generic_error, execute
void add_result_ops(kt::ClassBuilder& b);       // _get_result_content, _get_result

// _StreamedDict's streamed operations.
void add_streamed_value_ops(py::module_& m, kt::ClassBuilder& b);

}  // namespace kalvos::remote_runner
