// ForsaAnalysis: the forsa program run on the worker queue "forsa". Its job content is written as
// text in one pass, the three files streamed into it base64-encoded.
#include "forsa_module.hpp"
#include "xml_scan.hpp"

#include "kt/json.hpp"

#include <string>
#include <vector>

namespace kalvos::forsa {

namespace {

KT_CLASS_REGISTRY(created_classes, kModule)

constexpr const char* kReportMissing =
    "Engineering Report is selected as result type, but no output document is specified.";

// A text as the JSON string json.dumps writes for it (ASCII only), quotation marks included.
std::string quoted(py::handle text) {
    // json_dumps would be handed numbers and None as well; the check keeps the members built from
    // this function JSON strings.
    if (!PyUnicode_Check(text.ptr())) kt::raise_type_error("a text was needed, not " + kt::type_name(text));
    return kt::json_dumps(text);
}

// Gives the JSON string for an enumeration member's value, not its name: CalcSetting.LIN becomes
// LIN in quotation marks, while ResultType.NONE becomes XML. The parameter what just names the
// argument in the error message.
std::string member_value(py::handle member, const char* what) {
    py::object value = kt::get<"value">(member);
    if (!PyUnicode_Check(value.ptr()))
        kt::raise_type_error(std::string(what) + " must be a member whose value is text, not " + kt::repr_text(member));
    return quoted(value);
}


// The def file's name as written into the job: a name that could lead out of the worker's working
// directory is cut down to its last component.
py::object safe_def_name(py::handle uri) {
    // When no def name was found the job carries the text None as the file name; the other checks
    // do not apply to it.
    if (uri.is_none()) return py::str("None");
    if (!PyUnicode_Check(uri.ptr())) kt::raise_type_error("the def file name must be text, not " + kt::type_name(uri));
    std::string name = uri.cast<std::string>();
    // A leading separator makes the path absolute, and a colon anywhere may mark a drive, as in
    // C:x.def. Both separators count, whichever system this code itself runs on.
    bool unsafe = !name.empty() && (name[0] == '/' || name[0] == '\\');
    unsafe = unsafe || name.find(':') != std::string::npos;
    size_t start = 0;
    // Walks through the components between separators, with the end of the text serving as a last
    // separator so that the final component is tested too. For a/../b.def the separator at index 4
    // closes the component that starts at 2; its length is 2 and it equals two dots, so the name
    // is cut down to b.def. A component such as a..b does not match.
    for (size_t i = 0; i <= name.size() && !unsafe; ++i) {
        if (i == name.size() || name[i] == '/' || name[i] == '\\') {
            if (name.compare(start, i - start, "..") == 0 && i - start == 2) unsafe = true;
            start = i + 1;
        }
    }
    // Names that stay below the working directory, such as sub/x.def, are returned as the same
    // object with their folders kept.
    if (!unsafe) return py::reinterpret_borrow<py::object>(uri);
    size_t cut = name.find_last_of("/\\:");
    std::string last = cut == std::string::npos ? name : name.substr(cut + 1);
    // Cutting can leave nothing usable: C: leaves an empty text and x/.. leaves two dots. Such a
    // name is refused, since no file could be written under it.
    if (last.empty() || last == "." || last == "..")
        kt::raise_value_error("The def file name " + kt::repr_text(uri) + " of the input XML names no file in the working directory");
    return py::str(last);
}

py::object init(py::handle self, py::handle input_file, py::handle xml_def_file, py::handle forsa_model,
                py::handle calculation_setting, py::handle xml_doc_name, py::handle result_type,
                py::handle output_document) {
    kt::super_attr(created_classes().defining_class("ForsaAnalysis"), self, "__init__")("forsa", 2);
    py::object report = kt::get<"ENGINEERING_REPORT">(module_globals().get("ResultType"));
    // Checked at construction, so that a report without a document name fails here and not after a
    // job has been sent. Result types other than ENGINEERING_REPORT may leave the document empty.
    if (kt::equals(result_type, report) && !kt::given_text(output_document)) kt::raise_value_error(kReportMissing);
    kt::set(self, "input_file", input_file);
    kt::set(self, "xml_def_file", xml_def_file);
    kt::set(self, "forsa_model", forsa_model);
    kt::set(self, "calculation_setting", calculation_setting);
    kt::set(self, "xml_doc_name", xml_doc_name);
    kt::set(self, "_result_type", result_type);
    kt::set(self, "_output_document", output_document);
    return py::none();
}

// Replaces the worker's exit status by a readable ExecutionError. The whole message must be equal
// to a table entry, so status 1 does not also catch a status 10. A message outside the table, such
// as one with status 6, returns None and raises nothing here.
py::object handle_execution_error(py::handle, py::handle message) {
    static const std::vector<std::pair<const char*, const char*>> statuses = {
        {"Forsa execution error: exit status 1", "Error running FORSA analysis, unable to initialize MFC"},
        {"Forsa execution error: exit status 2", "Error running FORSA analysis"},
        {"Forsa execution error: exit status 3", "Error running FORSA analysis"},
        {"Forsa execution error: exit status 4", "Error running FORSA analysis, cannot open project file"},
        {"Forsa execution error: exit status 5",
         "Error running FORSA analysis, cannot perform calculation with current settings and input"},
        {"Forsa execution error: exit status 7",
         "Error running FORSA analysis, cannot update the project file with the given input XML file"},
        {"Forsa execution error: exit status 8", "Error running FORSA analysis, cannot generate exports"},
        {"Forsa execution error: exit status 9", "Error running FORSA analysis, cannot create output XML file"}};
    if (!PyUnicode_Check(message.ptr())) return py::none();
    for (const auto& [worker, text] : statuses) {
        if (PyUnicode_CompareWithASCIIString(message.ptr(), worker) == 0)
            kt::raise_instance(module_globals().get("ExecutionError")(text));
    }
    return py::none();
}

// Scans from the start of the stream whatever its position, then puts the position back. That
// matters to write_job_content, which passes the input file here first and afterwards copies the
// same stream into the job.
py::object get_xml_def_name(py::handle input_file) {
    py::object position = kt::get<"tell">(input_file)();
    kt::get<"seek">(input_file)(0);
    py::object name = find_def_name(input_file);
    kt::get<"seek">(input_file)(position);
    return name;
}

// The streams opened for one job content, closed whatever happens.
struct OpenedStreams {
    // Holds just the streams that write_job_content opened from File objects. A BytesIO given by
    // the caller is not entered here and so stays open.
    std::vector<py::object> opened;
    ~OpenedStreams() {
        for (py::object& s : opened) {
            // Uses the plain C call, whose failure is a null return, because an exception must not
            // leave a destructor that may be running while another one unwinds. A failing close is
            // dropped and the next stream is still closed.
            PyObject* r = PyObject_CallMethod(s.ptr(), "close", nullptr);
            if (r) Py_DECREF(r);
            else PyErr_Clear();
        }
    }
};

// Writes the job's members as JSON text, without the braces around them. Types, names and
// enumeration values are checked and quoted before the first write, so an argument refused by
// those checks leaves w untouched. The files are then copied one at a time from their streams, so
// their encoded bodies are not gathered in one string here.
py::object write_job_content(py::handle self, py::handle w) {
    OpenedStreams streams;
    std::vector<py::object> bodies;
    py::object file_cls = module_globals().get("File"), bytes_io = module_globals().get("BytesIO");
    // The order is a contract: the index of a body picks its heading in heads, and bodies[0] must
    // be the input XML because the def name is read from it.
    for (py::object value : {kt::get<"input_file">(self), kt::get<"xml_def_file">(self), kt::get<"forsa_model">(self)}) {
        if (kt::isinstance(value, file_cls)) {
            py::object stream = kt::get<"open_binary">(value)();
            streams.opened.push_back(stream);
            bodies.push_back(stream);
        } else if (kt::isinstance(value, bytes_io)) {
            bodies.push_back(value);
        } else {
            // Anything other than a File or BytesIO ends the call; streams opened for earlier
            // arguments are closed as streams goes out of scope.
            kt::raise_not_implemented();
        }
    }
    // Called through self, so a subclass can supply its own lookup; the name it returns goes
    // through safe_def_name all the same.
    py::object def_name = safe_def_name(kt::get<"get_xml_def_name">(self)(bodies[0]));

    py::object result_type = kt::get<"_result_type">(self);
    py::object types = module_globals().get("ResultType");
    // MODEL gives esa, ENGINEERING_REPORT gives pdf, and whatever is left, NONE included, gives
    // xml. Being one of three fixed words, the extension needs no JSON quoting further down.
    const char* extension = kt::equals(result_type, kt::get<"MODEL">(types))                ? "esa"
                            : kt::equals(result_type, kt::get<"ENGINEERING_REPORT">(types)) ? "pdf"
                                                                                        : "xml";
    py::object document = kt::get<"_output_document">(self);
    // Starts with a comma because it is written straight after the closing bracket of the files
    // array.
    std::string members = ", \"calculation_setting\": " + member_value(kt::get<"calculation_setting">(self), "calculation_setting") +
                          ", \"xml_doc_name\": " + quoted(kt::get<"xml_doc_name">(self)) +
                          ", \"result_type\": " + member_value(result_type, "result_type") +
                          ", \"result_extension\": \"" + extension + "\"" +
                          ", \"output_document\": " + (document.is_none() ? std::string("\"\"") : quoted(document));
    // The def name comes out of the input file, so it goes through quoted; the other two file
    // names are fixed. Each heading stops inside the open body string, which the copied base64
    // then fills. That text needs no escaping, since the base64 alphabet has neither quotation
    // mark nor backslash.
    const std::string def_entry = "{\"filename\": " + quoted(def_name) + ", \"type\": \"def\", \"body\": \"";
    const std::string heads[] = {"{\"filename\": \"forsa_input.xml\", \"type\": \"xml\", \"body\": \"", def_entry,
                                 "{\"filename\": \"forsa_model.esa\", \"type\": \"esa\", \"body\": \""};

    py::object write = kt::get<"write">(w);
    py::object copy = kt::get<"_write_file_content_to_file">(self);
    write("\"files\": [");
    for (size_t i = 0; i < 3; ++i) {
        write(heads[i]);
        copy(w, bodies[i], py::arg("base64_encoding") = true);
        // Closes the body string and the file's object; the first two are followed by a comma, the
        // third is not, as JSON allows no trailing comma.
        write(i < 2 ? "\"}, " : "\"}");
    }
    write("]" + members);
    return py::none();
}

// Shared by the three result methods, which differ only in the key they ask _get_result for.
// Forwarding as_file by keyword leaves the choice between BytesIO and File to that method.
py::object getter(py::handle self, py::handle as_file, const char* key) {
    return kt::get<"_get_result">(self)(key, py::arg("as_file") = as_file);
}

std::vector<std::pair<std::string, py::object>> members_named(std::initializer_list<std::pair<const char*, const char*>> rows) {
    std::vector<std::pair<std::string, py::object>> out;
    for (const auto& [name, value] : rows) out.emplace_back(name, py::str(value));
    return out;
}

// Makes an enumeration class from name and value pairs and puts it on the module, where
// module_globals finds it for later calls such as write_job_content.
py::object enumeration(py::module_& m, const char* name, const char* doc,
                       std::initializer_list<std::pair<const char*, const char*>> rows) {
    py::object cls = kt::make_enum(kModule, name, members_named(rows));
    py::dict annotations;
    // Annotates each member with the name of its own class, as text. PyDict_SetItem takes its own
    // references, so the temporary strings may end with the statement.
    for (const auto& row : rows) kt::check(PyDict_SetItem(annotations.ptr(), py::str(row.first).ptr(), py::str(name).ptr()));
    kt::set(cls, "__annotations__", annotations);
    kt::set(cls, "__doc__", py::str(doc));
    m.attr(name) = cls;
    return cls;
}

constexpr const char* kAnalysisDoc = R"(Performs an analysis with the structural program on a worker.

Start the analysis with execute and an appropriate time-out in seconds, then fetch the output file with
get_xml_output_file. With result_type ResultType.MODEL the updated model is fetched with
get_updated_esa_model; with ResultType.ENGINEERING_REPORT and an output_document the report is fetched
with get_engineering_report::

    analysis = ForsaAnalysis(input_xml, input_def, esa_model, result_type=ResultType.ENGINEERING_REPORT,
                             output_document="report1")  # the three files as BytesIO
    analysis.execute(timeout=600)
    xml_output_file = analysis.get_xml_output_file()
    report = analysis.get_engineering_report(as_file=True)

:raises ExecutionError: when the calculation fails; its message gives more information.)";

constexpr const char* kInitDoc = R"(:param input_file: the program's input .xml file.
:param xml_def_file: the program's input .def file.
:param forsa_model: the program's .esa model.
:param calculation_setting: the calculation to perform (see CalcSetting): NONE without any recalculations, NOC
    no calculation, LIN linear calculation (deletes all calculated results where they exist), NEL nonlinear
    calculation, EIG eigenfrequencies, STB stability, INF influence lines, MOB mobile loads, TDA TDA calculation,
    SLN Rovova calculation, PHA phases, NPH nonlinear phases, CSS recalculation of cross sections, NST nonlinear
    stability, TID test of input data (solver link only).
:param xml_doc_name: Name of XML IO document for export.
:param result_type: the output returned besides the output XML file: NONE nothing more, MODEL the updated
    model file (.esa), ENGINEERING_REPORT the engineering report (.pdf) named by output_document.
:param output_document: document name of the report to return; must match exactly the name of the report as
    defined in the .esa model.
:raises ValueError: when the engineering report is chosen as result type and no output document is given.)";

}  // namespace

// Has to run before bind_analysis, which reads CalcSetting.LIN and ResultType.MODEL as the
// defaults of the constructor.
void bind_enums(py::module_& m) {
    enumeration(m, "CalcSetting", "Enumeration of calculation settings:",
                {{"NONE", "NONE"}, {"NOC", "NOC"}, {"LIN", "LIN"}, {"NEL", "NEL"}, {"EIG", "EIG"}, {"STB", "STB"},
                 {"INF", "INF"}, {"MOB", "MOB"}, {"TDA", "TDA"}, {"SLN", "SLN"}, {"PHA", "PHA"}, {"NPH", "NPH"},
                 {"CSS", "CSS"}, {"NST", "NST"}, {"TID", "TID"}});
    // The name and value differ for NONE: its value is XML, and that is the text the job carries
    // as result_type.
    enumeration(m, "ResultType", "Enumeration of result types:",
                {{"NONE", "XML"}, {"MODEL", "MODEL"}, {"ENGINEERING_REPORT", "ENGINEERING_REPORT"}});
}

// Builds ForsaAnalysis on top of RemoteRunner. RemoteRunner and both enumerations must already be
// in the module, since they are looked up here while binding and not later in a call.
void bind_analysis(py::module_& m) {
    py::object runner = module_globals().get("RemoteRunner");
    // Fetched once here: these same member objects serve as defaults for each construction that
    // leaves the arguments out.
    py::object lin = kt::get<"LIN">(module_globals().get("CalcSetting"));
    py::object model = kt::get<"MODEL">(module_globals().get("ResultType"));
    kt::ClassBuilder b(kModule, "ForsaAnalysis");
    const char* file_ann = "Union[BytesIO, File]";
    b.doc(kAnalysisDoc)
        .attr("_multipart_job_content", py::bool_(true))
        .method("__init__",
                {kt::arg("self"), kt::arg("input_file").ann(file_ann), kt::arg("xml_def_file").ann(file_ann),
                 kt::arg("forsa_model").ann(file_ann), kt::arg("calculation_setting", lin).ann("CalcSetting"),
                 kt::arg("xml_doc_name", py::str("output")).ann("str"),
                 kt::kwonly("result_type", model).ann("ResultType"), kt::kwonly("output_document", py::str("")).ann("str")},
                init, {"None", kInitDoc})
        .method("_handle_execution_error", {kt::arg("self"), kt::arg("message").ann("str")}, handle_execution_error,
                {"None"})
        .static_method("get_xml_def_name", {kt::arg("input_file").ann("BinaryIO")}, get_xml_def_name, {"str"})
        .method("_write_job_content", {kt::arg("self"), kt::arg("w").ann("TextIO")}, write_job_content, {"None"})
        .method("get_xml_output_file", {kt::arg("self"), kt::arg("as_file", py::bool_(false)).ann("bool")},
                [](py::handle self, py::handle as_file) { return getter(self, as_file, "output_xml"); },
                {"Optional[Union[BytesIO, File]]",
                 "Returns the output XML file generated by the program; call execute first.\n\n"
                 ":param as_file: return a File instead of a BytesIO."})
        .method("get_updated_esa_model", {kt::arg("self"), kt::arg("as_file", py::bool_(false)).ann("bool")},
                [](py::handle self, py::handle as_file) { return getter(self, as_file, "esa_model"); },
                {"Optional[Union[BytesIO, File]]",
                 "Returns the updated model file (.esa), holding the data read into the model while the program ran;\n"
                 "call execute first.\n\n:param as_file: return a File instead of a BytesIO."})
        .method("get_engineering_report", {kt::arg("self"), kt::arg("as_file", py::bool_(false)).ann("bool")},
                [](py::handle self, py::handle as_file) { return getter(self, as_file, "engineering_report"); },
                {"Optional[Union[BytesIO, File]]",
                 "Returns the engineering report (.pdf); call execute first.\n\n"
                 ":param as_file: return a File instead of a BytesIO."});
    // RemoteRunner's own type is used as the metaclass, since Python refuses a subclass whose
    // metaclass does not fit that of its base. The borrowed cast adds a reference, so the type is
    // not released with this handle.
    py::object metaclass = py::reinterpret_borrow<py::object>(reinterpret_cast<PyObject*>(Py_TYPE(runner.ptr())));
    py::object cls = b.build(metaclass, kt::bases(runner));
    // The constructor looks the class up under this name for its call to RemoteRunner's __init__,
    // so the registration has to precede the first instance.
    created_classes().bind(m, "ForsaAnalysis", cls);
}

}  // namespace kalvos::forsa
