// The record classes in which the client hands the platform's answers to app code: file resources,
// users, labels, apps, app versions, entity types, resolved entities and revisions. Each stores what
// it is given and sends nothing; the readers build them from one decoded answer.
#include "hubclient_module.hpp"

namespace kalvos::hubclient {

namespace {

using kt::arg;
using kt::kwonly;

constexpr const char* kNotByApps = "Do not instantiate this class directly, it is created by the API.";

py::object none() { return py::none(); }

}  // namespace

py::object from_record(py::handle cls, py::handle api, py::handle response_json) {
    py::object id = response_json.attr("pop")("id");
    if (kt::check(PySequence_Contains(response_json.ptr(), kt::interned<"id_">())))
        kt::raise_type_error(text_of(kt::get<"__qualname__">(cls)) +
                             "() got multiple values for keyword argument 'id_'");
    py::dict kwargs;
    kt::put<"id_">(kwargs, id);
    kt::check(PyDict_Merge(kwargs.ptr(), response_json.ptr(), 1));
    py::tuple args = py::make_tuple(api);
    return kt::steal(PyObject_Call(cls.ptr(), args.ptr(), kwargs.ptr()));
}

namespace {

void add_reader(kt::ClassBuilder& b, const char* returns) {
    b.class_method("_from_json", {arg("cls"), arg("api").ann("'_API'"), arg("response_json").ann("dict")},
                   [](py::handle cls, py::handle api, py::handle response_json) {
                       return from_record(cls, api, response_json);
                   },
                   {returns});
}

}  // namespace

void store(py::handle self, std::initializer_list<std::pair<const char*, py::handle>> fields) {
    for (const auto& [name, value] : fields) kt::set(self, name, value);
}

py::object equal_fields(py::handle self, py::handle other, py::handle cls, std::initializer_list<const char*> fields) {
    if (!kt::isinstance(other, cls)) return py::reinterpret_borrow<py::object>(Py_NotImplemented);
    py::object result = py::bool_(true);
    for (const char* name : fields) {
        py::object mine = kt::get(self, name);
        py::object theirs = kt::get(other, name);
        result = kt::steal(PyObject_RichCompare(mine.ptr(), theirs.ptr(), Py_EQ));
        if (!kt::truthy(result)) break;
    }
    return result;
}

py::object own_class(py::handle self) { return py::reinterpret_borrow<py::object>(reinterpret_cast<PyObject*>(Py_TYPE(self.ptr()))); }

py::object format_text(const char* format, std::initializer_list<py::handle> values) {
    std::vector<PyObject*> v;
    for (py::handle h : values) v.push_back(h.ptr());
    switch (v.size()) {
        case 1: return kt::steal(PyUnicode_FromFormat(format, v[0]));
        case 2: return kt::steal(PyUnicode_FromFormat(format, v[0], v[1]));
        case 3: return kt::steal(PyUnicode_FromFormat(format, v[0], v[1], v[2]));
        case 4: return kt::steal(PyUnicode_FromFormat(format, v[0], v[1], v[2], v[3]));
        default: throw std::logic_error("format_text: unsupported count");
    }
}

namespace {

// ---- file resources ---------------------------------------------------------------------------

// The resource's client, or a new one from the app's context for this one read.
py::object client_of(py::handle resource) {
    py::object api = kt::get<"_api">(resource);
    return api.is_none() ? global("API")() : api;
}

void declare_file_resources(py::module_& m) {
    kt::ClassBuilder file(kModule, "FileResource");
    file.doc(std::string("File resource stored in the file manager. It reaches app code in the params of the "
                         "FileField and MultiFileField.\n\n") +
             kNotByApps)
        .method("__init__",
                {arg("self"), arg("workspace_id").ann("int"), arg("source_id").ann("int"),
                 arg("api", none()).ann("'_API'")},
                [](py::handle self, py::handle workspace_id, py::handle source_id, py::handle api) {
                    store(self, {{"_workspace_id", workspace_id}, {"_source_id", source_id}, {"_api", api}});
                })
        .property("file",
                  [](py::handle self) {
                      return client_of(self).attr("_get_file_by_source_id")(
                          py::arg("workspace_id") = kt::get<"_workspace_id">(self),
                          py::arg("source_id") = kt::get<"_source_id">(self));
                  },
                  nullptr, {"File", "Returns the File object (URL-file) attached to the resource."})
        .property("filename",
                  [](py::handle self) {
                      py::object record = client_of(self).attr("_get_file_resource")(
                          py::arg("workspace_id") = kt::get<"_workspace_id">(self),
                          py::arg("source_id") = kt::get<"_source_id">(self));
                      return kt::get<"filename">(record);
                  },
                  nullptr, {"str", "Returns the filename of the resource (API call required!)."});
    m.attr("FileResource") = file.build_plain();

    kt::ClassBuilder record(kModule, "_FileResource");
    record
        .method("__init__",
                {arg("self"), kwonly("source_id").ann("int"), kwonly("scope").ann("str"), kwonly("entity_id").ann("int"),
                 kwonly("filename").ann("str")},
                [](py::handle self, py::handle source_id, py::handle scope, py::handle entity_id, py::handle filename) {
                    store(self, {{"source_id", source_id}, {"scope", scope}, {"entity_id", entity_id},
                                 {"filename", filename}});
                })
        .class_method("_from_json", {arg("cls"), arg("source_id").ann("int"), arg("response_json").ann("dict")},
                      [](py::handle cls, py::handle source_id, py::handle response_json) {
                          py::object scope = response_json[py::str("scope")];
                          py::object entity_id = response_json[py::str("entity_id")];
                          py::object filename = response_json[py::str("filename")];
                          return cls(py::arg("source_id") = source_id, py::arg("scope") = scope,
                                     py::arg("entity_id") = entity_id, py::arg("filename") = filename);
                      },
                      {"'_FileResource'"});
    m.attr("_FileResource") = record.build_plain();
}

// ---- users, labels, apps, app versions, entity types ------------------------------------------

void declare_records(py::module_& m) {
    kt::ClassBuilder user(kModule, "User");
    user.doc(std::string("User information.\n\n") + kNotByApps)
        .method("__init__",
                {arg("self"), arg("api").ann("'_API'"), kwonly("id_").ann("int"), kwonly("first_name").ann("str"),
                 kwonly("last_name").ann("str"), kwonly("email").ann("str"), kwonly("job_title").ann("str"),
                 kt::varkw("_kwargs")},
                [](py::handle self, py::handle api, py::handle id, py::handle first, py::handle last, py::handle email,
                   py::handle job_title, py::dict) {
                    store(self, {{"_api", api}, {"id", id}, {"first_name", first}, {"last_name", last},
                                 {"email", email}, {"job_title", job_title}});
                },
                {"None"})
        .method("__eq__", {arg("self"), arg("other").ann("Any")},
                [](py::handle self, py::handle other) {
                    return equal_fields(self, other, global("User"),
                                        {"id", "first_name", "last_name", "email", "job_title"});
                },
                {"bool"});
    add_reader(user, "'User'");
    user.property("full_name",
                  [](py::handle self) {
                      return format_text("%S %S", {kt::get<"first_name">(self), kt::get<"last_name">(self)});
                  },
                  nullptr, {"str", "First name and last name of the user."});
    m.attr("User") = user.build_plain();

    kt::ClassBuilder label(kModule, "Label");
    label.doc(kNotByApps)
        .method("__init__",
                {arg("self"), arg("api").ann("'_API'"), arg("id_").ann("int"), arg("name").ann("str"),
                 arg("description").ann("str"), arg("color").ann("str"), kt::varkw("_kwargs")},
                [](py::handle self, py::handle api, py::handle id, py::handle name, py::handle description,
                   py::handle color, py::dict) {
                    store(self, {{"_api", api}, {"id", id}, {"name", name}, {"description", description}});
                    // The platform may send the colour with a leading "#"; every one is dropped.
                    py::object bare = color.attr("replace")("#", "");
                    kt::set(self, "color", kt::get<"from_hex">(global("Color"))(bare));
                },
                {"None"})
        .method("__repr__", {arg("self")},
                [](py::handle self) {
                    return format_text("Label(id=%S, name=%S, color=%S)",
                                       {kt::get<"id">(self), kt::get<"name">(self), kt::get<"color">(self)});
                },
                {"str"})
        .method("__eq__", {arg("self"), arg("other").ann("object")},
                [](py::handle self, py::handle other) {
                    return equal_fields(self, other, own_class(self), {"id", "name", "description", "color"});
                },
                {"bool"});
    add_reader(label, "'Label'");
    m.attr("Label") = label.build_plain();

    kt::ClassBuilder app(kModule, "App");
    app.doc(kNotByApps)
        .method("__init__",
                {arg("self"), arg("api").ann("'_API'"), arg("id_").ann("int"), arg("name").ann("str"),
                 kt::varkw("_kwargs")},
                [](py::handle self, py::handle api, py::handle id, py::handle name, py::dict) {
                    store(self, {{"_api", api}, {"id", id}, {"name", name}});
                },
                {"None"})
        .method("__repr__", {arg("self")},
                [](py::handle self) {
                    return format_text("App(id=%S, name=%S)", {kt::get<"id">(self), kt::get<"name">(self)});
                },
                {"str"})
        .method("__eq__", {arg("self"), arg("other").ann("object")},
                [](py::handle self, py::handle other) { return equal_fields(self, other, own_class(self), {"name", "id"}); },
                {"bool"});
    add_reader(app, "'App'");
    m.attr("App") = app.build_plain();

    kt::ClassBuilder version(kModule, "AppVersion");
    version.doc(kNotByApps)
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
                {"None"})
        .method("__repr__", {arg("self")},
                [](py::handle self) {
                    return format_text("AppVersion(id=%S, tag=%S, status=%S, app_type=%S)",
                                       {kt::get<"id">(self), kt::get<"tag">(self), kt::get<"status">(self),
                                        kt::get<"app_type">(self)});
                },
                {"str"})
        .method("__eq__", {arg("self"), arg("other").ann("object")},
                [](py::handle self, py::handle other) { return equal_fields(self, other, own_class(self), {"tag", "id"}); },
                {"bool"});
    add_reader(version, "'AppVersion'");
    m.attr("AppVersion") = version.build_plain();

    kt::ClassBuilder type(kModule, "EntityType");
    type.doc(kNotByApps)
        .method("__init__",
                {arg("self"), arg("api").ann("'_API'"), arg("id_").ann("int"), arg("class_name").ann("str"),
                 kt::varkw("_kwargs")},
                [](py::handle self, py::handle api, py::handle id, py::handle class_name, py::dict) {
                    store(self, {{"_api", api}, {"id", id}, {"name", class_name}});
                })
        .method("__repr__", {arg("self")},
                [](py::handle self) {
                    return format_text("EntityType(id=%S, name=%S)", {kt::get<"id">(self), kt::get<"name">(self)});
                },
                {"str"})
        .method("__eq__", {arg("self"), arg("other").ann("object")},
                [](py::handle self, py::handle other) {
                    return equal_fields(self, other, global("EntityType"), {"name", "id"});
                },
                {"bool"});
    add_reader(type, "'EntityType'");
    m.attr("EntityType") = type.build_plain();
}

// ---- resolved entities and revisions ----------------------------------------------------------

py::object get_or_none(py::handle mapping, const char* key) { return mapping.attr("get")(key); }

void declare_entity_data(py::module_& m) {
    kt::ClassBuilder resolved(kModule, "_ResolvedEntity");
    resolved.doc("Entity that has been resolved through a get-request. Can be done both with or without params.")
        .method("__init__",
                {arg("self"), arg("api").ann("'_API'"), arg("name").ann("str"), arg("id_").ann("int"),
                 arg("entity_type").ann("EntityType"), arg("params", none()).ann("Munch"),
                 arg("summary", none()).ann("Munch")},
                [](py::handle self, py::handle api, py::handle name, py::handle id, py::handle entity_type,
                   py::handle params, py::handle summary) {
                    store(self, {{"_api", api}, {"name", name}, {"id", id}, {"entity_type", entity_type},
                                 {"_last_saved_params", params}, {"_last_saved_summary", summary}});
                },
                {"", ":param params: Note that these should be the deserialized params!\n"
                     ":param summary: Deserialized summary."})
        .method("__repr__", {arg("self")},
                [](py::handle self) { return format_text("Entity(id=%S)", {kt::get<"id">(self)}); }, {"str"})
        .class_method(
            "from_json",
            {arg("cls"), arg("api").ann("'_API'"), arg("workspace_id").ann("int"), arg("response_json").ann("dict")},
            [](py::handle cls, py::handle api, py::handle workspace_id, py::handle response_json) {
                py::object type_id = response_json[py::str("entity_type")];
                py::object type_name = response_json[py::str("entity_type_name")];
                py::object entity_type = global("EntityType")(api, type_id, type_name);
                py::object params = get_or_none(response_json, "properties");
                py::object param_types = get_or_none(response_json, "param_types");
                if (!kt::truthy(params)) params = py::none();
                if (!params.is_none())
                    params = parametrization("_deserialize_params")(param_types, params, workspace_id, api);
                py::object summary = get_or_none(response_json, "summary");
                if (!summary.is_none()) summary = parametrization("_deserialize_summary")(summary);
                py::object name = response_json[py::str("name")];
                py::object id = response_json[py::str("id")];
                return cls(api, name, id, entity_type, params, summary);
            },
            {"'_ResolvedEntity'"})
        .property("last_saved_params",
                  [](py::handle self) {
                      py::object params = kt::get<"_last_saved_params">(self);
                      if (params.is_none())
                          kt::raise(PyExc_AttributeError,
                                    "`params` are not present because the entity type has no parametrization, or "
                                    "`include_params` is not set to `True`");
                      return params;
                  },
                  nullptr, {"Munch", "Get the params of the last saved entity revision."})
        .property("last_saved_summary",
                  [](py::handle self) {
                      py::object summary = kt::get<"_last_saved_summary">(self);
                      if (summary.is_none()) kt::raise(PyExc_AttributeError, "`last_saved_summary` is not present");
                      return summary;
                  },
                  nullptr, {"Munch", "Get the summary of the last saved entity revision."});
    m.attr("_ResolvedEntity") = resolved.build_plain();

    kt::ClassBuilder revision(kModule, "EntityRevision");
    revision.doc(kNotByApps)
        .method("__init__",
                {arg("self"), arg("api").ann("'_API'"), arg("id_").ann("int"), arg("params").ann("Munch"),
                 arg("created_date").ann("datetime.datetime")},
                [](py::handle self, py::handle api, py::handle id, py::handle params, py::handle created_date) {
                    store(self, {{"_api", api}, {"id", id}, {"params", params}, {"created_date", created_date}});
                })
        .method("__repr__", {arg("self")},
                [](py::handle self) {
                    return format_text("%S(created_date=%S)", {kt::get<"__name__">(own_class(self)),
                                                               kt::get<"created_date">(self)});
                },
                {"str"})
        .class_method(
            "_from_json",
            {arg("cls"), arg("api").ann("'_API'"), arg("workspace_id").ann("int"), arg("response_json").ann("dict")},
            [](py::handle cls, py::handle api, py::handle workspace_id, py::handle response_json) {
                py::object param_types = get_or_none(response_json, "param_types");
                py::object params = parametrization("_deserialize_params")(
                    param_types, response_json[py::str("properties")], workspace_id, py::arg("api") = api);
                py::object id = response_json[py::str("id")];
                py::object created = response_json[py::str("created_at")];
                py::object strptime = kt::get<"strptime">(kt::get<"datetime">(global("datetime")));
                // The platform leaves out the fraction of a second when it is zero.
                py::object stamp;
                try {
                    stamp = strptime(created, "%Y-%m-%dT%H:%M:%S.%fZ");
                } catch (py::error_already_set& e) {
                    if (!e.matches(PyExc_ValueError)) throw;
                    stamp = strptime(created, "%Y-%m-%dT%H:%M:%SZ");
                }
                return cls(api, id, params, stamp);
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
    declare_entity_data(m);
    declare_entity(m);
    declare_lists_and_job(m);
}

}  // namespace kalvos::hubclient
