// The current user, workspaces, apps and the file behind a file field's source id.
#include "hubclient_module.hpp"

#include "kt/app_text.hpp"

namespace kalvos::hubclient {

namespace {

using kt::arg;
using kt::kwonly;

// Binds the client methods that read the current user, workspaces and apps, and that build the
// file behind a source id. The workspace requests first call require_access_token, which compares
// the client's token type with the access token constant as text and raises PermissionDeniedError
// before anything is sent. List requests fetch one page per call, and page_of turns its items into
// objects that are given the client. Filtering workspaces by app name needs an extra lookup:
// _request_app_id walks the pages of _request_apps to find the id that the query takes.
void require_access_token(py::handle self, const char* message) {
    // The text is held in a named local so that it outlives the view taken from it. The temporary
    // on the other side of the comparison lives until the end of the full expression, which is
    // long enough.
    kt::Utf8Text token_type(kt::str(kt::get(self, "_token_type")));
    if (token_type.view() != kt::Utf8Text(kt::str(global("_ACCESS_TOKEN"))).view())
        raise_error("PermissionDeniedError", message);
}

}  // namespace

void add_workspace_requests(kt::ClassBuilder& b) {
    b.method("get_current_user", {arg("self")}, [](py::handle self) { return self.attr("_get_current_user")(); },
             {"User", "Get the current user in the environment."});
    b.method("_get_current_user", {arg("self")},
             [](py::handle self) {
                 py::object response = send(self, "get", "users/current/");
                 if (status_of(response) != 200) kt::raise_value_error("Could not retrieve current user.");
                 // The client is passed along with the data, as it is for App and Workspace, so
                 // the reader can tie the new object to it.
                 return kt::get(global("User"), "_from_json")(self, json_of(response));
             },
             {"User", "Retrieve the current user's information."});
    b.method("get_workspaces",
             {arg("self"), kwonly("app_name", py::none()).ann("Optional[str]"),
              kwonly("include_archived", py::bool_(false)).ann("bool")},
             [](py::handle self, py::handle app_name, py::handle include_archived) {
                 // Nothing is sent and no token is checked by this function itself; the list
                 // object gets the client and both filters. The check sits in _request_workspaces.
                 return global("WorkspaceList")(py::arg("api") = self, py::arg("app_name") = app_name,
                                                py::arg("include_archived") = include_archived);
             },
             {"WorkspaceList",
              "Get the workspaces of the environment (needs a token set on the client).\n\n"
              ":param app_name: only the workspaces of the app with this name.\n"
              ":param include_archived: include archived workspaces (permitted for organisation admins only)."});
    b.method("get_workspace", {arg("self"), arg("id_").ann("int")},
             [](py::handle self, py::handle id) { return self.attr("_request_workspace")(py::arg("workspace_id") = id); },
             {"Workspace", "Get the workspace with the given id (needs a token set on the client)."});
    // Fetches a single page: limit and offset are required and go into the query unchanged, so
    // walking the pages is the caller's job.
    b.method("_request_apps",
             {arg("self"), kwonly("limit").ann("int"), kwonly("offset").ann("int"), kwonly("search", py::none()).ann("str")},
             [](py::handle self, py::handle limit, py::handle offset, py::handle search) {
                 py::dict q;
                 kt::put(q, "limit", limit);
                 kt::put(q, "offset", offset);
                 // Only None leaves the filter out; other values are sent as they are.
                 if (!search.is_none()) kt::put(q, "search", search);
                 py::object response = send(self, "get", "apps/", q);
                 if (status_of(response) != 200) raise_bare("InternalError");
                 py::object reader = kt::get(global("App"), "_from_json");
                 // The lambda captures reader and self by reference, so page_of has to make all
                 // its calls before it returns. A version that kept the callback for later would
                 // read dead locals.
                 return page_of(json_of(response), [&](py::handle item) { return reader(self, item); });
             },
             {"Tuple[int, List[App]]"});
    b.method("_request_workspace", {arg("self"), kwonly("workspace_id").ann("int")},
             [](py::handle self, py::handle workspace_id) {
                 // This comes before the request so that a client without an access token gets a
                 // message about the token instead of a bare refusal from the platform.
                 require_access_token(self, "Cannot retrieve workspace(s) without a token. Please initialize the API "
                                            "class with a `token` argument.");
                 py::object response = send(self, "get", "workspaces/" + segment(workspace_id) + "/");
                 int status = status_of(response);
                 if (status == 403 || status == 404)
                     raise_error("ResourceNotFoundError", "Could not find workspace with id " + kt::text_of(workspace_id) +
                                                              ", or you do not have permission to access");
                 if (status != 200) raise_bare("InternalError");
                 return kt::get(global("Workspace"), "_from_json")(self, json_of(response));
             },
             {"Workspace"});
    b.method("_request_workspaces",
             {arg("self"), kwonly("limit").ann("int"), kwonly("offset").ann("int"), kwonly("include_archived").ann("bool"),
              kwonly("app_name").ann("Optional[str]")},
             [](py::handle self, py::handle limit, py::handle offset, py::handle include_archived, py::handle app_name) {
                 require_access_token(self, "Cannot retrieve workspace(s) without a token. Please initialize the API "
                                            "class with a token argument.");
                 py::dict q;
                 kt::put(q, "limit", limit);
                 kt::put(q, "offset", offset);
                 kt::put(q, "include_archived", include_archived);
                 // None, a value that is not a str and a zero-length name all mean no app filter.
                 // A real name is resolved to an id first, so an unknown app raises ValueError
                 // before the workspaces request is sent.
                 if (PyUnicode_Check(app_name.ptr()) && PyUnicode_GET_LENGTH(app_name.ptr()) > 0)
                     kt::put(q, "app", self.attr("_request_app_id")(app_name));
                 py::object response = send(self, "get", "workspaces/", q);
                 int status = status_of(response);
                 // Only 403 has its own error here. There is no single id that could be missing,
                 // so a 404 falls through to InternalError, unlike in _request_workspace.
                 if (status == 403)
                     raise_error("PermissionDeniedError",
                                 "You do not have permission to access this resource (with the specified parameters).");
                 if (status != 200) raise_bare("InternalError");
                 py::object reader = kt::get(global("Workspace"), "_from_json");
                 return page_of(json_of(response), [&](py::handle item) { return reader(self, item); });
             },
             {"Tuple[int, List[Workspace]]"});
    b.method("_request_app_id", {arg("self"), arg("app_name").ann("str")},
             [](py::handle self, py::handle app_name) -> py::object {
                 // The bound _request_apps is handed over as the page fetcher, with the name as
                 // its search keyword to narrow the listing.
                 py::object pages = global("_iter_paginated_response")(self.attr("_request_apps"),
                                                                       py::arg("search") = app_name);
                 // The search only narrows the candidates; the name must be exactly equal. If a
                 // search for "beam" listed "beam-design" before "beam", the first would be
                 // skipped and the id of the second returned. The loop stops at the first equal
                 // name.
                 for (py::handle app : pages)
                     if (kt::rich_equals(kt::get(app, "name"), app_name)) return kt::get(app, "id");
                 // Reached when no listed app has the name, including when the listing is empty.
                 // It has to throw, because no return follows.
                 kt::raise_value_error("App '" + kt::text_of(app_name) + "' does not exist");
             },
             {"int"});
    b.method("_get_file_by_source_id", {arg("self"), kwonly("workspace_id").ann("int"), kwonly("source_id").ann("int")},
             [](py::handle self, py::handle workspace_id, py::handle source_id) {
                 // The address is complete, not a path for send, because File.from_url receives it
                 // directly. The host is joined without a separator, so it must already end in a
                 // slash.
                 std::string url = kt::utf8_encoded(kt::str(kt::get(self, "host"))) + "workspaces/" +
                                   segment(workspace_id) + "/files/" + segment(source_id) + "/download/";
                 py::object headers = kt::get(self, "_headers");
                 py::dict chosen;
                 // Just these two headers go into a fresh dict, so other entries of _headers are
                 // not passed on and later changes to _headers do not alter this dict. Either one
                 // missing raises KeyError.
                 for (const char* name : {"User-Agent", "Authorization"}) chosen[py::str(name)] = headers[py::str(name)];
                 return kt::get(global("File"), "from_url")(py::str(url), py::arg("headers") = chosen);
             },
             {"File"});
}

}  // namespace kalvos::hubclient
