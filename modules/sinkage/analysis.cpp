// SinkageAnalysis: the settlement program's input file run on the worker queue "sinkage", and the
// files the program wrote picked out of the job's result.
#include "sinkage_module.hpp"

namespace kalvos::sinkage {

namespace {

py::object generate_job_content(py::handle self) {
    // BytesIO is the special case; whatever else was passed must offer getvalue_binary, because
    // the constructor checks no types.
    py::object input = kt::get<"input_file">(self);
    // A stream's whole content, wherever it was read to.
    py::object data = kt::isinstance(input, module_globals().get("BytesIO")) ? kt::get(input, "getvalue")()
                                                                          : kt::get(input, "getvalue_binary")();
    py::object encoded = kt::get(module_globals().get("base64"), "b64encode")(data);
    // b64encode returns bytes, and decode makes them the text that the job body carries: b"abc"
    // becomes b"YWJj" and then "YWJj".
    py::object body = kt::get(encoded, "decode")("utf-8");
    return module_globals().get("_JobContent")(py::arg("body") = body);
}

// The map turns a worker message into a pair of text and exception class. A known message raises
// that class with the text; an unknown one, or an entry whose class is None, returns None without
// raising.
py::object handle_execution_error(py::handle, py::handle message) {
    py::object map = module_globals().get("_geosuite_exception_map");
    py::object entry = kt::get(map, "get")(message, py::make_tuple("", py::none()));
    py::object cls = kt::getitem(entry, py::int_(1));
    if (cls.is_none()) return py::none();
    kt::raise_instance(cls(kt::getitem(entry, py::int_(0))));
}

py::object get_output_file(py::handle self, py::handle extension, py::handle as_file) {
    py::object content = kt::get<"_get_result_content">(self)();
    py::object stream = module_globals().get("_get_geosuite_file_body")(content, extension);
    // A missing file stays None in both modes; the test has to come before getvalue, which None
    // does not have.
    if (!kt::truthy(as_file) || stream.is_none()) return stream;
    return kt::get(module_globals().get("File"), "from_data")(kt::get(stream, "getvalue")());
}

py::object get_sld_file(py::handle self, py::handle as_file) {
    // Called through self, so a subclass that overrides get_output_file changes this method too.
    py::object found = kt::get<"get_output_file">(self)(py::arg("extension") = ".sld", py::arg("as_file") = as_file);
    // Where get_output_file answers None, this method raises, so its callers need no test for
    // None.
    if (found.is_none()) kt::raise_value_error("sld file could not be obtained.");
    if (kt::truthy(as_file)) return found;
    // Decoding is strict: bytes that are not valid UTF-8 raise UnicodeDecodeError here. With
    // as_file the File was already returned undecoded.
    py::object text = kt::get(kt::get(found, "getvalue")(), "decode")("utf-8");
    return module_globals().get("StringIO")(text);
}

}  // namespace

void bind_analysis(py::module_& m) {
    py::object runner = module_globals().get("RemoteRunner");
    kt::ClassBuilder b(kModule, "SinkageAnalysis");
    b.doc("Runs an input file of the settlement program on a worker and returns the files it wrote.")
        .method("__init__", {kt::arg("self"), kt::arg("input_file").ann("Union[BytesIO, File]")},
                [](py::handle self, py::handle input_file) {
                    kt::set(self, "input_file", input_file);
                    // The lookup starts from the class registered here, not from type(self): for
                    // an instance of a subclass, a search after type(self) would find this same
                    // __init__ again and recurse.
                    kt::super_attr(created_classes().defining_class("SinkageAnalysis"), self, "__init__")("sinkage",
                                                                                          py::arg("version") = 1);
                },
                {"None"})
        .method("_generate_job_content", {kt::arg("self")}, generate_job_content, {"_JobContent"})
        .method("_handle_execution_error", {kt::arg("self"), kt::arg("message").ann("str")}, handle_execution_error,
                {"None"})
        .method("get_output_file",
                {kt::arg("self"), kt::arg("extension", py::str(".sld")).ann("str"),
                 kt::kwonly("as_file", py::bool_(false)).ann("bool")},
                get_output_file,
                {"Optional[Union[BytesIO, File]]",
                 "The returned file with this extension (\".sld\", \".slo\", \".error.log\" or \".err\"), or None."})
        .method("get_sld_file", {kt::arg("self"), kt::kwonly("as_file", py::bool_(false)).ann("bool")}, get_sld_file,
                {"Union[StringIO, File]", "The .sld results file as text, or as the returned File."});
    // The class gets the metaclass of RemoteRunner, because Python rejects a class whose metaclass
    // does not derive from that of its base.
    created_classes().bind(m, "SinkageAnalysis", b.build(py::handle(reinterpret_cast<PyObject*>(Py_TYPE(runner.ptr()))), kt::bases(runner)));
}

}  // namespace kalvos::sinkage
