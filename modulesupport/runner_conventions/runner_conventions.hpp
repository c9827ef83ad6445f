// What the thin worker-run analyses share: the names each module imports (read from the module's
// globals when a call runs), reading an input file, base64 text, the returned forms of a file, and
// the worker-message maps.
#pragma once

#include "documents/documents.hpp"
#include "kt/api.hpp"
#include "kt/kt.hpp"

#include <pybind11/pybind11.h>

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace kalvos::runners {
namespace py = pybind11;

// Binds `names` of kalvos.external.remote_runner, then `File` of kalvos.core and `ExecutionError` of
// kalvos.errors, as globals of `m` (what the module imports when it loads); then `__all__`.
KT_API void bind_imports(py::module_& m, std::initializer_list<const char*> runner_names,
                         std::initializer_list<const char*> all);

// How an input file is read when the job content is built.
enum class InputRead {
    BytesIOOrFile,  // a BytesIO (subclasses too) by getvalue(), whatever its position; else getvalue_binary()
    FileOnly,       // getvalue_binary() of whatever was given
};
KT_API py::object input_bytes(py::handle input, InputRead how);

// The standard base64 text of a bytes-like object, as str (the document services' one).
using documents::base64_text;

// A returned file: None stays None; with a true `as_file`, File.from_data of the stream's bytes;
// else the stream itself.
KT_API py::object returned_file(const kt::Namespace& ns, py::object body, py::handle as_file);

// A worker-message map: exact message -> (user message, ExecutionError).
KT_API py::dict message_map(const kt::Namespace& ns, const std::vector<std::pair<const char*, const char*>>& entries);

// Looks `message` up in `map` with the default pair ("", None) and raises the pair's class built
// from its user message when the class is not None.
KT_API void raise_mapped(py::handle map, py::handle message);

// RemoteRunner.__init__(self, queue, version=1), the base read from the module's globals.
KT_API void init_runner(const kt::Namespace& ns, py::handle self, const char* queue);

// _JobContent(**members) of the module's globals, members in their order.
KT_API py::object job_content(const kt::Namespace& ns,
                              std::initializer_list<std::pair<const char*, py::handle>> members);

}  // namespace kalvos::runners
