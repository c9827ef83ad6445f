// kalvos.external.generic: GenericAnalysis, an executable that the worker's configuration names by key,
// run on uploaded input files, with the named output files sent back.
#include "analyses/analyses.hpp"
#include "kt/class_registry.hpp"

namespace {
namespace py = pybind11;
using namespace kalvos::analyses;

// Given to both the class registry and the class builder, so the two must agree on it.
constexpr const char* kModule = "kalvos.external.generic";

// Links the class made at module load with init, which asks for it by name when it needs the base
// constructor.
KT_CLASS_REGISTRY(created_classes, kModule)

constexpr const char* kClassDoc =
    "GenericAnalysis can be used to evaluate an executable on a third-party infrastructure (a worker). The\n"
    "executable is expected to be blocking, i.e. if the executable is invoked from the command-line, it should\n"
    "wait until the analysis has finished before returning.\n\n"
    "For security, the executable that is called has to be defined in the worker's configuration file; the\n"
    "app names it by its key.\n\n"
    "Usage::\n\n"
    "    files = [\n"
    "        ('input1.txt', file1),\n"
    "        ('input2.txt', file2),\n"
    "    ]\n"
    "    generic_analysis = GenericAnalysis(files=files, executable_key='dummy',\n"
    "                                       output_filenames=['output.txt'])\n"
    "    generic_analysis.execute(timeout=60)\n"
    "    output_file = generic_analysis.get_output_file('output.txt')\n\n"
    "Exceptions which can be raised during calculation:\n\n"
    "    - ExecutionError: generic error. Error message provides more information\n";

constexpr const char* kInitDoc =
    ":param files: Files that are transferred to the working directory on the worker, as (name, content)\n"
    "    pairs: the name to save the file under, and its content.\n"
    ":param executable_key: The key of the executable to run; it must be present in the worker's\n"
    "    configuration file.\n"
    ":param output_filenames: The names (with extension, relative to the working directory) of the output\n"
    "    files to send back.\n\n"
    ":raises ValueError: when none of `files`, `executable_key` and `output_filenames` is defined.\n";

// A given list is kept itself, so what the caller changes before execute is what is sent.
py::object list_or_new(py::handle value) {
    // A value that given_items turns down is replaced by a list made for this call, so instances
    // do not share one.
    if (!kt::given_items(value)) return py::list();
    return py::reinterpret_borrow<py::object>(value);
}

// The argument check comes before the base constructor and the attribute writes, so a refused call
// leaves none of them done. It tests for None alone: GenericAnalysis(files=[]) passes, since an
// empty list is not None.
void init(py::handle self, py::handle files, py::handle executable_key, py::handle output_filenames) {
    if (files.is_none() && executable_key.is_none() && output_filenames.is_none())
        kt::raise_value_error("Invalid call: should define `files`, `executable_key` or `output_filenames`");
    // The lookup starts from the class that defines this method, not from the type of `self`; with
    // a subclass instance the latter would find this same constructor again and recurse.
    // `_integration` is read before the base constructor runs, so the class must already provide
    // it.
    kt::super_attr(created_classes().defining_class("GenericAnalysis"), self, "__init__")(kt::get<"_integration">(self), py::arg("version") = 1);
    kt::set(self, "_files", list_or_new(files));
    // A key that given_text does not accept is stored as an empty string, so the attribute exists
    // whichever arguments were passed.
    kt::set(self, "_executable_key",
            kt::given_text(executable_key) ? py::reinterpret_borrow<py::object>(executable_key) : py::str(""));
    kt::set(self, "_output_filenames", list_or_new(output_filenames));
}

// Writes members of a JSON object but not its braces. The input files go first, without a leading
// comma, and each later member brings its own, so a new member must follow that pattern. With one
// output name the tail reads `, "output_filenames": ["output.txt"], "executable_key": "dummy"`.
void write_job_content(py::handle self, py::handle w) {
    write_input_files(self, w);
    // Read when the document is written, so names added to the list after construction are
    // included.
    write(w, ", \"output_filenames\": " + kt::json_dumps(kt::get<"_output_filenames">(self)));
    // json_string applies str() first, so a key that is not a str is still written as a JSON
    // string.
    write(w, ", \"executable_key\": " + json_string(kt::get<"_executable_key">(self)));
}

// The None test comes first, so a file that was not returned gives None even with as_file set, and
// file_of receives only a real body. Without as_file the decoded body is passed on as it is.
py::object get_output_file(py::handle self, py::handle filename, py::handle as_file) {
    py::object body = output_body(self, filename);
    if (!body.is_none() && kt::truthy(as_file)) return file_of(body);
    return body;
}

}  // namespace

// The base is fetched first, so a failed import ends loading before anything is bound on `m`. The
// builder then collects the methods, and the class is made from it in the last statement.
PYBIND11_MODULE(generic, m) {
    py::object base = runner_base();
    export_only(m, "GenericAnalysis");
    // The third argument is the queue the job goes to; the executable itself is chosen per
    // instance by its key.
    kt::ClassBuilder b = worker_analysis(kModule, "GenericAnalysis", "generic", kClassDoc);
    // The three arguments default to None so that init can tell an omitted one from an empty one.
    b.method("__init__",
                {kt::arg("self"), kt::arg("files", py::none()).ann("Optional[List[Tuple[str, Union[BytesIO, File]]]]"),
                 kt::arg("executable_key", py::none()).ann("str"),
                 kt::arg("output_filenames", py::none()).ann("List[str]")},
                [](py::handle self, py::handle files, py::handle executable_key, py::handle output_filenames) {
                    init(self, files, executable_key, output_filenames);
                },
                {"None", kInitDoc})
        .method("_handle_execution_error", {kt::arg("self"), kt::arg("message").ann("str")},
                [](py::handle, py::handle message) { raise_known_worker_message(message); },
                {"None", "Maps the worker messages of a failed executable to errors."})
        .method("_write_job_content", {kt::arg("self"), kt::arg("w").ann("TextIO")},
                [](py::handle self, py::handle w) { write_job_content(self, w); },
                {"None", "Writes the input files, output names and executable key into the job document."})
        .method("get_output_file",
                {kt::arg("self"), kt::arg("filename").ann("str"), kt::kwonly("as_file", py::bool_(false)).ann("bool")},
                get_output_file,
                {"Optional[Union[BytesIO, File]]",
                 "Returns the output file with the given name, or None when the analysis returned none.\n\n"
                 ":param filename: The name of the output file, with extension.\n"
                 ":param as_file: Return a File instead of a BytesIO.\n"});
    // Every method has to be on the builder by now, because the class is created here. The name
    // must match the one init passes to defining_class.
    created_classes().bind(m, "GenericAnalysis", build_on(b, base));
}
