// Entity writes: child creation, rename, new params, deletion, and the upload address of a new
// file entity. None is memoised, and none changes the memo cache.
#include "hubclient_module.hpp"

namespace kalvos::hubclient {

namespace {

using kt::arg;
using kt::kwonly;


// Refuses a truthy top-level value under a name the platform keeps for itself.
void check_blacklist(py::handle params, const char* error) {
    // Binds the methods that create, delete, revise and rename entities, and the one that requests
    // an upload address. Each settles the workspace and checks the privileged flag before it sends
    // its request, then maps the status to a result or an exception. Creation and revision also
    // run check_blacklist before the serialized params enter the body. The methods that return an
    // entity build it from the platform's answer through entity_from_answer, so the caller sees
    // what was stored instead of what was sent. Most signatures come from write_params, whose
    // order the lambdas must follow.
    for (py::handle name : parametrization("_PARAMS_BLACKLIST"))
        if (kt::truthy(params.attr("get")(name)))
            raise_error(error, "Not allowed to use '" + kt::text_of(name) + "' as param on an entity.");
}

// The ids pass through segment, but tail is appended as it stands, so it should be a fixed string
// ending in a slash. With workspace 5, entity 12 and the tail "rename/", the path is
// "workspaces/5/entities/12/rename/"; without a tail it stops after "12/".
std::string entity_path(py::handle workspace_id, py::handle entity_id, const char* tail = "") {
    return "workspaces/" + segment(workspace_id) + "/entities/" + segment(entity_id) + "/" + tail;
}

// Call this only once the status is known to be good, since it parses the body as an entity. The
// workspace is given to both steps, so the Entity stays bound to the one the request used, even
// when the caller named none.
py::object entity_from_answer(py::handle self, py::handle workspace_id, py::handle response) {
    py::object resolved = kt::get(global("_ResolvedEntity"), "from_json")(self, workspace_id, json_of(response));
    return kt::get(global("Entity"), "_from_resolved")(resolved, py::arg("workspace_id") = workspace_id);
}

// Puts self first, then the method's own parameters, then the two keyword-only ones. The lambda
// must take its arguments in that order: rename_entity passes entity_id and name, and so receives
// self, entity_id, name, privileged, workspace_id. create_child_entity spells out its own list
// because params comes before privileged and the open keywords come last.
std::vector<kt::Param> write_params(std::initializer_list<kt::Param> leading) {
    std::vector<kt::Param> p{arg("self")};
    for (const auto& each : leading) p.push_back(each);
    p.push_back(kwonly("privileged", f()).ann("bool"));
    p.push_back(kwonly("workspace_id", none()).ann("int"));
    return p;
}

// The {example} marker must stay in this text. Without it, find in write_doc would return npos and
// replace would throw std::out_of_range while the methods are being registered.
constexpr const char* kCacheWarning =
    "\n\n.. warning:: Changes made with this method might not be reflected in subsequent API calls within the "
    "same job (for example {example}) because of memoization.\n";

}  // namespace

std::string write_doc(const std::string& own, const std::string& example, const std::string& params) {
    std::string warning = kCacheWarning;
    // 9 is the length of "{example}" with its braces, so a renamed marker needs a new count. Only
    // the first occurrence is replaced, and the work is done on a copy, which leaves the shared
    // constant intact for the next method.
    warning.replace(warning.find("{example}"), 9, example);
    return privileged_doc(own + warning + params);
}

void add_entity_writes(kt::ClassBuilder& b) {
    b.method("create_child_entity",
             {arg("self"), arg("parent_entity_id").ann("int"), arg("entity_type_name").ann("str"), arg("name").ann("str"),
              kwonly("params", none()).ann("Union[dict, Munch]"), kwonly("privileged", f()).ann("bool"),
              kwonly("workspace_id", none()).ann("int"), kt::varkw("kwargs").ann("Any")},
             [](py::handle self, py::handle parent_id, py::handle type_name, py::handle name, py::handle params,
                py::handle privileged, py::handle workspace_id, py::dict kwargs) {
                 py::object workspace = effective_workspace(workspace_id);
                 check_privileged(self, privileged);
                 py::object serialize = parametrization("_serialize_params");
                 // The check is skipped for None, which has no get method, and for an empty dict,
                 // which has nothing to refuse.
                 if (kt::truthy(params)) check_blacklist(params, "EntityCreateError");
                 py::dict body;
                 kt::put(body, "name", name);
                 // The body takes the id of the type, not its name, and the lookup uses the
                 // settled workspace, the same one the entity is created in.
                 kt::put(body, "entity_type", self.attr("_request_entity_type_id")(workspace, type_name));
                 // Missing params become an empty dict, so properties is always present. Both
                 // branches must have the type py::object, and reinterpret_borrow takes a new
                 // reference because a handle owns none.
                 kt::put(body, "properties", serialize(kt::truthy(params) ? py::reinterpret_borrow<py::object>(params)
                                                                         : py::object(py::dict())));
                 // The pointer is null when the caller gave no filename, so it is tested before
                 // truthy looks at it. Other extra keywords are accepted but not read.
                 PyObject* filename = kt::item(kwargs, "filename");
                 if (filename && kt::truthy(filename)) kt::put(body, "filename", filename);
                 // The path names the parent; the new entity has no id until the answer arrives.
                 py::object response = send(self, "post", entity_path(workspace, parent_id, "entities/"),
                                            privileged_query(privileged), body, Session::Plain);
                 int status = status_of(response);
                 if (status == 403 || status == 404)
                     raise_error("EntityCreateError", "Could not create entity, or you do not have permission");
                 // Success is exactly 200 here, whereas job creation expects 201.
                 if (status != 200) raise_bare("InternalError");
                 return entity_from_answer(self, workspace, response);
             },
             {"Entity",
              write_doc("Create a child entity of the given parent. The entity type must be a child type of the "
                     "parent's type; file-type entities cannot be created this way.",
                     "API.get_entity_children",
                     ":param parent_entity_id: id of the parent entity.\n:param entity_type_name: type of the new "
                     "entity.\n:param name: name of the new entity.\n:param params: params of the new entity.\n"
                     ":param workspace_id: (optional) Provide id if you want to access resource from outside the "
                     "context of the app")});
    b.method("delete_entity", write_params({arg("entity_id").ann("int")}),
             [](py::handle self, py::handle entity_id, py::handle privileged, py::handle workspace_id) {
                 py::object workspace = effective_workspace(workspace_id);
                 check_privileged(self, privileged);
                 py::object response =
                     send(self, "delete", entity_path(workspace, entity_id), privileged_query(privileged));
                 int status = status_of(response);
                 // Both statuses mean success, and the body is left unread because a 204 carries
                 // none. The lambda returns nothing, which Python sees as None.
                 if (status == 200 || status == 204) return;
                 if (status == 403 || status == 404)
                     raise_error("EntityDeleteError",
                                 "Could not delete entity with id " + kt::text_of(entity_id) + ", or you do not have permission");
                 raise_bare("InternalError");
             },
             {"None", privileged_doc("Delete the entity with given id.\n\n:param entity_id: id of the entity to be "
                                     "deleted.\n:param workspace_id: (optional) Provide id if you want to access "
                                     "resource from outside the context of the app")});
    b.method("set_entity_params", write_params({arg("entity_id").ann("int"), arg("params").ann("Union[dict, Munch]")}),
             [](py::handle self, py::handle entity_id, py::handle params, py::handle privileged, py::handle workspace_id) {
                 py::object workspace = effective_workspace(workspace_id);
                 check_privileged(self, privileged);
                 py::object serialize = parametrization("_serialize_params");
                 // Unlike in create_child_entity, the check is unconditional, so params must be an
                 // object with a get method; None fails with AttributeError before any request. An
                 // empty dict passes and is sent.
                 check_blacklist(params, "EntityReviseError");
                 py::dict body;
                 // The check above works on the params as given, before serialization, because it
                 // looks the names up directly in the caller's mapping.
                 kt::put(body, "properties", serialize(params));
                 // This uses the same bare entity path as delete_entity; only the HTTP verb tells
                 // the two requests apart.
                 py::object response =
                     send(self, "patch", entity_path(workspace, entity_id), privileged_query(privileged), body);
                 int status = status_of(response);
                 if (status == 403 || status == 404)
                     raise_error("EntityReviseError", "Could not create a new revision for entity with id " +
                                                          kt::text_of(entity_id) + ", or you do not have permission");
                 if (status != 200) raise_bare("InternalError");
                 return entity_from_answer(self, workspace, response);
             },
             {"Entity",
              write_doc("Create a new revision of the entity with given id, storing given params.",
                     "`Entity.last_saved_params`",
                     ":param entity_id: id of the entity to create a revision for.\n:param params: params to be stored "
                     "on the newly created entity revision.\n:param workspace_id: (optional) Provide id if you want to "
                     "access resource from outside the context of the app")});
    b.method("rename_entity", write_params({arg("entity_id").ann("int"), arg("name").ann("str")}),
             [](py::handle self, py::handle entity_id, py::handle name, py::handle privileged, py::handle workspace_id) {
                 py::object workspace = effective_workspace(workspace_id);
                 check_privileged(self, privileged);
                 py::dict body;
                 kt::put(body, "name", name);
                 py::object response =
                     send(self, "post", entity_path(workspace, entity_id, "rename/"), privileged_query(privileged), body);
                 int status = status_of(response);
                 // A rename creates a revision, so its refusal raises the same EntityReviseError
                 // as set_entity_params, and callers can catch both with one handler.
                 if (status == 403 || status == 404)
                     raise_error("EntityReviseError",
                                 "Could not rename entity with id " + kt::text_of(entity_id) + ", or you do not have permission");
                 if (status != 200) raise_bare("InternalError");
                 return entity_from_answer(self, workspace, response);
             },
             {"Entity", write_doc("Rename the entity with given id (creates a revision).", "`Entity.name`",
                               ":param entity_id: id of the entity to rename.\n:param name: name of the newly created "
                               "entity revision.")});
    b.method("generate_upload_url", write_params({arg("entity_type_name").ann("str")}),
             [](py::handle self, py::handle type_name, py::handle privileged, py::handle workspace_id) {
                 py::object workspace = effective_workspace(workspace_id);
                 check_privileged(self, privileged);
                 // The path needs the id of the type, so the name is resolved first, in the same
                 // workspace that the path then uses.
                 py::object type_id = self.attr("_request_entity_type_id")(workspace, type_name);
                 std::string path =
                     "workspaces/" + segment(workspace) + "/entity_types/" + segment(type_id) + "/upload/";
                 py::object response = send(self, "post", path, privileged_query(privileged));
                 // There is no separate error for 403 or 404 here: every status but 200 becomes
                 // InternalError.
                 if (status_of(response) != 200) raise_bare("InternalError");
                 // The parsed answer is returned untouched. No file is sent by this method; the
                 // caller does the upload with what the answer holds.
                 return json_of(response);
             },
             {"dict", privileged_doc("Generate a URL to enable the uploading of a file along with the creation of a "
                                     "child entity.\n\n.. warning:: This method was introduced to mitigate the use of "
                                     "hard-coded backend endpoints in app code. Any other use is discouraged.\n\n"
                                     ":param entity_type_name: entity type to generate a URL for.\n:param workspace_id: "
                                     "(optional) Provide id if you want to access resource from outside the context "
                                     "of the app")});
}

}  // namespace kalvos::hubclient
