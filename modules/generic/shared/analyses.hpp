// What the worker-run executable and script analyses share: the input-file entries of their job
// documents, the two worker messages they map, the output-file lookup and the load of the program
// variants. Compiled into the generic and python modules and into each variant.
#pragma once

#include "kt/json.hpp"
#include "kt/kt.hpp"

#include <pybind11/pybind11.h>

#include <string>

namespace kalvos::analyses {
namespace py = pybind11;

kt::Namespace& core();    // kalvos.core
kt::Namespace& errors();  // kalvos.errors
kt::Namespace& runner();  // kalvos.external.remote_runner

// `from <module> import <name>`, with its ImportError when the module lacks the name.
py::object import_from(const char* module, const char* name);

// RemoteRunner, once the core module's File is known to be there (the analyses' imports).
py::object runner_base();
// `__all__` of a module whose one public name is its class.
void export_only(py::module_& m, const char* class_name);
// The builder of a worker analysis on the queue `word`, its job document written as text.
kt::ClassBuilder worker_analysis(const char* module, const char* class_name, const char* word, const char* doc);
// Builds the class with its base's metaclass.
py::object build_on(kt::ClassBuilder& b, py::handle base);

// A class kept for the process, for the bodies that call super() on it.
struct ClassSlot {
    PyObject* cls = nullptr;
    void set(const py::object& c) { cls = py::object(c).release().ptr(); }
    py::handle get() const { return cls; }
};

// str(value) as a JSON string (non-ASCII characters as they are).
std::string json_string(py::handle value);
void write(py::handle w, const std::string& text);
// The whole stream as base64 into `w`, through the runner's chunked copy (an override is used).
void write_base64(py::handle self, py::handle w, py::handle stream);

// `"files": [...]`: one entry object per (name, content) pair of `self._files`, each body streamed.
void write_input_files(py::handle self, py::handle w);

// Raises the ExecutionError of the two worker messages both analyses know; returns for any other.
void raise_known_worker_message(py::handle message);

// The decoded body of the first returned file named `filename` (a BytesIO), or None.
py::object output_body(py::handle self, py::handle filename);
// A new File holding a decoded body's bytes.
py::object file_of(py::handle body);

// The class `module.class_name`, a subclass of `base` (a GenericAnalysis) on the queue `word` whose
// constructor defaults the executable key to `word` and passes its three arguments on by keyword.
py::object keyed_generic_analysis(const std::string& module, const char* class_name, const char* word,
                                  py::handle base, const std::string& class_doc);

}  // namespace kalvos::analyses
