// Entity reads: the lazy public readers (they send nothing) and the memoised page requests behind
// them: single entities, parents, root/children/sibling lists, revisions, entity types.
#include "hubclient_module.hpp"

namespace kalvos::hubclient {

namespace {

using kt::arg;
using kt::kwonly;


// Goes through the module's `_ResolvedEntity` and its `from_json` on each call, so a replaced
// class or method takes effect here.
py::object resolved_entity(py::handle self, py::handle workspace_id, py::handle answer) {
    return kt::get(global("_ResolvedEntity"), "from_json")(self, workspace_id, answer);
}

// Turns a list response into the pair of total count and items, in one of two ways. While the
// class still has the module's own `from_json`, EntityReader reads the whole page natively; if it
// was replaced, the replacement is called for each item so that its behaviour is kept. A change to
// how entities are read must keep both ways in agreement.
py::tuple resolved_page(py::handle self, py::handle workspace_id, py::handle response) {
    py::object cls = global("_ResolvedEntity");
    if (kt::class_finds_own(cls, kt::interned<"from_json">(), own().resolved_from_json))
        return EntityReader(cls).read_page(self, workspace_id, response);
    // Looked up once for the page and reused for its items.
    py::object from_json = kt::get<"from_json">(cls);
    return page_of(json_of(response), [&](py::handle item) { return from_json(self, workspace_id, item); });
}

// Calls the helper through the Python attribute and not through C++, so an override in a subclass
// shapes the query. The helper also raises the TypeError for an offset without a limit.
py::object entity_query(py::handle self, py::handle include_params, py::handle privileged, py::handle names,
                        py::handle limit, py::handle offset) {
    return self.attr("_entity_query_params")(py::arg("include_params") = include_params,
                                             py::arg("privileged") = privileged, py::arg("entity_type_names") = names,
                                             py::arg("limit") = limit, py::arg("offset") = offset);
}

// Uses the public method of the object, so an overridden `get_entity` also serves the parent,
// relatives and revisions readers.
py::object get_entity(py::handle self, py::handle id, py::handle privileged, py::handle workspace_id) {
    return self.attr("get_entity")(id, py::arg("privileged") = privileged, py::arg("workspace_id") = workspace_id);
}

// Signature shared by the three list requests. The order must match the lambda parameters: self,
// workspace_id, entity_id if asked for, names, include_params, privileged, limit, offset. That
// makes eight with the entity and seven without. The lambdas take plain handles throughout, so a
// swapped pair would still compile. None of these has a default, so callers must pass them all.
std::vector<kt::Param> list_request_params(bool with_entity) {
    std::vector<kt::Param> p{arg("self"), kwonly("workspace_id").ann("int")};
    if (with_entity) p.push_back(kwonly("entity_id").ann("int"));
    for (auto&& extra : {kwonly("entity_type_names").ann("Optional[List[str]]"), kwonly("include_params").ann("bool"),
                         kwonly("privileged").ann("bool"), kwonly("limit").ann("int"), kwonly("offset").ann("int")})
        p.push_back(extra);
    return p;
}

// One page of the root, children or sibling list; `tail` follows the entity in the path.
py::tuple list_page(py::handle self, py::handle workspace_id, py::handle entity_id, const char* tail,
                    py::handle names, py::handle include_params, py::handle privileged, py::handle limit,
                    py::handle offset) {
    // Comes before the shortcut below, so a wrong privileged flag is reported even when the list
    // of names is empty.
    check_privileged(self, privileged);
    // None means no filter by type, while an empty list can match nothing. The second case is
    // answered here as a count of 0 with no items, without sending a request.
    if (!names.is_none() && kt::len(names) == 0) return py::make_tuple(0, py::list());
    // A null entity handle asks for the root list. For workspace 7 the path stays
    // "workspaces/7/entities/"; with entity 42 and the tail "entities/" it becomes
    // "workspaces/7/entities/42/entities/".
    std::string path = "workspaces/" + segment(workspace_id) + "/entities/";
    if (entity_id) path += segment(entity_id) + "/" + tail;
    py::object query = entity_query(self, include_params, privileged, names, limit, offset);
    py::object response = send(self, "get", path, query);
    int status = status_of(response);
    // The body is decoded only after a 200. For the root list just 403 means not found, and a 404
    // there ends as InternalError; for an entity's relatives both codes mean not found.
    if (status != 200) {
        if (!entity_id && status == 403)
            raise_error("EntityNotFoundError", "Could not find root entities, or you do not have permission to access");
        // The wording is picked by comparing the tail, and any tail other than "entities/" is
        // reported as siblings. A new kind of list needs its own wording here.
        if (entity_id && (status == 403 || status == 404))
            raise_error("EntityNotFoundError", std::string("Could not find ") +
                                                   (std::string(tail) == "entities/" ? "children" : "siblings") +
                                                   " of entity with id " + kt::text_of(entity_id) +
                                                   ", or you do not have permission to access");
        // Also taken for the -1 that `status_of` returns for a status it cannot read as a number
        // from 0 to 999.
        raise_bare("InternalError");
    }
    return resolved_page(self, workspace_id, response);
}

// Built on the first call and then handed out by reference, so children and siblings share one
// signature. Here include_params comes before the type names, the reverse of list_request_params;
// the lambdas that use it follow this order.
const std::vector<kt::Param>& relatives_request_params() {
    static const std::vector<kt::Param> p{arg("self"), arg("entity_id").ann("int"),
                                          kwonly("include_params", t()).ann("bool"),
                                          kwonly("entity_type_names", none()).ann("List[str]"),
                                          kwonly("privileged", f()).ann("bool"), kwonly("workspace_id", none()).ann("int")};
    return p;
}

// `which` is the name of the method to call on the entity reference, "children" or "siblings". The
// privileged flag is passed twice, once for the starting entity and once for the list made from
// it.
py::object relatives(py::handle self, const char* which, py::handle entity_id, py::handle include_params,
                     py::handle names, py::handle privileged, py::handle workspace_id) {
    return get_entity(self, entity_id, privileged, workspace_id)
        .attr(which)(py::arg("include_params") = include_params, py::arg("entity_type_names") = names,
                     py::arg("privileged") = privileged);
}

// The public readers: each makes a lazy reference or list and sends nothing.
void add_lazy_readers(kt::ClassBuilder& b) {
    b.method("get_entity",
             {arg("self"), arg("id_").ann("int"), kwonly("privileged", f()).ann("bool"),
              kwonly("workspace_id", none()).ann("int")},
             [](py::handle self, py::handle id, py::handle privileged, py::handle workspace_id) {
                 // Resolved at once, so a missing workspace raises in this call and not later when
                 // the entity is used.
                 py::object workspace = effective_workspace(workspace_id);
                 py::list ops;
                 // The reference is described by a starting id and a list of steps; a fresh one
                 // holds the single step "origin" with its privileged flag. The flag is only
                 // recorded here, and `_request_entity` checks it before sending.
                 ops.append(py::make_tuple("origin", privileged));
                 return global("Entity")(py::arg("api") = self, py::arg("workspace_id") = workspace,
                                         py::arg("origin_id") = id, py::arg("operations") = ops);
             },
             {"Entity", privileged_doc("Get the entity with given id.\n\n:param id_: entity id\n"
                                       ":param workspace_id: (optional) Provide id if you want to access resource "
                                       "from outside the context of the app")});
    b.method("get_entity_type",
             {arg("self"), arg("id_").ann("int"), kwonly("workspace_id", none()).ann("int")},
             [](py::handle self, py::handle id, py::handle workspace_id) {
                 // Unlike its neighbours this reader calls the request method straight away, so an
                 // unknown id raises ResourceNotFoundError here. `_request_entity_type` is
                 // memoised, so a repeated call may be answered from the cache.
                 return self.attr("_request_entity_type")(py::arg("workspace_id") = effective_workspace(workspace_id),
                                                          py::arg("entity_type_id") = id);
             },
             {"EntityType", "Get the entity type with given id.\n\n:param id_: entity_type_id\n:param workspace_id: "
                            "(optional) Provide workspace id if you want to access entity types outside the context "
                            "of the app."});
    b.method("get_entity_types", {arg("self"), kwonly("workspace_id", none()).ann("int")},
             [](py::handle self, py::handle workspace_id) {
                 // The workspace is resolved while the arguments are put together, so the list is
                 // not made when there is none.
                 return global("EntityTypeList")(py::arg("api") = self,
                                                 py::arg("workspace_id") = effective_workspace(workspace_id));
             },
             {"EntityTypeList", "Get the entity types.\n\n:param workspace_id: (optional) Provide id if you want to "
                                "access resource from outside the context of the app"});
    b.method("get_root_entities",
             {arg("self"), kwonly("include_params", t()).ann("bool"), kwonly("entity_type_names", none()).ann("List[str]"),
              kwonly("privileged", f()).ann("bool"), kwonly("workspace_id", none()).ann("int")},
             [](py::handle self, py::handle include_params, py::handle names, py::handle privileged,
                py::handle workspace_id) {
                 py::object workspace = effective_workspace(workspace_id);
                 // The root relation has no starting entity, hence the None origin. The privileged
                 // flag is handed on unchecked; `list_page` checks it when a page is requested.
                 return global("EntityList")(py::arg("api") = self, py::arg("workspace_id") = workspace,
                                             py::arg("relation") = "root", py::arg("origin") = py::none(),
                                             py::arg("entity_type_names") = names,
                                             py::arg("include_params") = include_params,
                                             py::arg("privileged") = privileged);
             },
             {"EntityList", privileged_doc("Get the root entities.")});
    b.method("get_entity_parent",
             {arg("self"), arg("entity_id").ann("int"), kwonly("privileged", f()).ann("bool"),
              kwonly("workspace_id", none()).ann("int")},
             [](py::handle self, py::handle id, py::handle privileged, py::handle workspace_id) {
                 // Builds the reference first and then asks it for its parent, so the workspace
                 // fallback and its error come from `get_entity`. The flag is given to both steps,
                 // since each may lead to its own request.
                 return get_entity(self, id, privileged, workspace_id).attr("parent")(py::arg("privileged") = privileged);
             },
             {"Entity", privileged_doc("Get the parent of the entity with given id.")});
    b.method("get_entity_children", relatives_request_params(),
             [](py::handle self, py::handle id, py::handle include_params, py::handle names, py::handle privileged,
                py::handle workspace_id) {
                 // The workspace goes only into making the starting entity; the list gets it from
                 // there.
                 return relatives(self, "children", id, include_params, names, privileged, workspace_id);
             },
             {"EntityList", privileged_doc("Get the children of the entity with given id.")});
    b.method("get_entity_siblings", relatives_request_params(),
             [](py::handle self, py::handle id, py::handle include_params, py::handle names, py::handle privileged,
                py::handle workspace_id) {
                 // Differs from the children reader only in the method name that is called on the
                 // entity.
                 return relatives(self, "siblings", id, include_params, names, privileged, workspace_id);
             },
             {"EntityList", privileged_doc("Get the siblings of the entity with given id.")});
    b.method("get_entity_revisions",
             {arg("self"), arg("entity_id").ann("int"), kwonly("privileged", f()).ann("bool"),
              kwonly("workspace_id", none()).ann("int")},
             [](py::handle self, py::handle id, py::handle privileged, py::handle workspace_id) {
                 // `revisions` gets no argument, so the privileged flag reaches it only through
                 // the origin step recorded by `get_entity`.
                 return get_entity(self, id, privileged, workspace_id).attr("revisions")();
             },
             {"EntityRevisionList", privileged_doc("Get all revisions of the entity with given id.\n\n"
                                                   ":param entity_id: id of the entity to get the revisions from.")});
    b.method("get_entities_by_type",
             {arg("self"), arg("entity_type_name").ann("str"), kwonly("include_params", t()).ann("bool"),
              kwonly("privileged", f()).ann("bool"), kwonly("workspace_id", none()).ann("int")},
             [](py::handle self, py::handle name, py::handle include_params, py::handle privileged,
                py::handle workspace_id) {
                 py::object workspace = effective_workspace(workspace_id);
                 // This reader checks the flag itself because `_request_entities_by_type` does
                 // not. The workspace is resolved first, so with both wrong the workspace error is
                 // the one seen.
                 check_privileged(self, privileged);
                 // EntityList takes a list of names for each relation, so the single type name is
                 // wrapped: "folder" is passed as ["folder"].
                 py::list names;
                 names.append(name);
                 return global("EntityList")(self, py::arg("workspace_id") = workspace, py::arg("relation") = "types",
                                             py::arg("origin") = py::none(), py::arg("entity_type_names") = names,
                                             py::arg("include_params") = include_params,
                                             py::arg("privileged") = privileged);
             },
             {"EntityList", privileged_doc("Get all entities of the given type.\n\n:param entity_type_name: entity "
                                           "type to get all entities for.\n:param workspace_id: (optional) Provide id "
                                           "if you want to access resource from outside the context of the app")});
}

// One entity, or its parent.
void add_single_entity_requests(kt::ClassBuilder& b) {
    b.method("_request_entity",
             {arg("self"), kwonly("workspace_id").ann("int"), kwonly("entity_id").ann("int"),
              kwonly("include_params").ann("bool"), kwonly("privileged").ann("bool")},
             [](py::handle self, py::handle workspace_id, py::handle entity_id, py::handle include_params,
                py::handle privileged) {
                 // Runs before the path and the query are built, so a refused flag sends nothing.
                 check_privileged(self, privileged);
                 std::string path = "workspaces/" + segment(workspace_id) + "/entities/" + segment(entity_id) + "/";
                 // Only the two flags are given. Names, limit and offset keep their None defaults
                 // and so stay out of the query, since one entity has no pages.
                 py::object query = self.attr("_entity_query_params")(py::arg("include_params") = include_params,
                                                                      py::arg("privileged") = privileged);
                 py::object response = send(self, "get", path, query);
                 int status = status_of(response);
                 // Both codes raise the same error, and the message names both possible reasons,
                 // so callers cannot tell a missing entity from a forbidden one.
                 if (status == 403 || status == 404)
                     raise_error("EntityNotFoundError", "Could not find entity with id " + kt::text_of(entity_id) +
                                                            ", or you do not have permission to access");
                 if (status != 200) raise_bare("InternalError");
                 // Reached only with status 200, so an error body is never read as an entity.
                 return resolved_entity(self, workspace_id, json_of(response));
             },
             {"_ResolvedEntity"});
    b.method("_request_parent_entity",
             {arg("self"), kwonly("workspace_id").ann("int"), kwonly("entity_id").ann("int"),
              kwonly("include_params").ann("bool"), kwonly("privileged").ann("bool")},
             [](py::handle self, py::handle workspace_id, py::handle entity_id, py::handle include_params,
                py::handle privileged) {
                 check_privileged(self, privileged);
                 // For workspace 7 and entity 42 this gives "workspaces/7/entities/42/parent/".
                 std::string path =
                     "workspaces/" + segment(workspace_id) + "/entities/" + segment(entity_id) + "/parent/";
                 py::object query = self.attr("_entity_query_params")(py::arg("include_params") = include_params,
                                                                      py::arg("privileged") = privileged);
                 py::object response = send(self, "get", path, query);
                 std::string id = kt::text_of(entity_id);
                 // The cases need no break: the 200 case returns and the raise functions never
                 // come back. Dropping [[noreturn]] from them would let the compiler see paths
                 // without a return value.
                 switch (status_of(response)) {
                     case 200: return resolved_entity(self, workspace_id, json_of(response));
                     // 204 means the entity exists but stands at the top, and it has no body to
                     // decode. It raises the same class as a missing entity, so only the message
                     // tells the two apart.
                     case 204: raise_error("EntityNotFoundError", "Entity " + id + " has no parent");
                     case 403: raise_error("EntityNotFoundError", "Not permitted to access parent of entity with id " + id);
                     case 404: raise_error("EntityNotFoundError", "Entity " + id + " not found");
                     default: raise_bare("InternalError");
                 }
             },
             {"_ResolvedEntity"});
}

// The pages of an entity's children, siblings and revisions, and of the root entities.
void add_relative_page_requests(kt::ClassBuilder& b) {
    b.method("_request_children_entities", list_request_params(true),
             [](py::handle self, py::handle workspace_id, py::handle entity_id, py::handle names,
                py::handle include_params, py::handle privileged, py::handle limit, py::handle offset) {
                 // The tail does two jobs in `list_page`: it ends the path and selects the word
                 // used in the error message.
                 return list_page(self, workspace_id, entity_id, "entities/", names, include_params, privileged, limit,
                                  offset);
             },
             {"Tuple[int, List[_ResolvedEntity]]"});
    b.method("_request_sibling_entities", list_request_params(true),
             [](py::handle self, py::handle workspace_id, py::handle entity_id, py::handle names,
                py::handle include_params, py::handle privileged, py::handle limit, py::handle offset) {
                 // Same request as for children apart from the tail, so the empty names shortcut
                 // and the status rules hold here too.
                 return list_page(self, workspace_id, entity_id, "siblings/", names, include_params, privileged, limit,
                                  offset);
             },
             {"Tuple[int, List[_ResolvedEntity]]"});
    b.method("_request_root_entities", list_request_params(false),
             [](py::handle self, py::handle workspace_id, py::handle names, py::handle include_params,
                py::handle privileged, py::handle limit, py::handle offset) {
                 // The null handle is what selects the root list. The empty tail is not used then,
                 // because `list_page` appends it only together with an entity id.
                 return list_page(self, workspace_id, py::handle(), "", names, include_params, privileged, limit,
                                  offset);
             },
             {"Tuple[int, List[_ResolvedEntity]]"});
    // Does not share list_request_params, because revisions have no filter by entity type; the
    // lambda therefore takes seven handles with include_params directly after the entity id.
    b.method("_request_entity_revisions",
             {arg("self"), kwonly("workspace_id").ann("int"), kwonly("entity_id").ann("int"),
              kwonly("include_params").ann("bool"), kwonly("privileged").ann("bool"), kwonly("limit").ann("int"),
              kwonly("offset").ann("int")},
             [](py::handle self, py::handle workspace_id, py::handle entity_id, py::handle include_params,
                py::handle privileged, py::handle limit, py::handle offset) {
                 check_privileged(self, privileged);
                 py::dict q;
                 // The query is made by hand because this request sends "param_types" without the
                 // "properties" key that `_entity_query_params` adds. With include_params=False,
                 // privileged=False, limit=50 and offset=100 it holds param_types "false", limit
                 // 50, offset 100 and privileged "false".
                 kt::put(q, "param_types", kt::get(py::str(include_params), "lower")());
                 kt::put(q, "limit", limit);
                 kt::put(q, "offset", offset);
                 // Merged in from the shared helper so that the flag is spelled the same way in
                 // every query.
                 for (auto item : privileged_query(privileged)) q[item.first] = item.second;
                 std::string path =
                     "workspaces/" + segment(workspace_id) + "/entities/" + segment(entity_id) + "/revisions/";
                 py::object response = send(self, "get", path, q);
                 int status = status_of(response);
                 if (status == 403 || status == 404)
                     raise_error("EntityNotFoundError", "Could not obtain revisions of entity with id " +
                                                            kt::text_of(entity_id) + ", or you do not have permission to access");
                 if (status != 200) raise_bare("InternalError");
                 // Looked up once before the page is read. This reader takes the workspace id
                 // along with each item, which the one for entity types does not.
                 py::object reader = kt::get(global("EntityRevision"), "_from_json");
                 return page_of(json_of(response), [&](py::handle item) { return reader(self, workspace_id, item); });
             },
             {"Tuple[int, List[EntityRevision]]"});
}

// Entity types, a type's id by name, and the pages of one type's entities.
void add_type_requests(kt::ClassBuilder& b) {
    b.method("_request_entity_types",
             {arg("self"), kwonly("workspace_id").ann("int"), kwonly("limit").ann("int"), kwonly("offset").ann("int")},
             [](py::handle self, py::handle workspace_id, py::handle limit, py::handle offset) {
                 // There is no privileged flag among the parameters, so the query holds the two
                 // paging values only.
                 py::dict q;
                 kt::put(q, "limit", limit);
                 kt::put(q, "offset", offset);
                 py::object response = send(self, "get", "workspaces/" + segment(workspace_id) + "/entity_types/", q);
                 // A 403 or 404 gets no wording of its own here and ends as InternalError like any
                 // other status but 200.
                 if (status_of(response) != 200) raise_bare("InternalError");
                 py::object reader = kt::get(global("EntityType"), "_from_json");
                 return page_of(json_of(response), [&](py::handle item) { return reader(self, item); });
             },
             {"Tuple[int, List[EntityType]]"});
    b.method("_request_entity_type",
             {arg("self"), kwonly("workspace_id").ann("int"), kwonly("entity_type_id").ann("int")},
             [](py::handle self, py::handle workspace_id, py::handle entity_type_id) {
                 std::string path = "workspaces/" + segment(workspace_id) + "/entity_types/" + segment(entity_type_id) + "/";
                 // Sent without query parameters, so `send` leaves the `params` keyword out.
                 py::object response = send(self, "get", path);
                 int status = status_of(response);
                 // Entity types raise ResourceNotFoundError where entities raise
                 // EntityNotFoundError, so a handler for one does not by itself name the other.
                 if (status == 403 || status == 404)
                     raise_error("ResourceNotFoundError", "Could not find entity type with id " + kt::text_of(entity_type_id) +
                                                              ", or you do not have permission to access");
                 if (status != 200) raise_bare("InternalError");
                 return kt::get(global("EntityType"), "_from_json")(self, json_of(response));
             },
             {"EntityType"});
    b.method("_request_entity_type_id", {arg("self"), arg("workspace_id").ann("int"), arg("entity_type_name").ann("str")},
             [](py::handle self, py::handle workspace_id, py::handle name) -> py::object {
                 // The iterator receives the bound request method and adds limit and offset to
                 // each call itself; passing either here would raise a TypeError. With a limit of
                 // 100 and a count of 250 it asks at offsets 0, 100 and 200, then stops because
                 // 300 is not below 250.
                 py::object pages = global("_iter_paginated_response")(self.attr("_request_entity_types"),
                                                                       py::arg("workspace_id") = workspace_id);
                 // Returns at the first equal name, and as pages are fetched lazily the later ones
                 // are then not requested. An unknown name costs a walk over all the pages before
                 // the ValueError.
                 for (py::handle type : pages)
                     if (kt::rich_equals(kt::get(type, "name"), name)) return kt::get(type, "id");
                 kt::raise_value_error("Entity type '" + kt::text_of(name) + "' does not exist");
             },
             {"int"});
    b.method("_request_entities_by_type",
             {arg("self"), kwonly("workspace_id").ann("int"), kwonly("entity_type_id").ann("int"),
              kwonly("include_params").ann("bool"), kwonly("privileged").ann("bool"), kwonly("limit").ann("int"),
              kwonly("offset").ann("int")},
             [](py::handle self, py::handle workspace_id, py::handle entity_type_id, py::handle include_params,
                py::handle privileged, py::handle limit, py::handle offset) {
                 // The type stands in the path as an id, so the names filter is None and stays out
                 // of the query. The flag is not checked in this method; the public
                 // `get_entities_by_type` does that when its list is made.
                 py::object query = entity_query(self, include_params, privileged, py::none(), limit, offset);
                 std::string path =
                     "workspaces/" + segment(workspace_id) + "/entity_types/" + segment(entity_type_id) + "/entities/";
                 py::object response = send(self, "get", path, query);
                 // An unknown type id is not told apart from other failures: each status but 200
                 // raises InternalError.
                 if (status_of(response) != 200) raise_bare("InternalError");
                 return resolved_page(self, workspace_id, response);
             },
             {"Tuple[int, List[_ResolvedEntity]]"});
}

}  // namespace

// Must run before the memoising loop in declare_request_layer, which refers by name to request
// methods registered here. A new page request that should be cached has to be added to that list
// as well.
void add_entity_reads(kt::ClassBuilder& b) {
    add_lazy_readers(b);
    add_single_entity_requests(b);
    add_relative_page_requests(b);
    add_type_requests(b);
}

}  // namespace kalvos::hubclient
