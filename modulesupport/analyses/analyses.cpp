#include "analyses/analyses.hpp"

#include "documents/documents.hpp"
#include "kalvos/analyses/json_text.hpp"
#include "kt/app_text.hpp"
#include "kt/class_registry.hpp"

namespace kalvos::analyses {

namespace {

KT_NAMESPACE(io_module, "io")
KT_NAMESPACE(core_module, "kalvos.core")
KT_NAMESPACE(errors_module, "kalvos.errors")
KT_NAMESPACE(remote_runner_module, "kalvos.external.remote_runner")

// The byte stream of one input: a File's fresh read stream, or the caller's BytesIO itself.
py::object stream_of(py::handle content) {
    if (kt::isinstance(content, core_module().get("File"))) return kt::get(content, "open_binary")();
    if (kt::isinstance(content, io_module().get("BytesIO"))) return py::reinterpret_borrow<py::object>(content);
    kt::raise_not_implemented();
}

void write_entry(py::handle self, py::handle w, bool first, py::handle name, py::handle stream) {
    if (!first) write(w, ", ");
    write(w, "{\"filename\": " + json_string(name) + ", \"body\": \"");
    write_base64(self, w, stream);
    write(w, "\"}");
}

}  // namespace

py::object import_from(const char* module, const char* name) {
    py::object value = kt::get_optional(py::module_::import(module), name);
    if (!value) kt::raise(PyExc_ImportError, std::string("cannot import name '") + name + "' from '" + module + "'");
    return value;
}

py::object runner_base() {
    py::object base = import_from("kalvos.external.remote_runner", "RemoteRunner");
    import_from("kalvos.core", "File");
    return base;
}

void export_only(py::module_& m, const char* class_name) {
    py::list all;
    all.append(class_name);
    m.attr("__all__") = all;
}

kt::ClassBuilder worker_analysis(const char* module, const char* class_name, const char* word, const char* doc) {
    kt::ClassBuilder b(module, class_name);
    b.doc(doc).attr("_integration", py::str(word)).attr("_multipart_job_content", py::bool_(true));
    return b;
}

py::object build_on(kt::ClassBuilder& b, py::handle base) {
    return b.build(py::handle(reinterpret_cast<PyObject*>(Py_TYPE(base.ptr()))), kt::bases(base));
}

// A text is written as its own characters (a str subclass's __str__ is not asked), anything else as
// str() gives it. A lone surrogate of the text stays one, as json.dumps keeps it; write() makes it again.
std::string json_string(py::handle value) {
    kt::Utf8Text text(PyUnicode_Check(value.ptr()) ? py::reinterpret_borrow<py::object>(value) : kt::str(value));
    std::string out;
    append_json_string(text.view(), out);
    return out;
}

void write(py::handle w, const std::string& text) { kt::get<"write">(w)(kt::str_from_utf8(text)); }

void write_base64(py::handle self, py::handle w, py::handle stream) {
    kt::get<"_write_file_content_to_file">(self)(w, stream, py::arg("base64_encoding") = true);
}

void write_input_files(py::handle self, py::handle w) {
    write(w, "\"files\": [");
    py::object files = kt::get<"_files">(self);
    py::object it = kt::steal(PyObject_GetIter(files.ptr()));
    bool first = true;
    while (PyObject* raw = PyIter_Next(it.ptr())) {
        py::object entry = py::reinterpret_steal<py::object>(raw);
        std::vector<py::object> pair = documents::unpack(entry, 2);  // name, content = entry
        const py::object& name = pair[0];
        const py::object& content = pair[1];
        py::object stream = stream_of(content);
        bool keep_open = kt::isinstance(stream, io_module().get("BytesIO"));  // the caller's stream stays usable
        try {
            write_entry(self, w, first, name, stream);
        } catch (py::error_already_set&) {
            if (!keep_open) kt::get<"close">(stream)();
            throw;
        }
        if (!keep_open) kt::get<"close">(stream)();
        first = false;
    }
    if (PyErr_Occurred()) throw py::error_already_set();
    write(w, "]");
}

void raise_known_worker_message(py::handle message) {
    py::handle execution_error = errors_module().get("ExecutionError");
    py::dict known;
    known["Error converting config.ExecutablePath into absolute path"] = py::make_tuple(
        "Error reading path from configuration file, please check the configuration file", execution_error);
    known["Error calling executable"] = py::make_tuple(
        "Cannot complete analysis, please check inputs, configuration file and server", execution_error);
    py::object pair = kt::dict_get(known, message);
    if (!pair) return;
    kt::raise_instance(kt::getitem(pair, py::int_(1))(kt::getitem(pair, py::int_(0))));
}

namespace {

// name == filename; two exact texts are compared directly, as str's own == compares them, since nothing
// of the app's can run there.
bool names_equal(py::handle name, py::handle filename) {
    if (PyUnicode_CheckExact(name.ptr()) && PyUnicode_CheckExact(filename.ptr()))
        return name.ptr() == filename.ptr() ||
               (PyUnicode_GET_LENGTH(name.ptr()) == PyUnicode_GET_LENGTH(filename.ptr()) &&
                PyUnicode_Compare(name.ptr(), filename.ptr()) == 0);
    return kt::truthy(kt::steal(PyObject_RichCompare(name.ptr(), filename.ptr(), Py_EQ)));
}

py::object body_of(py::handle entry) {
    py::object body = kt::getitem(entry, kt::interned<"body">());
    return remote_runner_module().get("_get_file_body")(body);
}

}  // namespace

// The first entry of "files" whose name equals `filename`, walking from the start on every call. The
// kept result is the app's own (the result dict, its list and entries can all be changed between two
// calls, a streamed result's File rewritten in place), and nothing short of the walk tells cheaply that
// none of it changed, so no index of it is kept. Each entry and name is held while its comparison runs
// app code that may change the list.
py::object output_body(py::handle self, py::handle filename) {
    py::object result = kt::get<"_get_result_content">(self)();
    py::object files = kt::getitem(result, kt::interned<"files">());
    py::object it = kt::steal(PyObject_GetIter(files.ptr()));
    while (PyObject* raw = PyIter_Next(it.ptr())) {
        py::object entry = py::reinterpret_steal<py::object>(raw);
        py::object name = kt::getitem(entry, kt::interned<"filename">());
        if (names_equal(name, filename)) return body_of(entry);
    }
    if (PyErr_Occurred()) throw py::error_already_set();
    return py::none();
}

py::object keyed_generic_analysis(const std::string& module, const char* class_name, const char* word,
                                  py::handle base, const std::string& class_doc) {
    // The module's class, kept for the process: its constructor's super() names it.
    auto* created = new kt::ClassRegistry(module);
    std::string init_doc =
        ":param files: Files that are transferred to the working directory on the worker, as (name, content)\n"
        "    pairs: the name to save the file under, and its content.\n"
        ":param executable_key: The key of the executable to run (default '" + std::string(word) + "'); it must be\n"
        "    present in the worker's configuration file.\n"
        ":param output_filenames: The names (with extension, relative to the working directory) of the output\n"
        "    files to send back.\n\n"
        ":raises ValueError: when none of `files`, `executable_key` and `output_filenames` is defined.\n";
    kt::ClassBuilder b(module, class_name);
    b.doc(class_doc)
        .attr("_integration", py::str(word))
        .method("__init__",
                {kt::arg("self"), kt::arg("files", py::none()).ann("Optional[List[Tuple[str, Union[BytesIO, File]]]]"),
                 kt::arg("executable_key", py::str(word)).ann("str"),
                 kt::arg("output_filenames", py::none()).ann("List[str]")},
                [created, name = std::string(class_name)](py::handle self, py::handle files,
                                                          py::handle executable_key, py::handle output_filenames) {
                    kt::super_attr(created->defining_class(name.c_str()), self, "__init__")(
                        py::arg("files") = files, py::arg("executable_key") = executable_key,
                        py::arg("output_filenames") = output_filenames);
                },
                {"None", init_doc});
    created->keep(class_name, build_on(b, base));
    return py::reinterpret_borrow<py::object>(created->defining_class(class_name));
}

py::object file_of(py::handle body) { return kt::get(core_module().get("File"), "from_data")(kt::get<"getvalue">(body)()); }

}  // namespace kalvos::analyses
