// XsectaAnalysis: the input file to the "xsecta" queue, the worker's messages, the two returned files.
#include "xsecta_module.hpp"

namespace kalvos::xsecta {

namespace {

// Declares the Python class that sends a cross-section input to a worker and hands back what the
// worker returned. The constructor settles the two return flags and stores them with the input;
// the job content is generated from those attributes later, and the getters test the same flags. A
// getter whose flag is false raises ValueError before it asks for a result, so a caller can tell
// an output that was not requested from one that is not there.
py::object getter(py::handle self, const char* flag, const char* member, const char* message, py::handle as_file) {
    if (!kt::truthy(kt::get(self, flag))) kt::raise_value_error(message);
    return kt::get<"_get_result">(self)(py::str(member), py::arg("as_file") = as_file);
}

}  // namespace

void declare_analysis(py::module_& m) {
    kt::ClassBuilder b(kModule, "XsectaAnalysis");
    b.doc("Runs the cross-section check program on a worker with an XML input file (as generate_xml_input gives\n"
          "it). After execute(), get_output_file() gives the result document and, when asked for with\n"
          "return_xsecta_file, get_xsecta_file() the program's model file.")
        .method("__init__",
                {kt::arg("self"), kt::arg("input_file").ann("Union[BytesIO, File]"),
                 kt::kwonly("return_result_xml", py::none()).ann("bool"),
                 kt::kwonly("return_xsecta_file", py::none()).ann("bool")},
                [](py::handle self, py::handle input_file, py::handle return_result_xml,
                   py::handle return_xsecta_file) {
                    py::dict kwargs;
                    // The test is for None, not for truth: leaving return_xsecta_file out gives
                    // version 1, while passing it gives version 2, even as False.
                    kt::put(kwargs, "version", py::int_(return_xsecta_file.is_none() ? 1 : 2));
                    py::object init = kt::super_attr(defining_class("XsectaAnalysis"), self, "__init__");
                    // The base constructor runs before the attributes below are set, so it cannot
                    // read them. The queue name goes by position, the version by keyword.
                    kt::steal(PyObject_Call(init.ptr(), py::make_tuple(py::str("xsecta")).ptr(), kwargs.ptr()));
                    kt::set(self, "input_file", input_file);
                    // None becomes True here, so the result document is requested by default.
                    // Another value is kept as the caller gave it, not turned into a bool.
                    kt::set(self, "_return_result_xml",
                            return_result_xml.is_none() ? py::bool_(true)
                                                        : py::reinterpret_borrow<py::object>(return_result_xml));
                    // The default is the reverse of the one above: None and other false values are
                    // stored as False, and a true value is kept as given.
                    kt::set(self, "_return_xsecta_file",
                            kt::truthy(return_xsecta_file) ? py::reinterpret_borrow<py::object>(return_xsecta_file)
                                                           : py::bool_(false));
                },
                {"None"})
        .method("_generate_job_content", {kt::arg("self")},
                [](py::handle self) {
                    // The input is read when the job content is generated, not in the constructor,
                    // which stored just the object; it must still be readable at this point.
                    py::object data =
                        runners::input_bytes(kt::get<"input_file">(self), runners::InputRead::BytesIOOrFile);
                    py::object body = runners::base64_text(data);
                    return runners::job_content(module_globals(),
                                                {{"body", body},
                                                 {"return_result_xml", kt::get<"_return_result_xml">(self)},
                                                 {"return_xsecta_file", kt::get<"_return_xsecta_file">(self)}});
                },
                {"_JobContent"})
        .method("_handle_execution_error", {kt::arg("self"), kt::arg("message").ann("str")},
                [](py::handle, py::handle message) {
                    // Built at the first call and kept for the life of the process. It is never
                    // freed, because destroying a static dict at exit could touch Python objects
                    // after the interpreter has shut down.
                    static auto* map = new py::dict(runners::message_map(
                        module_globals(),
                        {{"Kalvos Orbel link not found",
                          "Kalvos Orbel Link not found, please check worker installation on server"},
                         {"Missing input", "Input is missing, please check input file"},
                         {"Failed creating model",
                          "Orbel model cannot be generated, please check correctness of input file"}}));
                    runners::raise_mapped(*map, message);
                },
                {"None"})
        .method("get_output_file", {kt::arg("self"), kt::kwonly("as_file", py::bool_(false)).ann("bool")},
                [](py::handle self, py::handle as_file) {
                    return getter(self, "_return_result_xml", "body",
                                  "The result file is not available when 'return_result_xml' = False", as_file);
                },
                {"Optional[Union[BytesIO, File]]",
                 "The result document; large ones are best read with as_file=True and File.open_binary()."})
        .method("get_xsecta_file", {kt::arg("self"), kt::kwonly("as_file", py::bool_(false)).ann("bool")},
                [](py::handle self, py::handle as_file) {
                    // With the constructor's default this flag is False, so the call raises unless
                    // the file was asked for.
                    return getter(self, "_return_xsecta_file", "xsecta_body",
                                  "The xsecta file is not available when 'return_xsecta_file' = False", as_file);
                },
                {"Optional[Union[BytesIO, File]]", "The program's model file (.xsecta)."});
    bind(m, "XsectaAnalysis", b.build_abstract(kt::bases(module_globals().get("RemoteRunner"))));
}

}  // namespace kalvos::xsecta
