// The paged list proxies (length, indexing and iteration, each asking the platform anew) and the
// computation job handle, which polls its job until it ends.
#include "hubclient_module.hpp"

namespace kalvos::hubclient {

namespace {

using kt::arg;
using kt::kwonly;

// The keywords with which a list asks its pages: for its length, and for items.
using Keywords = py::dict (*)(py::handle self);

// Serves lists whose _resolve takes nothing but limit and offset. It must build a new dict on each
// call, because page() writes into the one it gets.
py::dict no_keywords(py::handle) { return py::dict(); }

// Although kw is passed by value, it is a handle to the same dict, so limit and offset land in the
// caller's object. Whatever supplies kw must therefore hand over a dict that nobody else keeps.
// _resolve is looked up as an attribute of self, so a subclass that overrides it is respected.
py::object page(py::handle self, py::dict kw, long long limit, py::object offset) {
    kt::put(kw, "limit", py::int_(limit));
    kt::put(kw, "offset", offset);
    return self.attr("_resolve")(**kw);
}

// Gives a class its list behaviour on top of one method, _resolve, which must accept limit, offset
// and the keywords produced here, and return a pair of the total count and the items of the page.
// Length and items have separate keyword sources so that a count can be asked for more cheaply
// than the items themselves.
void add_list_protocol(kt::ClassBuilder& b, Keywords for_length, Keywords for_items) {
    b.method("__len__", {arg("self")},
             [for_length](py::handle self) -> py::object {
                 // Asks for a page of one item and drops the item: only the count matters, and it
                 // has to be the total of the whole list, not the size of the page.
                 return unpack_pair(page(self, for_length(self), 1, py::int_(0))).first;
             },
             {"int"});
    b.method("__getitem__", {arg("self"), arg("index").ann("int")},
             [for_length, for_items](py::handle self, py::handle index) -> py::object {
                 // Slices and floats end here with a TypeError; bool and other subclasses of int
                 // pass.
                 if (!PyLong_Check(index.ptr()))
                     kt::raise_type_error("list indices must be integers, not " + kt::type_name(index));
                 // A plain int (True is 1) is what goes into the query.
                 py::object i = kt::steal(PyNumber_Index(index.ptr()));
                 py::int_ zero(0);
                 // Only a negative index costs this extra request for the length. With a count of
                 // 5, index -1 becomes 4, while -7 becomes -2 and is refused by the next check
                 // before any item is requested.
                 if (kt::compare(i, zero, Py_LT))
                     i = i + unpack_pair(page(self, for_length(self), 1, zero)).first;
                 if (kt::compare(i, zero, Py_LT))
                     throw py::index_error("list index out of range");
                 // The wanted item is requested as a page of its own, with the index as offset, so
                 // reading one element never loads the ones before it.
                 auto [count, items] = unpack_pair(page(self, for_items(self), 1, i));
                 // Count and items come from the same answer. The count refuses an index past the
                 // end whatever the page holds, and the test for an empty page protects the access
                 // to item 0 below.
                 if (kt::compare(i, count, Py_GE) || kt::len(items) == 0)
                     throw py::index_error("list index out of range");
                 return items[py::int_(0)];
             });
    b.method("__iter__", {arg("self")},
             [for_items](py::handle self) {
                 // The bound _resolve is handed over uncalled, together with the item keywords.
                 // Limit and offset are left out here, since choosing them page by page is up to
                 // the iterator.
                 return global("_iter_paginated_response")(self.attr("_resolve"), **for_items(self));
             },
             {"Iterator"});
}

// Returns a new dict each time, as page() needs one it may extend.
py::dict with_include_params(py::handle value) {
    py::dict kw;
    kt::put(kw, "include_params", value);
    return kw;
}

// EntityList pages of its relation, each entity wrapped as a reference holding its data.
py::object entity_page(py::handle self, py::handle include_params, py::handle limit, py::handle offset) {
    py::object api = kt::get<"_api">(self);
    py::object workspace_id = kt::get<"_workspace_id">(self);
    py::object relation = kt::get<"_relation">(self);
    py::object names = kt::get<"_entity_type_names">(self);
    py::object privileged = kt::get<"_privileged">(self);
    // Captures relation by reference, so it is only usable within this call.
    auto is = [&](const char* text) { return text_equals(relation, text); };
    py::dict kw;
    kt::put(kw, "workspace_id", workspace_id);
    const char* request;
    // Both relations start from an entity. The constructor refuses a None origin for them, so
    // reading its id needs no check here.
    if (is("children") || is("siblings")) {
        request = is("children") ? "_request_children_entities" : "_request_sibling_entities";
        kt::put(kw, "entity_id", kt::get<"id">(kt::get<"_origin">(self)));
        kt::put(kw, "entity_type_names", names);
    } else if (is("root")) {
        request = "_request_root_entities";
        kt::put(kw, "entity_type_names", names);
    } else if (is("types")) {
        request = "_request_entities_by_type";
        // The request for this relation wants a type id, so the name is first resolved with a call
        // of its own. Only the first name is used; the constructor demands names when the relation
        // is 'types'.
        kt::put(kw, "entity_type_id", api.attr("_request_entity_type_id")(workspace_id, names[py::int_(0)]));
    } else {
        // The constructor does not check the relation against the known values. An unknown one
        // given with an origin is accepted there and fails here, when the first page is asked for.
        kt::raise_not_implemented();
    }
    kt::put(kw, "include_params", include_params);
    kt::put(kw, "privileged", privileged);
    kt::put(kw, "limit", limit);
    kt::put(kw, "offset", offset);
    // The method is chosen by name and looked up on the api object. Its keywords differ by branch
    // above; the four put in after the branches are common to all of them.
    auto [count, records] = unpack_pair(api.attr(request)(**kw));
    py::object entity_cls = global("Entity");
    py::list entities;
    // Decides how records become entities: through make_entity directly, or by calling the
    // _from_resolved that the class currently offers. Both ways must give equivalent entities, so
    // a change to one has to be carried over to the other.
    if (kt::class_finds_own(entity_cls, kt::interned<"_from_resolved">(), own().entity_from_resolved)) {
        // Worked out once before the loop, since the class is the same for all records of the
        // page.
        bool direct = builds_with(entity_cls, own().entity_init);
        for (py::handle resolved : records) entities.append(make_entity(entity_cls, resolved, workspace_id, direct));
    } else {
        py::object from_resolved = kt::get<"_from_resolved">(entity_cls);
        for (py::handle resolved : records)
            entities.append(from_resolved(resolved, py::arg("workspace_id") = workspace_id));
    }
    // The count is passed on as received. It may well be larger than the number of entities, for
    // example 40 with a page of one.
    return py::make_tuple(count, entities);
}

// The relations that have no starting entity; the constructor uses this to decide whether an
// origin is required or forbidden.
bool is_root_or_types(py::handle relation) {
    return text_equals(relation, "root") || text_equals(relation, "types");
}

// The four list classes share add_list_protocol and differ in the state they store, the keywords
// they ask with and the request behind _resolve. The keywords a class passes to add_list_protocol
// must match the parameters of its _resolve, or length and indexing fail with a TypeError.
void declare_lists(py::module_& m) {
    kt::ClassBuilder entities(kModule, "EntityList");
    entities.doc("Behaves like a list of Entity: indexing (negative indices included), length and iteration. "
                 "Do not instantiate this class directly, it is created by the API.")
        .method("__init__",
                {arg("self"), arg("api").ann("'_API'"), arg("workspace_id").ann("int"), arg("relation").ann("str"),
                 arg("origin").ann("Optional[Entity]"), arg("entity_type_names").ann("Optional[List[str]]"),
                 arg("include_params").ann("bool"), kwonly("privileged", py::bool_(false)).ann("bool")},
                [](py::handle self, py::handle api, py::handle workspace_id, py::handle relation, py::handle origin,
                   py::handle names, py::handle include_params, py::handle privileged) {
                    bool without_origin = is_root_or_types(relation);
                    // Comparing the two flags catches both wrong cases at once: 'root' with an
                    // origin gives true against false, 'children' without one gives false against
                    // true.
                    if (without_origin != origin.is_none())
                        kt::raise_type_error(
                            "Invalid combination: origin is None if and only if relation == 'root' | 'types'");
                    if (text_equals(relation, "types") && !kt::given_items(names))
                        kt::raise_type_error("Invalid combination: entity_type_names must be set if relation == 'types'");
                    // entity_page reads these attributes on every page, except _include_params:
                    // that one reaches it as an argument, because length and items ask with
                    // different values.
                    for (auto [k, v] : {std::pair<const char*, py::handle>{"_api", api}, {"_workspace_id", workspace_id},
                                        {"_relation", relation}, {"_origin", origin}, {"_entity_type_names", names},
                                        {"_include_params", include_params}, {"_privileged", privileged}})
                        kt::set(self, k, v);
                });
    // A count does not need the parameters, so length leaves them out whatever the list was
    // created with; items follow the list's own setting.
    add_list_protocol(
        entities, [](py::handle) { return with_include_params(Py_False); },
        [](py::handle self) { return with_include_params(kt::get(self, "_include_params")); });
    entities.method("_resolve",
                    {arg("self"), kwonly("include_params").ann("bool"), kwonly("limit").ann("int"),
                     kwonly("offset").ann("int")},
                    entity_page, {"Tuple[int, List[Entity]]"});
    m.attr("EntityList") = entities.build_plain();

    kt::ClassBuilder revisions(kModule, "EntityRevisionList");
    revisions.doc("Behaves like a list of EntityRevision: indexing (negative indices included), length and "
                  "iteration. Do not instantiate this class directly, it is created by the API.")
        .method("__init__",
                {arg("self"), arg("api").ann("'_API'"), arg("entity").ann("Entity"),
                 kwonly("privileged", py::bool_(false)).ann("bool")},
                [](py::handle self, py::handle api, py::handle entity, py::handle privileged) {
                    kt::set(self, "_api", api);
                    kt::set(self, "_entity", entity);
                    kt::set(self, "_privileged", privileged);
                });
    // Unlike EntityList there is no setting to consult: items are requested with their parameters,
    // length without.
    add_list_protocol(
        revisions, [](py::handle) { return with_include_params(Py_False); },
        [](py::handle) { return with_include_params(Py_True); });
    revisions.method("_resolve",
                     {arg("self"), kwonly("limit").ann("int"), kwonly("offset").ann("int"), kt::varkw("kwargs")},
                     [](py::handle self, py::handle limit, py::handle offset, py::dict kwargs) {
                         // include_params arrives among the free keywords. When a caller leaves it
                         // out, the null found here turns into True below.
                         PyObject* include = kt::item(kwargs, "include_params");
                         py::object entity = kt::get<"_entity">(self);
                         py::object workspace_id = kt::get<"_workspace_id">(entity);
                         py::object entity_id = kt::get<"id">(entity);
                         auto [count, page] = unpack_pair(kt::get<"_api">(self).attr("_request_entity_revisions")(
                             py::arg("workspace_id") = workspace_id, py::arg("entity_id") = entity_id,
                             py::arg("include_params") = include ? py::handle(include) : py::handle(Py_True),
                             py::arg("privileged") = kt::get<"_privileged">(self), py::arg("limit") = limit,
                             py::arg("offset") = offset));
                         return py::make_tuple(count, page);
                     },
                     {"Tuple[int, List[EntityRevision]]"});
    m.attr("EntityRevisionList") = revisions.build_plain();

    kt::ClassBuilder types(kModule, "EntityTypeList");
    types.doc("Behaves like a list of EntityType: indexing (negative indices included), length and iteration. "
              "Do not instantiate this class directly, it is created by the API.")
        .method("__init__", {arg("self"), arg("api").ann("'_API'"), arg("workspace_id").ann("int")},
                [](py::handle self, py::handle api, py::handle workspace_id) {
                    kt::set(self, "_api", api);
                    kt::set(self, "_workspace_id", workspace_id);
                });
    add_list_protocol(types, no_keywords, no_keywords);
    types.method("_resolve", {arg("self"), kwonly("limit").ann("int"), kwonly("offset").ann("int")},
                 [](py::handle self, py::handle limit, py::handle offset) {
                     // The answer is returned untouched, so _request_entity_types itself has to
                     // deliver the pair of count and items that the list methods unpack.
                     return kt::get(self, "_api")
                         .attr("_request_entity_types")(py::arg("workspace_id") = kt::get(self, "_workspace_id"),
                                                        py::arg("limit") = limit, py::arg("offset") = offset);
                 },
                 {"Tuple[int, List[EntityType]]"});
    m.attr("EntityTypeList") = types.build_plain();

    kt::ClassBuilder workspaces(kModule, "WorkspaceList");
    workspaces.doc("Behaves like a list of Workspace: indexing (negative indices included), length and iteration. "
                   "Do not instantiate this class directly, it is created by the API.")
        .method("__init__",
                {arg("self"), arg("api").ann("'_API'"), arg("app_name", py::none()).ann("str"),
                 arg("include_archived", py::bool_(false)).ann("bool")},
                [](py::handle self, py::handle api, py::handle app_name, py::handle include_archived) {
                    kt::set(self, "_api", api);
                    // Both filters are stored even at their defaults, so length, indexing and
                    // iteration pass both of them to _resolve.
                    py::dict filters;
                    kt::put(filters, "app_name", app_name);
                    kt::put(filters, "include_archived", include_archived);
                    kt::set(self, "_filters", filters);
                });
    // A copy: the page keywords must never land in the list's own filters.
    auto filters_copy = [](py::handle self) -> py::dict {
        // Calls dict(filters), a shallow copy. That is enough, because page() only adds top-level
        // keys.
        py::object copy = kt::steal(PyObject_CallOneArg(reinterpret_cast<PyObject*>(&PyDict_Type),
                                                        kt::get<"_filters">(self).ptr()));
        return py::reinterpret_borrow<py::dict>(copy);
    };
    // Length has to use the same filters as items. Otherwise a negative index would be counted
    // from the end of a different, unfiltered list.
    add_list_protocol(workspaces, filters_copy, filters_copy);
    workspaces.method("_resolve",
                      {arg("self"), kwonly("limit").ann("int"), kwonly("offset").ann("int"), kt::varkw("filters")},
                      [](py::handle self, py::handle limit, py::handle offset, py::dict filters) {
                          // The fallbacks below matter for direct calls of _resolve without
                          // filters. Other keywords are accepted and ignored.
                          PyObject* archived = kt::item(filters, "include_archived");
                          PyObject* app_name = kt::item(filters, "app_name");
                          return kt::get<"_api">(self).attr("_request_workspaces")(
                              py::arg("limit") = limit, py::arg("offset") = offset,
                              py::arg("include_archived") = archived ? py::handle(archived) : py::handle(Py_False),
                              py::arg("app_name") = app_name ? py::handle(app_name) : py::handle(Py_None));
                      },
                      {"Tuple[int, List[Workspace]]"});
    m.attr("WorkspaceList") = workspaces.build_plain();
}

void declare_job(py::module_& m) {
    kt::ClassBuilder b(kModule, "Job");
    b.doc("Do not instantiate this class directly, it is created by the API.")
        .method("__init__", {arg("self"), arg("api").ann("'_API'"), arg("workspace_id").ann("int"), arg("id_").ann("int")},
                [](py::handle self, py::handle api, py::handle workspace_id, py::handle id) {
                    kt::set(self, "_api", api);
                    kt::set(self, "_workspace_id", workspace_id);
                    kt::set(self, "id", id);
                },
                {"None"})
        .method("__repr__", {arg("self")},
                [](py::handle self) { return "Job(id=" + kt::text_of(kt::get(self, "id")) + ")"; }, {"str"})
        .method("__eq__", {arg("self"), arg("other").ann("object")},
                [](py::handle self, py::handle other) -> py::object {
                    // The test uses the type of self, so a subclass instance on the left does not
                    // accept a plain Job on the right. NotImplemented then lets Python try the
                    // other operand's comparison.
                    py::handle cls(reinterpret_cast<PyObject*>(Py_TYPE(self.ptr())));
                    if (!kt::isinstance(other, cls)) return py::reinterpret_borrow<py::object>(Py_NotImplemented);
                    // Only the ids count; jobs with equal ids are equal even if their workspace or
                    // api differs.
                    return py::bool_(kt::rich_equals(kt::get(self, "id"), kt::get(other, "id")));
                },
                {"bool"})
        .method("get_result", {arg("self"), kwonly("timeout", py::int_(15)).ann("int")},
                [](py::handle self, py::handle timeout) {
                    // Created anew for each call, so a second get_result starts again with the
                    // first wait of the sequence.
                    py::object waits = global("_get_wait_times_for_stepwise_polling")(py::arg("minimum_interval") = 1.0);
                    // time.time and time.sleep are looked up at each use, so a test can run the clock.
                    auto now = [] { return kt::get<"time">(global("time"))(); };
                    py::object start = now();
                    py::object api = kt::get<"_api">(self);
                    // The time is checked before each request, so a timeout of 0 raises without
                    // asking for the job at all. A wait is not shortened to fit: with a timeout of
                    // 15, a wait of 4 begun after 14 seconds ends at 18, and the call times out
                    // without another look at the job.
                    while (!kt::compare(now() - start, timeout, Py_GE)) {
                        py::object job = api.attr("_get_job")(kt::get<"id">(self));
                        py::object status = job[py::str("status")];
                        // Cancelled, failed and success end the loop; any other status counts as
                        // still running and leads to another wait.
                        if (text_equals(status, "cancelled")) raise_error("ComputeError", "Computation was cancelled");
                        if (text_equals(status, "failed")) {
                            py::object error = job[py::str("error")];
                            py::object type = error[py::str("type")];
                            py::object message = error[py::str("message")];
                            raise_error("ComputeError",
                                        format_text("Computation failed with an error (type: %S, details: %S)",
                                                    {type, message}));
                        }
                        // _parse_result is reached through the attribute, so a subclass can
                        // replace the parsing while keeping the polling.
                        if (text_equals(status, "success")) return self.attr("_parse_result")(job[py::str("result")]);
                        py::object wait = waits.attr("__next__")();
                        // The job's own "message" must be present and offer get(); a missing inner
                        // "message" is merely logged as None.
                        py::object progress = job[py::str("message")].attr("get")("message");
                        global("logger").attr("info")(
                            format_text("Job not yet finished, waiting %S seconds to retry... (message: %S)",
                                        {wait, progress}));
                        kt::get<"sleep">(global("time"))(wait);
                    }
                    kt::raise(PyExc_TimeoutError, "Computation timed out");
                },
                {"dict", "Obtain the job result\n\n:param timeout: seconds to wait for the job\n:return: Job result\n"
                         ":raises TimeoutError: If timeout is exceeded"})
        .method("_parse_result", {arg("self"), arg("result").ann("dict")},
                [](py::handle self, py::handle result) {
                    // Copies: the registries themselves stay as they are.
                    py::object table = kt::steal(PyDict_New());
                    // The last argument lets later entries override earlier ones, so a key found
                    // in both registries ends up with its button type.
                    kt::check(PyDict_Merge(table.ptr(), global("_get_view_result_types")().ptr(), 1));
                    kt::check(PyDict_Merge(table.ptr(), global("_get_button_result_types")().ptr(), 1));
                    py::object api = kt::get<"_api">(self);
                    py::object workspace_id = kt::get<"_workspace_id">(self);
                    py::dict out;
                    // A list of the pairs, so that a reader changing `result` cannot upset the walk.
                    py::object items = kt::steal(PySequence_List(result.attr("items")().ptr()));
                    for (py::handle item : items) {
                        auto [key, value] = unpack_pair(item);
                        // A key that neither registry knows gives an empty object here, and its
                        // value goes into the output unchanged instead of raising.
                        py::object cls = kt::dict_get(table, key);
                        out[key] = cls ? kt::get<"_deserialize">(cls)(
                                             value, py::arg("api") = api, py::arg("workspace_id") = workspace_id)
                                       : value;
                    }
                    return out;
                },
                {"dict"});
    m.attr("Job") = b.build_plain();
}

}  // namespace

// The order of the two calls is free, as neither uses a class the other sets. Names fetched
// through global() inside the method bodies are needed only once those methods run.
void declare_lists_and_job(py::module_& m) {
    declare_lists(m);
    declare_job(m);
}

}  // namespace kalvos::hubclient
