// kalvos.external.python: PythonAnalysis, a Python script sent with the job or chosen on the worker by
// key, run on uploaded input files, with the named output files sent back.
#include "analyses/analyses.hpp"
#include "kt/class_registry.hpp"

namespace {
namespace py = pybind11;
using namespace kalvos::analyses;

constexpr const char* kModule = "kalvos.external.python";

// Links the two ends of this file: the module body registers the finished class here, and init
// asks for it again to find the base constructor. Registration must therefore come before the
// first instance is made.
KT_CLASS_REGISTRY(created_classes, kModule)

constexpr const char* kClassDoc =
    "PythonAnalysis can be used to evaluate a Python script on a third-party infrastructure (a worker). The\n"
    "script is expected to be blocking, i.e. if the script is invoked from the command-line, it should wait\n"
    "until the analysis has finished before returning.\n\n"
    "By default the Python script is defined within the app and sent to the worker to be executed. If desired\n"
    "for security, the worker can be configured to run only local scripts, which are defined in the worker's\n"
    "configuration file and selected through `script_key`.\n\n"
    "Usage::\n\n"
    "    script = File.from_path(Path(__file__).parent / 'my_script.py')\n"
    "    files = [('input1.txt', file1)]\n"
    "    analysis = PythonAnalysis(script=script, files=files, output_filenames=['output.txt'])\n"
    "    analysis.execute(timeout=60)\n"
    "    output_file = analysis.get_output_file('output.txt')\n\n"
    "Exceptions which can be raised during calculation:\n\n"
    "    - ExecutionError: generic error. Error message provides more information\n";

constexpr const char* kInitDoc =
    ":param script: The Python script to send to the worker (script mode, the default).\n"
    ":param script_key: The key of a script defined in the worker's configuration file (key mode).\n"
    ":param files: Files that are transferred to the working directory on the worker, as (name, content)\n"
    "    pairs: the name to save the file under, and its content.\n"
    ":param output_filenames: The names (with extension, relative to the working directory) of the output\n"
    "    files to send back.\n\n"
    ":raises ValueError: when neither or both of `script` and `script_key` are defined.\n";

// Gives each instance its own list when nothing was passed, so two analyses never share a default.
// A non-empty list is returned as the caller's own object. An empty one counts as false and is
// replaced by a new list.
py::object list_or_new(py::handle value) {
    if (!kt::truthy(value)) return py::list();
    return py::reinterpret_borrow<py::object>(value);
}

void init(py::handle self, py::handle script, py::handle script_key, py::handle files, py::handle output_filenames) {
    // Catches the case where neither is given, with an empty key counting as not given.
    // `script=None, script_key=""`, which are the defaults, ends here.
    if (!kt::truthy(script) && !kt::truthy(script_key))
        kt::raise_value_error("Invalid call: should define `script` or `script_key`");
    // Tests the script for None and not for truth, so any script object next to a key is refused.
    // `script=None, script_key="a"` passes both checks, and so does a script with the key left at
    // "".
    if (!script.is_none() && kt::truthy(script_key))
        kt::raise_value_error("Invalid call: should define `script` or `script_key` not both");
    // Starts from the class that defines this constructor and not from the type of `self`. With
    // the latter, an instance of a subclass would find this same constructor again and recurse.
    kt::super_attr(created_classes().defining_class("PythonAnalysis"), self, "__init__")(py::arg("queue_name") = kt::get<"_integration">(self),
                                                      py::arg("version") = 1);
    kt::set(self, "_script", script);
    kt::set(self, "_script_key", script_key);
    kt::set(self, "_files", list_or_new(files));
    kt::set(self, "_output_filenames", list_or_new(output_filenames));
}

// Writes one member of the job document and ends it with a comma, since write_job_content always
// has more to add. The base64 alphabet holds no quote or backslash, so the body can go between the
// quotes unescaped. The file name is fixed, whatever the script was called.
void write_script(py::handle self, py::handle w, py::handle script) {
    // The stream is a context: it is closed on leaving, also when writing fails.
    kt::with_statement(kt::get<"open_binary">(script)(), [&](py::handle stream) {
        write(w, "\"script\": {\"filename\": \"script.py\", \"body\": \"");
        write_base64(self, w, stream);
        write(w, "\"}, ");
    });
}

// Writes the members in pieces straight to `w`, without the enclosing braces. Each piece relies on
// its neighbours for the commas, so moving one means checking the separators on both sides. In key
// mode the script member is still written, with empty strings.
void write_job_content(py::handle self, py::handle w) {
    py::object script = kt::get<"_script">(self);
    if (kt::truthy(script))
        write_script(self, w, script);
    else
        write(w, "\"script\": {\"filename\": \"\", \"body\": \"\"}, ");
    write(w, "\"script_key\": " + json_string(kt::get<"_script_key">(self)) + ", ");
    // Writes no comma after itself as far as this method is concerned: the next piece starts with
    // one, unlike those before.
    write_input_files(self, w);
    write(w, ", \"output_filenames\": " + kt::json_dumps(kt::get<"_output_filenames">(self)));
}

// None is handed on as it is, so a missing output file can be told from an empty one; only a real
// body is wrapped by file_of.
py::object get_output_file(py::handle self, py::handle filename) {
    py::object body = output_body(self, filename);
    return body.is_none() ? body : file_of(body);
}

}  // namespace

PYBIND11_MODULE(python, m) {
    py::object base = runner_base();
    export_only(m, "PythonAnalysis");
    kt::ClassBuilder b = worker_analysis(kModule, "PythonAnalysis", "python", kClassDoc);
    // The lists default to None, not to a list object, because a default made here would be shared
    // by all calls; list_or_new then makes a new one.
    b.method("__init__",
                {kt::arg("self"), kt::arg("script", py::none()).ann("File"), kt::arg("script_key", py::str("")).ann("str"),
                 kt::arg("files", py::none()).ann("List[Tuple[str, Union[BytesIO, File]]]"),
                 kt::arg("output_filenames", py::none()).ann("List[str]")},
                [](py::handle self, py::handle script, py::handle script_key, py::handle files,
                   py::handle output_filenames) { init(self, script, script_key, files, output_filenames); },
                {"None", kInitDoc})
        .method("_write_job_content", {kt::arg("self"), kt::arg("w").ann("TextIO")},
                [](py::handle self, py::handle w) { write_job_content(self, w); },
                {"None", "Writes the script, its key, the input files and the output names into the job document."})
        .method("_handle_execution_error", {kt::arg("self"), kt::arg("message").ann("str")},
                [](py::handle, py::handle message) { raise_known_worker_message(message); },
                {"None", "Maps the worker messages of a failed script to errors."})
        .method("get_output_file", {kt::arg("self"), kt::arg("filename").ann("str")}, get_output_file,
                {"Optional[File]",
                 "Returns the output file with the given name, or None when the analysis returned none.\n\n"
                 ":param filename: The name of the output file, with extension.\n"});
    // The class is built on the base fetched at the top, then bound under the name that init looks
    // up.
    created_classes().bind(m, "PythonAnalysis", build_on(b, base));
}
