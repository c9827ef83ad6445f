// What the worker-run executable and script analyses share: the input-file entries of their job
// documents, the two worker messages they map, the output-file lookup and the load of the program
// variants. Used by the generic, python and dynamo modules and by each program variant.
#pragma once

#include "kt/api.hpp"
#include "kt/json.hpp"
#include "kt/kt.hpp"

#include <pybind11/pybind11.h>

#include <string>

namespace kalvos::analyses {
namespace py = pybind11;

// `from <module> import <name>`, with its ImportError when the module lacks the name.
KT_API py::object import_from(const char* module, const char* name);

// RemoteRunner, once the core module's File is known to be there (the analyses' imports).
KT_API py::object runner_base();
// `__all__` of a module whose one public name is its class.
KT_API void export_only(py::module_& m, const char* class_name);
// The builder of a worker analysis on the queue `word`, its job document written as text.
KT_API kt::ClassBuilder worker_analysis(const char* module, const char* class_name, const char* word, const char* doc);
// Builds the class with its base's metaclass.
KT_API py::object build_on(kt::ClassBuilder& b, py::handle base);

// A text, or str() of any other value, as a JSON string (non-ASCII characters as they are).
KT_API std::string json_string(py::handle value);
KT_API void write(py::handle w, const std::string& text);
// The whole stream as base64 into `w`, through the runner's chunked copy (an override is used).
KT_API void write_base64(py::handle self, py::handle w, py::handle stream);

// `"files": [...]`: one entry object per (name, content) pair of `self._files`, each body streamed.
KT_API void write_input_files(py::handle self, py::handle w);

// Raises the ExecutionError of the two worker messages both analyses know; returns for any other.
KT_API void raise_known_worker_message(py::handle message);

// The decoded body of the first returned file named `filename` (a BytesIO), or None.
KT_API py::object output_body(py::handle self, py::handle filename);
// A new File holding a decoded body's bytes.
KT_API py::object file_of(py::handle body);

// The class `module.class_name`, a subclass of `base` (a GenericAnalysis) on the queue `word` whose
// constructor defaults the executable key to `word` and passes its three arguments on by keyword.
KT_API py::object keyed_generic_analysis(const std::string& module, const char* class_name, const char* word,
                                         py::handle base, const std::string& class_doc);

}  // namespace kalvos::analyses
