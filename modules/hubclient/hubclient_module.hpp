// kalvos.hubclient is built by these steps, one binding file each; module.cpp calls them in the
// order of the module's top level: imports and constants, module functions, resources, the client.
#pragma once

#include <pybind11/pybind11.h>

#include "kt/kt.hpp"

#include <initializer_list>
#include <string_view>
#include <string>
#include <utility>
#include <vector>

namespace kalvos::hubclient {
namespace py = pybind11;

inline constexpr const char* kModule = "kalvos.hubclient";

// Default values of the declaration tables, defined once (the files are compiled together in batches).
inline py::object t() { return py::bool_(true); }
inline py::object f() { return py::bool_(false); }
inline py::object none() { return py::none(); }
// Personal access tokens begin with this text; every other token is an app token.
inline constexpr const char* kAccessTokenPrefix = "kpat";
inline constexpr const char* kAccessTokenLabel = "access_token";
inline constexpr const char* kAppTokenLabel = "app_token";

void declare_top_level(py::module_& m);        // imports, logger, constants
void declare_module_functions(py::module_& m); // _serialize_target, _memoize, _iter_paginated_response
void declare_resources(py::module_& m);        // the sixteen resource classes
void declare_request_layer(py::module_& m);    // _API, API

// The requests of _API, one group a file, added to the class body in declaration order.
void add_client_frame(kt::ClassBuilder& b);       // __init__, _token_type, __del__, query helpers
void add_workspace_requests(kt::ClassBuilder& b); // users, workspaces, apps, files by source id
void add_entity_reads(kt::ClassBuilder& b);       // entities, parents, lists, revisions, types
void add_entity_writes(kt::ClassBuilder& b);      // child creation, rename, params, delete, upload url
void add_file_requests(kt::ClassBuilder& b);      // entity files, file records, temporary files
void add_job_requests(kt::ClassBuilder& b);       // computation jobs
// Wraps the method `name` already in the class body with _memoize.
void memoize_method(kt::ClassBuilder& b, const char* name);

// ---- shared by the bodies ---------------------------------------------------------------------

kt::Namespace& module_globals();  // the module's globals, read when a call runs
inline py::object global(const char* name) { return module_globals().get(name); }
kt::ClassRegistry& created_classes();  // the classes the module made, kept for the process
// kalvos.parametrization, whose names are read when a call runs: that module imports this one at its load.
kt::Namespace& parametrization_module();
inline py::object parametrization(const char* name) { return parametrization_module().get(name); }

// Raises the module global error class `cls` with one message, or (raise_bare) the class itself.
[[noreturn]] void raise_error(const char* cls, const std::string& message);
[[noreturn]] void raise_bare(const char* cls);
// The same with a message that is already a Python text (it may hold any character).
[[noreturn]] void raise_error(const char* cls, py::handle message);

// value == text, by the value's own equality.
bool text_equals(py::handle value, const char* text);
// An id as one path segment: an exact int in decimal, anything else percent-encoded.
std::string segment(py::handle id);

// The effective workspace id: the argument when truthy, else the context's; ValueError when neither.
py::object effective_workspace(py::handle workspace_id);
// ValueError for a truthy `privileged` on a client whose token is not an app token.
void check_privileged(py::handle self, py::handle privileged);
bool is_app_token(py::handle self);
// {"privileged": "true"/"false"}.
py::dict privileged_query(py::handle privileged);

enum class Session { Retrying, Plain };
// One request to host + path with the client's headers and the request time-out; `params` and
// `json` are left out when null.
py::object send(py::handle self, const char* verb, const std::string& path, py::handle params = {},
                py::handle json = {}, Session session = Session::Retrying);
int status_of(py::handle response);
py::object json_of(py::handle response);
// (count, [convert(item) for item in results]) of a paged answer.
template <class F>
py::tuple page_of(py::handle answer, F convert) {
    py::object count = answer[py::str("count")];
    py::object results = answer[py::str("results")];
    py::list items;
    for (py::handle item : results) items.append(convert(item));
    return py::make_tuple(count, items);
}

// cls(api, id_=<the popped "id">, **<the rest>): the records' reader. The caller's mapping loses its
// "id" (a missing "id" leaves it unchanged); the constructor drops the keys it does not name.
py::object from_record(py::handle cls, py::handle api, py::handle response_json);
// self.<attr> = value for each pair.
void store(py::handle self, std::initializer_list<std::pair<const char*, py::handle>> fields);
// NotImplemented when `other` is not a `cls`; else the `==` of the fields in order, stopping at the
// first false one and returning its result (as `a == b and c == d` does).
py::object equal_fields(py::handle self, py::handle other, py::handle cls, std::initializer_list<const char*> fields);
py::object own_class(py::handle self);  // type(self)
// PyUnicode_FromFormat with one to four objects (%S: their str, %R: their repr).
py::object format_text(const char* format, std::initializer_list<py::handle> values);

// The two values of a pair as `a, b = value` takes them, with the interpreter's ValueError texts.
std::pair<py::object, py::object> unpack_pair(py::handle value);

// ---- direct construction ------------------------------------------------------------------------
// The page readers build entity types, resolved entities and entities without calling through the
// classes while the classes and these operations are the kit's own and unchanged.
struct Own {
    PyObject* entity_type_init = nullptr;
    PyObject* resolved_init = nullptr;
    PyObject* resolved_from_json = nullptr;
    PyObject* entity_init = nullptr;
    PyObject* entity_from_resolved = nullptr;
};
Own& own();
// Registers the entry `name` of the class body as the kit's own operation.
PyObject* register_entry(kt::ClassBuilder& b, const char* name);
// True when cls(...) would make a plain new object and run exactly the kit's __init__ `init` on it.
bool builds_with(py::handle cls, PyObject* init);
py::object bare_instance(py::handle cls);

// Reads entity answers as _ResolvedEntity.from_json does, with what it needs looked up once. While the
// parameter readers are the form module's own and an answer's params need no field conversion, they
// are deserialised when first read instead (the result is the same; nothing can fail later).
class EntityReader {
public:
    explicit EntityReader(py::handle cls);
    // `owned`: the answer was decoded by the client and nobody else holds it, so waiting is safe.
    py::object read(py::handle api, py::handle workspace_id, py::handle answer, bool owned = false) const;
    // (count, records) of a page answer; its entities are read from the body's text where it allows.
    py::tuple read_page(py::handle api, py::handle workspace_id, py::handle response) const;

private:
    py::object entity_type_of(py::handle api, py::handle type_id, py::handle type_name) const;
    py::object cls_, type_cls_, params_fn_, summary_fn_;
    bool direct_ = false, type_direct_ = false, params_deferrable_ = false, summary_deferrable_ = false;
};
// Params and summary of a resolved entity kept for their first read: under "_pending" in the record's
// dict, (param_types, params, workspace_id, summary), each of param_types, params and summary
// decoded already or still the bytes of its JSON text, none for the one not waiting. Plain data, so
// records still copy.
py::object pending_of(py::handle param_types, py::handle params, py::handle workspace_id, py::handle summary);
// The text b"{}" that stands for an empty object (of type records, or a summary) until it is first
// read; each record gets its own object then.
PyObject* empty_object_text();
// The value of `_last_saved_params` or `_last_saved_summary` at its first read; the form module's
// deserialiser is looked up then, as every caller looks it up when it runs.
py::object first_read(py::handle self, PyObject* attr);

// Entity._from_resolved's body.
py::object entity_from_resolved(py::handle cls, py::handle resolved, py::handle workspace_id);
// The same with `direct` = builds_with(cls, own().entity_init) found once by a caller that makes many.
py::object make_entity(py::handle cls, py::handle resolved, py::handle workspace_id, bool direct);

// A native function of this module (not a method).
py::object module_function(const std::string& qualname, std::vector<kt::Param> params, kt::Body body,
                           std::string returns = {}, std::string doc = {});
// The help text of a method taking `privileged`: its own text, the shared description, a newline.
std::string privileged_doc(const std::string& own);
// The same for a write, warning that memoised reads within the job may not show the change (for
// example `example`); `params` documents the parameters.
std::string write_doc(const std::string& own, const std::string& example, const std::string& params);

}  // namespace kalvos::hubclient
