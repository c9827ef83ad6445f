/*
 * Assembles a Python analysis class at run time from one GeosuiteProgram row: the module's globals
 * are bound first, then the methods are added as lambdas, and the built class is set on the
 * module. Two properties of the row choose the variants: a non-null default_extension and a
 * non-empty message list. The lambdas share the namespace pointer and look imported names up
 * through it when they run, so those names must be bound under the spellings used here.
 */
#include "runner_conventions/geosuite_analysis.hpp"

namespace kalvos::runners {

std::string geosuite_doc(const char* input_kind) {
    return std::string("Runs the program on a worker with its ") + input_kind +
           " input file. Create the analysis with input_file=..., call\nexecute() with a suitable time-out in "
           "seconds, then get_output_file(). A failed calculation raises ExecutionError,\na generic error whose "
           "message gives more information.";
}

std::string geosuite_output_doc(const char* output_extensions) {
    return std::string("The returned output file with `extension` (one of ") + output_extensions +
           ") as a BytesIO,\nor as a File with as_file; None when the worker returned no such file. Call "
           "execute() first.";
}

void bind_geosuite_analysis(py::module_& m, const GeosuiteProgram& program) {
    // Each module's own globals: kept for the process, one per program.
    auto* ns = new kt::Namespace(program.module);
    ns->bind(m);
    const bool by_extension = program.default_extension != nullptr;
    const bool own_messages = !program.messages.empty();
    if (by_extension)
        bind_imports(m, {"RemoteRunner", "_JobContent", "_geosuite_exception_map", "_get_geosuite_file_body"},
                     {program.class_name});
    else
        bind_imports(m, {"RemoteRunner", "_JobContent", "_get_file_body"}, {program.class_name});
    // Copied into a std::string because the constructor lambda outlives this call and must not
    // depend on the row still existing.
    const std::string queue = program.queue;
    const bool input_first = program.input_first;
    kt::ClassBuilder b(program.module, program.class_name);
    b.doc(program.doc).method(
        "__init__", {kt::arg("self"), kt::arg("input_file").ann("Union[BytesIO, File]")},
        [ns, queue, input_first](py::handle self, py::handle input_file) {
            // The order shows when the runner's constructor raises or reads the attribute: with
            // input_first, input_file is already set on the instance by then.
            if (input_first) kt::set(self, "input_file", input_file);
            init_runner(*ns, self, queue.c_str());
            if (!input_first) kt::set(self, "input_file", input_file);
        },
        {"None"});
    if (own_messages) {
        // Made at the first failed run, with the ExecutionError the module holds then, and kept.
        auto* map = new py::object();
        // The vector is copied into the lambda, but its pairs are still plain char pointers, so
        // the texts they point to must last as long as the class does.
        auto messages = program.messages;
        b.method("_handle_execution_error", {kt::arg("self"), kt::arg("message").ann("str")},
                 [ns, map, messages](py::handle /*self*/, py::handle message) {
                     // A default-constructed py::object holds a null handle and tests false, so
                     // the map is built once; rebinding ExecutionError in the module afterwards
                     // does not change it.
                     if (!*map) *map = message_map(*ns, messages);
                     raise_mapped(*map, message);
                 },
                 {"None"});
    } else {
        b.method("_handle_execution_error", {kt::arg("self"), kt::arg("message").ann("str")},
                 [ns](py::handle /*self*/, py::handle message) {
                     // Looked up on each call, unlike a program's own map. The name is imported
                     // only for rows with a default_extension, so a row without one has to bring
                     // its own messages.
                     raise_mapped(ns->get("_geosuite_exception_map"), message);
                 },
                 {"None"});
    }
    b.method("_generate_job_content", {kt::arg("self")},
             [ns](py::handle self) {
                 py::object data = input_bytes(kt::get(self, "input_file"), InputRead::BytesIOOrFile);
                 // The member pair only borrows the base64 text; the temporary lives until the end
                 // of this full expression, by which time job_content has returned.
                 return job_content(*ns, {{"body", base64_text(data)}});
             },
             {"_JobContent"});
    if (by_extension) {
        b.method("get_output_file",
                 {kt::arg("self"), kt::arg("extension", py::str(program.default_extension)).ann("str"),
                  kt::kwonly("as_file", py::bool_(false)).ann("bool")},
                 [ns](py::handle self, py::handle extension, py::handle as_file) {
                     py::object result = kt::get(self, "_get_result_content")();
                     py::object body = ns->get("_get_geosuite_file_body")(result, extension);
                     return returned_file(*ns, body, as_file);
                 },
                 {"Optional[Union[BytesIO, File]]", program.output_doc});
    } else {
        b.method("get_output_file", {kt::arg("self"), kt::kwonly("as_file", py::bool_(false)).ann("bool")},
                 [ns](py::handle self, py::handle as_file) {
                     py::object result = kt::get(self, "_get_result_content")();
                     // A program without extensions has a single output, taken straight from the
                     // result's "body" member.
                     py::object body = ns->get("_get_file_body")(kt::getitem(result, "body"));
                     return returned_file(*ns, body, as_file);
                 },
                 {"Optional[Union[BytesIO, File]]", program.output_doc});
    }
    // The base class is read here, once, so bind_imports must already have run; the constructor
    // reads RemoteRunner again on each call.
    m.attr(program.class_name) = b.build_abstract(kt::bases(ns->get("RemoteRunner")));
}

}  // namespace kalvos::runners
