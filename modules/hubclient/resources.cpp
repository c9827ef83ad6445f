// The resource classes in which the client hands the platform's answers to app code. Here: their
// constructors and readers, the lazy entity reference, the paged list protocol and the job handle.
#include "hubclient_module.hpp"

namespace kalvos::hubclient {

namespace {

using kt::arg;
using kt::kwonly;

py::object none() { return py::none(); }

// response_json without "id", and that id: the readers pass the rest on as keywords.
std::pair<py::object, py::dict> split_id(py::handle response_json) {
    py::dict rest = py::dict(py::reinterpret_borrow<py::object>(response_json));
    py::object id = rest.attr("pop")("id");
    return {id, rest};
}

// cls(api, id_=<id>, **<the rest>)
void add_reader(kt::ClassBuilder& b, const char* returns) {
    b.class_method("_from_json", {arg("cls"), arg("api").ann("'_API'"), arg("response_json").ann("dict")},
                   [](py::handle cls, py::handle api, py::handle response_json) {
                       auto [id, rest] = split_id(response_json);
                       kt::put(rest, "id_", id);
                       return cls(api, **rest);
                   },
                   {returns});
}

// self.<attr> = value for each pair.
void store(py::handle self, std::initializer_list<std::pair<const char*, py::handle>> fields) {
    for (const auto& [name, value] : fields) kt::set(self, name, value);
}

py::object deserialize_params(py::handle param_types, py::handle params, py::handle workspace_id, py::handle api) {
    return parametrization("_deserialize_params")(param_types, params, workspace_id, api);
}

py::object get_or_none(py::handle mapping, const char* key) { return mapping.attr("get")(key); }

// ---- records ----------------------------------------------------------------------------------

void declare_file_resources(py::module_& m) {
    kt::ClassBuilder file(kModule, "FileResource");
    file.doc("A file stored in the platform's file manager; it reaches app code in the params of the "
             "FileField and MultiFileField.")
        .method("__init__",
                {arg("self"), arg("workspace_id").ann("int"), arg("source_id").ann("int"),
                 arg("api", none()).ann("'_API'")},
                [](py::handle self, py::handle workspace_id, py::handle source_id, py::handle api) {
                    store(self, {{"_workspace_id", workspace_id}, {"_source_id", source_id}, {"_api", api}});
                })
        .property("file",
                  [](py::handle self) {
                      py::object api = kt::get(self, "_api");
                      if (api.is_none()) api = global("API")();
                      return api.attr("_get_file_by_source_id")(py::arg("workspace_id") = kt::get(self, "_workspace_id"),
                                                                py::arg("source_id") = kt::get(self, "_source_id"));
                  },
                  nullptr, {"File", "The file attached to the resource (a File whose source is a URL)."});
    m.attr("FileResource") = file.build_plain();

    kt::ClassBuilder record(kModule, "_FileResource");
    record
        .method("__init__",
                {arg("self"), kwonly("source_id").ann("int"), kwonly("scope").ann("str"), kwonly("entity_id").ann("int"),
                 kwonly("filename").ann("str")},
                [](py::handle self, py::handle source_id, py::handle scope, py::handle entity_id, py::handle filename) {
                    store(self, {{"_source_id", source_id}, {"scope", scope}, {"entity_id", entity_id},
                                 {"filename", filename}});
                })
        .class_method("_from_json", {arg("cls"), arg("source_id").ann("int"), arg("response_json").ann("dict")},
                      [](py::handle cls, py::handle source_id, py::handle response_json) {
                          return cls(py::arg("source_id") = source_id, py::arg("scope") = response_json["scope"],
                                     py::arg("entity_id") = response_json["entity_id"],
                                     py::arg("filename") = response_json["filename"]);
                      },
                      {"'_FileResource'"});
    m.attr("_FileResource") = record.build_plain();
}

void declare_records(py::module_& m) {
    kt::ClassBuilder user(kModule, "User");
    user.doc("A platform user. Do not instantiate this class directly, it is created by the API.")
        .method("__init__",
                {arg("self"), arg("api").ann("'_API'"), kwonly("id_").ann("int"), kwonly("first_name").ann("str"),
                 kwonly("last_name").ann("str"), kwonly("email").ann("str"), kwonly("job_title").ann("str"),
                 kt::varkw("_kwargs")},
                [](py::handle self, py::handle api, py::handle id, py::handle first, py::handle last, py::handle email,
                   py::handle job_title, py::dict) {
                    store(self, {{"_api", api}, {"id", id}, {"first_name", first}, {"last_name", last},
                                 {"email", email}, {"job_title", job_title}});
                },
                {"None"});
    add_reader(user, "'User'");
    m.attr("User") = user.build_plain();

    kt::ClassBuilder label(kModule, "Label");
    label.doc("A workspace label. Do not instantiate this class directly, it is created by the API.")
        .method("__init__",
                {arg("self"), arg("api").ann("'_API'"), arg("id_").ann("int"), arg("name").ann("str"),
                 arg("description").ann("str"), arg("color").ann("str"), kt::varkw("_kwargs")},
                [](py::handle self, py::handle api, py::handle id, py::handle name, py::handle description,
                   py::handle color, py::dict) {
                    store(self, {{"_api", api}, {"id", id}, {"name", name}, {"description", description},
                                 {"color", color}});
                },
                {"None"});
    add_reader(label, "'Label'");
    m.attr("Label") = label.build_plain();

    kt::ClassBuilder app(kModule, "App");
    app.doc("A platform app. Do not instantiate this class directly, it is created by the API.")
        .method("__init__",
                {arg("self"), arg("api").ann("'_API'"), arg("id_").ann("int"), arg("name").ann("str"),
                 kt::varkw("_kwargs")},
                [](py::handle self, py::handle api, py::handle id, py::handle name, py::dict) {
                    store(self, {{"_api", api}, {"id", id}, {"name", name}});
                },
                {"None"});
    add_reader(app, "'App'");
    m.attr("App") = app.build_plain();

    kt::ClassBuilder version(kModule, "AppVersion");
    version.doc("A version of an app. Do not instantiate this class directly, it is created by the API.")
        .method("__init__",
                {arg("self"), arg("api").ann("'_API'"), arg("id_").ann("int"), arg("tag").ann("str"),
                 arg("status").ann("str"), arg("app_type").ann("str"), arg("sdk_version").ann("str"),
                 arg("python_version").ann("str"), arg("created_at").ann("str"), kt::varkw("_kwargs")},
                [](py::handle self, py::handle api, py::handle id, py::handle tag, py::handle status,
                   py::handle app_type, py::handle sdk_version, py::handle python_version, py::handle created_at,
                   py::dict) {
                    store(self, {{"_api", api}, {"id", id}, {"tag", tag}, {"status", status}, {"app_type", app_type},
                                 {"sdk_version", sdk_version}, {"python_version", python_version},
                                 {"created_at", created_at}});
                },
                {"None"});
    add_reader(version, "'AppVersion'");
    m.attr("AppVersion") = version.build_plain();

    kt::ClassBuilder type(kModule, "EntityType");
    type.doc("An entity type. Do not instantiate this class directly, it is created by the API.")
        .method("__init__",
                {arg("self"), arg("api").ann("'_API'"), arg("id_").ann("int"), arg("class_name").ann("str"),
                 kt::varkw("_kwargs")},
                [](py::handle self, py::handle api, py::handle id, py::handle class_name, py::dict) {
                    store(self, {{"_api", api}, {"id", id}, {"name", class_name}});
                });
    add_reader(type, "'EntityType'");
    m.attr("EntityType") = type.build_plain();

    kt::ClassBuilder resolved(kModule, "_ResolvedEntity");
    resolved.doc("An entity resolved through a read request, with or without its params.")
        .method("__init__",
                {arg("self"), arg("api").ann("'_API'"), arg("name").ann("str"), arg("id_").ann("int"),
                 arg("entity_type").ann("EntityType"), arg("params", none()).ann("Munch"),
                 arg("summary", none()).ann("Munch")},
                [](py::handle self, py::handle api, py::handle name, py::handle id, py::handle entity_type,
                   py::handle params, py::handle summary) {
                    store(self, {{"_api", api}, {"name", name}, {"id", id}, {"entity_type", entity_type},
                                 {"_params", params}, {"_summary", summary}});
                })
        .class_method(
            "from_json",
            {arg("cls"), arg("api").ann("'_API'"), arg("workspace_id").ann("int"), arg("response_json").ann("dict")},
            [](py::handle cls, py::handle api, py::handle workspace_id, py::handle response_json) {
                py::object entity_type = global("EntityType")(api, response_json["entity_type"],
                                                              response_json["entity_type_name"]);
                py::object properties = get_or_none(response_json, "properties");
                py::object param_types = get_or_none(response_json, "param_types");
                py::object summary = get_or_none(response_json, "summary");
                py::object params = deserialize_params(param_types, properties, workspace_id, api);
                py::object summary_values = parametrization("_deserialize_summary")(summary);
                return cls(api, response_json["name"], response_json["id"], entity_type, params, summary_values);
            },
            {"'_ResolvedEntity'"})
        .property("last_saved_params", [](py::handle self) { return kt::get(self, "_params"); }, nullptr, {"Munch"})
        .property("last_saved_summary", [](py::handle self) { return kt::get(self, "_summary"); }, nullptr, {"Munch"});
    m.attr("_ResolvedEntity") = resolved.build_plain();

    kt::ClassBuilder revision(kModule, "EntityRevision");
    revision.doc("A stored revision of an entity. Do not instantiate this class directly, it is created by the API.")
        .method("__init__",
                {arg("self"), arg("api").ann("'_API'"), arg("id_").ann("int"), arg("params").ann("Munch"),
                 arg("created_date").ann("datetime.datetime")},
                [](py::handle self, py::handle api, py::handle id, py::handle params, py::handle created_date) {
                    store(self, {{"_api", api}, {"id", id}, {"params", params}, {"created_date", created_date}});
                })
        .class_method(
            "_from_json",
            {arg("cls"), arg("api").ann("'_API'"), arg("workspace_id").ann("int"), arg("response_json").ann("dict")},
            [](py::handle cls, py::handle api, py::handle workspace_id, py::handle response_json) {
                py::object params = deserialize_params(get_or_none(response_json, "param_types"),
                                                       response_json["properties"], workspace_id, api);
                py::object created = response_json["created_at"];
                py::object strptime = kt::get(kt::get(global("datetime"), "datetime"), "strptime");
                // The platform leaves out the fraction of a second when it is zero.
                py::object stamp;
                try {
                    stamp = strptime(created, "%Y-%m-%dT%H:%M:%S.%fZ");
                } catch (py::error_already_set& e) {
                    if (!e.matches(PyExc_ValueError)) throw;
                    stamp = strptime(created, "%Y-%m-%dT%H:%M:%SZ");
                }
                return cls(api, response_json["id"], params, stamp);
            },
            {"'EntityRevision'"});
    m.attr("EntityRevision") = revision.build_plain();
}

}  // namespace

void declare_entity(py::module_& m);
void declare_lists_and_job(py::module_& m);

void declare_resources(py::module_& m) {
    declare_file_resources(m);
    declare_records(m);
    declare_entity(m);
    declare_lists_and_job(m);
}

}  // namespace kalvos::hubclient
