// _Response: what a session request gives back, and _Headers, its case-insensitive header mapping.
#include "http_internal.hpp"

#include "kalvos/http/errors.hpp"

#include "kt/collected.hpp"
#include "kt/json.hpp"
#include "kt/kt.hpp"
#include "kt/text.hpp"

#include <utility>

namespace kalvos::core {

namespace {

// Turns a native response into the Python _Response with its _Headers mapping. make_response needs
// the GIL and runs after the transfer: it takes the body from the sink or from the response, pairs
// up the headers and casts the finished struct into a Python object. The text property, json() and
// raise_for_status() work from the stored fields at each call and cache nothing.
// bind_http_response has to run before the first response is made, because make_response looks up
// _Headers by name.
struct PyResponse {
    int status = 0;
    std::string url;
    py::bytes content;
    py::object headers;  // an app may hang the response itself on them
    // The raw value of the last Content-Type header; empty when there was none, and text then
    // decodes as UTF-8.
    std::string content_type;

    int traverse(visitproc visit, void* arg) const {
        Py_VISIT(content.ptr());
        Py_VISIT(headers.ptr());
        return 0;
    }
    // Set to None rather than to a null object, so the headers property still has a value to
    // return after a collection.
    void clear() { headers = py::none(); }  // bytes lead nowhere
};

std::string lower(std::string s) {
    // Changes ASCII letters alone, whatever the locale, and keeps the length: charset_of uses
    // offsets found in the lowered copy on the original text.
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

py::str lower_key(py::handle key) {
    // A KeyError, not a TypeError, so that Mapping's get() answers a key that is no str with its
    // default.
    if (!PyUnicode_Check(key.ptr())) kt::raise(PyExc_KeyError, kt::repr_text(key));
    return py::reinterpret_steal<py::str>(kt::steal(PyObject_CallMethodNoArgs(key.ptr(), kt::interned("lower"))).release());
}

py::dict store_of(py::handle self) {
    // The store is a plain attribute that Python code can replace, so its type is checked at each
    // use.
    py::object store = kt::get(self, "_store");
    if (!PyDict_Check(store.ptr())) kt::raise_type_error("_Headers._store must be a dict, not " + kt::type_name(store));
    return py::reinterpret_steal<py::dict>(store.release());
}

// store[key], or empty when absent; a failing comparison of keys raises. Held, not borrowed: dropping
// the key afterwards can run app code (its __del__) that empties the store.
py::object find_entry(const py::dict& store, py::handle key) { return kt::dict_get(store, key); }

// The (name as received, value) entry of a lower-case name (a tuple the class itself made).
py::tuple entry(py::handle value) {
    if (!PyTuple_Check(value.ptr()) || PyTuple_GET_SIZE(value.ptr()) != 2)
        kt::raise_type_error("_Headers._store holds (name, value) pairs, not " + kt::repr_text(value));
    return py::reinterpret_borrow<py::tuple>(value);
}

// _Headers keeps {lower-case name: (name as received, value)}; repeated names are joined with ", ".
py::object build_headers_class() {
    kt::ClassBuilder b(kModule, "_Headers");
    b.doc("Response headers; names compare without case.");
    b.method("__init__", {kt::arg("self"), kt::arg("items", py::tuple())}, [](py::handle self, py::handle items) {
        py::dict store;
        for (py::handle item : items) {
            py::tuple pair = py::tuple(py::reinterpret_borrow<py::object>(item));  // a copy: its size holds
            py::str key = lower_key(pair[0]);
            if (py::object old = find_entry(store, key)) {
                py::tuple was = entry(old);
                // The first spelling and position stay and the values are joined: ("Vary", "a")
                // followed by ("vary", "b") leaves {"vary": ("Vary", "a, b")}.
                store[key] = py::make_tuple(was[0], py::str(was[1]) + py::str(", ") + py::str(pair[1]));
            } else {
                store[key] = py::make_tuple(pair[0], pair[1]);
            }
        }
        // Stored after the loop, so a pair that fails part way leaves no half-filled store behind.
        kt::put(kt::get(self, "__dict__"), "_store", store);
    });
    b.method("__getitem__", {kt::arg("self"), kt::arg("key")}, [](py::handle self, py::handle key) -> py::object {
        py::dict store = store_of(self);
        py::object found = find_entry(store, lower_key(key));
        if (!found) kt::raise(PyExc_KeyError, kt::text_of(key));
        return entry(found)[1];
    });
    b.method("__contains__", {kt::arg("self"), kt::arg("key")}, [](py::handle self, py::handle key) {
        // A key that is no str is just absent here; lower_key would raise for it.
        if (!PyUnicode_Check(key.ptr())) return false;
        return static_cast<bool>(find_entry(store_of(self), lower_key(key)));
    });
    b.method("__iter__", {kt::arg("self")}, [](py::handle self) {
        // The names, spelled as received, are collected into a list first, so the iterator stays
        // valid if the store changes while the caller loops.
        py::list names;
        for (auto item : store_of(self)) names.append(entry(item.second)[0]);
        return kt::steal(PyObject_GetIter(names.ptr()));
    });
    b.method("__len__", {kt::arg("self")}, [](py::handle self) { return py::len(store_of(self)); });
    b.method("__repr__", {kt::arg("self")}, [](py::handle self) {
        py::dict plain;
        // Over a copy of the entries: a name's own __hash__ (app code) runs as it is stored below.
        py::list entries = py::reinterpret_steal<py::list>(kt::steal(PyDict_Values(store_of(self).ptr())).release());
        for (py::handle value : entries) {
            py::tuple pair = entry(value);
            plain[pair[0]] = pair[1];
        }
        return py::repr(plain);
    });
    // Mapping has ABCMeta as its metaclass, so this class needs it too. get(), keys(), items(),
    // values() and == come from Mapping and run on the methods defined above.
    return b.build(py::module_::import("abc").attr("ABCMeta"),
                   kt::bases(py::module_::import("collections.abc").attr("Mapping")));
}

std::string charset_of(const std::string& content_type) {
    std::string ct = lower(content_type);
    auto at = ct.find("charset=");
    if (at == std::string::npos) return "utf-8";
    // Skips the 8 characters of "charset=" in the original text, so the name keeps its case. For
    // text/html; Charset="ISO-8859-1"; a=b the rest is cut at the semicolon and stripped of quotes
    // and spaces, which leaves ISO-8859-1. A name that ends up empty counts as no charset.
    std::string cs = content_type.substr(at + 8);
    if (auto end = cs.find(';'); end != std::string::npos) cs.resize(end);
    while (!cs.empty() && (cs.front() == '"' || cs.front() == ' ')) cs.erase(cs.begin());
    while (!cs.empty() && (cs.back() == '"' || cs.back() == ' ')) cs.pop_back();
    return cs.empty() ? "utf-8" : cs;
}

}  // namespace

namespace {

py::bytes bytes_of(std::string_view data) {
    return py::reinterpret_steal<py::bytes>(
        kt::steal(PyBytes_FromStringAndSize(data.data(), static_cast<Py_ssize_t>(data.size()))).release());
}

}  // namespace

py::object make_response(kalvos::http::Response&& r, BytesSink& content) {
    PyResponse out;
    out.status = r.status;
    out.url = std::move(r.url);
    // The sink holds a 2xx body and r.body any other one: a 206 is taken from the sink, a 404 is
    // copied from the string. This range has to agree with the one by which the client chooses
    // where to write.
    if (r.status >= 200 && r.status < 300) {
        out.content = content.take();
    } else {
        out.content = bytes_of(r.body);
        // Swapping with an empty string gives the buffer back at once, now that the bytes object
        // has its own copy; clear() could keep the capacity.
        std::string().swap(r.body);
    }
    py::list items;
    for (auto& [k, v] : r.headers) {
        // With several such headers the last one decides how text decodes, while _Headers joins
        // them all.
        if (kalvos::http::iequals(k, "Content-Type")) out.content_type = v;
        // Latin-1 maps each of the 256 byte values to a character, so no header value can fail to
        // decode.
        py::object value = kt::steal(PyUnicode_DecodeLatin1(v.data(), static_cast<Py_ssize_t>(v.size()), "strict"));
        items.append(py::make_tuple(py::str(k), value));
    }
    out.headers = created_classes().defining_class("_Headers")(items);
    return py::cast(std::move(out));
}

void bind_http_response(py::module_& m) {
    created_classes().bind(m, "_Headers", build_headers_class());

    py::class_<PyResponse> cls(m, "_Response", "The answer to one session request.", kt::collected<PyResponse>());
    cls.def_property_readonly("status_code", [](const PyResponse& r) { return r.status; })
        .def_property_readonly("content", [](const PyResponse& r) { return r.content; })
        .def_property_readonly("headers", [](const PyResponse& r) { return r.headers; })
        .def_property_readonly("url", [](const PyResponse& r) { return r.url; })
        .def_property_readonly("ok", [](const PyResponse& r) { return r.status < 400; })
        .def_property_readonly("reason", [](const PyResponse& r) { return std::string(kalvos::http::reason_phrase(r.status)); })
        .def_property_readonly("text", [](const PyResponse& r) {
            // Decoded anew at each access. Bytes that are wrong for the charset become replacement
            // characters instead of an error.
            std::string cs = charset_of(r.content_type);
            char* data = nullptr;
            Py_ssize_t size = 0;
            kt::check(PyBytes_AsStringAndSize(r.content.ptr(), &data, &size));
            PyObject* text = PyUnicode_Decode(data, size, cs.c_str(), "replace");
            if (!text) {  // an unknown charset: read it as UTF-8
                // The pending LookupError must go before the next Python call, which must not
                // start with an error set.
                PyErr_Clear();
                return kt::steal(PyUnicode_DecodeUTF8(data, size, "replace"));
            }
            return py::reinterpret_steal<py::object>(text);
        })
;
    cls.attr("__repr__") = kt::make_function(kt::FunctionDecl{
        kModule, "_Response.__repr__", {kt::arg("self")}, [](py::handle self) {
            return "<Response [" + std::to_string(kt::native_self<PyResponse>(self, "_Response").status) + "]>";
        }});
    // Makes the truth of a response the same as its ok property: a 304 is true, a 404 false.
    cls.attr("__bool__") = kt::make_function(kt::FunctionDecl{
        kModule, "_Response.__bool__", {kt::arg("self")},
        [](py::handle self) { return kt::native_self<PyResponse>(self, "_Response").status < 400; }});

    cls.attr("json") = kt::make_function(kt::FunctionDecl{
        kModule, "_Response.json", {kt::arg("self")},
        [](py::handle self) {
            PyResponse& r = kt::native_self<PyResponse>(self, "_Response");
            py::bytes content = r.content;  // held: the view below points into it
            char* data = nullptr;
            Py_ssize_t size = 0;
            kt::check(PyBytes_AsStringAndSize(content.ptr(), &data, &size));
            // The charset of the Content-Type plays no part here, unlike in text.
            return kt::json_loads(std::string_view(data, static_cast<std::size_t>(size)));
        },
        "", "The body decoded from JSON, as json.loads decodes bytes (UTF-8, -16 or -32)."});
    cls.attr("raise_for_status") = kt::make_function(kt::FunctionDecl{
        kModule, "_Response.raise_for_status", {kt::arg("self")},
        [](py::handle self) {
            PyResponse& r = kt::native_self<PyResponse>(self, "_Response");
            // Covers 400 to 599; for any other status the method returns None.
            if (r.status >= 400 && r.status < 600) {
                py::dict kw;
                // The exception gets the Python object itself, so a handler can still read the
                // body and headers of the failed answer.
                kt::put(kw, "response", self);
                py::object exc = created_classes().defining_class("_HTTPError")(
                    kalvos::http::status_error_message(r.status, r.url), **kw);
                kt::set(exc, "url", py::str(r.url));
                kt::raise_instance(exc);
            }
        },
        "", "Raises _HTTPError for a 4xx or 5xx status."});
}

}  // namespace kalvos::core
