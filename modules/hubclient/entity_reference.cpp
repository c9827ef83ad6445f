// Entity: a lazy reference (an origin id and a chain of steps) that fetches its data when first
// read; Workspace: a workspace record whose methods reach the entities inside it.
#include "hubclient_module.hpp"

namespace kalvos::hubclient {

namespace {

using kt::arg;
using kt::kwonly;

py::object entity_list(py::handle self, const char* relation, py::handle include_params, py::handle names,
                       py::handle privileged) {
    return global("EntityList")(py::arg("api") = kt::get(self, "_api"),
                                py::arg("workspace_id") = kt::get(self, "_workspace_id"),
                                py::arg("relation") = relation, py::arg("origin") = self,
                                py::arg("entity_type_names") = names, py::arg("include_params") = include_params,
                                py::arg("privileged") = privileged);
}

// The resolved data, fetched (and kept) when missing or, with `need_params`, held without params.
py::object resolved_of(py::handle self, bool need_params) {
    py::object held = kt::get(self, "_resolved");
    if (!held.is_none() && (!need_params || !kt::get(held, "_params").is_none())) return held;
    py::object fetched = self.attr("_resolve")(py::arg("include_params") = need_params);
    kt::set(self, "_resolved", fetched);
    return fetched;
}

std::vector<kt::Param> relatives_params() {
    return {arg("self"), kwonly("include_params", py::bool_(true)).ann("bool"),
            kwonly("entity_type_names", py::none()).ann("List[str]"), kwonly("privileged", py::bool_(false)).ann("bool")};
}

}  // namespace

void declare_entity(py::module_& m) {
    kt::ClassBuilder b(kModule, "Entity");
    b.doc("An entity of the platform. Do not instantiate this class directly, it is created by the API.")
        .method("__init__",
                {arg("self"), arg("api").ann("'_API'"), arg("workspace_id").ann("int"), arg("origin_id").ann("int"),
                 arg("operations").ann("List[Tuple[str, bool]]"), arg("resolved", py::none()).ann("_ResolvedEntity")},
                [](py::handle self, py::handle api, py::handle workspace_id, py::handle origin_id,
                   py::handle operations, py::handle resolved) {
                    if (!Py_IS_TYPE(origin_id.ptr(), &PyLong_Type))
                        kt::raise_type_error("Incorrect entity id '" + text_of(origin_id) + "' (must be integer)");
                    kt::set(self, "_api", api);
                    kt::set(self, "_workspace_id", workspace_id);
                    kt::set(self, "_origin_id", origin_id);
                    kt::set(self, "_operations", operations);
                    kt::set(self, "_resolved", resolved);
                })
        .method("__repr__", {arg("self")},
                [](py::handle self) { return "Entity(origin_id=" + text_of(kt::get(self, "_origin_id")) + ")"; },
                {"str"})
        .class_method("_from_resolved",
                      {arg("cls"), arg("resolved").ann("_ResolvedEntity"), kwonly("workspace_id").ann("int")},
                      [](py::handle cls, py::handle resolved, py::handle workspace_id) {
                          py::list ops;
                          ops.append(py::make_tuple("origin", false));
                          return cls(kt::get(resolved, "_api"), workspace_id, kt::get(resolved, "id"),
                                     py::arg("resolved") = resolved, py::arg("operations") = ops);
                      },
                      {"'Entity'"})
        .property("name", [](py::handle self) { return kt::get(resolved_of(self, false), "name"); }, nullptr,
                  {"str", "Name of the entity."})
        .property("entity_type", [](py::handle self) { return kt::get(resolved_of(self, false), "entity_type"); },
                  nullptr, {"EntityType", "Type of the entity."})
        .property("id",
                  [](py::handle self) -> py::object {
                      py::object ops = kt::get(self, "_operations");
                      if (py::len(ops) == 1) return kt::get(self, "_origin_id");
                      return kt::get(resolved_of(self, false), "id");
                  },
                  nullptr, {"int", "Id of the entity."})
        .property("last_saved_params",
                  [](py::handle self) { return kt::get(resolved_of(self, true), "last_saved_params"); }, nullptr,
                  {"Munch", "Params of the last saved revision."})
        .method("parent", {arg("self"), kwonly("privileged", py::bool_(false)).ann("bool")},
                [](py::handle self, py::handle privileged) {
                    py::list ops(kt::get(self, "_operations"));
                    py::list steps = py::list(ops);
                    steps.append(py::make_tuple("parent", privileged));
                    return global("Entity")(kt::get(self, "_api"), kt::get(self, "_workspace_id"),
                                            kt::get(self, "_origin_id"), steps);
                },
                {"'Entity'", privileged_doc("Get the parent of the entity.")})
        .method("children", relatives_params(),
                [](py::handle self, py::handle include_params, py::handle names, py::handle privileged) {
                    return entity_list(self, "children", include_params, names, privileged);
                },
                {"'EntityList'", privileged_doc("Get the children of the entity.")})
        .method("siblings", relatives_params(),
                [](py::handle self, py::handle include_params, py::handle names, py::handle privileged) {
                    return entity_list(self, "siblings", include_params, names, privileged);
                },
                {"'EntityList'", privileged_doc("Get the siblings of the entity.")})
        .method("revisions", {arg("self")},
                [](py::handle self) {
                    py::object ops = kt::get(self, "_operations");
                    py::object last = ops[py::int_(-1)];
                    return global("EntityRevisionList")(py::arg("api") = kt::get(self, "_api"), py::arg("entity") = self,
                                                        py::arg("privileged") = last[py::int_(1)]);
                },
                {"'EntityRevisionList'", "Get all revisions of the entity."})
        .method("_resolve", {arg("self"), kwonly("include_params").ann("bool")},
                [](py::handle self, py::handle include_params) -> py::object {
                    py::object api = kt::get(self, "_api");
                    py::object workspace_id = kt::get(self, "_workspace_id");
                    py::list ops(kt::get(self, "_operations"));
                    py::object id = kt::get(self, "_origin_id");
                    size_t n = ops.size();
                    if (n == 1) {
                        py::object step = ops[0];
                        return api.attr("_request_entity")(py::arg("workspace_id") = workspace_id,
                                                           py::arg("entity_id") = id,
                                                           py::arg("include_params") = include_params,
                                                           py::arg("privileged") = step[py::int_(1)]);
                    }
                    py::object resolved;
                    for (size_t i = 1; i < n; ++i) {
                        py::object step = ops[i];
                        if (text_of(step[py::int_(0)]) != "parent")
                            kt::raise(PyExc_NotImplementedError,
                                      "Unknown entity operation " + kt::repr_text(step[py::int_(0)]));
                        py::object want = i + 1 == n ? py::reinterpret_borrow<py::object>(include_params)
                                                     : py::object(py::bool_(false));
                        resolved = api.attr("_request_parent_entity")(
                            py::arg("workspace_id") = workspace_id, py::arg("entity_id") = id,
                            py::arg("include_params") = want, py::arg("privileged") = step[py::int_(1)]);
                        id = kt::get(resolved, "id");
                    }
                    return resolved;
                },
                {"_ResolvedEntity"});
    m.attr("Entity") = b.build_plain();

    kt::ClassBuilder w(kModule, "Workspace");
    w.doc("A workspace of the platform; fetches further data within it. Do not instantiate this class directly, "
          "it is created by the API.")
        .method("__init__",
                {arg("self"), arg("api").ann("'_API'"), arg("id_").ann("int"), arg("name").ann("str"),
                 arg("description").ann("str"), arg("visibility").ann("str"), arg("created_at").ann("str"),
                 arg("updated_at").ann("str"), arg("is_archived").ann("bool"), arg("app").ann("Optional[dict]"),
                 arg("app_version").ann("Optional[dict]"), arg("labels").ann("List[dict]"), kt::varkw("kwargs")},
                [](py::handle self, py::handle api, py::handle id, py::handle name, py::handle description,
                   py::handle visibility, py::handle created_at, py::handle updated_at, py::handle is_archived,
                   py::handle app, py::handle app_version, py::handle labels, py::dict) {
                    for (auto [k, v] : {std::pair<const char*, py::handle>{"_api", api}, {"id", id}, {"name", name},
                                        {"description", description}, {"visibility", visibility},
                                        {"created_at", created_at}, {"updated_at", updated_at},
                                        {"is_archived", is_archived}, {"app", app}, {"app_version", app_version},
                                        {"labels", labels}})
                        kt::set(self, k, v);
                },
                {"None"})
        .class_method("_from_json", {arg("cls"), arg("api").ann("'_API'"), arg("response_json").ann("dict")},
                      [](py::handle cls, py::handle api, py::handle response_json) {
                          py::dict rest = py::dict(py::reinterpret_borrow<py::object>(response_json));
                          py::object id = rest.attr("pop")("id");
                          kt::put(rest, "id_", id);
                          return cls(api, **rest);
                      },
                      {"'Workspace'"});
    m.attr("Workspace") = w.build_plain();
}

}  // namespace kalvos::hubclient
