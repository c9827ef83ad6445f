// What the spreadsheet, excel and word modules share: the road of a document through the platform's
// temporary storage, base64 text of binary contents, and raising as their Python bodies would.
#pragma once

#include "kt/api.hpp"
#include "kt/kt.hpp"

#include <pybind11/pybind11.h>

#include <string>
#include <string_view>
#include <vector>

namespace kalvos::documents {
namespace py = pybind11;

// Raises cls(message), whatever class it is; with a cause, as `raise ... from cause` does.
[[noreturn]] KT_API void raise_with(py::handle cls, const std::string& message);
[[noreturn]] KT_API void raise_from(py::handle cls, const std::string& message, py::handle cause);
// Raises the class itself without a message (`raise cls`).
[[noreturn]] KT_API void raise_bare(py::handle cls);

// The length of the base64 text of `n` bytes.
KT_API std::size_t base64_length(std::size_t n);
// Writes the base64 text of `data` (standard alphabet, padded, no line breaks) at `out`.
KT_API void base64_into(std::string_view data, char* out);
// The standard base64 text (padded, no line breaks) of a bytes-like object, as a str; b64encode's
// error for anything else.
KT_API py::object base64_text(py::handle data);

// a, b, c = value, with the interpreter's errors: its TypeError for a value that is not iterable, its
// ValueError when there are not exactly `count` items (no item read past the first extra one).
KT_API std::vector<py::object> unpack(py::handle value, std::size_t count);

// with cm as entered: return body(entered)
template <class F>
py::object within(py::handle cm, F&& body) {
    return kt::with_statement(cm, [&](py::handle entered) { return py::object(body(entered)); });
}

// The document road: a client made by the module's `API()`, the input uploaded to temporary storage
// (its download address returned), and a second slot reserved for the service's result.
// Fails as reading `stream` would, before any request is made: a stream that is text, closed or not
// readable cannot be uploaded, and the slot reserved for it would be asked for in vain.
KT_API void check_binary_stream(py::handle stream, const char* what);

struct ResultSlot {
    py::object upload_url, upload_fields, download_url;
};
KT_API py::object new_client(const kt::Namespace& ns);
// api._upload_temporary_file(stream): the stream is sent from its first byte.
KT_API py::object upload_stream(py::handle api, py::handle stream);
// with file.open_binary() as stream: api._upload_temporary_file(stream)
KT_API py::object upload_file(py::handle api, py::handle file);
KT_API ResultSlot reserve_result_slot(py::handle api);
// A service's request body, begun with its four road members: "download_url", "result_upload_url",
// the slot's form fields under `fields_key`, and "result_download_url".
KT_API py::dict road_body(py::handle download_url, const ResultSlot& slot, const char* fields_key);
// The whole road: a client, `upload(api)` returning the input's download address, the result slot.
template <class Upload>
py::dict travel(const kt::Namespace& ns, Upload&& upload, const char* fields_key) {
    py::object api = new_client(ns);
    py::object download_url = upload(api);
    ResultSlot slot = reserve_result_slot(api);
    return road_body(download_url, slot, fields_key);
}

// open(file_path, "rb"). The path must be a path: an int would open, and then close, a descriptor
// the caller never gave.
KT_API py::object open_for_reading(py::handle file_path);
// A BytesIO (the module's `BytesIO`) holding the whole file at `file_path`, positioned at its end.
KT_API py::object read_into_buffer(const kt::Namespace& ns, py::handle file_path);

// A native function of `module` (not a method).
KT_API py::object module_function(const char* module, const std::string& name, std::vector<kt::Param> params,
                                  kt::Body body, std::string returns = {}, std::string doc = {});

// Binds `names` of the module `from` as globals of `m`.
KT_API void import_names(py::module_& m, const char* from, std::initializer_list<const char*> names);
KT_API py::list all_list(std::initializer_list<const char*> names);

}  // namespace kalvos::documents
