// _EnumEncoder and _Model: the object lists, the model document, the input file through the template
// service and the eight creators.
#include "input_document.hpp"

#include "kalvos/json/lexer.hpp"

#include <algorithm>
#include <string_view>
#include <vector>

namespace kalvos::xsecta {

// Reads the member off its class in the objects module. The row builders below call this for their
// defaults while the model class is being declared, so the enumerations must be reachable from the
// objects module by then.
py::object enum_member(const char* cls, const char* member) { return kt::get(objects_module().get(cls), member); }

// Two lookups in a row: the base material picks its entry in the table, then the key picks the
// value. An error here leaves a creator before its append, so the model's list keeps its length
// and the id is free for the next call.
py::object table_entry(const char* table, py::handle base, const char* key) {
    return kt::getitem(kt::getitem(objects_module().get(table), base), key);
}

// Takes the rows by value, so the insertion at the front works on its own copy. The shared row
// lists leave `self` out, and it is added here for methods of the class.
std::vector<kt::Param> with_self(std::vector<kt::Param> rows) {
    rows.insert(rows.begin(), kt::arg("self"));
    return rows;
}

namespace {

KT_NAMESPACE(json_module, "json")
KT_NAMESPACE(json_encoder_module, "json.encoder")
KT_NAMESPACE(gzip_module, "gzip")
KT_NAMESPACE(zlib_module, "zlib")
KT_NAMESPACE(base64_module, "base64")
KT_NAMESPACE(io_module, "io")
KT_NAMESPACE(enum_module, "enum")
KT_NAMESPACE(time_module, "time")

const char* const kLists[] = {"_mat_concrete_list",       "_mat_reinforcement_list",       "_cross_section_list",
                              "_reinforced_cross_section_list", "_check_member_list", "_check_section_list",
                              "_attribute_list"};

// The message of the plain Exception that generate_xml_input raises in place of an InternalError
// from the service call. Other errors keep their own type and text.
const char* const kFailed = "Input file could not be generated, please check your model";

// A Python float on purpose of the product: an int times this becomes a float, so the default
// modulus 32800 is stored as 32800000000.0.
py::object mega() { return py::float_(1000000.0); }

// Python's own multiplication, so the operand's number type decides the result's type, and a value
// that cannot be multiplied, such as None, raises TypeError.
py::object times(py::handle value, py::handle factor) { return kt::steal(PyNumber_Multiply(value.ptr(), factor.ptr())); }

// The next id of a list: its length plus one.
py::object next_id(py::handle self, const char* list) { return py::int_(kt::len(kt::get(self, list)) + 1); }

// The caller gets the very object that is in the list, not a copy, so what it later changes on it
// is in the next document. Because ids come from the list's length, they stay distinct as long as
// the list only grows.
py::object append(py::handle self, const char* list, py::object item) {
    kt::get<"append">(kt::get(self, list))(item);
    return item;
}

// A strength when given and not zero, a name when given and not the empty text, else what
// `fallback` gives (a table is read only when needed). A name 0 is kept; a strength "" fails where
// it is multiplied.
template <class F>
py::object number_or(py::handle value, F fallback) {
    if (kt::given_number(value)) return py::reinterpret_borrow<py::object>(value);
    return fallback();
}

template <class F>
py::object name_or(py::handle name, F fallback) {
    if (kt::given_text(name)) return py::reinterpret_borrow<py::object>(name);
    return fallback();
}

// %S writes str() of the id, so prefix "M " with id 3 gives "M 3", and "R" with id 3 gives "R3".
py::object numbered(const char* prefix, py::handle id) {
    return kt::steal(PyUnicode_FromFormat("%s%S", prefix, id.ptr()));
}

// An object is named by its id and a type name that the caller chooses, not by its real class: a
// MatConcreteEc2 is referred to as "MatConcrete". Nothing here checks that the target is in this
// model's lists; a target without an `id` raises before anything is appended.
py::object reference(py::handle target, const char* type_name) {
    py::object id = kt::get<"id">(target);
    return objects_module().get("_ReferenceElement")(id, py::str(type_name));
}

// Only None asks for a new state; an object that merely counts as false is kept. The class is
// called anew for each such material, so two materials made with the default do not share one
// state.
py::object thermal_state_or_new(py::handle thermal_state) {
    if (!thermal_state.is_none()) return py::reinterpret_borrow<py::object>(thermal_state);
    return objects_module().get("ThermalState")();
}

// The collector paused while a document of many small containers is written or read: it would
// otherwise walk the whole model again and again while nothing it could free is made.
using kt::GcPaused;

// The encoder's fallback: the base's first (it refuses everything), then an enumeration member's
// value or the object's own form.
py::object encoder_default(py::handle self, py::handle o) {
    // Taken from the class's own __dict__ rather than as an attribute, so that it is the same
    // object the search below finds along the method resolution order and can be compared by
    // identity.
    static PyObject* base_default =  // kept for the process
        kt::getitem(kt::type_dict(reinterpret_cast<PyTypeObject*>(json_module().get("JSONEncoder").ptr())), "default")
            .release()
            .ptr();
    static PyObject* enum_type = enum_module().get("Enum").release().ptr();
    static PyObject* cls = defining_class("_EnumEncoder").ptr();  // as created, for the process
    // JSONEncoder.default refuses every value, so it is called only when a class between replaces it.
    PyObject* found = kt::find_after(Py_TYPE(self.ptr()), cls, kt::interned<"default">());
    // With `class Mixin(JSONEncoder)` defining `default` and `class App(_EnumEncoder, Mixin)`, the
    // order is App, _EnumEncoder, Mixin, JSONEncoder. The search then finds Mixin's method first,
    // and that method gets the value before the steps below do.
    if (found != base_default) {
        try {
            return kt::super_attr(cls, self, "default")(o);
        } catch (py::error_already_set& e) {
            // TypeError is how a `default` says that it does not know the value, so the steps
            // below take over. Other exceptions are real failures and go on to the caller.
            if (!e.matches(PyExc_TypeError)) throw;
        }
    }
    // Tested before `_serialize`, so an enumeration member is written as its value even if its
    // class has that method too. The encoder then writes the value returned, and asks again if it
    // is no plain type either.
    if (kt::isinstance(o, enum_type)) return kt::get<"value">(o);
    // o._serialize(), without a bound method in between.
    PyObject* args[] = {o.ptr()};
    // The count 1 stands for the object itself, which is the first argument of a vectorcall by
    // name. An object without `_serialize` raises AttributeError here, not the TypeError json
    // itself would give.
    return kt::steal(PyObject_VectorcallMethod(kt::interned<"_serialize">(), args, 1, nullptr));
}

// The nine-key document: the object lists as (class name, object) pairs, the two settings objects.
py::dict document_of(py::handle self) {
    py::dict document;
    for (const char* list : kLists) {
        // A copy is walked, since reading a class name below can run Python code that changes the
        // model's list. The copy also holds a reference to each item until its pair is made.
        py::object items = kt::steal(PySequence_List(kt::get(self, list).ptr()));
        py::list pairs;
        for (py::handle item : items) {
            // Held: a metaclass's __name__ is app code, which could reassign the item's __class__.
            py::object type = py::reinterpret_borrow<py::object>(reinterpret_cast<PyObject*>(Py_TYPE(item.ptr())));
            py::object name = kt::get<"__name__">(type);
            // The item goes in as the live object; the encoder turns it into plain data later.
            // json writes the tuple as an array of two, the class name first, which keeps the kind
            // of object once it has become a dictionary.
            pairs.append(py::make_tuple(name, item));
        }
        // Skips the leading underscore of the attribute name: "_mat_concrete_list" is written
        // under "mat_concrete_list". Each name in kLists must therefore begin with exactly one
        // character that is not part of the key.
        kt::put(document, list + 1, pairs);
    }
    // The two settings objects go in bare, without a class name. They come after the lists, and a
    // dict keeps this order in the written text.
    kt::put(document, "project_data", kt::get<"_project_data">(self));
    kt::put(document, "code_settings", kt::get<"_code_settings">(self));
    return document;
}

// The document as json writes it with _EnumEncoder: the text that `_serialize` reads back.
py::object document_text(py::handle self) {
    py::dict document = document_of(self);
    py::handle json = json_module().module();
    GcPaused paused;
    py::dict kwargs;
    // Looked up at each call, so a replaced _EnumEncoder is the one used here. own_document
    // compares the same lookup with the class as created.
    kt::put(kwargs, "cls", module_globals().get("_EnumEncoder"));
    return kt::steal(PyObject_Call(kt::get<"dumps">(json).ptr(), py::make_tuple(document).ptr(), kwargs.ptr()));
}

// Writing and reading back gives a tree of plain dictionaries, lists, strings and numbers: tuples
// come back as lists and keys as strings. The result shares nothing with the model, so a caller
// may change it freely.
py::object model_document(py::handle self) {
    py::object text = document_text(self);
    GcPaused paused;
    return kt::get<"loads">(json_module().module())(text);
}

// What the shortcut of generate_xml_input relies on, as the module made it.
struct Own {
    // Set by declare_model_class; the other pointers are set by declare_encoder. They are compared
    // by identity, which is why the objects must outlive the checks: an address used again for
    // another object would look like a match.
    PyObject* serialize = nullptr;  // _Model._serialize
    PyObject* encoder = nullptr;    // _EnumEncoder
    // An attribute added to the class later, say its own `encode`, changes this count and sends
    // the model the long way.
    Py_ssize_t encoder_entries = 0;  // the entries of its class __dict__
    PyObject* dumps = nullptr;      // json.dumps and json.loads as first seen
    PyObject* loads = nullptr;
    // What json.dumps(document, cls=_EnumEncoder) runs besides, and gzip.compress, as first seen.
    std::vector<std::pair<PyObject*, PyObject*>> encoder_base;  // names and entries of JSONEncoder's dict
    // None, not null, when Python runs without json's C accelerator; json_as_found refuses the
    // native path in that case.
    PyObject* c_make_encoder = nullptr;
    PyObject* encode_basestring_ascii = nullptr;
    PyObject* compress = nullptr;
    int same_zlib = -1;  // whether the zlib module's library is ours (-1: not asked yet)
};

// One record for the process, made on first use. Apart from same_zlib, which written_input fills
// when first asked, its fields are set while the module declares its classes.
Own& own() {
    static Own o;
    return o;
}

// Whether some object of `text`, json.dumps' own output, names one key twice. json writes each key
// one way only, so comparing the written keys is comparing the keys json.loads would read.
bool names_a_key_twice(std::string_view text) {
    namespace json = kalvos::json;
    // Between strings only the brackets, commas and colons count; numbers, literals and blanks are
    // crossed whole.
    static constexpr json::ByteTable kOther = [] {
        // True marks a byte to cross without looking at it. The seven left false are those the
        // loop below stops at: the brackets, the comma, the colon and the quote that opens a
        // string.
        json::ByteTable t{};
        t.fill(true);
        for (unsigned char c : {'{', '}', '[', ']', ',', ':', '"'}) t[c] = false;
        return t;
    }();
    // One entry for each bracket still open. `first_key` is where this object's keys begin in
    // `keys`, a stack shared by all the open objects. In {"a": {"b": 1, "b": 2}} the outer object
    // starts at 0 and the inner at 1, so the inner closing brace compares only entries 1 and 2,
    // finds them equal and returns true.
    struct Open {
        bool object;
        bool at_key;
        std::size_t first_key;
    };
    std::vector<Open> open;
    std::vector<std::string_view> keys;
    std::vector<std::string_view> sorted;
    json::TextSource in(text);
    for (;;) {
        in.take_while(kOther, [](std::string_view) {});
        const int c = in.peek();
        if (c < 0) break;
        // The offset of the character itself, taken before it is skipped. For a string this is the
        // opening quote, from which the key's text is cut below.
        const std::size_t at = in.offset();
        in.skip();
        switch (c) {
            // A string right after the brace is a key. The colon then clears the flag and the next
            // comma sets it again, so string values are not collected; in an array the strings are
            // values at every position.
            case '{': open.push_back({true, true, keys.size()}); break;
            case '[': open.push_back({false, false, keys.size()}); break;
            case ',':
                if (!open.empty() && open.back().object) open.back().at_key = true;
                break;
            case ':':
                if (!open.empty()) open.back().at_key = false;
                break;
            case '}':
            case ']': {
                if (open.empty()) return true;  // not json's writing: let the long way decide
                std::size_t first = open.back().first_key;
                open.pop_back();
                std::size_t n = keys.size() - first;
                if (n > 1) {
                    // Small objects are compared pair by pair, at most 120 comparisons for 16
                    // keys, with no copy made. Larger ones are sorted in a separate buffer, where
                    // equal keys end up side by side.
                    if (n <= 16) {
                        for (std::size_t a = first; a < keys.size(); ++a)
                            for (std::size_t b = a + 1; b < keys.size(); ++b)
                                if (keys[a] == keys[b]) return true;
                    } else {
                        sorted.assign(keys.begin() + static_cast<std::ptrdiff_t>(first), keys.end());
                        std::sort(sorted.begin(), sorted.end());
                        if (std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end()) return true;
                    }
                }
                // Drops the closed object's keys, so the enclosing object's keys are on top again
                // and stay contiguous. An array has none of its own, as the objects inside it have
                // already removed theirs.
                keys.resize(first);
                break;
            }
            default: {  // a string, compared as written
                json::NoText none;
                // The opening quote is already skipped, and the scan ends behind the closing one.
                // A string that cannot be scanned gives true, which sends the text the long way.
                if (json::scan_string<json::Utf8::Trusted>(in, none)) return true;
                // Both quotes are left out of the view: with the opening quote at 5 and the scan
                // ending at 9, the key is the two characters from 6. Views point into `text`, so
                // no key is copied.
                if (!open.empty() && open.back().object && open.back().at_key)
                    keys.push_back(text.substr(at + 1, in.offset() - at - 2));
                break;
            }
        }
    }
    // Brackets left open also answer true, so the text is read and written again rather than taken
    // as it is.
    return !open.empty();
}

// Whether the shortcut of input_text holds, as it checks it.
bool own_document(py::handle self) {
    // Asked again for each input, since Python code can replace a method, a class or a json
    // function at any time between two calls. The comparisons are by identity and write no JSON.
    const Own& o = own();
    py::handle json = json_module().module();
    py::object encoder = module_globals().get("_EnumEncoder");
    return kt::finds_own(self, kt::interned<"_serialize">(), o.serialize) && encoder.ptr() == o.encoder &&
           PyDict_Size(kt::type_dict(reinterpret_cast<PyTypeObject*>(o.encoder)).ptr()) == o.encoder_entries &&
           kt::get<"dumps">(json).ptr() == o.dumps && kt::get<"loads">(json).ptr() == o.loads;
}

// Whether json.dumps(document, cls=_EnumEncoder) is the json module's C encoder at its defaults.
bool json_as_found() {
    // Adds to own_document what the native writer depends on inside json: the entries of the base
    // encoder class and the two functions of json.encoder. A removed entry is looked up as null,
    // differs from the recorded one and gives false; only a lookup that fails with an error
    // throws.
    const Own& o = own();
    py::object base = json_module().get("JSONEncoder");
    py::object base_dict = kt::type_dict(reinterpret_cast<PyTypeObject*>(base.ptr()));
    for (const auto& [name, entry] : o.encoder_base)
        if (PyDict_GetItemWithError(base_dict.ptr(), name) != entry) {
            if (PyErr_Occurred()) throw py::error_already_set();
            return false;
        }
    const kt::Namespace& encoder = json_encoder_module();
    return encoder.get("c_make_encoder").ptr() == o.c_make_encoder &&
           encoder.get("encode_basestring_ascii").ptr() == o.encode_basestring_ascii && o.c_make_encoder != Py_None;
}

// The kit's own document, written natively: the base64 text of its gzip stream, or the text when
// that must be read back and written again (an object names a key twice) or compressed by gzip
// (a gzip or zlib not the ones first seen, a time stamp gzip cannot write).
WrittenInput written_input(py::handle self) {
    Own& o = own();
    GcPaused paused;
    // The document still holds live model objects. They are turned into plain data while
    // write_input runs, by way of the function handed to it below.
    py::dict document = document_of(self);
    // json.dumps(document, cls=_EnumEncoder) makes its encoder so.
    py::dict settings;
    for (const char* off : {"skipkeys", "sort_keys"}) kt::put(settings, off, py::bool_(false));
    for (const char* on : {"ensure_ascii", "check_circular", "allow_nan"}) kt::put(settings, on, py::bool_(true));
    for (const char* none : {"indent", "separators", "default"}) kt::put(settings, none, py::none());
    // This encoder does not write the document. It is the `self` that encoder_default receives for
    // the values write_input hands back, so Python code reached from there sees an encoder with
    // the usual settings.
    py::object encoder = kt::steal(PyObject_Call(module_globals().get("_EnumEncoder").ptr(), py::tuple().ptr(), settings.ptr()));
    // Asked once per process and then remembered as 0 or 1; -1 means not asked yet.
    if (o.same_zlib < 0) o.same_zlib = same_zlib(zlib_module().module()) ? 1 : 0;
    // gzip.compress is compared at each call. When it has been replaced, the text comes back
    // unpacked, and generate_xml_input passes it to the replacement.
    bool pack = o.same_zlib == 1 && kt::get<"compress">(gzip_module().module()).ptr() == o.compress;
    // gzip.compress's time stamp: int(time.time()), packed in 32 bits.
    auto mtime = []() -> std::optional<uint32_t> {
        // Looked up at each call, so a replaced time.time is used here too. A result that int()
        // refuses is not an error at this point: it is cleared and no stamp is given.
        py::object now = kt::get<"time">(time_module().module())();
        PyObject* whole = PyNumber_Long(now.ptr());
        if (!whole) {
            PyErr_Clear();
            return std::nullopt;
        }
        unsigned long long stamp = PyLong_AsUnsignedLongLong(whole);
        Py_DECREF(whole);
        // The all-ones value is both a possible result and the sign of failure, so only the error
        // indicator tells them apart. A negative time raises OverflowError and ends here as well.
        if (stamp == static_cast<unsigned long long>(-1) && PyErr_Occurred()) {
            PyErr_Clear();
            return std::nullopt;
        }
        // 4294967295 is the last stamp that fits; 4294967296 gives none.
        if (stamp > 0xffffffffull) return std::nullopt;
        return static_cast<uint32_t>(stamp);
    };
    // The clock is handed over as a function, so write_input decides when it is read. Both
    // callbacks refer to locals of this function and are valid only during the call.
    return write_input(document, [&](py::handle value) { return encoder_default(encoder, value); }, pack, mtime);
}

// The input text, json.dumps of what `_serialize` gives. When that is the kit's own, the text it
// reads back is json's writing with the defaults, so writing its document again gives the same text
// unless an object names a key twice (say 1 and "1"); the reading and the second writing are then
// left out. An app's `_serialize`, encoder or json functions always take the long way.
py::object input_text(py::handle self) {
    py::handle json = json_module().module();
    if (own_document(self)) {
        py::object text = document_text(self);
        // An ASCII string stores one byte per character, so its data can be viewed directly
        // without encoding a copy. The view is good only as long as `text` holds the string.
        if (PyUnicode_Check(text.ptr()) && PyUnicode_IS_ASCII(text.ptr())) {
            std::string_view written(static_cast<const char*>(PyUnicode_DATA(text.ptr())),
                                     static_cast<std::size_t>(PyUnicode_GET_LENGTH(text.ptr())));
            if (!names_a_key_twice(written)) return text;
        }
        GcPaused paused;
        // Reading keeps the last of equal keys: {"1": "a", "1": "b"} becomes {"1": "b"}. Writing
        // that again gives the shorter text that the long way would send.
        py::object document = kt::get<"loads">(json)(text);
        // Lets go of the first text before the second is built, so two texts of a large model need
        // not be in memory at once.
        text = py::object();
        return kt::get<"dumps">(json)(document);
    }
    // Called as an attribute, so a subclass's `_serialize` is used. The dumps after it gets no
    // encoder class, so what `_serialize` returns must already be data that json can write.
    py::object document = kt::get<"_serialize">(self)();
    GcPaused paused;
    return kt::get<"dumps">(json)(document);
}

// Builds the input, sends it and unpacks the reply. After the first branch exactly one of
// `encoded` and `text` is set: `encoded` when the native writer did the packing too, else `text`,
// which is then packed here.
py::object generate_xml_input(py::handle self, py::handle as_file) {
    py::object encoded, text;
    if (own_document(self) && json_as_found()) {
        WrittenInput written = written_input(self);
        if (!written.encoded.is_none()) {
            encoded = std::move(written.encoded);
        } else if (written.keys_alike) {
            // The same reading and second writing as in input_text, so a document with equal keys
            // gives the same text on either path.
            GcPaused paused;
            py::handle json = json_module().module();
            py::object document = kt::get<"loads">(json)(written.text);
            written.text = py::object();
            text = kt::get<"dumps">(json)(document);
        } else {
            text = std::move(written.text);
        }
    } else {
        // input_text asks own_document again. When that holds and only json_as_found failed, it
        // still saves the second writing, but lets json.dumps do the first.
        text = input_text(self);
    }
    if (!encoded) {
        // From here on each stage drops its source as soon as the next form exists, so the text,
        // its bytes, the packed stream and the base64 form of a large model do not pile up.
        py::object data = kt::get<"encode">(text)("utf-8");
        text = py::object();
        py::dict level;
        kt::put(level, "compresslevel", py::int_(9));
        py::object packed = kt::steal(
            PyObject_Call(kt::get<"compress">(gzip_module().module()).ptr(), py::make_tuple(data).ptr(), level.ptr()));
        data = py::object();
        encoded = runners::base64_text(packed);
    }
    py::dict body;
    kt::put(body, "input", encoded);
    // The request body now holds the string; only this function's own reference is dropped.
    encoded = py::object();
    py::object reply;
    try {
        py::object post = module_globals().get("_post_on_addon_endpoint");
        py::dict kwargs;
        kt::put(kwargs, "timeout", py::int_(60));
        reply = kt::steal(PyObject_Call(post.ptr(), py::make_tuple(py::str("fillxsectatemplate/v3/jobs/"), body).ptr(),
                                        kwargs.ptr()));
    } catch (py::error_already_set& e) {
        // Only the service's InternalError becomes the general message, with the caught error
        // passed along to raise_from. Anything else, a refused login or a bad argument for
        // instance, goes on unchanged.
        if (!e.matches(module_globals().get("InternalError"))) throw;
        py::object caught = kt::exception_object(e);
        kt::raise_from(kt::steal(PyObject_CallOneArg(PyExc_Exception, py::str(kFailed).ptr())), caught);
    }
    // The reply is packed like the request, a gzip stream in base64, and is undone in reverse
    // order. This is outside the try, so a missing key or damaged data raises its own error and
    // not the general message.
    py::object input_file = kt::getitem(reply, "input_file");
    py::object compressed = kt::get<"b64decode">(base64_module().module())(input_file);
    py::object bytes = kt::get<"decompress">(gzip_module().module())(compressed);
    // Tested for truth, so any true value chooses the File. Both results hold the same unpacked
    // bytes.
    if (kt::truthy(as_file)) return kt::get<"from_data">(module_globals().get("File"))(bytes);
    return io_module().get("BytesIO")(bytes);
}

// Builds the encoder class and records what the shortcuts later compare with. "As found" therefore
// means as it was when this ran: a json or gzip function replaced before that counts as the usual
// one.
void declare_encoder(py::module_& m) {
    kt::ClassBuilder b(kModule, "_EnumEncoder");
    b.method("default", {kt::arg("self"), kt::arg("o").ann("Any")}, encoder_default, {"Any"});
    py::object cls = b.build_plain(kt::bases(json_module().get("JSONEncoder")));
    own().encoder = cls.ptr();
    own().encoder_entries = PyDict_Size(kt::type_dict(reinterpret_cast<PyTypeObject*>(cls.ptr())).ptr());
    own().dumps = json_module().get("dumps").release().ptr();  // kept for the process
    own().loads = json_module().get("loads").release().ptr();
    py::object base = json_module().get("JSONEncoder");
    py::object base_dict = kt::type_dict(reinterpret_cast<PyTypeObject*>(base.ptr()));
    // The entries json_as_found watches. A replacement of some other entry of JSONEncoder would
    // not be noticed, so a name that the native writer comes to rely on must be added here.
    for (const char* name : {"__init__", "default", "encode", "iterencode", "item_separator", "key_separator"}) {
        py::object entry = kt::dict_get(base_dict, kt::interned(name));
        own().encoder_base.emplace_back(kt::interned(name), entry.release().ptr());
    }
    own().c_make_encoder = json_encoder_module().get("c_make_encoder").release().ptr();
    own().encode_basestring_ascii = json_encoder_module().get("encode_basestring_ascii").release().ptr();
    own().compress = gzip_module().get("compress").release().ptr();
    bind(m, "_EnumEncoder", cls);
}

// The materials, their defaults read from the base material's tables and scaled to the program's units.
void declare_material_creators(kt::ClassBuilder& b) {
    // The function's parameters follow the order of concrete_rows with `self` in front, and the
    // class is called by position. A row added or moved there needs the same change in both places
    // here.
    b.method("_create_matconcrete_ec2",
             with_self(concrete_rows(false)),
             [](py::handle self, py::handle base_material, py::handle name, py::handle e_modulus, py::handle g_modulus,
                py::handle poisson, py::handle unit_mass, py::handle specific_heat, py::handle thermal_expansion,
                py::handle thermal_conductivity, py::handle is_default, py::handle order_in_code,
                py::handle thermal_state, py::handle fck_28, py::handle stone_diameter, py::handle cement_class,
                py::handle aggregate_type, py::handle diagram_type, py::handle silica_fume,
                py::handle plain_concrete_diagram, py::handle dep_params) {
                 // The id is computed first and the append comes last. If a lookup or the
                 // constructor raises in between, the list is unchanged and the next call gets the
                 // same id.
                 py::object id = next_id(self, "_mat_concrete_list");
                 py::object material_name =
                     name_or(name, [&] { return table_entry("_MATERIAL_NAMES", base_material, "name"); });
                 // The given strength and the table's are in the same unit and scaled alike:
                 // fck_28 = 30 is stored as 30000000.0, while None or 0 takes the table's "fck"
                 // and scales that.
                 py::object strength =
                     number_or(fck_28, [&] { return table_entry("_MATERIAL_PROPERTIES", base_material, "fck"); });
                 py::object fck = times(strength, mega());
                 py::object state = thermal_state_or_new(thermal_state);
                 py::object e = times(e_modulus, mega());
                 py::object g = times(g_modulus, mega());
                 // `base_material` is not passed on. It only chooses the defaults, so the finished
                 // object keeps its name and strength but not the table entry they came from.
                 py::object material = objects_module().get("MatConcreteEc2")(
                     id, material_name, e, g, poisson, unit_mass, specific_heat, thermal_expansion, thermal_conductivity,
                     is_default, order_in_code, state, fck, stone_diameter, cement_class, aggregate_type, diagram_type,
                     silica_fume, plain_concrete_diagram, dep_params);
                 return append(self, "_mat_concrete_list", material);
             },
             {"MatConcreteEc2"});
    b.method("_create_matreinforcement_ec2",
             with_self(reinforcement_rows(false)),
             [](py::handle self, py::handle base_material, py::handle name, py::handle e_modulus, py::handle g_modulus,
                py::handle poisson, py::handle unit_mass, py::handle specific_heat, py::handle thermal_expansion,
                py::handle thermal_conductivity, py::handle is_default, py::handle order_in_code,
                py::handle thermal_state, py::handle bar_surface, py::handle fyk, py::handle ftk_by_fyk,
                py::handle epsuk, py::handle ftk, py::handle class_, py::handle type_, py::handle fabrication,
                py::handle diagram_type) {
                 py::object id = next_id(self, "_mat_reinforcement_list");
                 // Captures the base material by reference and reads the table only when called,
                 // so a base material without an entry matters only if a value is left to its
                 // default.
                 auto table = [&](const char* key) { return table_entry("_MATERIAL_PROPERTIES", base_material, key); };
                 py::object material_name =
                     name_or(name, [&] { return table_entry("_MATERIAL_NAMES", base_material, "name"); });
                 py::object state = thermal_state_or_new(thermal_state);
                 py::object yield = times(number_or(fyk, [&] { return table("fyk"); }), mega());
                 // A plain ratio, so it is not scaled. It is passed on next to the tensile
                 // strength and takes no part in computing it: with table values of, say, 500 and
                 // 1.08 and a given fyk of 600, the yield strength is 600000000.0 and the tensile
                 // strength stays at about 540000000.
                 py::object ratio = number_or(ftk_by_fyk, [&] { return table("ftk_by_fyk"); });
                 // The default tensile strength is the base material's own, whatever fyk and k were given.
                 py::object tensile =
                     times(number_or(ftk, [&] { return times(table("fyk"), table("ftk_by_fyk")); }), mega());
                 // Scaled down, unlike the strengths: a value of 500 is stored as about 0.05. A
                 // given epsuk is scaled too, so callers pass it in the table's unit.
                 py::object strain = times(number_or(epsuk, [&] { return table("epsuk"); }), f(0.0001));
                 py::object e = times(e_modulus, mega());
                 py::object g = times(g_modulus, mega());
                 py::object material = objects_module().get("MatReinforcementEc2")(
                     id, material_name, e, g, poisson, unit_mass, specific_heat, thermal_expansion, thermal_conductivity,
                     is_default, order_in_code, state, bar_surface, yield, ratio, strain, tensile, class_, type_,
                     fabrication, diagram_type);
                 return append(self, "_mat_reinforcement_list", material);
             },
             {"MatReinforcementEc2"});
}

// The cross sections, check members and check sections, each numbered in its own list.
void declare_element_creators(kt::ClassBuilder& b) {
    // Components and parameter sections share one list and so one run of ids: a component with id
    // 1 is followed by a parameter section with id 2. A reference of type "CrossSection" is thus
    // unambiguous by its id.
    b.method("_create_cross_section_component", with_self({kt::arg("name", py::none()).ann("str")}),
             [](py::handle self, py::handle name) {
                 py::object id = next_id(self, "_cross_section_list");
                 py::object cs_name = name_or(name, [] { return py::str(""); });
                 py::object cs = objects_module().get("CrossSectionComponent")(id, cs_name);
                 return append(self, "_cross_section_list", cs);
             },
             {"CrossSectionComponent"});
    // The extra keyword arguments go on to CrossSectionParameter as they came, so that class
    // decides which are accepted. An error from it leaves the list unchanged.
    b.method("_create_cross_section_parameter",
             with_self({kt::arg("cross_section_type").ann("CrossSectionType"), kt::arg("material").ann("MatConcrete"),
                        kt::arg("name", py::none()).ann("str"), kt::varkw("parameters")}),
             [](py::handle self, py::handle cross_section_type, py::handle material, py::handle name,
                py::dict parameters) {
                 py::object id = next_id(self, "_cross_section_list");
                 py::object cs_name = name_or(name, [] { return py::str(""); });
                 py::object ref = reference(material, "MatConcrete");
                 py::object cls = objects_module().get("CrossSectionParameter");
                 py::object cs = kt::steal(
                     PyObject_Call(cls.ptr(), py::make_tuple(id, cs_name, cross_section_type, ref).ptr(), parameters.ptr()));
                 return append(self, "_cross_section_list", cs);
             },
             {"CrossSectionParameter"});
    // Without a name the section is called by its id, "R1" for the first. The cross section is
    // kept as a reference by id, not as the object.
    b.method("_create_reinforced_cross_section",
             with_self({kt::arg("cross_section").ann("CrossSection"), kt::arg("name", py::none()).ann("str")}),
             [](py::handle self, py::handle cross_section, py::handle name) {
                 py::object id = next_id(self, "_reinforced_cross_section_list");
                 py::object rcs_name = name_or(name, [&] { return numbered("R", id); });
                 py::object ref = reference(cross_section, "CrossSection");
                 py::object rcs = objects_module().get("ReinforcedCrossSection")(id, rcs_name, ref);
                 return append(self, "_reinforced_cross_section_list", rcs);
             },
             {"ReinforcedCrossSection"});
    // The default name has a blank before the number, "M 1", unlike those of the sections.
    b.method("_create_check_member1d", with_self({kt::arg("name", py::none()).ann("str")}),
             [](py::handle self, py::handle name) {
                 py::object id = next_id(self, "_check_member_list");
                 py::object member_name = name_or(name, [&] { return numbered("M ", id); });
                 py::object member = objects_module().get("CheckMember1D")(id, member_name);
                 return append(self, "_check_member_list", member);
             },
             {"CheckMember1D"});
    // `description` follows the rule for names: None or the empty text gives "S" and the id, such
    // as "S4" for the fourth. Sections are numbered across the whole model, not afresh for each
    // member.
    b.method("_add_check_section",
             with_self({kt::arg("check_member").ann("CheckMember"), kt::arg("reinf_section").ann("ReinforcedCrossSection"),
                        kt::arg("description", py::none()).ann("str")}),
             [](py::handle self, py::handle check_member, py::handle reinf_section, py::handle description) {
                 py::object id = next_id(self, "_check_section_list");
                 py::object text = name_or(description, [&] { return numbered("S", id); });
                 py::object member_ref = reference(check_member, "CheckMember");
                 py::object section_ref = reference(reinf_section, "ReinforcedCrossSection");
                 py::object section = objects_module().get("StandardCheckSection")(id, text, member_ref, section_ref);
                 return append(self, "_check_section_list", section);
             },
             {"CheckSection"});
    // These entries get no id; they belong to a member through its reference. The optional values
    // are handed on as None when not given, and the method itself returns None, not the new
    // object.
    b.method("_add_member_data_ec2",
             with_self({kt::arg("member").ann("CheckMember"), kt::arg("member_type").ann("MemberType"),
                        kt::arg("two_way_slab_type").ann("TwoWaySlabType"),
                        kt::arg("calculation_setup", py::none()).ann("CalculationSetup"),
                        kt::arg("coeff_kx_for_wmax", py::none()).ann("float"),
                        kt::arg("exposure_class_data", py::none()).ann("ExposureClassesDataEc2"),
                        kt::arg("creep_coefficient", py::none()).ann("float"),
                        kt::arg("relative_humidity", py::none()).ann("float")}),
             [](py::handle self, py::handle member, py::handle member_type, py::handle two_way_slab_type,
                py::handle calculation_setup, py::handle coeff_kx_for_wmax, py::handle exposure_class_data,
                py::handle creep_coefficient, py::handle relative_humidity) {
                 py::object ref = reference(member, "CheckMember");
                 py::object data = objects_module().get("ConcreteMemberDataEc2")(ref, member_type, two_way_slab_type,
                                                                          calculation_setup, coeff_kx_for_wmax,
                                                                          exposure_class_data, creep_coefficient,
                                                                          relative_humidity);
                 append(self, "_attribute_list", data);
             },
             {"None"});
}

void declare_model_class(py::module_& m) {
    kt::ClassBuilder b(kModule, "_Model");
    b.method("__init__",
             {kt::arg("self"), kt::arg("project_data", py::none()).ann("ProjectData"),
              kt::arg("code_settings", py::none()).ann("CodeSettings")},
             [](py::handle self, py::handle project_data, py::handle code_settings) {
                 // New lists for each model, so no two models share one. The names are those
                 // document_of reads, so a list added to kLists is both created here and written
                 // to the document.
                 for (const char* list : kLists) kt::set(self, list, py::list());
                 // A given object is kept as it is, so changes the caller makes to it later show
                 // in the next document. Only None makes a new one.
                 kt::set(self, "_project_data",
                         project_data.is_none() ? objects_module().get("ProjectData")()
                                                : py::reinterpret_borrow<py::object>(project_data));
                 kt::set(self, "_code_settings",
                         code_settings.is_none() ? objects_module().get("CodeSettings")()
                                                 : py::reinterpret_borrow<py::object>(code_settings));
             },
             {"None"})
        .property("project_data", [](py::handle self) { return kt::get<"_project_data">(self); }, nullptr,
                  {"ProjectData"})
        .property("code_settings", [](py::handle self) { return kt::get<"_code_settings">(self); }, nullptr,
                  {"CodeSettings"})
        .method("_serialize", {kt::arg("self")}, model_document, {"dict"})
        .method("generate_xml_input", {kt::arg("self"), kt::kwonly("as_file", py::bool_(false)).ann("bool")},
                generate_xml_input,
                {"Union[BytesIO, File]",
                 "The check program's XML input file, made from the model by the platform's template service."});
    // Both calls add methods to the same builder, so they must come before build_plain below makes
    // the class.
    declare_material_creators(b);
    declare_element_creators(b);
    // Recorded from the namespace before the class exists. own_document later checks that a model
    // still finds this very function as its `_serialize`.
    own().serialize = kt::register_own(b.namespace_dict()["_serialize"]);
    bind(m, "_Model", b.build_plain());
}

}  // namespace

namespace {

// A row after `base_material` and `name`: keyword-only on the open model's front, else positional.
struct RowMaker {
    bool keyword_only;
    kt::Param operator()(const char* name, py::object fallback) const {
        return keyword_only ? kt::kwonly(name, std::move(fallback)) : kt::arg(name, std::move(fallback));
    }
};

// The part both kinds of material have in common. `e` and `g` are the values before scaling: the
// creators multiply them by a million, while Poisson's ratio, unit mass and the thermal values are
// passed on as written here.
std::vector<kt::Param> material_rows(const RowMaker& row, const char* grade, long e, long g, long unit_mass) {
    return {kt::arg("base_material").ann(grade), kt::arg("name", py::none()).ann("str"),
            row("e_modulus", i(e)).ann("float"), row("g_modulus", i(g)).ann("float"), row("poisson", f(0.2)).ann("float"),
            row("unit_mass", i(unit_mass)).ann("float"), row("specific_heat", f(0.6)).ann("float"),
            row("thermal_expansion", f(1e-05)).ann("float"), row("thermal_conductivity", i(45)).ann("float"),
            row("is_default", py::bool_(false)).ann("bool"), row("order_in_code", i(1)).ann("int"),
            row("thermal_state", py::none()).ann("ThermalState")};
}

}  // namespace

// A default of None for fck_28 means that the creator reads the base material's table; the other
// defaults are used as they stand. The order is the creator's parameter order.
std::vector<kt::Param> concrete_rows(bool keyword_only) {
    RowMaker row{keyword_only};
    std::vector<kt::Param> rows = material_rows(row, "ConcreteMaterial", 32800, 13667, 2500);
    // A named vector type instead of a bare braced list: the elements of an initializer list are
    // const and could not be moved out. The loop keeps this temporary alive until it ends.
    for (kt::Param& p : std::vector<kt::Param>{
             row("fck_28", py::none()).ann("float"), row("stone_diameter", f(0.016)).ann("float"),
             row("cement_class", enum_member("ConcCementClass", "R")).ann("ConcCementClass"),
             row("aggregate_type", enum_member("ConcAggregateType", "QUARTZITE")).ann("ConcAggregateType"),
             row("diagram_type", enum_member("ConcDiagramType", "PARABOLIC")).ann("ConcDiagramType"),
             row("silica_fume", py::bool_(false)).ann("bool"), row("plain_concrete_diagram", py::bool_(false)).ann("bool"),
             row("dep_params", py::none()).ann("ConcDependentParams")})
        rows.push_back(std::move(p));
    return rows;
}

// The same scheme as for concrete: fyk, ftk_by_fyk, epsuk and ftk default to None and are then
// taken from the base material's table by the creator.
std::vector<kt::Param> reinforcement_rows(bool keyword_only) {
    RowMaker row{keyword_only};
    std::vector<kt::Param> rows = material_rows(row, "ReinforcementMaterial", 200000, 83333, 7850);
    for (kt::Param& p : std::vector<kt::Param>{
             row("bar_surface", enum_member("BarSurface", "RIBBED")).ann("BarSurface"),
             row("fyk", py::none()).ann("float"), row("ftk_by_fyk", py::none()).ann("float"),
             row("epsuk", py::none()).ann("float"), row("ftk", py::none()).ann("float"),
             row("class_", enum_member("ReinfClass", "B")).ann("ReinfClass"),
             row("type_", enum_member("ReinfType", "BARS")).ann("ReinfType"),
             row("fabrication", enum_member("ReinfFabrication", "HOT_ROLLED")).ann("ReinfFabrication"),
             row("diagram_type", enum_member("ReinfDiagramType", "BILINEAR_INCLINED")).ann("ReinfDiagramType")})
        rows.push_back(std::move(p));
    return rows;
}

// Both calls fill the record that own_document reads, the first with the encoder and the json
// functions, the second with `_serialize`. A model can be used only after both have run.
void declare_model(py::module_& m) {
    declare_encoder(m);
    declare_model_class(m);
}

}  // namespace kalvos::xsecta
