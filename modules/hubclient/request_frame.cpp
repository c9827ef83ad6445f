// What every request of the client shares: construction, the token kind, the two argument checks,
// the query helpers, sending and status reading, release of the memo cache; and the class _API.
#include "hubclient_module.hpp"

#include "kalvos/text/percent.hpp"
#include "kt/app_text.hpp"

namespace kalvos::hubclient {

namespace {

using kt::arg;
using kt::kwonly;

}  // namespace

// The exception class is fetched by name at the moment of raising, so nothing here holds a
// reference to it between calls.
[[noreturn]] void raise_error(const char* cls, const std::string& message) { kt::raise(global(cls), message); }

// PyErr_SetNone raises the class without any argument, so the caught exception carries no message.
// Throwing error_already_set then takes the pending Python error through the C++ frames.
[[noreturn]] void raise_bare(const char* cls) {
    py::object c = global(cls);
    PyErr_SetNone(c.ptr());
    throw py::error_already_set();
}

// For a message that already is a Python object. PyErr_SetObject treats a tuple as the argument
// list of the exception, so pass a tuple only when that is meant.
[[noreturn]] void raise_error(const char* cls, py::handle message) {
    py::object c = global(cls);
    PyErr_SetObject(c.ptr(), message.ptr());
    throw py::error_already_set();
}

bool text_equals(py::handle value, const char* text) {
    return kt::equals(value, py::str(text));
}

// Text of one path component. Only an exact int skips the escaping, because its decimal digits
// need none: 42 gives "42". A bool or another int subclass fails the exact type test and goes
// through str() and path_segment like any other value.
std::string segment(py::handle id) {
    if (Py_IS_TYPE(id.ptr(), &PyLong_Type)) return kt::text_of(id);
    return kalvos::text::path_segment(kt::utf8_encoded(kt::str(id)));
}

// Tests truth, not None, so an id of 0 falls back to the workspace of the context just as None
// does. If that one is falsy too, the caller gets a ValueError before a request is built.
py::object effective_workspace(py::handle workspace_id) {
    if (kt::truthy(workspace_id)) return py::reinterpret_borrow<py::object>(workspace_id);
    py::object from_context = kt::get(global("_Context"), "workspace_id");
    if (!kt::truthy(from_context))
        kt::raise_value_error("`workspace_id` is required if API is initiated outside of a KALVOS app.");
    return from_context;
}

// Goes through the `_token_type` attribute, so the answer follows the token held now, and a
// subclass that redefines the property is respected. The label compared is the same constant the
// property returns.
bool is_app_token(py::handle self) {
    return kt::Utf8Text(kt::str(kt::get(self, "_token_type"))).view() == kAppTokenLabel;
}

// A falsy flag passes for either kind of token without looking at the token. Request methods call
// this before `send`, so a refused flag costs no network traffic.
void check_privileged(py::handle self, py::handle privileged) {
    if (kt::truthy(privileged) && !is_app_token(self))
        kt::raise_value_error("Can only use `privileged=True` within the context of the app.");
}

// The flag travels as lower-case text: True becomes "true" and False becomes "false". The key is
// present in both cases, so a query never leaves the choice open.
py::dict privileged_query(py::handle privileged) {
    py::dict q;
    kt::put(q, "privileged", kt::get(py::str(privileged), "lower")());
    return q;
}

// Joins host and path as they are, so the host must end in a slash and the path must not begin
// with one. A null `params` or `json` handle leaves that keyword out of the call; Python None is
// not null and would be passed on.
py::object send(py::handle self, const char* verb, const std::string& path, py::handle params, py::handle json,
                Session session) {
    py::object context = global("_Context");
    py::object s = kt::get(context, session == Session::Plain ? "session" : "session_with_retries");
    std::string url = kt::utf8_encoded(kt::str(kt::get(self, "host"))) + path;
    py::dict kwargs;
    if (params) kt::put(kwargs, "params", params);
    kt::put(kwargs, "headers", kt::get(self, "_headers"));
    if (json) kt::put(kwargs, "json", json);
    // Read on every request, so a changed module value takes effect with the next call.
    kt::put(kwargs, "timeout", global("_REQUEST_TIMEOUT"));
    return s.attr(verb)(py::str(url), **kwargs);
}

// The status as the request Parts compare it with their numbers: an int, or anything equal to one (a float
// 200.0, a numpy integer); anything else equals none of them (-1), so it is an unmapped status.
int status_of(py::handle response) {
    py::object code = kt::get(response, "status_code");
    if (PyFloat_Check(code.ptr())) {
        const double v = PyFloat_AS_DOUBLE(code.ptr());
        // The range test runs before the cast because converting a double that does not fit an int
        // is undefined in C++. 200.0 gives 200, while 200.5 and NaN give -1.
        return v >= 0 && v < 1000 && v == static_cast<int>(v) ? static_cast<int>(v) : -1;
    }
    // A text status such as "200" has no index conversion and ends here as -1.
    if (!PyIndex_Check(code.ptr())) return -1;
    py::object number = kt::steal(PyNumber_Index(code.ptr()));
    int overflow = 0;
    // An integer too large for a long sets `overflow` and returns -1 without a Python error, so -1
    // alone does not prove a failure; the pending error has to be asked for as well.
    const long v = PyLong_AsLongAndOverflow(number.ptr(), &overflow);
    if (v == -1 && PyErr_Occurred()) throw py::error_already_set();
    return overflow || v < 0 || v >= 1000 ? -1 : static_cast<int>(v);
}
py::object json_of(py::handle response) { return response.attr("json")(); }

// Sets the three attributes the rest of the client relies on: `send` reads `host` and `_headers`,
// and `_token_type` is worked out from `_token` on each access.
void add_client_frame(kt::ClassBuilder& b) {
    b.method("__init__", {arg("self"), arg("token").ann("str"), arg("host").ann("str")},
             [](py::handle self, py::handle token, py::handle host) {
                 kt::set(self, "_headers", global("_get_requests_headers")(token));
                 kt::set(self, "host", host);
                 kt::set(self, "_token", token);
             },
             {"None", "Holds the token, the host and the request headers built from the token."});
    b.property("_token_type",
               [](py::handle self) -> py::object {
                   py::object token = kt::get(self, "_token");
                   py::object prefix = global("_PERSONAL_ACCESS_TOKEN_PREFIX");
                   // The type test comes first so that `startswith` is not called on a token that
                   // is not a str; such a token counts as an app token.
                   if (PyUnicode_Check(token.ptr()) && kt::truthy(token.attr("startswith")(prefix)))
                       return global("_ACCESS_TOKEN");
                   return py::str(kAppTokenLabel);
               },
               nullptr, {"str", "Kind of the held token: personal access token or app token."});
    b.method("__del__", {arg("self")},
             [](py::handle) {
                 py::object context = global("_Context");
                 // The cache hangs on `_Context` and not on this client, so releasing one client
                 // empties it for the others too. A truthy job token keeps it filled.
                 if (!kt::truthy(kt::get(context, "job_token"))) kt::get(context, "api_local_cache").attr("clear")();
             },
             {"None", "Outside a job, releasing a client empties the memo cache."});
}

void add_query_helpers(kt::ClassBuilder& b) {
    b.method("_entity_query_params",
             {arg("self"), kwonly("include_params").ann("bool"), kwonly("privileged").ann("bool"),
              kwonly("entity_type_names", py::none()).ann("List[str]"), kwonly("limit", py::none()).ann("int"),
              kwonly("offset", py::none()).ann("int")},
             [](py::handle, py::handle include_params, py::handle privileged, py::handle entity_type_names,
                py::handle limit, py::handle offset) {
                 // An offset needs a limit beside it, while a limit alone is accepted.
                 if (!offset.is_none() && limit.is_none())
                     kt::raise_type_error("Not possible to use offset is not None together with limit is None");
                 py::dict q;
                 // One flag fills two keys. With include_params=True, privileged=False and
                 // limit=50 the result is properties "true", param_types "true", limit 50 and
                 // privileged "false", with no offset key.
                 py::object flag = kt::get(py::str(include_params), "lower")();
                 kt::put(q, "properties", flag);
                 kt::put(q, "param_types", flag);
                 // These tests are for None only, so an empty list or a limit of 0 still goes into
                 // the query.
                 if (!entity_type_names.is_none()) kt::put(q, "entity_type", entity_type_names);
                 if (!limit.is_none()) kt::put(q, "limit", limit);
                 if (!offset.is_none()) kt::put(q, "offset", offset);
                 for (auto item : privileged_query(privileged)) q[item.first] = item.second;
                 return q;
             },
             {"dict", "Query parameters of the entity requests."});
    b.static_method("_privileged_query_params", {arg("privileged").ann("bool")},
                    [](py::handle privileged) { return privileged_query(privileged); },
                    {"dict", "Query parameters that request privileged access."});
}

void declare_request_layer(py::module_& m) {
    kt::ClassBuilder base(kModule, "_API");
    add_client_frame(base);
    add_workspace_requests(base);
    add_entity_reads(base);
    add_entity_writes(base);
    add_file_requests(base);
    add_job_requests(base);
    add_query_helpers(base);
    // Has to run after the add_ calls that register these names and before build_plain makes the
    // class. `_request_entity_type_id` is absent from the list, but the `_request_entity_types`
    // pages it walks are in it.
    for (const char* name : {"_get_current_user", "_request_apps", "_request_workspace", "_request_workspaces",
                             "_request_entity", "_request_entity_type", "_request_parent_entity",
                             "_request_children_entities", "_request_sibling_entities", "_request_root_entities",
                             "_request_entity_revisions", "_request_entity_types", "_request_entities_by_type",
                             "_get_file_resource"})
        memoize_method(base, name);
    py::object api_base = base.build_plain();
    m.attr("_API") = api_base;

    kt::ClassBuilder api(kModule, "API");
    api.doc("The client of the platform's REST interface.\n\n"
            "Made in one of three ways:\n"
            "- inside a running KALVOS app, without arguments: the app's job token; the calls reach the data of "
            "the app's workspace;\n"
            "- inside an app, with `token`: the calls reach any data of the environment that the token's user may "
            "see, across workspaces;\n"
            "- outside an app, with `token` and `environment` (the host name of the platform environment).\n\n"
            "Every call acts with the rights of the token's user: a user with only navigate or basic read "
            "permission cannot read an entity's params through it.");
    api.method(
        "__init__",
        {arg("self"), arg("environment", py::none()).ann("Optional[str]"), arg("token", py::none()).ann("Optional[str]")},
        [](py::handle self, py::handle environment, py::handle token) {
            py::object host;
            // An explicit environment wins, and the process variables are then not read at all.
            if (kt::truthy(environment)) {
                std::string env = kt::utf8_encoded(kt::str(environment));
                std::string bare;
                // Drops every slash, so "myhost/" becomes "myhost" and the host ends in exactly
                // one "/api/". The argument must be a bare host name, since a scheme in front of
                // it is not taken off.
                for (char c : env)
                    if (c != '/') bare += c;
                host = py::str("https://" + bare + "/api/");
            } else {
                py::object environ = kt::get(global("os"), "environ");
                py::object endpoint;
                try {
                    endpoint = kt::getitem(environ, "KALVOS_API_ENDPOINT");
                } catch (py::error_already_set& e) {
                    // Only a missing key leads on to the next variable; other errors pass through.
                    if (!e.matches(PyExc_KeyError)) throw;
                }
                // Tests for a null handle, not for truth: a variable that is set is used whatever
                // its value.
                if (!endpoint) {
                    try {
                        endpoint = kt::getitem(environ, "API_HOST");
                    } catch (py::error_already_set& e) {
                        if (!e.matches(PyExc_KeyError)) throw;
                        // The failed lookup of API_HOST is the cause.
                        kt::raise_from(py::handle(PyExc_OSError)("Environment is not set"), kt::exception_object(e));
                    }
                }
                host = global("_url_slash")(endpoint);
            }
            // A falsy token falls back to the job token. The host was settled first, so when both
            // are missing the environment error is the one reported.
            py::object chosen = kt::truthy(token) ? py::reinterpret_borrow<py::object>(token)
                                                  : kt::get(global("_Context"), "job_token");
            if (chosen.is_none()) kt::raise(PyExc_OSError, "Token is not set");
            // The parent lookup starts from API itself and not from the type of `self`; otherwise
            // a subclass would find this same `__init__` again and recurse. The class is looked up
            // when called, which is why it may be bound further down.
            kt::super_attr(created_classes().defining_class("API"), self, "__init__")(chosen, host);
        },
        {"None", "The client. Public methods: get_workspace, get_workspaces, get_entity_type, get_entity_types, "
                 "get_entity, get_entities_by_type, get_root_entities, get_entity_parent, get_entity_children, "
                 "get_entity_siblings, get_entity_revisions, get_entity_file, get_current_user, create_child_entity, "
                 "delete_entity, rename_entity, set_entity_params."});
    created_classes().bind(m, "API", api.build_plain(kt::bases(api_base)));
}

}  // namespace kalvos::hubclient
