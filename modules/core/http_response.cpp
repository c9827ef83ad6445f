// _Response: what a session request gives back, and _Headers, its case-insensitive header mapping.
#include "http_internal.hpp"

#include "kalvos/http/errors.hpp"

#include "kt/kt.hpp"

namespace kalvos::core {

namespace {

struct PyResponse {
    int status = 0;
    std::string url;
    py::bytes content;
    py::object headers;
    std::string content_type;
};

py::handle g_headers_class;

std::string lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

py::str lower_key(py::handle key) {
    if (!PyUnicode_Check(key.ptr())) throw py::key_error(py::repr(key).cast<std::string>());
    return py::reinterpret_steal<py::str>(PyObject_CallMethod(key.ptr(), "lower", nullptr));
}

// _Headers keeps {lower-case name: (name as received, value)}; repeated names are joined with ", ".
py::object build_headers_class() {
    kt::ClassBuilder b(kModule, "_Headers");
    b.doc("Response headers; names compare without case.");
    b.method("__init__", {kt::arg("self"), kt::arg("items", py::tuple())}, [](const kt::Args& a) -> py::object {
        py::dict store;
        for (py::handle item : a[1]) {
            py::tuple pair = py::reinterpret_borrow<py::object>(item).cast<py::tuple>();
            py::str key = lower_key(pair[0]);
            if (store.contains(key)) {
                py::tuple old = store[key].cast<py::tuple>();
                store[key] = py::make_tuple(old[0], py::str(old[1]) + py::str(", ") + py::str(pair[1]));
            } else {
                store[key] = py::make_tuple(pair[0], pair[1]);
            }
        }
        a[0].attr("__dict__")["_store"] = store;
        return py::none();
    });
    b.method("__getitem__", {kt::arg("self"), kt::arg("key")}, [](const kt::Args& a) -> py::object {
        py::dict store = a[0].attr("_store");
        py::str key = lower_key(a[1]);
        if (!store.contains(key)) throw py::key_error(py::str(a[1]).cast<std::string>());
        return store[key].cast<py::tuple>()[1];
    });
    b.method("__contains__", {kt::arg("self"), kt::arg("key")}, [](const kt::Args& a) -> py::object {
        if (!PyUnicode_Check(a[1].ptr())) return py::bool_(false);
        py::dict store = a[0].attr("_store");
        return py::bool_(store.contains(lower_key(a[1])));
    });
    b.method("__iter__", {kt::arg("self")}, [](const kt::Args& a) -> py::object {
        py::list names;
        for (auto item : py::dict(a[0].attr("_store"))) names.append(item.second.cast<py::tuple>()[0]);
        return names.attr("__iter__")();
    });
    b.method("__len__", {kt::arg("self")},
             [](const kt::Args& a) -> py::object { return py::int_(py::len(a[0].attr("_store"))); });
    b.method("__repr__", {kt::arg("self")}, [](const kt::Args& a) -> py::object {
        py::dict plain;
        for (auto item : py::dict(a[0].attr("_store"))) {
            py::tuple pair = item.second.cast<py::tuple>();
            plain[pair[0]] = pair[1];
        }
        return py::repr(plain);
    });
    return b.build(py::module_::import("abc").attr("ABCMeta"),
                   kt::bases(py::module_::import("collections.abc").attr("Mapping")));
}

std::string charset_of(const std::string& content_type) {
    std::string ct = lower(content_type);
    auto at = ct.find("charset=");
    if (at == std::string::npos) return "utf-8";
    std::string cs = content_type.substr(at + 8);
    if (auto end = cs.find(';'); end != std::string::npos) cs.resize(end);
    while (!cs.empty() && (cs.front() == '"' || cs.front() == ' ')) cs.erase(cs.begin());
    while (!cs.empty() && (cs.back() == '"' || cs.back() == ' ')) cs.pop_back();
    return cs.empty() ? "utf-8" : cs;
}

PyResponse& self_of(const kt::Args& a) { return a[0].cast<PyResponse&>(); }

}  // namespace

py::object make_response(kalvos::http::Response&& r) {
    PyResponse out;
    out.status = r.status;
    out.url = std::move(r.url);
    out.content = py::bytes(r.body);
    r.body.clear();
    py::list items;
    for (auto& [k, v] : r.headers) {
        if (kalvos::http::iequals(k, "Content-Type")) out.content_type = v;
        items.append(py::make_tuple(py::str(k), py::reinterpret_steal<py::str>(
                                                    PyUnicode_DecodeLatin1(v.data(), static_cast<Py_ssize_t>(v.size()), "strict"))));
    }
    out.headers = py::reinterpret_borrow<py::object>(g_headers_class)(items);
    return py::cast(std::move(out));
}

void bind_http_response(py::module_& m) {
    py::object headers_class = build_headers_class();
    g_headers_class = headers_class.release();
    m.attr("_Headers") = g_headers_class;

    py::class_<PyResponse> cls(m, "_Response", "The answer to one session request.");
    cls.def_property_readonly("status_code", [](const PyResponse& r) { return r.status; })
        .def_property_readonly("content", [](const PyResponse& r) { return r.content; })
        .def_property_readonly("headers", [](const PyResponse& r) { return r.headers; })
        .def_property_readonly("url", [](const PyResponse& r) { return r.url; })
        .def_property_readonly("ok", [](const PyResponse& r) { return r.status < 400; })
        .def_property_readonly("reason", [](const PyResponse& r) { return std::string(kalvos::http::reason_phrase(r.status)); })
        .def_property_readonly("text", [](const PyResponse& r) {
            std::string cs = charset_of(r.content_type);
            char* data = nullptr;
            Py_ssize_t size = 0;
            PyBytes_AsStringAndSize(r.content.ptr(), &data, &size);
            PyObject* text = PyUnicode_Decode(data, size, cs.c_str(), "replace");
            if (!text) {  // an unknown charset: read it as UTF-8
                PyErr_Clear();
                text = PyUnicode_DecodeUTF8(data, size, "replace");
            }
            if (!text) throw py::error_already_set();
            return py::reinterpret_steal<py::str>(text);
        })
        .def("__repr__", [](const PyResponse& r) { return "<Response [" + std::to_string(r.status) + "]>"; })
        .def("__bool__", [](const PyResponse& r) { return r.status < 400; });

    cls.attr("json") = kt::make_function(kt::FunctionDecl{
        kModule, "_Response.json", {kt::arg("self")},
        [](const kt::Args& a) -> py::object {
            PyResponse& r = self_of(a);
            char* data = nullptr;
            Py_ssize_t size = 0;
            PyBytes_AsStringAndSize(r.content.ptr(), &data, &size);
            return json_loads(std::string_view(data, static_cast<std::size_t>(size)));
        },
        "", "The body decoded from JSON."});
    cls.attr("raise_for_status") = kt::make_function(kt::FunctionDecl{
        kModule, "_Response.raise_for_status", {kt::arg("self")},
        [](const kt::Args& a) -> py::object {
            PyResponse& r = self_of(a);
            if (r.status >= 400 && r.status < 600) {
                py::object error_class = py::reinterpret_borrow<py::object>(http_error_class());
                py::dict kw;
                kw["response"] = a[0];
                py::object exc = error_class(kalvos::http::status_error_message(r.status, r.url), **kw);
                exc.attr("url") = r.url;
                PyErr_SetObject(error_class.ptr(), exc.ptr());
                throw py::error_already_set();
            }
            return py::none();
        },
        "", "Raises _HTTPError for a 4xx or 5xx status."});
}

}  // namespace kalvos::core
