// StradoAnalysis: the model and the actions' configuration documents go to the worker as base64
// files; the model after the actions and the per-load summaries come back in one ZIP archive.
#include "strado_module.hpp"

namespace kalvos::strado {

namespace {

KT_NAMESPACE(json_module, "json")
KT_NAMESPACE(zipfile_module, "zipfile")
KT_NAMESPACE(io_module, "io")

py::object file_entry(const char* filename, const char* type, py::object body) {
    // The model, the configurations and the list of operation numbers all take this shape. The
    // body is expected to be base64 text already; nothing is encoded here.
    py::dict entry;
    kt::put(entry, "filename", py::str(filename));
    kt::put(entry, "type", py::str(type));
    kt::put(entry, "body", body);
    return entry;
}

// The base64 text of a value's JSON text as json.dumps writes it with its defaults.
py::object json_body(py::handle value) {
    // By default json.dumps escapes characters outside ASCII, so the UTF-8 step that follows meets
    // plain ASCII text.
    py::object text = json_module().get("dumps")(value);
    return runners::base64_text(kt::get(text, "encode")("utf-8"));
}

// Calls `use`, then obj.close(), also when `use` fails (the first error wins, as in a with block).
template <class F>
py::object closing(py::handle obj, F use) {
    py::object result;
    try {
        // The result is kept in a variable outside the try block because close() still has to run
        // before it can be returned.
        result = use();
    } catch (py::error_already_set& e) {
        py::object pending = kt::exception_object(e);
        // Closing comes before the error is raised again, so a failed read still releases the
        // object. With nested calls the inner object is closed first, then the outer one.
        kt::get(obj, "close")();
        kt::raise_instance(pending);
    }
    // On the normal path an error from close() reaches the caller and the result is dropped.
    kt::get(obj, "close")();
    return result;
}

// Shared by the two ways in which the archive can be absent: no such entry in the answer, or an
// entry without a file body.
const char* const kNoArchive =
    "Zip-file with results not available. Call .execute() before calling .get_model() or .get_result()";
const char* const kInputFileError =
    "Error creating Strado input file, please check worker installation and permissions";

// The actions are stored as given and not examined here. An element that lacks `_config` or `_id`
// shows up only when generate_job_content reads them.
py::object init(py::handle self, py::handle rfx_file, py::handle actions) {
    runners::init_runner(module_globals(), self, "strado");
    kt::set(self, "_rfx_file", rfx_file);
    kt::set(self, "_actions", actions);
    return py::none();
}

py::object handle_execution_error(py::handle /*self*/, py::handle message) {
    // Built at the first call and kept for later ones. The dict is held through a pointer that is
    // never deleted, so no destructor touches a Python object after the interpreter has shut down.
    // The four worker messages lead to one and the same text for the user.
    static auto* map = new py::dict(runners::message_map(module_globals(),
                                                         {{"Error creating Strado input", kInputFileError},
                                                          {"Error creating signature file", kInputFileError},
                                                          {"Error hashing file", kInputFileError},
                                                          {"Error signing hash", kInputFileError}}));
    runners::raise_mapped(*map, message);
    // Reached only when raise_mapped returns without raising; the Python caller then gets None.
    return py::none();
}

// Builds the three members of the job. For an EnergyOptimizationAction followed by a
// WriteResultsAction, strado_configs holds config1.json and config2.json, and actions.json holds
// [0, 4]. The n-th number belongs to the n-th configuration, so both lists must follow the order
// of `_actions`.
py::object generate_job_content(py::handle self) {
    py::object model_bytes = runners::input_bytes(kt::get(self, "_rfx_file"), runners::InputRead::BytesIOOrFile);
    py::object model = file_entry("input.rfx", "rfx", runners::base64_text(model_bytes));
    py::object actions = kt::get(self, "_actions");
    py::list configs;
    long position = 0;
    for (py::handle action : actions) {
        // The counter is raised before use, so the names start at config1.json. The number also
        // keeps two actions of the same class apart.
        std::string name = "config" + std::to_string(++position) + ".json";
        configs.append(file_entry(name.c_str(), "json", json_body(kt::get(action, "_config"))));
    }
    py::list ids;
    // This is a second walk over the actions, so they have to come in a list or another value that
    // can be iterated again. An iterator used up by the first loop would leave the numbers empty.
    for (py::handle action : actions) ids.append(kt::get(action, "_id"));
    py::object id_document = file_entry("actions.json", "json", json_body(ids));
    return runners::job_content(module_globals(),
                                {{"model", model}, {"strado_configs", configs}, {"actions", id_document}});
}

py::object strado_result_content(py::handle self) {
    // This call stands outside the try block, so a KeyError raised inside it passes unchanged and
    // is not mistaken for a missing archive.
    py::object result = kt::get(self, "_get_result_content")();
    py::object body;
    try {
        body = kt::getitem(kt::getitem(result, "model"), "body");
    } catch (py::error_already_set& e) {
        // Only a missing "model" or "body" key is translated into the ExecutionError; an error of
        // another kind goes on as it is.
        if (!e.matches(PyExc_KeyError)) throw;
        py::object context = kt::exception_object(e);
        kt::raise_from_none(module_globals().get("ExecutionError")(kNoArchive), context);
    }
    py::object archive = module_globals().get("_get_file_body")(body);
    // The entry can exist and still yield no file. That case gets the same message as a missing
    // entry, so the caller has one error to handle.
    if (archive.is_none()) kt::raise(module_globals().get("ExecutionError"), kNoArchive);
    return archive;
}

py::object file_from_zip(py::handle self, py::handle file_name, py::handle as_file) {
    // The archive is fetched and opened anew for each call; nothing is cached here, so asking for
    // ten summaries opens it ten times.
    py::object archive = kt::get(self, "_get_strado_result_content")();
    py::object zip = zipfile_module().get("ZipFile")(archive);
    // The member is closed before the archive that contains it. read() has taken the whole content
    // into memory by then, so the data stays usable after both are closed.
    py::object data = closing(zip, [&] {
        // ZipFile.open raises KeyError for a name that is not in the archive; member_or_raise
        // depends on that to recognise a missing file.
        py::object member = kt::get(zip, "open")(file_name);
        return closing(member, [&] { return kt::get(member, "read")(); });
    });
    if (kt::truthy(as_file)) return kt::get(module_globals().get("File"), "from_data")(data);
    // A new BytesIO stands at position 0, so the caller can read it without a seek.
    return io_module().get("BytesIO")(data);
}

// A member of the archive, or `cls(text)` in place of the archive's KeyError for a missing one.
py::object member_or_raise(py::handle self, py::handle name, py::handle as_file, py::handle cls, py::handle text) {
    try {
        // Goes through the Python attribute, not straight to file_from_zip, so an override in a
        // subclass takes effect. as_file is passed by name because the method declares it
        // keyword-only.
        return kt::get(self, "_get_file_from_zip")(name, py::arg("as_file") = as_file);
    } catch (py::error_already_set& e) {
        // Other errors, such as BadZipFile for a damaged archive, are not turned into "could not
        // find" and reach the caller unchanged.
        if (!e.matches(PyExc_KeyError)) throw;
        py::object context = kt::exception_object(e);
        kt::raise_from_none(cls(text), context);
    }
}

}  // namespace

void bind_analysis(py::module_& m) {
    kt::ClassBuilder b(kModule, "StradoAnalysis");
    b.doc("Runs the structural program on a worker: the model file and the actions to perform on it one after the\n"
          "other. After execute(), get_model() gives the model as the actions left it and get_result(n) the\n"
          "summary that a WriteResultsAction wrote for load case or combination n.")
        .method("__init__",
                {kt::arg("self"), kt::arg("rfx_file").ann("Union[BytesIO, File]"),
                 kt::arg("actions").ann("List[StradoAction]")},
                init, {"None"})
        .method("_handle_execution_error", {kt::arg("self"), kt::arg("message").ann("str")}, handle_execution_error,
                {"None"})
        .method("_generate_job_content", {kt::arg("self")}, generate_job_content, {"_JobContent"})
        .method("get_model", {kt::arg("self"), kt::kwonly("as_file", py::bool_(false)).ann("bool")},
                [](py::handle self, py::handle as_file) {
                    // A missing model raises ExecutionError, whereas a missing summary in
                    // get_result raises ValueError, since there the load number is the caller's
                    // choice.
                    return member_or_raise(self, py::str("results.rfx"), as_file,
                                           module_globals().get("ExecutionError"),
                                           py::str("Could not find model within the result file"));
                },
                {"Union[BytesIO, File]", "The model after the actions ran, as a BytesIO or, with as_file, a File."})
        .method("get_result",
                {kt::arg("self"), kt::arg("load_case").ann("int"), kt::kwonly("as_file", py::bool_(false)).ann("bool")},
                [](py::handle self, py::handle load_case, py::handle as_file) {
                    // Texts made by the interpreter, so any str() of the number goes in (lone surrogates too).
                    py::str number(load_case);
                    // For load_case 12 the member is "summary_12.json", and the same number is put
                    // into the error text. The value is not checked as an integer: whatever str()
                    // gives becomes part of the name.
                    return member_or_raise(
                        self, kt::steal(PyUnicode_FromFormat("summary_%U.json", number.ptr())), as_file, PyExc_ValueError,
                        kt::steal(PyUnicode_FromFormat("Could not find results for load case/combination %U. Perform a "
                                                       "'WriteResultsAction' on the desired load cases to make it "
                                                       "available here.",
                                                       number.ptr())));
                },
                {"Union[BytesIO, File]",
                 "The summary of one load case or combination, as a BytesIO or, with as_file, a File."})
        .method("_get_strado_result_content", {kt::arg("self")}, strado_result_content, {"BytesIO"})
        .method("_get_file_from_zip", {kt::arg("self"), kt::arg("file_name").ann("str"), kt::kwonly("as_file").ann("bool")},
                file_from_zip, {"Union[BytesIO, File]"});
    // The base class is looked up at this point and not at a later call, so RemoteRunner has to be
    // among the module's globals before bind_analysis runs.
    m.attr("StradoAnalysis") = b.build_abstract(kt::bases(module_globals().get("RemoteRunner")));
}

}  // namespace kalvos::strado
