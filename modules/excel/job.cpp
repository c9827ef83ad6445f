// Excel's job: construction, the job content in the current and the older worker interface, the
// worker's failure messages, and execute with its one fallback to an older worker.
#include "excel_module.hpp"

namespace kalvos::excel {

namespace {

namespace doc = kalvos::documents;
using kt::arg;

// Set on the instance for the fallback's second run only: the runner reads the content through the
// argument-less _generate_job_content(), which then builds the older interface's content.
constexpr const char* kOldInterfaceFlag = "_use_old_worker_interface";

constexpr const char* kOldWorkerWarning =
    "You are using an old worker, which should be replaced by a newer version.Contact KALVOS to get a new worker";

// Stores the arguments on the instance and picks the worker's job format, which the runner's own
// __init__ receives as version.
py::object init(py::handle self, py::handle templ, py::handle named_input_cells, py::handle direct_input_cells,
                py::handle macros, py::handle named_output_cells, py::handle direct_output_cells,
                py::handle extension, py::handle typed_results) {
    // None becomes a new list for this instance, so two instances share no default. A list the
    // caller gives is stored as the same object, not copied, which is why _fill_output_cells later
    // sets results on the caller's own cells.
    auto list_or_new = [](py::handle given) {
        return given.is_none() ? py::object(py::list()) : py::reinterpret_borrow<py::object>(given);
    };
    kt::set(self, "_named_input_cells", list_or_new(named_input_cells));
    kt::set(self, "_named_output_cells", list_or_new(named_output_cells));
    kt::set(self, "_direct_input_cells", list_or_new(direct_input_cells));
    kt::set(self, "_direct_output_cells", list_or_new(direct_output_cells));
    kt::set(self, "_macros", list_or_new(macros));
    kt::set(self, "template", templ);
    kt::set(self, "_extension", extension);
    // These three stay None until _process_result has read an answer; the filled_template property
    // raises for as long as it finds None here.
    kt::set(self, "_success", py::none());
    kt::set(self, "_error_string", py::none());
    kt::set(self, "_filled_template", py::none());
    kt::set(self, "_typed_results", typed_results);
    // Workbooks without macros and typed results need the worker's second job format.
    py::str macro_extension(".xlsm");
    // The extension is compared by value, as Python's != does. With \".xlsm\" and typed_results
    // False the version is 1; \".xlsx\", or \".xlsm\" with typed_results True, gives 2.
    bool other = kt::truthy(kt::steal(PyObject_RichCompare(extension.ptr(), macro_extension.ptr(), Py_NE)));
    int version = other || kt::truthy(typed_results) ? 2 : 1;
    kt::super_attr(created_classes().defining_class("Excel"), self, "__init__")("excel", py::arg("version") = version);
    return py::none();
}

// A worker message of the spreadsheet program carries its own text; a message that is not text (a
// record without one) matches no prefix and leaves the runner's generic error.
py::object handle_execution_error(py::handle, py::handle message) {
    // Tailmatch below needs a str object, so other types have to leave before the loop.
    if (!PyUnicode_Check(message.ptr())) return py::none();
    for (const char* prefix : {"Filling named cell ", "Filling direct cell ", "Error running macro "}) {
        py::str p(prefix);
        // Direction -1 makes Tailmatch test the start of the message, not its end. It returns 1
        // for a match, 0 for none and -1 with a Python error set, hence the check around it.
        if (kt::check(static_cast<int>(PyUnicode_Tailmatch(message.ptr(), p.ptr(), 0, PY_SSIZE_T_MAX, -1))))
            kt::raise_instance(global("ExecutionError")(message));
    }
    return py::none();
}

// Calls serialize on each item in order and collects the results. A null argument handle, the
// default, means serialize is called with no argument at all, which differs from passing None.
py::list serialized(py::handle cells, py::handle argument = {}) {
    py::list out;
    py::object it = kt::steal(PyObject_GetIter(cells.ptr()));
    while (PyObject* next = PyIter_Next(it.ptr())) {
        py::object cell = py::reinterpret_steal<py::object>(next);
        py::object serialize = kt::get<"serialize">(cell);
        out.append(argument ? serialize(argument) : serialize());
    }
    // PyIter_Next returns null both at the end and when the iterator raised; only the error
    // indicator tells a finished list from one cut short.
    if (PyErr_Occurred()) throw py::error_already_set();
    return out;
}

bool old_interface_run(py::handle self) {
    py::object flag = kt::get_optional(self, kOldInterfaceFlag);
    return flag && kt::truthy(flag);
}

py::object generate_job_content(py::handle self, kt::Given use_old_worker_interface) {
    // An argument that was passed decides, even when it is False; the flag on the instance counts
    // only when the call left the argument out, as in the second run of execute.
    bool old_interface =
        use_old_worker_interface.given ? kt::truthy(use_old_worker_interface.value) : old_interface_run(self);
    py::object templ = kt::get<"template">(self);
    py::object workbook = kt::isinstance(templ, global("BytesIO")) ? kt::get<"getvalue">(templ)()
                                                                    : kt::get<"getvalue_binary">(templ)();
    py::object encoded = doc::base64_text(workbook);
    // Lets go of the raw workbook once its base64 text exists, so that it is not held while the
    // cells are serialized.
    workbook = py::object();
    py::object convert = py::bool_(old_interface);

    py::dict input;
    // Input cells are told which interface to write for; output cells and macros are serialized
    // without that argument.
    kt::put<"named_cells">(input, serialized(kt::get<"_named_input_cells">(self), convert));
    kt::put<"direct_cells">(input, serialized(kt::get<"_direct_input_cells">(self), convert));
    py::dict output;
    kt::put<"named_cells">(output, serialized(kt::get<"_named_output_cells">(self)));
    kt::put<"direct_cells">(output, serialized(kt::get<"_direct_output_cells">(self)));
    py::list macros = serialized(kt::get<"_macros">(self));

    py::dict content;
    kt::put<"template">(content, encoded);
    kt::put<"input">(content, input);
    kt::put<"macros">(content, macros);
    kt::put<"output">(content, output);
    kt::put<"command_execution_timeout_seconds">(content, py::int_(10));  // not the time-out of execute
    kt::put<"extension">(content, kt::get<"_extension">(self));
    return global("_JobContent")(content);
}

// Runs the job and reads the answer. If _process_result reports an older worker, the user is
// warned and the job is run once more with the flag set, so a timeout can be spent twice: 30
// seconds may become 60.
py::object execute(py::handle self, py::handle timeout) {
    py::object run = kt::super_attr(created_classes().defining_class("Excel"), self, "execute");
    // Stands outside the try, so an error of the first run itself reaches the caller and starts no
    // second run.
    run(py::arg("timeout") = timeout);
    try {
        kt::get<"_process_result">(self)();
        return py::none();
    } catch (py::error_already_set& e) {
        if (!e.matches(global("_OldExcelWorkerError"))) throw;
    }
    kt::warn(kOldWorkerWarning, PyExc_UserWarning);
    kt::set(self, kOldInterfaceFlag, py::bool_(true));
    try {
        run(py::arg("timeout") = timeout);
    } catch (py::error_already_set& e) {
        // The exception is taken out as an object before the flag is deleted, then raised again.
        // The flag has to go on this path too: left on the instance, it would make a later execute
        // build the older content in its first run.
        py::object exc = kt::exception_object(e);
        if (PyObject_DelAttr(self.ptr(), kt::interned(kOldInterfaceFlag)) < 0) throw py::error_already_set();
        kt::raise_instance(exc);
    }
    kt::check(PyObject_DelAttr(self.ptr(), kt::interned(kOldInterfaceFlag)));
    // With this argument an answer without result_v2 is accepted, so _OldExcelWorkerError is not
    // raised for it again and no third run follows.
    kt::get<"_process_result">(self)(py::arg("use_old_worker_interface") = true);
    return py::none();
}

}  // namespace

void add_job_ops(kt::ClassBuilder& b) {
    b.method("__init__",
             {arg("self"), arg("template").ann("Union[BytesIO, File]"),
              arg("named_input_cells", py::none()).ann("List[NamedInputCell]"),
              arg("direct_input_cells", py::none()).ann("List[DirectInputCell]"),
              arg("macros", py::none()).ann("List[Macro]"),
              arg("named_output_cells", py::none()).ann("List[NamedOutputCell]"),
              arg("direct_output_cells", py::none()).ann("List[DirectOutputCell]"),
              arg("extension", py::str(".xlsm")).ann("str"), arg("typed_results", py::bool_(false)).ann("bool")},
             init,
             {"None", ":param template: the workbook, with macros (.xlsm) or without (.xlsx).\n"
                      ":param extension: \".xlsm\" or \".xlsx\".\n"
                      ":param typed_results: cell results in the cells' own types rather than text."})
        .method("_handle_execution_error", {arg("self"), arg("message").ann("str")}, handle_execution_error, {"None"})
        .method("_generate_job_content", {arg("self"), arg("use_old_worker_interface", py::bool_(false)).ann("bool")},
                generate_job_content, {"_JobContent"})
        .method("execute", {arg("self"), arg("timeout", py::int_(30)).ann("int")}, execute,
                {"None",
                 "Runs the workbook on a worker; the results are read afterwards.\n\n"
                 ":param timeout: seconds each worker job may take.\n"
                 ":raises TimeoutError: when the time-out has been exceeded.\n"
                 ":raises ConnectionError: if no worker is installed or connected.\n"
                 ":raises ExecutionError: if the workbook cannot be filled or a macro fails."});
}

}  // namespace kalvos::excel
