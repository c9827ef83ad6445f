// TrussoAnalysis: runs a model with Trusso on a worker of the queue "trusso"; the runner does the
// job, this class supplies its content and reads the files of the answer.
#include "trusso_module.hpp"

#include "kt/pairs.hpp"

namespace kalvos::trusso {

namespace {

constexpr const char* kDoc =
    "Perform an analysis using Trusso on a remote machine. The model is sent to the worker, which runs Trusso\n"
    "and returns the requested results, the Trusso model file and the result file.\n\n"
    "Usage::\n\n"
    "    analysis = TrussoAnalysis(model, return_results=True, return_model=True)\n"
    "    analysis.execute(timeout=300)\n"
    "    results = analysis.get_results()\n"
    "    model_file = analysis.get_model_file()\n"
    "    result_file = analysis.get_result_file()\n\n"
    "Exceptions which can be raised during calculation:\n\n"
    "    - :class:`kalvos.errors.ExecutionError`: generic error. Error message provides more information";

py::object ids_in(py::handle model, const char* collection) { return ids_of(kt::get(model, collection)); }

py::object generate_job_content(py::handle self) {
    const bool results = kt::truthy(kt::get<"_return_results">(self));
    const bool model_file = kt::truthy(kt::get<"_return_model">(self));
    // The two flags choose the command: results alone give "Run", both give "RunReturnModel", the
    // model alone gives "CreateModel". With neither, the pointer stays null and the call is
    // refused before the model is serialised.
    const char* command = results ? (model_file ? "RunReturnModel" : "Run") : (model_file ? "CreateModel" : nullptr);
    if (!command) kt::raise_value_error("At least one of 'return_results' or 'return_model' should be True.");

    py::object model = kt::get<"_model">(self);
    py::dict wanted;
    // The ids of the model's load combinations and load cases go in first; the requested results
    // are laid over them below, so a request under the same key would replace these lists.
    kt::put<"LoadCombinations">(wanted, ids_in(model, "load_combinations"));
    kt::put<"LoadCases">(wanted, ids_in(model, "load_cases"));
    py::object requests = kt::get<"_serialize">(kt::get<"results">(model))();
    // The requests pass through dict() because PyDict_Update takes a mapping and does not fall
    // back to a sequence of pairs, which dict() accepts. The temporary copy lives until the update
    // is done.
    kt::check(PyDict_Update(wanted.ptr(), kt::steal(PyObject_CallOneArg(reinterpret_cast<PyObject*>(&PyDict_Type),
                                                                        requests.ptr())).ptr()));

    py::object template_text;
    py::object report_template = kt::get<"_report_template">(self);
    // Without a template, template_text stays a null object, which is the mark that the test
    // further down looks for.
    if (kt::truthy(report_template)) {
        // A BytesIO gives its whole content wherever it stands; anything else is read as a File.
        py::object data = kt::isinstance(report_template, global<"BytesIO">())
                              ? kt::get<"getvalue">(report_template)()
                              : kt::get<"getvalue_binary">(report_template)();
        // b64encode returns bytes; decoding them gives the text form of the template that goes
        // into the job.
        template_text = kt::get<"decode">(kt::get<"b64encode">(global<"base64">())(data))("utf-8");
    }

    py::dict members;
    kt::put<"Model">(members, kt::get<"_serialize">(model)());
    kt::put<"Results">(members, wanted);
    kt::put<"command">(members, py::str(command));
    // This tests whether an object was set, not whether it is true in Python. An empty BytesIO
    // therefore still adds the member, with an empty text.
    if (template_text) kt::put<"report_template">(members, template_text);
    // The members are unpacked into keyword arguments, so their keys have to be strings and
    // "report_template" is simply not passed when there is none.
    return global<"_JobContent">()(**members);
}

py::object get_results(py::handle self) {
    // The entries are copied into a new dict and the worker's answer itself is not changed, so
    // get_model_file and get_result_file can still find their entries in it.
    py::object content = kt::get<"_get_result_content">(self)();
    py::dict out;
    kt::for_each_pair(content, [&](py::handle key, py::handle value) {
        // The type is checked first because the ASCII comparison may be used on str objects only;
        // a key of another type is kept. An answer with "Forces" and "ModelFile" comes out with
        // "Forces" alone. The return leaves only the callback, so the pair is skipped.
        if (PyUnicode_Check(key.ptr()) && (PyUnicode_CompareWithASCIIString(key.ptr(), "ModelFile") == 0 ||
                                           PyUnicode_CompareWithASCIIString(key.ptr(), "ResultFile") == 0))
            return;
        kt::check(PyObject_SetItem(out.ptr(), key.ptr(), value.ptr()));
    });
    return out;
}

// The file under `key` of the answer, when `flag` is set: a BytesIO, a File with `as_file`, or None
// for an empty entry.
py::object file_of(py::handle self, const char* flag, const char* key, const char* refusal, py::handle as_file) {
    // The flag is tested before the answer is fetched, so asking for a file that was not ordered
    // gives the specific ValueError even if the analysis has not run.
    if (!kt::truthy(kt::get(self, flag))) kt::raise_value_error(refusal);
    py::object content = kt::get<"_get_result_content">(self)();
    // A key that is absent from the answer raises here; None is returned only for an entry that is
    // present but has no file body.
    py::object entry = kt::getitem(content, key);
    py::object body = global<"_get_file_body">()(entry);
    // The None test must come first, as None has no getvalue(). A File receives the whole content
    // of the buffer, wherever its position stands.
    if (!body.is_none() && kt::truthy(as_file))
        return kt::get<"from_data">(global<"File">())(kt::get<"getvalue">(body)());
    return body;
}

}  // namespace

void declare_analysis(py::module_& m) {
    kt::ClassBuilder b(kModule, "TrussoAnalysis");
    b.doc(kDoc)
        .method("__init__",
                {kt::arg("self"), kt::arg("model").ann("Model"), kt::kwonly("return_results", py::bool_(true)).ann("bool"),
                 kt::kwonly("return_model", py::bool_(false)).ann("bool"),
                 kt::kwonly("report_template", py::none()).ann("Union[BytesIO, File]")},
                [](py::handle self, py::handle model, py::handle return_results, py::handle return_model,
                   py::handle report_template) {
                    // The runner is set up first, then the attributes that generate_job_content
                    // reads later. Both flags may be false at this point; the refusal comes when
                    // the job content is built.
                    super_init("TrussoAnalysis", self)(py::arg("queue_name") = "trusso", py::arg("version") = 1);
                    kt::set(self, "_model", model);
                    kt::set(self, "_return_results", return_results);
                    kt::set(self, "_return_model", return_model);
                    kt::set(self, "_report_template", report_template);
                },
                {"None",
                 ":param model: Trusso model\n"
                 ":param return_results: run the analysis and return the result file and the results\n"
                 ":param return_model: return the Trusso model file\n"
                 ":param report_template: report template added to the Trusso model file"})
        .method("_generate_job_content", {kt::arg("self")}, generate_job_content, {"_JobContent"})
        .method("get_results", {kt::arg("self")}, get_results,
                {"dict", "The results returned by the worker (under 'Forces', 'Displacements' and 'Sections')."})
        .method("get_model_file", {kt::arg("self"), kt::kwonly("as_file", py::bool_(false)).ann("bool")},
                [](py::handle self, py::handle as_file) {
                    // With the default flags this raises ValueError, because return_model is
                    // false, while get_result_file is allowed, because return_results is true.
                    return file_of(self, "_return_model", "ModelFile",
                                   "The model is not available when return_model = False", as_file);
                },
                {"Optional[Union[BytesIO, File]]",
                 "The Trusso model file.\n\n:param as_file: return a File instead of a BytesIO"})
        .method("get_result_file", {kt::arg("self"), kt::kwonly("as_file", py::bool_(false)).ann("bool")},
                [](py::handle self, py::handle as_file) {
                    return file_of(self, "_return_results", "ResultFile",
                                   "The result file is not available when return_results = False", as_file);
                },
                {"Optional[Union[BytesIO, File]]",
                 "The Trusso result file.\n\n:param as_file: return a File instead of a BytesIO"});
    // The new class is built with the metaclass of RemoteRunner. Python refuses a class whose
    // metaclass does not derive from that of its base, so naming a fixed one here would tie this
    // code to how the runner is made.
    py::object runner = global<"RemoteRunner">();
    bind(m, "TrussoAnalysis", b.build(py::handle(reinterpret_cast<PyObject*>(Py_TYPE(runner.ptr()))), kt::bases(runner)));
}

}  // namespace kalvos::trusso
