// The record classes in which the client hands the platform's answers to app code: file resources,
// users, labels, apps, app versions, entity types, resolved entities and revisions. Each stores what
// it is given and sends nothing; the readers build them from one decoded answer.
#include "hubclient_module.hpp"

#include "kalvos/hubclient/page_scan.hpp"
#include "kt/json.hpp"

namespace kalvos::hubclient {

namespace {

using kt::arg;
using kt::kwonly;

constexpr const char* kNotByApps = "Do not instantiate this class directly, it is created by the API.";


}  // namespace

// Turns one decoded answer into a call of the record's constructor: {"id": 5, "name": "x"} becomes
// cls(api, id_=5, name="x"). The "id" entry is popped from the caller's own dict, so the same dict
// cannot be passed in twice. A dict without "id" raises KeyError from pop.
py::object from_record(py::handle cls, py::handle api, py::handle response_json) {
    py::object id = response_json.attr("pop")("id");
    // An "id_" already in the answer would overwrite the popped id in the merge below, so it is
    // refused with the same kind of TypeError Python gives for a repeated keyword.
    if (kt::contains(response_json, kt::interned<"id_">()))
        kt::raise_type_error(kt::text_of(kt::get<"__qualname__">(cls)) +
                             "() got multiple values for keyword argument 'id_'");
    py::dict kwargs;
    kt::put<"id_">(kwargs, id);
    // Merging into a fresh dict keeps "id_" out of the caller's dict. The remaining keys go
    // through under the platform's own names, so the constructors' parameter names have to match
    // them; most record constructors also take extra keywords, which absorb keys they do not use.
    kt::check(PyDict_Merge(kwargs.ptr(), response_json.ptr(), 1));
    py::tuple args = py::make_tuple(api);
    return kt::steal(PyObject_Call(cls.ptr(), args.ptr(), kwargs.ptr()));
}

namespace {

// Gives a record class its _from_json, which passes cls through to from_record, so a subclass
// builds instances of itself. The returns text becomes the annotation of the result.
void add_reader(kt::ClassBuilder& b, const char* returns) {
    b.class_method("_from_json", {arg("cls"), arg("api").ann("'_API'"), arg("response_json").ann("dict")},
                   [](py::handle cls, py::handle api, py::handle response_json) {
                       return from_record(cls, api, response_json);
                   },
                   {returns});
}

}  // namespace

// Sets the attributes in list order. The values are borrowed handles, so whatever owns them must
// live until the call ends, as the arguments of the constructors do.
void store(py::handle self, std::initializer_list<std::pair<const char*, py::handle>> fields) {
    for (const auto& [name, value] : fields) kt::set(self, name, value);
}

// Compares two records field by field for __eq__. When other is not an instance of cls the result
// is NotImplemented rather than False, which lets Python try the other operand's __eq__ before
// falling back to identity. The client in _api is not among the fields the callers list, so
// records read through different clients can be equal.
py::object equal_fields(py::handle self, py::handle other, py::handle cls, std::initializer_list<const char*> fields) {
    if (!kt::isinstance(other, cls)) return py::reinterpret_borrow<py::object>(Py_NotImplemented);
    py::object result = py::bool_(true);
    for (const char* name : fields) {
        py::object mine = kt::get(self, name);
        py::object theirs = kt::get(other, name);
        result = kt::steal(PyObject_RichCompare(mine.ptr(), theirs.ptr(), Py_EQ));
        // Stops at the first unequal pair, so later fields are not compared. If no pair differs,
        // the result of the last comparison is returned.
        if (!kt::truthy(result)) break;
    }
    return result;
}

// The exact runtime type of self. Used as cls in equal_fields, it makes a subclass instance on the
// left answer NotImplemented to a plain base instance, while a base instance on the left accepts a
// subclass instance on the right.
py::object own_class(py::handle self) { return py::reinterpret_borrow<py::object>(reinterpret_cast<PyObject*>(Py_TYPE(self.ptr()))); }

// Formats one to four Python objects through PyUnicode_FromFormat, where %S stands for str() of an
// object. The format must hold as many %S as there are values, because the C varargs call cannot
// check this. Temporaries in the caller's braced list live until the full call expression ends, so
// the borrowed pointers stay valid here.
py::object format_text(const char* format, std::initializer_list<py::handle> values) {
    std::vector<PyObject*> v;
    for (py::handle h : values) v.push_back(h.ptr());
    switch (v.size()) {
        case 1: return kt::steal(PyUnicode_FromFormat(format, v[0]));
        case 2: return kt::steal(PyUnicode_FromFormat(format, v[0], v[1]));
        case 3: return kt::steal(PyUnicode_FromFormat(format, v[0], v[1], v[2]));
        case 4: return kt::steal(PyUnicode_FromFormat(format, v[0], v[1], v[2], v[3]));
        // PyUnicode_FromFormat takes its arguments as C varargs, so each count needs its own call;
        // a record with five fields in its text needs a new case.
        default: throw std::logic_error("format_text: unsupported count");
    }
}

// One table for the process, filled while the classes are declared: declare_records sets
// entity_type_init and declare_entity_data sets resolved_init and resolved_from_json.
// EntityReader's constructor compares classes against these entries, so it must not run before
// both have been called.
Own& own() {
    static Own ops;
    return ops;
}

// Registers the function that stands under name in the class being built. The method has to be
// added to the builder first, since the lookup goes through its namespace dict.
PyObject* register_entry(kt::ClassBuilder& b, const char* name) {
    return kt::register_own(b.namespace_dict()[py::str(name)]);
}

// Tells whether calling cls would do no more than run the given __init__ on a plain object. A
// metaclass other than type, an __init__ overridden in a subclass or replaced later, or a __new__
// of its own each make the answer false, and the caller then has to call the class normally.
bool builds_with(py::handle cls, PyObject* init) {
    if (Py_TYPE(cls.ptr()) != &PyType_Type || !kt::class_finds_own(cls, kt::interned<"__init__">(), init)) return false;
    return reinterpret_cast<PyTypeObject*>(cls.ptr())->tp_new == PyBaseObject_Type.tp_new;
}

// Creates an instance through object.__new__ without running __init__. The caller must set the
// attributes __init__ would have set, and should come here only after builds_with has accepted the
// class.
py::object bare_instance(py::handle cls) {
    auto* type = reinterpret_cast<PyTypeObject*>(cls.ptr());
    py::tuple no_args;
    return kt::steal(PyBaseObject_Type.tp_new(type, no_args.ptr(), nullptr));
}

namespace {

// The value under `key`, or none: a plain lookup in the dicts JSON makes, `.get` in anything else.
py::object optional_item(py::handle d, PyObject* key) {
    if (PyDict_CheckExact(d.ptr())) {
        py::object v = kt::dict_get(d, key);
        return v ? v : py::none();
    }
    return kt::get<"get">(d)(py::handle(key));
}

// A deserialiser of the form module itself, not a stand-in: pure, so its call may wait.
bool form_module_own(py::handle fn, const char* qualname) {
    return kt::is_function(fn) && text_equals(kt::get<"__module__">(fn), "kalvos.parametrization") &&
           text_equals(kt::get<"__qualname__">(fn), qualname);
}

// Accepts exact dicts only; a dict subclass could change how its items are read.
bool empty_dict(py::handle value) { return PyDict_CheckExact(value.ptr()) && PyDict_Size(value.ptr()) == 0; }

// Every item of a summary is a dict, so that keeping its "value" cannot fail.
bool plain_summary(py::handle summary) {
    // An empty dict passes as well. One item that is not a dict, as in {"a": 1}, makes the whole
    // summary ineligible, so its conversion runs at once and an error surfaces while the entity is
    // being read.
    if (!PyDict_CheckExact(summary.ptr())) return false;
    PyObject *key, *value;
    Py_ssize_t pos = 0;
    while (PyDict_Next(summary.ptr(), &pos, &key, &value))
        if (!PyDict_CheckExact(value)) return false;
    return true;
}

// Adds a cached_property whose getter computes the value through first_read. A cached_property
// yields to an entry in the instance's __dict__, so a record on which the attribute was already
// set never reaches the getter, and a deferred one reaches it on its first access. The name must
// therefore equal the attribute the reader leaves unset.
void add_deferred(kt::ClassBuilder& b, const char* name) {
    PyObject* attr = kt::interned(name);
    py::object getter = b.function(name, {arg("self")}, [attr](py::handle self) { return first_read(self, attr); });
    b.attr(name, py::module_::import("functools").attr("cached_property")(getter));
}

void set_attr(py::handle obj, PyObject* name, py::handle value) { kt::check(PyObject_SetAttr(obj.ptr(), name, value.ptr())); }

}  // namespace

// Looks up the classes and deserialisers once and settles which shortcuts apply to all the reads
// made through this reader. A class or function replaced after construction is not noticed, so a
// reader is meant to be built for one job and not kept.
EntityReader::EntityReader(py::handle cls)
    : cls_(py::reinterpret_borrow<py::object>(cls)), type_cls_(global("EntityType")),
      params_fn_(parametrization("_deserialize_params")), summary_fn_(parametrization("_deserialize_summary")) {
    direct_ = builds_with(cls_, own().resolved_init);
    type_direct_ = builds_with(type_cls_, own().entity_type_init);
    // Deferral also needs direct_: a waiting value is expressed by leaving an attribute unset,
    // which is possible only when the record is filled by hand instead of through its constructor.
    params_deferrable_ = direct_ && form_module_own(params_fn_, "_deserialize_params");
    summary_deferrable_ = direct_ && form_module_own(summary_fn_, "_deserialize_summary");
}

// Builds the entity type, without a constructor call when the class is unchanged. The three
// attributes written here must stay in step with what EntityType.__init__ stores, or types read
// from answers would differ from types constructed directly.
py::object EntityReader::entity_type_of(py::handle api, py::handle type_id, py::handle type_name) const {
    if (!type_direct_) return type_cls_(api, type_id, type_name);
    py::object entity_type = bare_instance(type_cls_);
    set_attr(entity_type, kt::interned<"_api">(), api);
    set_attr(entity_type, kt::interned<"id">(), type_id);
    set_attr(entity_type, kt::interned<"name">(), type_name);
    return entity_type;
}

// Builds one entity from a decoded answer. The type id, type name, name and id are required and
// raise KeyError when a dict lacks them; properties, param_types and summary are optional. With
// owned set, conversion of params and summary may be put off until they are first read, which
// relies on nobody else changing the answer in the meantime.
py::object EntityReader::read(py::handle api, py::handle workspace_id, py::handle answer, bool owned) const {
    py::object type_id = kt::getitem(answer, kt::interned<"entity_type">());
    py::object type_name = kt::getitem(answer, kt::interned<"entity_type_name">());
    py::object entity_type = entity_type_of(api, type_id, type_name);
    py::object params = optional_item(answer, kt::interned<"properties">());
    py::object param_types = optional_item(answer, kt::interned<"param_types">());
    // Empty properties count as no params: {} becomes None here, and last_saved_params later
    // raises AttributeError for it. read_page keeps the same rule.
    if (!kt::truthy(params)) params = py::none();
    // Without type records nothing is converted: the values only become Munch objects.
    bool defer_params = owned && params_deferrable_ && PyDict_CheckExact(params.ptr()) &&
                        (param_types.is_none() || empty_dict(param_types));
    // Records with param_types that are not empty are converted now, as is anything that did not
    // qualify for waiting, so errors in the conversion surface during the read.
    if (!params.is_none() && !defer_params) params = params_fn_(param_types, params, workspace_id, api);
    py::object summary = optional_item(answer, kt::interned<"summary">());
    bool defer_summary = owned && summary_deferrable_ && plain_summary(summary);
    // Unlike params, an empty summary is kept: {} is not None, so it is converted or deferred
    // rather than dropped.
    if (!summary.is_none() && !defer_summary) summary = summary_fn_(summary);
    py::object name = kt::getitem(answer, kt::interned<"name">());
    py::object id = kt::getitem(answer, kt::interned<"id">());
    // A subclass with its own constructor, or a replaced class, gets a normal call. Nothing can be
    // deferred on this path, because both deferrable flags include direct_, so params and summary
    // are already converted or None.
    if (!direct_) return cls_(api, name, id, entity_type, params, summary);
    py::object record = bare_instance(cls_);
    set_attr(record, kt::interned<"_api">(), api);
    set_attr(record, kt::interned<"name">(), name);
    set_attr(record, kt::interned<"id">(), id);
    set_attr(record, kt::interned<"entity_type">(), entity_type);
    defer_params = defer_params && !params.is_none();
    // A deferred attribute is deliberately left unset. Setting it, even to None, would hide the
    // cached_property and the value would never be converted.
    if (!defer_params) set_attr(record, kt::interned<"_last_saved_params">(), params);
    if (!defer_summary) set_attr(record, kt::interned<"_last_saved_summary">(), summary);
    // _pending carries what the first read needs. The half that is not deferred is passed as None,
    // since its attribute has just been set; with nothing deferred, _pending is not created at
    // all.
    if (defer_params || defer_summary)
        set_attr(record, kt::interned<"_pending">(),
                 pending_of(param_types, defer_params ? params : py::none(), workspace_id,
                            defer_summary ? summary : py::none()));
    return record;
}

namespace {

py::object decode(std::string_view text) { return kt::json_loads(text); }

// A member the records take as it is (id, name, type id and name): integers that fit in 64 bits and
// strings of printable ASCII without escapes are made directly, anything else by the decoder.
py::object small_value(const Span& span, std::string_view doc) {
    std::string_view t = span.text(doc);
    // Eighteen characters hold at most 999999999999999999, which is below the 64-bit limit of
    // about 9.22e18, so v cannot overflow. Longer numbers go to the decoder, which has no such
    // limit.
    if (span.kind == Span::Kind::Number && t.size() <= 18) {
        bool negative = t.front() == '-';
        long long v = 0;
        bool plain = true;
        // For "-42" the sign is cut off, v runs 4, then 42, and the result is -42. For "1.5" the
        // point clears plain and the decoder makes the float.
        for (char c : negative ? t.substr(1) : t) {
            if (c < '0' || c > '9') {
                plain = false;  // a fraction or an exponent
                break;
            }
            v = v * 10 + (c - '0');
        }
        if (plain) return kt::steal(PyLong_FromLongLong(negative ? -v : v));
    } else if (span.kind == Span::Kind::String) {
        // The span's text includes the quotes, so "abc" in quotes has size 5 and a body of 3. The
        // body can be taken as it stands only because a backslash, a control character or a byte
        // from 0x80 up sends the text to the decoder.
        std::string_view body = t.substr(1, t.size() - 2);
        bool plain = true;
        for (char c : body) {
            auto u = static_cast<unsigned char>(c);
            plain = plain && u >= 0x20 && u < 0x80 && c != '\\';
        }
        if (plain) return kt::steal(PyUnicode_DecodeASCII(body.data(), static_cast<Py_ssize_t>(body.size()), nullptr));
    }
    return decode(t);
}

// The last value made from one member's text; a page repeats its entity types from item to item,
// and strings and numbers are immutable, so the same text gives the same object.
class Repeated {
public:
    py::object get(const Span& span, std::string_view doc) {
        std::string_view t = span.text(doc);
        bool immutable = span.kind == Span::Kind::String || span.kind == Span::Kind::Number;
        // value_ is tested first because it is null until something has been stored. The text of a
        // string keeps its quotes, so the number 7 and the string "7" cannot be taken for one
        // another.
        if (immutable && value_ && t == text_) return value_;
        py::object v = small_value(span, doc);
        // Other kinds, such as lists or objects, are made afresh each time, because sharing a
        // mutable value would let a change in one record show up in another.
        if (immutable) {
            text_ = t;
            value_ = v;
        }
        return v;
    }

private:
    std::string_view text_;
    py::object value_;
};

// An entity whose params (without field conversions) and summary (of plain items) can wait as text.
bool deferrable(const EntitySpans& e) {
    using K = Span::Kind;
    return (e.properties.absent_or_null() || e.properties.kind == K::Object) &&
           (e.param_types.absent_or_null() || (e.param_types.kind == K::Object && e.param_types.empty)) &&
           (e.summary.absent_or_null() || (e.summary.kind == K::Object && e.summary.objects_only));
}

// Checks presence only, so a null id still counts as present, just as a key lookup in the decoded
// dict would succeed.
bool complete(const EntitySpans& e) {
    for (const Span* required : {&e.id, &e.name, &e.entity_type, &e.entity_type_name})
        if (required->kind == Span::Kind::Absent) return false;
    return true;
}

}  // namespace

// Shared bytes for an empty object, so a page full of empty summaries does not allocate one per
// record. The returned pointer is borrowed; whoever stores it must take a reference of its own.
PyObject* empty_object_text() {
    static PyObject* const text = PyBytes_FromStringAndSize("{}", 2);  // kept for the process
    return text;
}

// Reads a page into a tuple of the count and a list of records. The quick route scans the response
// bytes for the position of each member and keeps params and summaries as text until they are
// read. When the classes, the deserialisers or the bytes do not allow this, the page is decoded
// whole and every item goes through read.
py::tuple EntityReader::read_page(py::handle api, py::handle workspace_id, py::handle response) const {
    auto by_items = [&](py::handle answer) {
        return page_of(answer, [&](py::handle item) { return read(api, workspace_id, item, true); });
    };
    // All three flags are needed, since the quick route skips the constructor and both
    // deserialisers. With one of them replaced, the replacement has to be called for each item.
    if (!direct_ || !params_deferrable_ || !summary_deferrable_) return by_items(json_of(response));
    // Held until the method returns: doc, the spans' texts and the two caches all point into the
    // buffer of this object.
    py::object content = kt::get<"content">(response);
    PageSpans page;
    std::string_view doc;
    // If content is not an exact bytes object, doc stays empty and the && below keeps the scanner
    // from running on it.
    if (PyBytes_CheckExact(content.ptr()))
        doc = std::string_view(PyBytes_AS_STRING(content.ptr()), static_cast<std::size_t>(PyBytes_GET_SIZE(content.ptr())));
    bool scanned = PyBytes_CheckExact(content.ptr()) && scan_entity_page(doc, page);
    // One entity lacking a required member sends the whole page to the decoder, where read raises
    // the KeyError for it.
    for (const EntitySpans& e : page.results) scanned = scanned && complete(e);
    // Anything else is decoded whole, and fails as it always did.
    if (!scanned) return by_items(json_of(response));
    py::object count = decode(page.count.text(doc));
    // The list starts with its slots unset, and PyList_SET_ITEM takes over the reference it is
    // given, hence the release() calls. If an item throws midway, the list is freed with the
    // remaining slots still null, which CPython allows. It must not be handed to other code before
    // it is full.
    py::list records(static_cast<Py_ssize_t>(page.results.size()));
    Py_ssize_t index = 0;
    // Separate caches, because ids and names alternate from one item to the next and would evict
    // each other from a single one.
    Repeated type_ids, type_names;
    for (const EntitySpans& e : page.results) {
        // Only this item is decoded, and the others keep the quick route. The decoded dict was
        // made here and is held by no one else, so it may be passed as owned.
        if (!deferrable(e)) {
            PyList_SET_ITEM(records.ptr(), index++, read(api, workspace_id, decode(e.whole.text(doc)), true).release().ptr());
            continue;
        }
        py::object type_id = type_ids.get(e.entity_type, doc);
        py::object type_name = type_names.get(e.entity_type_name, doc);
        py::object entity_type = entity_type_of(api, type_id, type_name);
        py::object record = bare_instance(cls_);
        set_attr(record, kt::interned<"_api">(), api);
        set_attr(record, kt::interned<"name">(), small_value(e.name, doc));
        set_attr(record, kt::interned<"id">(), small_value(e.id, doc));
        set_attr(record, kt::interned<"entity_type">(), entity_type);
        // An empty object gives None at once, matching read, where empty properties are falsy and
        // become None.
        bool defer_params = e.properties.kind == Span::Kind::Object && !e.properties.empty;
        // An empty summary still waits, again as in read, where {} is kept and only null gives
        // None.
        bool defer_summary = !e.summary.absent_or_null();
        if (!defer_params) set_attr(record, kt::interned<"_last_saved_params">(), py::none());
        if (!defer_summary) set_attr(record, kt::interned<"_last_saved_summary">(), py::none());
        if (defer_params || defer_summary) {
            auto text = [&](const Span& span) -> py::object {
                if (span.kind == Span::Kind::Object && span.empty)
                    return py::reinterpret_borrow<py::object>(empty_object_text());
                // The text is copied into bytes of its own, since a view would dangle once the
                // response is freed. It also means a record kept for long does not hold the whole
                // page in memory.
                std::string_view t = span.text(doc);
                return py::bytes(t.data(), t.size());
            };
            // An empty object of type records or none at all: the values are only made Munch objects.
            py::handle types = e.param_types.absent_or_null() ? py::handle(Py_None) : py::handle(empty_object_text());
            // The parts are JSON text here, whereas read passes decoded dicts, so whatever
            // consumes _pending has to accept both forms.
            set_attr(record, kt::interned<"_pending">(),
                     pending_of(types, defer_params ? text(e.properties) : py::none(), workspace_id,
                                defer_summary ? text(e.summary) : py::none()));
        }
        PyList_SET_ITEM(records.ptr(), index++, record.release().ptr());
    }
    return py::make_tuple(count, records);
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
                      // Nothing is cached: each access of file or filename asks the client again,
                      // so code that needs the value several times should keep it.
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
                          // A missing scope, entity_id or filename raises KeyError before the
                          // constructor is called. source_id comes from the caller and is not
                          // looked up in the answer.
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
                    // The constructor takes id_ but the attribute is id, the name that __eq__
                    // reads. Further keywords are accepted and dropped, so a new member in the
                    // platform's answer does not break reading.
                    store(self, {{"_api", api}, {"id", id}, {"first_name", first}, {"last_name", last},
                                 {"email", email}, {"job_title", job_title}});
                },
                {"None"})
        .method("__eq__", {arg("self"), arg("other").ann("Any")},
                [](py::handle self, py::handle other) {
                    // Tests against User itself, not the class of self, so instances of User and
                    // of its subclasses can compare equal whichever side they stand on.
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
                    // The attribute holds a Color object and not the text, so __repr__ prints its
                    // str() and __eq__ relies on the comparison of Color. For "#FF0000" from_hex
                    // receives "FF0000".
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
                    // created_at stays the text that was passed in; EntityRevision, by contrast,
                    // parses its date.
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
                    // The platform's key is class_name, which from_record passes as a keyword,
                    // while the attribute is called name. EntityReader passes the same three
                    // values by position, so their order matters too.
                    store(self, {{"_api", api}, {"id", id}, {"name", class_name}});
                });
    // Must follow the method call that adds __init__, because register_entry looks it up in the
    // builder's namespace.
    own().entity_type_init = register_entry(type, "__init__");
    type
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
                    // Setting both attributes, even to None, puts them in the instance's __dict__,
                    // so the cached_property getters added below stay unused for records built
                    // through this constructor.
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
                // The reader is built for the cls of this very call, so a subclass with its own
                // __init__ is detected and constructed normally.
                return EntityReader(cls).read(api, workspace_id, response_json);
            },
            {"'_ResolvedEntity'"})
        .property("last_saved_params",
                  [](py::handle self) {
                      // This access is what triggers a deferred conversion, so an error in the
                      // stored params can surface here. The result is then cached and later reads
                      // return the same object.
                      py::object params = kt::get<"_last_saved_params">(self);
                      // As an AttributeError, a missing value makes hasattr return False and
                      // getattr return its default.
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
    // These two names must match the attributes that read and read_page leave unset, otherwise a
    // deferred record would raise AttributeError instead of converting its value.
    add_deferred(resolved, "_last_saved_params");
    add_deferred(resolved, "_last_saved_summary");
    own().resolved_init = register_entry(resolved, "__init__");
    own().resolved_from_json = register_entry(resolved, "from_json");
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
                    // Takes the name from the runtime class, so a subclass prints under its own
                    // name.
                    return format_text("%S(created_date=%S)", {kt::get<"__name__">(own_class(self)),
                                                               kt::get<"created_date">(self)});
                },
                {"str"})
        .class_method(
            "_from_json",
            {arg("cls"), arg("api").ann("'_API'"), arg("workspace_id").ann("int"), arg("response_json").ann("dict")},
            [](py::handle cls, py::handle api, py::handle workspace_id, py::handle response_json) {
                // param_types may be missing and then gives None, while properties, id and
                // created_at are required and raise KeyError. The params are converted at once;
                // revisions have no deferred attributes.
                py::object param_types = get_or_none(response_json, "param_types");
                py::object params = parametrization("_deserialize_params")(
                    param_types, response_json[py::str("properties")], workspace_id, py::arg("api") = api);
                py::object id = response_json[py::str("id")];
                py::object created = response_json[py::str("created_at")];
                py::object strptime = kt::get<"strptime">(kt::get<"datetime">(global("datetime")));
                // The platform leaves out the fraction of a second when it is zero.
                py::object stamp;
                try {
                    // A time ending in "05.25Z" matches this format; one ending in "05Z" raises
                    // ValueError and is parsed by the second. The Z is matched as a plain letter,
                    // so the resulting datetime carries no time zone.
                    stamp = strptime(created, "%Y-%m-%dT%H:%M:%S.%fZ");
                } catch (py::error_already_set& e) {
                    // Errors other than ValueError, such as the TypeError for a value that is not
                    // a string, pass through unchanged. Text that fits neither format raises the
                    // ValueError of the second attempt.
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
