// Entity: a lazy reference (an origin id and a chain of steps) that fetches its data when first
// read and keeps it; its operations hand its client, workspace and id on to one request or list.
// Workspace: a workspace record whose methods reach the entities inside it.
#include "hubclient_module.hpp"

namespace kalvos::hubclient {

namespace {

using kt::arg;
using kt::kwonly;


// Hands the list this reference itself as its origin instead of an id. The fields read here are
// plain ones, so this function resolves nothing, and names given as None go on as None.
py::object entity_list(py::handle self, const char* relation, py::handle include_params, py::handle names,
                       py::handle privileged) {
    // The class is looked up by name in the module's globals at each call, so a replacement put
    // there takes effect.
    return global("EntityList")(py::arg("api") = kt::get<"_api">(self),
                                py::arg("workspace_id") = kt::get<"_workspace_id">(self),
                                py::arg("relation") = relation, py::arg("origin") = self,
                                py::arg("entity_type_names") = names, py::arg("include_params") = include_params,
                                py::arg("privileged") = privileged);
}

// Goes through the Python attribute and not straight to resolve_chain, so a `_resolve` overridden
// in a subclass or replaced on the class is used by the properties too.
py::object resolve(py::handle self, bool include_params) {
    return self.attr("_resolve")(py::arg("include_params") = include_params);
}

// One step is taken to be the origin step, so the entity's id is `_origin_id` and is known without
// a request. parent() adds a step, so the references it returns fail this test and have to be
// resolved to learn their id.
bool single_step(py::handle self) { return kt::len(kt::get<"_operations">(self)) == 1; }

// The privileged flag of the last step, for the operations without a flag of their own.
py::object last_flag(py::handle self) {
    // Index -1 is the newest step, and item 1 of a step is its flag. With [("origin", False),
    // ("parent", True)] the result is True. The chain must hold at least one step.
    py::object last = kt::get<"_operations">(self)[py::int_(-1)];
    return last[py::int_(1)];
}

// The data of the entity at the end of the chain: kept data when it suffices, else one request per
// parent step (the origin itself only for a chain of one step).
py::object resolve_chain(py::handle self, py::handle include_params) {
    py::object held = kt::get<"_resolved">(self);
    // A kept record does for a caller who wants no params. One without params is passed over when
    // params are wanted, and the chain is requested again. include_params is tested first, so
    // reading just a name does not touch `_last_saved_params`, whose first read may have to
    // deserialise waiting values.
    if (!held.is_none() && (!kt::truthy(include_params) || !kt::get<"_last_saved_params">(held).is_none()))
        return held;
    py::object api = kt::get<"_api">(self);
    py::object workspace_id = kt::get<"_workspace_id">(self);
    // Starts at the origin and moves up one level with each parent step that is followed by
    // another.
    py::object id = kt::get<"_origin_id">(self);
    // A snapshot: the requests may run app code.
    py::list steps = kt::steal(PySequence_List(kt::get<"_operations">(self).ptr()));
    size_t n = steps.size();
    // Stays None when the chain is empty, as no step then assigns it.
    py::object resolved = py::none();
    // With origin id 7 and the steps origin, parent, parent, the origin step sends nothing. The
    // first parent request asks for the parent of 7 without params. If that is entity 4, the
    // second asks for the parent of 4 with the caller's include_params, and its answer is the
    // result: two requests in all.
    for (size_t i = 0; i < n; ++i) {
        // Each request uses the flag stored with its own step, so one chain can mix privileged and
        // ordinary steps.
        auto [relation, privileged] = unpack_pair(steps[i]);
        if (text_equals(relation, "origin")) {
            // In a longer chain the origin's record is not needed, because the first parent
            // request takes the origin id, which is known already.
            if (n == 1)
                resolved = api.attr("_request_entity")(py::arg("workspace_id") = workspace_id,
                                                       py::arg("entity_id") = id,
                                                       py::arg("include_params") = include_params,
                                                       py::arg("privileged") = privileged);
        } else if (text_equals(relation, "parent")) {
            // Tells the entity the caller asked for from those that are merely passed through to
            // learn an id.
            bool last = i + 1 == n;
            // Steps on the way never ask for params.
            resolved = api.attr("_request_parent_entity")(
                py::arg("workspace_id") = workspace_id, py::arg("entity_id") = id,
                py::arg("include_params") = last ? py::reinterpret_borrow<py::object>(include_params) : f(),
                py::arg("privileged") = privileged);
            // The next step starts from the entity just received. After the last step no id is
            // needed.
            if (!last) id = kt::get<"id">(resolved);
        } else {
            // A relation other than "origin" and "parent" ends the resolution here. Steps before
            // it may have sent their requests by then, but nothing has been stored on the
            // reference.
            kt::raise_not_implemented();
        }
    }
    // Stored once the whole chain has succeeded. When a step throws, the reference keeps what it
    // held before, and the next read starts again from the origin.
    kt::set(self, "_resolved", resolved);
    return resolved;
}

// _api.<request>(<the id>[, value], privileged=..., workspace_id=<this reference's>): the id first,
// so that a failing resolution ends the write before its request.
py::object write(py::handle self, const char* request, py::handle value, py::handle privileged) {
    // Costs no request for a one-step chain or for a reference that already holds its record.
    // Otherwise the chain is resolved here, without params.
    py::object id = kt::get<"id">(self);
    // A null handle means the request takes no value, as for delete. Python's None is a non-null
    // handle and would be passed on as a real second argument.
    py::tuple args = value ? py::make_tuple(id, value) : py::make_tuple(id);
    py::dict kwargs;
    kt::put(kwargs, "privileged", privileged);
    kt::put(kwargs, "workspace_id", kt::get<"_workspace_id">(self));
    // The request's name is known at run time only, so the bound method is fetched by that text
    // and called with a tuple and a dict.
    py::object call = kt::get(kt::get<"_api">(self), request);
    // The client's answer is returned as it is. `_resolved` of this reference is not touched, so a
    // record it already holds stays as it was before the write.
    return kt::steal(PyObject_Call(call.ptr(), args.ptr(), kwargs.ptr()));
}

// Compares the exact type, so subclasses of int are refused as well: True fails although Python
// counts it as an int. The text "7" gives "Incorrect entity id '7' (must be integer)".
void check_origin_id(py::handle origin_id) {
    if (!Py_IS_TYPE(origin_id.ptr(), &PyLong_Type))
        kt::raise_type_error("Incorrect entity id '" + kt::text_of(origin_id) + "' (must be integer)");
}

// The signature shared by children and siblings. Its order must match the arguments of both
// lambdas: self, include_params, names, privileged.
std::vector<kt::Param> relatives_params() {
    return {arg("self"), kwonly("include_params", t()).ann("bool"),
            kwonly("entity_type_names", none()).ann("List[str]"), kwonly("privileged", f()).ann("bool")};
}

// Used by Entity.compute as it stands and by Workspace.entity_compute with one more parameter line
// added. That line brings its own leading newline, so this text must not end with one.
constexpr const char* kComputeDoc =
    "Run a callable controller method of the entity (a view, button, step or preprocess method) with the given "
    "params and return its return value.\n\n"
    ":param method_name: name of the controller method.\n"
    ":param params: the params with which the method runs.\n"
    ":param timeout: Maximum job duration after which it will time out";

// Builds the Python class Entity. The bodies mostly reach each other through Python attributes
// such as `id` and `_resolve`, so overriding one of these in a subclass affects the methods that
// use it. The chain of calls on the builder is broken off twice, to register an entry that has
// just been added.
void declare_entity_class(py::module_& m) {
    kt::ClassBuilder b(kModule, "Entity");
    b.doc("Do not instantiate this class directly, it is created by the API.")
        .method("__init__",
                {arg("self"), arg("api").ann("'_API'"), arg("workspace_id").ann("int"), arg("origin_id").ann("int"),
                 arg("operations").ann("List[Tuple[str, bool]]"), arg("resolved", none()).ann("_ResolvedEntity")},
                [](py::handle self, py::handle api, py::handle workspace_id, py::handle origin_id,
                   py::handle operations, py::handle resolved) {
                    // Comes before the store, so a refused id leaves the object without any of its
                    // fields.
                    check_origin_id(origin_id);
                    // make_entity sets the same five attributes without running this body. A field
                    // added here has to be added there too, or entities built directly will lack
                    // it.
                    store(self, {{"_api", api}, {"_workspace_id", workspace_id}, {"_origin_id", origin_id},
                                 {"_operations", operations}, {"_resolved", resolved}});
                });
    // Must follow the method call that adds `__init__` to the class body. The pointer kept here is
    // what builds_with is given to decide whether an entity may be built without calling its
    // class.
    own().entity_init = register_entry(b, "__init__");
    b.method("__repr__", {arg("self")},
                [](py::handle self) {
                    // Never a request: kept data, or the origin of a one-step chain.
                    py::object name = kt::get<"__name__">(kt::get<"__class__">(self));
                    // Both properties are answered from the kept record: name needs no params, and
                    // id either is the origin id or comes from that same record.
                    if (!kt::get<"_resolved">(self).is_none())
                        return format_text("%S(id=%S, name=%S)", {name, kt::get<"id">(self), kt::get<"name">(self)});
                    if (single_step(self)) return format_text("%S(id=%S)", {name, kt::get<"_origin_id">(self)});
                    // An unresolved chain of several steps knows just its origin's id, which is
                    // not the id of the entity it stands for, so the text is "Entity()" without
                    // one.
                    return format_text("%S()", {name});
                },
                {"str"})
        .class_method("_from_resolved",
                      {arg("cls"), arg("resolved").ann("_ResolvedEntity"), kwonly("workspace_id").ann("int")},
                      entity_from_resolved, {"'Entity'"});
    // Registered right after it is added, for the same reason as `__init__` above.
    own().entity_from_resolved = register_entry(b, "_from_resolved");
    // name, entity_type and last_saved_summary are content with any kept record. last_saved_params
    // asks for params, so it can cause a new request on a reference that was resolved without
    // them.
    b.property("name", [](py::handle self) { return kt::get<"name">(resolve(self, false)); }, nullptr,
                  {"str", "Name of the entity."})
        .property("entity_type", [](py::handle self) { return kt::get<"entity_type">(resolve(self, false)); },
                  nullptr, {"EntityType", "EntityType of the entity."})
        .property("id",
                  [](py::handle self) -> py::object {
                      // Lets an id be read, and a write be sent, without first fetching the
                      // entity.
                      if (single_step(self)) return kt::get<"_origin_id">(self);
                      // The id at the end of the chain: for origin 7 and one parent step it is the
                      // parent's id, not 7.
                      return kt::get<"id">(resolve(self, false));
                  },
                  nullptr, {"int", "id of the entity."})
        .property("last_saved_params",
                  [](py::handle self) { return kt::get<"last_saved_params">(resolve(self, true)); }, nullptr,
                  {"Munch", " Get the params of the last saved entity revision. "})
        .property("last_saved_summary",
                  [](py::handle self) { return kt::get<"last_saved_summary">(resolve(self, false)); }, nullptr,
                  {"Munch", " Get the summary of the last saved entity revision. "})
        .method("parent", {arg("self"), kwonly("privileged", f()).ann("bool")},
                [](py::handle self, py::handle privileged) {
                    // A copy, since appending to the list held by this reference would turn the
                    // reference itself into its parent.
                    py::list steps = kt::steal(PySequence_List(kt::get<"_operations">(self).ptr()));
                    // The flag is stored with the step and used when the chain is resolved; no
                    // request is sent here.
                    steps.append(py::make_tuple("parent", privileged));
                    // The new reference gets the same origin id and no record, so it resolves from
                    // the origin even when this one is resolved already. It is made from the
                    // module's Entity, also when self is of a subclass.
                    return global("Entity")(kt::get<"_api">(self), kt::get<"_workspace_id">(self),
                                            kt::get<"_origin_id">(self), steps);
                },
                {"'Entity'", privileged_doc("Get the parent of the entity.")})
        .method("children", relatives_params(),
                [](py::handle self, py::handle include_params, py::handle names, py::handle privileged) {
                    return entity_list(self, "children", include_params, names, privileged);
                },
                {"'EntityList'",
                 privileged_doc("Get the children of the entity.\n\n:param include_params: True to include the "
                                "params of the children.\n:param entity_type_names: only the children of the "
                                "defined type(s) (default = None, returns all).")})
        .method("siblings", relatives_params(),
                [](py::handle self, py::handle include_params, py::handle names, py::handle privileged) {
                    return entity_list(self, "siblings", include_params, names, privileged);
                },
                {"'EntityList'",
                 privileged_doc("Get the siblings of the entity.\n\n:param include_params: True to include the "
                                "params of the siblings.\n:param entity_type_names: only the siblings of the "
                                "defined type(s) (default = None, returns all).")})
        .method("get_file", {arg("self")},
                [](py::handle self) {
                    // For a reference that has to be resolved first, a failure shows here, before
                    // the file is asked for.
                    py::object id = kt::get<"id">(self);
                    // The flag comes from the chain: entity.parent(privileged=True).get_file()
                    // asks with True, while an entity made by make_entity has an origin step with
                    // False.
                    return kt::get<"_api">(self).attr("get_entity_file")(
                        id, py::arg("privileged") = last_flag(self),
                        py::arg("workspace_id") = kt::get<"_workspace_id">(self));
                },
                {"File", "Get the file of the entity.\n\n:return: File object (SourceType.URL)\n"
                         ":raises ValueError: if the entity does not have a file."})
        .method("create_child",
                {arg("self"), arg("entity_type_name").ann("str"), arg("name").ann("str"),
                 kwonly("params", none()).ann("Union[dict, Munch]"), kwonly("privileged", f()).ann("bool"),
                 kt::varkw("kwargs")},
                [](py::handle self, py::handle type_name, py::handle name, py::handle params, py::handle privileged,
                   py::dict kwargs) {
                    // Resolved first, so that a chain that cannot be resolved creates nothing.
                    py::object id = kt::get<"id">(self);
                    // Copied because entries are added below, and the dict received should stay as
                    // it was.
                    py::dict call = kwargs.attr("copy")();
                    // The child goes in this entity's workspace, unless the caller names one.
                    if (!kt::item(call, "workspace_id")) kt::put(call, "workspace_id", kt::get<"_workspace_id">(self));
                    // params and privileged are declared parameters of their own, so they do not
                    // arrive in kwargs and have to be added. params left at None is passed on as
                    // None.
                    kt::put(call, "params", params);
                    kt::put(call, "privileged", privileged);
                    py::tuple args = py::make_tuple(id, type_name, name);
                    py::object create = kt::get<"create_child_entity">(kt::get<"_api">(self));
                    // Other keywords the caller gave go along unchecked by this method.
                    return kt::steal(PyObject_Call(create.ptr(), args.ptr(), call.ptr()));
                },
                {"'Entity'",
                 write_doc("Create a child entity. The entity type must be a child type of this entity's type; "
                           "file-type entities cannot be created this way.",
                           "a later `Entity.children` list",
                           ":param entity_type_name: type of the new entity.\n:param name: name of the new "
                           "entity.\n:param params: params of the new entity.")})
        .method("revisions", {arg("self")},
                [](py::handle self) {
                    // The list receives the reference itself, not its id, so nothing is resolved
                    // at this point. The flag of the last step stands in for the one this method
                    // does not take.
                    return global("EntityRevisionList")(kt::get<"_api">(self), py::arg("entity") = self,
                                                        py::arg("privileged") = last_flag(self));
                },
                {"'EntityRevisionList'", "Get all revisions of the entity."})
        .method("delete", {arg("self"), kwonly("privileged", f()).ann("bool")},
                [](py::handle self, py::handle privileged) { write(self, "delete_entity", {}, privileged); },
                {"None", privileged_doc("Delete the entity.")})
        .method("set_params",
                {arg("self"), arg("params").ann("Union[dict, Munch]"), kwonly("privileged", f()).ann("bool")},
                [](py::handle self, py::handle params, py::handle privileged) {
                    return write(self, "set_entity_params", params, privileged);
                },
                {"'Entity'", write_doc("Store the params as a new revision of the entity.", "`Entity.last_saved_params`",
                                       ":param params: params to be stored on the new revision.")})
        .method("rename", {arg("self"), arg("name").ann("str"), kwonly("privileged", f()).ann("bool")},
                [](py::handle self, py::handle name, py::handle privileged) {
                    return write(self, "rename_entity", name, privileged);
                },
                {"'Entity'", write_doc("Rename the entity by creating a revision.", "`Entity.name`",
                                       ":param name: the new name.")})
        .method("_resolve", {arg("self"), kwonly("include_params").ann("bool")}, resolve_chain, {"_ResolvedEntity"})
        .method("compute",
                {arg("self"), arg("method_name").ann("str"), kwonly("params").ann("Union[dict, Munch]"),
                 kwonly("timeout", none()).ann("int")},
                [](py::handle self, py::handle method_name, py::handle params, py::handle timeout) {
                    // Fetched before the call is put together; for a longer unresolved chain this
                    // sends the parent requests.
                    py::object id = kt::get<"id">(self);
                    return kt::get<"_api">(self).attr("entity_compute")(
                        py::arg("workspace_id") = kt::get<"_workspace_id">(self), py::arg("entity_id") = id,
                        py::arg("method_name") = method_name, py::arg("params") = params,
                        py::arg("timeout") = timeout);
                },
                {"dict", kComputeDoc});
    // Done last, when the class body is complete. The name set here is the one that
    // global("Entity") looks up in parent().
    m.attr("Entity") = b.build_plain();
}

// ---- workspace --------------------------------------------------------------------------------

void check_not_archived(py::handle self) {
    // Goes by the flag stored when the record was read and sends no request, so archiving the
    // workspace afterwards does not show on an object already held. None counts as not archived.
    if (kt::truthy(kt::get<"is_archived">(self)))
        raise_error("ResourceNotFoundError",
                    "Workspace is archived. Cannot access resources within an archived workspace.");
}

// Record class `cls`'s reader on a nested record given as keyword, none for null or {}.
py::object nested(const char* cls, py::handle api, py::handle record) {
    // The class is fetched by name once there is a record to read, so a workspace without an app
    // does not look up App at all.
    if (!kt::truthy(record)) return py::none();
    return kt::get<"_from_json">(global(cls))(api, py::arg("response_json") = record);
}

// Unlike Entity, a Workspace holds its data from construction on. Its methods add their own id as
// workspace_id to one call on the client.
void declare_workspace(py::module_& m) {
    kt::ClassBuilder w(kModule, "Workspace");
    w.doc("Workspace of the platform, with which further data within the workspace is fetched. Do not instantiate "
          "this class directly, it is created by the API.\n\n"
          "Example::\n\n"
          "    workspace = API(token=...).get_workspace(workspace_id)\n"
          "    for entity in workspace.get_root_entities():\n"
          "        ...\n"
          "    for entity_type in workspace.get_entity_types():\n"
          "        ...\n")
        .method("__init__",
                {arg("self"), arg("api").ann("'_API'"), arg("id_").ann("int"), arg("name").ann("str"),
                 arg("description").ann("str"), arg("visibility").ann("str"), arg("created_at").ann("str"),
                 arg("updated_at").ann("str"), arg("is_archived").ann("bool"), arg("app").ann("Optional[dict]"),
                 arg("app_version").ann("Optional[dict]"), arg("labels").ann("List[dict]"),
                 kt::varkw("kwargs").ann("Any")},
                [](py::handle self, py::handle api, py::handle id, py::handle name, py::handle description,
                   py::handle visibility, py::handle created_at, py::handle updated_at, py::handle is_archived,
                   py::handle app, py::handle app_version, py::handle labels, py::dict) {
                    // from_record passes the keys of the answer as keywords, so the parameter
                    // names above must equal those keys, except for id_, which takes "id". Keys
                    // without a parameter land in the last argument and are dropped.
                    store(self, {{"_api", api}, {"id", id}, {"name", name}, {"description", description},
                                 {"visibility", visibility}, {"created_at", created_at}, {"updated_at", updated_at},
                                 {"is_archived", is_archived}});
                    // The nested records are turned into objects here, with the same client; a
                    // missing one is stored as None.
                    kt::set(self, "app", nested("App", api, app));
                    kt::set(self, "app_version", nested("AppVersion", api, app_version));
                    // Null or empty labels leave this list empty, so code reading `labels` can
                    // loop over it without testing for None.
                    py::list converted;
                    if (kt::truthy(labels)) {
                        // Looked up once for the whole loop, and not at all when there are no
                        // labels.
                        py::object reader = kt::get<"_from_json">(global("Label"));
                        for (py::handle label : labels) converted.append(reader(api, py::arg("response_json") = label));
                    }
                    kt::set(self, "labels", converted);
                },
                {"None"})
        .method("__repr__", {arg("self")},
                [](py::handle self) {
                    // Takes the name from the object's own type, so a subclass shows its own. An
                    // archived workspace 3 called Demo reads "Workspace(id=3, name=Demo)
                    // [Archived]".
                    py::object text = format_text("%S(id=%S, name=%S)", {kt::get<"__name__">(own_class(self)),
                                                                         kt::get<"id">(self), kt::get<"name">(self)});
                    if (kt::truthy(kt::get<"is_archived">(self))) text = text + py::str(" [Archived]");
                    return text;
                },
                {"str"})
        .method("__eq__", {arg("self"), arg("other").ann("object")},
                [](py::handle self, py::handle other) {
                    // Other fields do not count: two records of one workspace are equal with
                    // different descriptions, but not when it was renamed between the two reads.
                    return equal_fields(self, other, global("Workspace"), {"name", "id"});
                },
                {"bool"})
        .class_method("_from_json", {arg("cls"), arg("api").ann("'_API'"), arg("response_json").ann("dict")},
                      [](py::handle cls, py::handle api, py::handle response_json) {
                          // Uses up the mapping it is given: "id" is taken out of it, so the same
                          // dict cannot be read a second time.
                          return from_record(cls, api, response_json);
                      },
                      {"'Workspace'"})
        .method("get_root_entities",
                {arg("self"), kwonly("include_params", t()).ann("bool"),
                 kwonly("entity_type_names", none()).ann("List[str]"), kwonly("privileged", f()).ann("bool")},
                [](py::handle self, py::handle include_params, py::handle names, py::handle privileged) {
                    // Placed before the client is touched, so an archived workspace raises without
                    // a request.
                    check_not_archived(self);
                    return kt::get<"_api">(self).attr("get_root_entities")(
                        py::arg("workspace_id") = kt::get<"id">(self), py::arg("entity_type_names") = names,
                        py::arg("include_params") = include_params, py::arg("privileged") = privileged);
                },
                {"'EntityList'",
                 privileged_doc("Get the root entities\n\n:param include_params: True to include the parameters of "
                                "the root entities.\n:param entity_type_names: Only filters the entities of the "
                                "defined type(s) (default = None, returns all).")})
        .method("get_entity", {arg("self"), arg("id_").ann("int"), arg("privileged", f()).ann("bool")},
                [](py::handle self, py::handle id, py::handle privileged) {
                    check_not_archived(self);
                    return kt::get<"_api">(self).attr("get_entity")(id, py::arg("privileged") = privileged,
                                                                    py::arg("workspace_id") = kt::get<"id">(self));
                },
                {"Entity", privileged_doc("Get the entity with given id\n\n:param id_: entity id")})
        .method("get_entity_types", {arg("self")},
                [](py::handle self) {
                    check_not_archived(self);
                    return kt::get<"_api">(self).attr("get_entity_types")(py::arg("workspace_id") = kt::get<"id">(self));
                },
                {"'EntityTypeList'", "Get the entity types in the workspace."})
        .method("get_entity_type", {arg("self"), arg("id_").ann("int")},
                [](py::handle self, py::handle id) {
                    check_not_archived(self);
                    return kt::get<"_api">(self).attr("get_entity_type")(id,
                                                                         py::arg("workspace_id") = kt::get<"id">(self));
                },
                {"EntityType", "Get the entity type with given id in the workspace.\n\n:param id_: entity type id"})
        .method("entity_compute",
                {arg("self"), kwonly("entity_id").ann("int"), kwonly("method_name").ann("str"),
                 kwonly("params").ann("Union[dict, Munch]"), kwonly("timeout", none()).ann("int")},
                [](py::handle self, py::handle entity_id, py::handle method_name, py::handle params,
                   py::handle timeout) {
                    // The entity is named by its id and no reference is resolved, whereas
                    // Entity.compute first has to find the id at the end of its chain.
                    return kt::get<"_api">(self).attr("entity_compute")(
                        py::arg("workspace_id") = kt::get<"id">(self), py::arg("entity_id") = entity_id,
                        py::arg("method_name") = method_name, py::arg("params") = params,
                        py::arg("timeout") = timeout);
                },
                {"dict", std::string(kComputeDoc) + "\n:param entity_id: id of the entity whose method runs."});
    m.attr("Workspace") = w.build_plain();
}

}  // namespace

// Tests on each call whether the class may be bypassed. Code that makes many entities of one class
// can do that test once and call make_entity itself.
py::object entity_from_resolved(py::handle cls, py::handle resolved, py::handle workspace_id) {
    return make_entity(cls, resolved, workspace_id, builds_with(cls, own().entity_init));
}

// Both routes give an entity with a one-step chain that already holds its record, so its name and
// id can be read without a request.
py::object make_entity(py::handle cls, py::handle resolved, py::handle workspace_id, bool direct) {
    // One tuple serves as the origin step of all these entities, which works because a tuple
    // cannot be changed.
    static PyObject* const origin_step = py::make_tuple("origin", false).release().ptr();  // kept for the process
    py::object api = kt::get<"_api">(resolved);
    py::object id = kt::get<"id">(resolved);
    // The list is created with an empty slot that must be filled before any Python code can see
    // it. Each entity gets a list of its own.
    py::list ops(1);
    // PyList_SET_ITEM takes over a reference, so one is added for the list; without it the shared
    // tuple's count would drop each time such a list is freed.
    PyList_SET_ITEM(ops.ptr(), 0, py::handle(origin_step).inc_ref().ptr());
    // The ordinary route, for a class whose construction may run other code. `__init__` checks the
    // id there.
    if (!direct) return cls(api, workspace_id, id, py::arg("operations") = ops, py::arg("resolved") = resolved);
    // The direct route skips `__init__`, so its check is repeated here, before the object is made.
    check_origin_id(id);
    py::object entity = bare_instance(cls);
    // The first pair spells out its type so that the type of the list can be deduced; the others
    // follow it. The pointers are borrowed from the handles above, and setting an attribute takes
    // its own reference.
    for (auto [name, value] : {std::pair{kt::interned<"_api">(), api.ptr()}, {kt::interned<"_workspace_id">(), workspace_id.ptr()},
                               {kt::interned<"_origin_id">(), id.ptr()}, {kt::interned<"_operations">(), ops.ptr()},
                               {kt::interned<"_resolved">(), resolved.ptr()}})
        kt::check(PyObject_SetAttr(entity.ptr(), name, value));
    return entity;
}

// Besides adding both classes to the module, this fills the two entity slots of own().
void declare_entity(py::module_& m) {
    declare_entity_class(m);
    declare_workspace(m);
}

}  // namespace kalvos::hubclient
