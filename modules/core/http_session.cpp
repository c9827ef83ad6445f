// _Session: the plain and the retrying session of _Context, over the native client.
#include "http_internal.hpp"

#include "kalvos/http/errors.hpp"

#include "kt/kt.hpp"
#include "kt/text.hpp"

#include <cmath>

namespace kalvos::core {

namespace {

namespace http = kalvos::http;

struct PySession {
    std::shared_ptr<http::Client> client;
    bool retries = false;
};

// A request converted from Python values, with the body source it may own.
struct Prepared {
    http::Request request;
    std::unique_ptr<http::BodySource> source;
};

std::string str_of(py::handle v) {
    if (PyBytes_Check(v.ptr())) return py::reinterpret_borrow<py::bytes>(v).cast<std::string>();
    return py::str(v).cast<std::string>();
}

// Query values: booleans as "true"/"false", None left out, lists repeat the key.
std::string query_value(py::handle v) {
    if (v.ptr() == Py_True) return "true";
    if (v.ptr() == Py_False) return "false";
    return str_of(v);
}

void add_query(http::Request& req, py::handle params) {
    if (params.is_none()) return;
    if (PyUnicode_Check(params.ptr()) || PyBytes_Check(params.ptr())) {
        std::string raw = str_of(params);
        if (!raw.empty()) req.url += (req.url.find('?') == std::string::npos ? "?" : "&") + raw;
        return;
    }
    py::object items = py::hasattr(params, "items") ? params.attr("items")() : py::reinterpret_borrow<py::object>(params);
    for (py::handle item : items) {
        py::tuple kv = pair_of(item, "params");
        std::string key = str_of(kv[0]);
        py::handle v = kv[1];
        if (PyList_Check(v.ptr()) || PyTuple_Check(v.ptr())) {
            for (py::handle each : v)
                if (!each.is_none()) req.query.emplace_back(key, query_value(each));
        } else if (!v.is_none()) {
            req.query.emplace_back(key, query_value(v));
        }
    }
}

bool has_header(const http::Headers& h, const char* name) {
    for (const auto& [k, v] : h)
        if (http::iequals(k, name)) return true;
    return false;
}

void add_headers(http::Request& req, py::handle headers) {
    if (headers.is_none()) return;
    py::object items = py::hasattr(headers, "items") ? headers.attr("items")() : py::reinterpret_borrow<py::object>(headers);
    for (py::handle item : items) {
        py::tuple kv = pair_of(item, "headers");
        if (kv[1].is_none()) continue;  // None drops a header, as in the usual session interface
        for (py::handle part : {kv[0], kv[1]})
            if (!PyUnicode_Check(part.ptr()) && !PyBytes_Check(part.ptr()))
                throw py::value_error("Header part (" + py::repr(part).cast<std::string>() + ") from " +
                                      py::repr(kv).cast<std::string>() + " must be of type str or bytes, not " +
                                      Py_TYPE(part.ptr())->tp_name);
        req.headers.emplace_back(str_of(kv[0]), str_of(kv[1]));
    }
}

std::string form_urlencoded(py::handle data) {
    http::Query q;
    py::object items = py::hasattr(data, "items") ? data.attr("items")() : py::reinterpret_borrow<py::object>(data);
    for (py::handle item : items) {
        py::tuple kv = pair_of(item, "data");
        // None leaves a field out, as it leaves out a query value; it never goes as the text "None".
        if (PyList_Check(kv[1].ptr()) || PyTuple_Check(kv[1].ptr())) {
            for (py::handle each : kv[1])
                if (!each.is_none()) q.emplace_back(str_of(kv[0]), str_of(each));
        } else if (!kv[1].is_none()) {
            q.emplace_back(str_of(kv[0]), str_of(kv[1]));
        }
    }
    return http::encode_query(q);
}

void set_content_type(http::Request& req, const std::string& value) {
    if (!has_header(req.headers, "Content-Type")) req.headers.emplace_back("Content-Type", value);
}

void add_body(Prepared& p, py::handle json, py::handle data, py::handle files) {
    http::Request& req = p.request;
    bool has_files = !files.is_none() && py::len(files) > 0;
    if (has_files) {
        if (!data.is_none() && (is_multipart_encoder(data) || !(py::hasattr(data, "items") || PyList_Check(data.ptr()))))
            throw py::value_error("files go with form fields given as a mapping in data");
        std::string boundary = new_boundary();
        req.body_kind = http::BodyKind::Bytes;
        req.body = multipart_form_body(data, files, boundary);
        set_content_type(req, "multipart/form-data; boundary=" + boundary);
        return;
    }
    if (!data.is_none()) {
        if (is_multipart_encoder(data)) {
            p.source = encoder_source(data);
            req.body_kind = http::BodyKind::Stream;
            req.stream = p.source.get();
            set_content_type(req, encoder_content_type(data));
        } else if (PyBytes_Check(data.ptr()) || PyByteArray_Check(data.ptr()) || PyMemoryView_Check(data.ptr())) {
            req.body_kind = http::BodyKind::Bytes;
            req.body = py::bytes(py::reinterpret_borrow<py::object>(data)).cast<std::string>();
        } else if (PyUnicode_Check(data.ptr())) {
            req.body_kind = http::BodyKind::Bytes;
            req.body = data.cast<std::string>();
        } else if (py::hasattr(data, "read")) {
            p.source = python_stream_source(data);
            req.body_kind = http::BodyKind::Stream;
            req.stream = p.source.get();
        } else if (py::hasattr(data, "items") || PyList_Check(data.ptr()) || PyTuple_Check(data.ptr())) {
            req.body_kind = http::BodyKind::Bytes;
            req.body = form_urlencoded(data);
            set_content_type(req, "application/x-www-form-urlencoded");
        } else {
            kt::raise_type_error("data of type " + kt::type_name(data) + " cannot be sent (" + kt::repr_text(data) + ")");
        }
        return;
    }
    if (!json.is_none()) {
        req.body_kind = http::BodyKind::Bytes;
        req.body = json_dumps(json);
        set_content_type(req, "application/json");
    }
}

double seconds(py::handle v, const char* what) {
    if (v.is_none()) return 0;
    if (PyBool_Check(v.ptr()) || !(PyLong_Check(v.ptr()) || PyFloat_Check(v.ptr())))
        throw py::value_error(std::string("The ") + what + " timeout must be an int, float or None, not " +
                              py::repr(v).cast<std::string>());
    double s = v.cast<double>();
    if (!(s > 0) || !std::isfinite(s))
        throw py::value_error(std::string("The ") + what + " timeout must be a positive number, not " +
                              py::repr(v).cast<std::string>());
    return s;
}

void set_timeout(http::Request& req, py::handle timeout) {
    if (PyTuple_Check(timeout.ptr())) {
        py::tuple t = py::reinterpret_borrow<py::tuple>(timeout);
        if (t.size() != 2) throw py::value_error("A timeout tuple is (connect, read), not " + kt::repr_text(t));
        req.connect_timeout = seconds(t[0], "connect");
        req.read_timeout = seconds(t[1], "read");
        return;
    }
    req.connect_timeout = req.read_timeout = seconds(timeout, "request");
}

// The positions of the keywords in every verb's declaration.
enum Slot : size_t { kSelf, kUrl, kParams, kJson, kData, kFiles, kHeaders, kTimeout, kAllowRedirects, kCount };

py::object send(const std::string& method, const kt::Args& a) {
    PySession& s = a[kSelf].cast<PySession&>();
    if (!PyUnicode_Check(a[kUrl].ptr()))
        kt::raise_type_error("url must be str, not " + kt::type_name(a[kUrl]) + " (" + kt::repr_text(a[kUrl]) + ")");
    Prepared p;
    p.request.method = method;
    p.request.url = a[kUrl].cast<std::string>();
    add_query(p.request, a[kParams]);
    add_headers(p.request, a[kHeaders]);
    add_body(p, a[kJson], a[kData], a[kFiles]);
    set_timeout(p.request, a[kTimeout]);
    p.request.follow_redirects = PyObject_IsTrue(a[kAllowRedirects].ptr()) == 1;
    p.request.interruption_check = python_signal_check();
    std::shared_ptr<http::Client> client = s.client;
    http::Response r;
    {
        py::gil_scoped_release nogil;
        r = client->send(p.request);
    }
    return make_response(std::move(r));
}

std::vector<kt::Param> verb_params() {
    return {kt::arg("self"),
            kt::arg("url"),
            kt::kwonly("params", py::none()),
            kt::kwonly("json", py::none()),
            kt::kwonly("data", py::none()),
            kt::kwonly("files", py::none()),
            kt::kwonly("headers", py::none()),
            kt::kwonly("timeout", py::none()),
            kt::kwonly("allow_redirects", py::bool_(true))};
}

}  // namespace

std::function<void()> python_signal_check() {
    static const unsigned long main_ident =
        py::module_::import("threading").attr("main_thread")().attr("ident").cast<unsigned long>();
    if (PyThread_get_thread_ident() != main_ident) return {};
    return [] {
        py::gil_scoped_acquire gil;
        if (PyErr_CheckSignals() != 0) throw py::error_already_set();
    };
}

py::object new_session(py::module_& m, bool with_retries) {
    py::object cls = m.attr("_Session");
    py::dict kw;
    kw["retries"] = with_retries;
    return cls(**kw);
}

void bind_http_session(py::module_& m) {
    py::class_<PySession> cls(m, "_Session",
                              "An HTTP session: kept-alive connections; with retries, it repeats failed requests "
                              "where that is safe.");
    cls.def(py::init([](bool retries) {
                PySession s;
                s.retries = retries;
                s.client = std::make_shared<http::Client>(retries ? http::RetryPolicy::standard()
                                                                  : http::RetryPolicy::none());
                return s;
            }),
            py::kw_only(), py::arg("retries") = false)
        .def_property_readonly("retries", [](const PySession& s) { return s.retries; })
        .def("__repr__", [](const PySession& s) {
            return std::string("<kalvos.core._Session ") + (s.retries ? "with retries>" : "without retries>");
        });

    for (const char* verb : {"get", "post", "put", "patch", "delete", "head"}) {
        std::string method = verb;
        for (char& c : method) c = static_cast<char>(c - 'a' + 'A');
        cls.attr(verb) = kt::make_function(kt::FunctionDecl{
            kModule, std::string("_Session.") + verb, verb_params(),
            [method](const kt::Args& a) -> py::object { return send(method, a); }, "_Response",
            "Sends a " + method + " request and returns its response."});
    }
    std::vector<kt::Param> request_params = verb_params();
    request_params.insert(request_params.begin() + 1, kt::arg("method"));
    cls.attr("request") = kt::make_function(kt::FunctionDecl{
        kModule, "_Session.request", request_params,
        [](const kt::Args& a) -> py::object {
            std::string method = py::str(a[1]).cast<std::string>();
            for (char& c : method)
                if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
            // Shift the arguments past `method` into the verbs' layout.
            std::vector<PyObject*> values;
            std::vector<unsigned char> given;
            for (size_t i = 0; i < a.size(); ++i) {
                if (i == 1) continue;
                values.push_back(a[i].ptr());
                given.push_back(a.given(i) ? 1 : 0);
            }
            return send(method, kt::Args(values.data(), given.data(), values.size()));
        },
        "_Response", "Sends a request with the given method."});
}

}  // namespace kalvos::core
