// Files: the file of a file entity, the record behind a file field's source id, and temporary
// storage (addresses, and the upload that carries no Authorization to the storage's address).
#include "hubclient_module.hpp"

namespace kalvos::hubclient {

namespace {

using kt::arg;
using kt::kwonly;

// Binds onto a Python class the client methods that reach files and entity jobs over HTTP. A
// method builds a relative path, passes it to send, and turns the answer's status into a result or
// a Python exception. An upload takes two steps: _generate_temporary_file_urls obtains the
// addresses and form fields, then _upload_temporary_file posts the file and hands back the
// download address. A computation likewise goes through _create_entity_job first and then
// get_result on the Job it returns. The steps call each other through attributes of self, so an
// override in a Python subclass takes effect here too.
constexpr const char* kFileNameDoc =
    ":param file_name: name (with extension) under which the user downloads the file.\n"
    ":param view_type: \"web\" makes the platform serve the file as text/html.";

}  // namespace

void add_file_requests(kt::ClassBuilder& b) {
    b.method("get_entity_file",
             {arg("self"), arg("entity_id").ann("int"), kwonly("privileged", py::bool_(false)).ann("bool"),
              kwonly("workspace_id", py::none()).ann("int")},
             [](py::handle self, py::handle entity_id, py::handle privileged, py::handle workspace_id) {
                 py::object workspace = effective_workspace(workspace_id);
                 check_privileged(self, privileged);
                 // The test is for the exact type. True, which Python counts as an int, is refused
                 // along with strings, None and instances of int subclasses; PyLong_Check would
                 // let those integers through.
                 if (!Py_IS_TYPE(entity_id.ptr(), &PyLong_Type))
                     kt::raise_type_error("Incorrect entity id '" + kt::text_of(entity_id) + "' (must be integer)");
                 std::string path = "workspaces/" + segment(workspace) + "/entities/" + segment(entity_id) + "/download/";
                 py::object response = send(self, "get", path, privileged_query(privileged));
                 // Every status but 200 ends in this ValueError, so a refused permission and an
                 // absent file look the same to the caller.
                 if (status_of(response) != 200)
                     kt::raise_value_error("Entity with id " + kt::text_of(entity_id) + " does not have a file.");
                 // The answer carries an address, not the content, and File.from_url receives that
                 // address alone. A dict without the key raises KeyError here.
                 return kt::get(global("File"), "from_url")(json_of(response)[py::str("temporary_download_url")]);
             },
             {"File", "Get the file of the entity with given id.\n\n:param entity_id: id of the entity to get the file "
                      "from.\n:param workspace_id: (optional) Provide id if you want to access resource from outside "
                      "the context of the app" +
                          py::str(global("_PRIVILEGED_PARAM_DESCRIPTION")).cast<std::string>() +
                          ":return: File object (SourceType.URL)\n:raises ValueError: if file does not have a file "
                          "associated with it.\n"});
    // Both ids are required keywords: unlike get_entity_file, this method neither falls back to an
    // effective workspace nor takes a privileged flag.
    b.method("_get_file_resource", {arg("self"), kwonly("workspace_id").ann("int"), kwonly("source_id").ann("int")},
             [](py::handle self, py::handle workspace_id, py::handle source_id) {
                 std::string path = "workspaces/" + segment(workspace_id) + "/files/" + segment(source_id) + "/";
                 py::object response = send(self, "get", path);
                 if (status_of(response) != 200) kt::raise(PyExc_FileNotFoundError, "Could not retrieve file.");
                 // source_id is passed beside the parsed answer, so _from_json does not depend on
                 // the platform repeating it in the record.
                 return kt::get(global("_FileResource"), "_from_json")(source_id, json_of(response));
             },
             {"_FileResource"});
    b.method("_generate_temporary_file_urls",
             {arg("self"), arg("file_name", py::str("")).ann("str"), arg("view_type", py::none()).ann("str")},
             [](py::handle self, py::handle file_name, py::handle view_type) {
                 py::dict body;
                 kt::put(body, "file_name", file_name);
                 // A default py::object is a null handle, not Python's None. It stays null without
                 // a view_type, and send gets it in that state.
                 py::object query;
                 if (!view_type.is_none()) {
                     // The session encodes the value, so no text can add parameters of its own.
                     py::dict q;
                     kt::put(q, "view_type", py::str(view_type));
                     query = q;
                 }
                 py::object response = send(self, "post", "storage/temporary_file/", query, body);
                 // Error statuses surface as the exception of the response object itself, not as
                 // one of the client's own error classes as in the job methods below.
                 response.attr("raise_for_status")();
                 py::object answer = json_of(response);
                 py::object upload_url = answer[py::str("temporary_upload_url")];
                 // The form fields are optional: if temporary_upload_kwargs or its data key is
                 // absent, the result is an empty dict. The two addresses are read by subscript
                 // instead, so a missing one raises KeyError.
                 py::object kwargs = answer.attr("get")("temporary_upload_kwargs", py::dict());
                 py::object fields = kwargs.attr("get")("data", py::dict());
                 py::object download_url = answer[py::str("temporary_download_url")];
                 // The order is a contract with _upload_temporary_file, which reads index 0 as the
                 // upload address, 1 as the form fields and 2 as the download address.
                 return py::make_tuple(upload_url, fields, download_url);
             },
             {"Tuple[str, dict, str]", std::string("Temporary upload and download addresses.\n\n") + kFileNameDoc});
    b.method("_upload_temporary_file",
             {arg("self"), arg("file").ann("BinaryIO"), arg("file_name", py::str("")).ann("str"),
              arg("view_type", py::none()).ann("str")},
             [](py::handle self, py::handle file, py::handle file_name, py::handle view_type) -> py::object {
                 py::tuple urls = self.attr("_generate_temporary_file_urls")(py::arg("file_name") = file_name,
                                                                           py::arg("view_type") = view_type);
                 py::object encoder = global("_MultipartEncoder")(urls[1], file);
                 py::dict headers;
                 // The type has to come from the encoder that produces the body, because a
                 // multipart Content-Type names the boundary between the parts. A fixed string
                 // would leave the receiver unable to split them.
                 kt::put(headers, "Content-Type", kt::get(encoder, "content_type"));
                 // This runs after Content-Type is set, so a key present in both would take the
                 // value from the user agent header.
                 headers.attr("update")(global("_get_requests_user_agent_header")());
                 // The session is used directly instead of through send, because the target is a
                 // complete address from the platform's answer and nothing from the client's
                 // _headers is copied into this request.
                 py::object session = kt::get(global("_Context"), "session_with_retries");
                 py::object response = session.attr("post")(urls[0], py::arg("data") = encoder,
                                                            py::arg("headers") = headers,
                                                            py::arg("timeout") = global("_REQUEST_TIMEOUT"));
                 // This must come before the return, or the caller would get a download address
                 // for a file that was refused.
                 response.attr("raise_for_status")();
                 return urls[2];
             },
             {"str", std::string("Upload the file through a temporary upload address and return the temporary "
                                 "download address.\n\n") +
                         kFileNameDoc});
}

void add_job_requests(kt::ClassBuilder& b) {
    b.method("entity_compute",
             {arg("self"), kwonly("workspace_id").ann("int"), kwonly("entity_id").ann("int"),
              kwonly("method_name").ann("str"), kwonly("params").ann("Union[dict, Munch]"),
              kwonly("timeout", py::none()).ann("int")},
             [](py::handle self, py::handle workspace_id, py::handle entity_id, py::handle method_name,
                py::handle params, py::handle timeout) {
                 // The timeout is used twice: it goes to the platform with the new job, and below
                 // it bounds get_result. With 60, both receive 60.
                 py::object job = self.attr("_create_entity_job")(workspace_id, entity_id, method_name, params, timeout);
                 // None and 0 are both falsy, so either one leaves get_result on its own default
                 // instead of passing a zero limit.
                 if (kt::truthy(timeout)) return job.attr("get_result")(py::arg("timeout") = timeout);
                 return job.attr("get_result")();
             },
             {"dict", "Run a callable controller method of the entity (a view, button, step or preprocess method) and "
                      "return its return value.\n\n:param timeout: Maximum job duration after which it will time out"});
    b.method("_create_entity_job",
             {arg("self"), arg("workspace_id").ann("int"), arg("entity_id").ann("int"), arg("method_name").ann("str"),
              arg("params").ann("Union[dict, Munch]"), arg("timeout", py::none()).ann("int")},
             [](py::handle self, py::handle workspace_id, py::handle entity_id, py::handle method_name,
                py::handle params, py::handle timeout) {
                 py::object serialize = parametrization("_serialize_params");
                 py::dict body;
                 kt::put(body, "params", serialize(params));
                 kt::put(body, "method_name", method_name);
                 // A falsy timeout leaves the key out of the body altogether, so neither null nor
                 // 0 is ever sent.
                 if (kt::truthy(timeout)) kt::put(body, "timeout", timeout);
                 std::string path = "workspaces/" + segment(workspace_id) + "/entities/" + segment(entity_id) + "/jobs/";
                 // The empty braces fill the query position, so that body lands in the argument
                 // after it.
                 py::object response = send(self, "post", path, {}, body, Session::Plain);
                 // Only 201 counts as created; even a 200 goes on to the error below.
                 if (status_of(response) == 201)
                     return global("Job")(self, workspace_id, json_of(response)[py::str("uid")]);
                 // An error page that is not JSON has no details; it must not hide the failure.
                 py::object detail = py::none();
                 // The body is parsed only to enrich the message. A JSON list or string has no
                 // detail to look up, so detail stays None and the text reads "details: None".
                 try {
                     py::object answer = json_of(response);
                     if (PyDict_Check(answer.ptr())) detail = answer.attr("get")("detail");
                 } catch (py::error_already_set& e) {
                     // JSON decoding errors derive from ValueError and are swallowed; anything
                     // else, such as a KeyboardInterrupt, must keep propagating.
                     if (!e.matches(PyExc_ValueError)) throw;
                 }
                 // raise_error has to throw, since no return follows it in a lambda that yields an
                 // object.
                 raise_error("ComputeError", "Computation job could not be created (details: " + kt::text_of(detail) + ")");
             },
             {"Job"});
    // Looks a job up by id alone, with no workspace in the path, and returns the parsed answer as
    // it came instead of wrapping it in a Job.
    b.method("_get_job", {arg("self"), arg("job_id").ann("int")},
             [](py::handle self, py::handle job_id) {
                 py::object response = send(self, "get", "jobs/" + segment(job_id) + "/", {}, {}, Session::Plain);
                 int status = status_of(response);
                 // The two statuses share one message because the answer does not let the caller
                 // know whether the job exists or is merely out of reach.
                 if (status == 403 || status == 404)
                     raise_error("ResourceNotFoundError", "Could not obtain job with id " + kt::text_of(job_id) +
                                                              ", or you do not have permission to access");
                 if (status != 200) raise_bare("InternalError");
                 return json_of(response);
             },
             {"dict"});
}

}  // namespace kalvos::hubclient
