// _Session: the plain and the retrying session of _Context, over the native client.
#include "http_internal.hpp"

#include "kalvos/http/errors.hpp"

#include "kt/json.hpp"
#include "kt/app_text.hpp"
#include "kt/kt.hpp"
#include "kt/text.hpp"

#include <cmath>

#include <unistd.h>

namespace kalvos::core {

namespace {

namespace http = kalvos::http;

// Turns a Python call such as session.get(url) into a native request, sends it with the GIL
// released and wraps the answer. The verb methods and request() all end in send(), which fills one
// Prepared in a fixed order: URL, query, headers, body, time-outs. Headers precede the body
// because the body step adds a Content-Type just when the caller gave none. The request only
// points at its body, so the Prepared that owns it must outlive the native call. Between calls a
// session keeps its client and its retry flag, nothing else.
struct PySession {
    std::shared_ptr<http::Client> client;
    bool retries = false;
};

// A request converted from Python values, with the body source it may own.
struct Prepared {
    // Its body view and stream pointer lead into the members below. A Prepared must not be moved
    // once it has a body: a short string's characters lie inside the string object, so the view
    // would still point at the old one.
    http::Request request;
    std::unique_ptr<http::BodySource> source;
    py::object keep;      // the Python object a borrowed body points into
    std::string storage;  // a body made here
};

// Text goes out as UTF-8; one that cannot be encoded (a lone surrogate) is refused with the codec's
// own UnicodeEncodeError, as encoding it by hand would be.
std::string str_of(py::handle v) {
    // Bytes pass unchanged, without a check that they are UTF-8; anything else goes through str(),
    // so 5 becomes "5".
    if (PyBytes_Check(v.ptr())) return py::reinterpret_borrow<py::bytes>(v).cast<std::string>();
    return kt::utf8_encoded(py::str(v));
}

// Query values: booleans as "true"/"false", None left out, lists repeat the key.
std::string query_value(py::handle v) {
    // Compared by identity, before str() could make "True" of it; the number 1 is another object
    // and stays "1".
    if (v.ptr() == Py_True) return "true";
    if (v.ptr() == Py_False) return "false";
    return str_of(v);
}

void add_query(http::Request& req, py::handle params) {
    if (params.is_none()) return;
    if (PyUnicode_Check(params.ptr()) || PyBytes_Check(params.ptr())) {
        std::string raw = str_of(params);
        // Ready-made query text is appended unencoded: "y=2" turns /a into /a?y=2, and /a?x=1 into
        // /a?x=1&y=2. An empty text adds no question mark.
        if (!raw.empty()) req.url += (req.url.find('?') == std::string::npos ? "?" : "&") + raw;
        return;
    }
    for (py::handle item : items_of(params)) {
        py::tuple kv = pair_of(item, "params");
        std::string key = str_of(kv[0]);
        py::handle v = kv[1];
        // A list or tuple gives one pair per item: {"a": [1, None, True]} becomes a=1 and a=true,
        // and an empty list adds nothing.
        if (PyList_Check(v.ptr()) || PyTuple_Check(v.ptr())) {
            for (py::handle each : v)
                if (!each.is_none()) req.query.emplace_back(key, query_value(each));
        } else if (!v.is_none()) {
            req.query.emplace_back(key, query_value(v));
        }
    }
}

// A linear search that ignores case, so a caller's "content-type" counts as Content-Type.
bool has_header(const http::Headers& h, const char* name) {
    for (const auto& [k, v] : h)
        if (http::iequals(k, name)) return true;
    return false;
}

void add_headers(http::Request& req, py::handle headers) {
    if (headers.is_none()) return;
    for (py::handle item : items_of(headers)) {
        py::tuple kv = pair_of(item, "headers");
        if (kv[1].is_none()) continue;  // None drops a header, as in the usual session interface
        // Checked before str_of, which would turn any object into text: a number is fine as a
        // query value but refused as a header.
        for (py::handle part : {kv[0], kv[1]})
            if (!PyUnicode_Check(part.ptr()) && !PyBytes_Check(part.ptr()))
                kt::raise_value_error("Header part (" + kt::repr_text(part) + ") from " + kt::repr_text(kv) +
                                          " must be of type str or bytes, not " + Py_TYPE(part.ptr())->tp_name);
        // Appended without looking for an earlier one, so pairs that repeat a name give separate
        // entries.
        req.headers.emplace_back(str_of(kv[0]), str_of(kv[1]));
    }
}

// Lists repeat the field: {"a": [1, 2], "b": None} becomes a=1&a=2. Values go through str_of, not
// query_value, so True is sent as "True" here but as "true" in a query.
std::string form_urlencoded(py::handle data) {
    http::Query q;
    for (py::handle item : items_of(data)) {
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

// A header given by the caller wins, which works because add_headers has already run.
void set_content_type(http::Request& req, const std::string& value) {
    if (!has_header(req.headers, "Content-Type")) req.headers.emplace_back("Content-Type", value);
}

// A body the request borrows from `value` (bytes, or the UTF-8 that a str keeps of itself), which
// `p` holds so that it stays alive while the GIL is released; other buffers are copied once.
void borrow_body(Prepared& p, py::handle value) {
    http::Request& req = p.request;
    req.body_kind = http::BodyKind::Bytes;
    if (PyBytes_Check(value.ptr())) {
        char* data = nullptr;
        Py_ssize_t size = 0;
        kt::check(PyBytes_AsStringAndSize(value.ptr(), &data, &size));
        // This reference keeps the bytes alive, and with them the memory req.body points at, even
        // if the caller's own reference goes during the send.
        p.keep = py::reinterpret_borrow<py::object>(value);
        req.body = std::string_view(data, static_cast<std::size_t>(size));
    } else if (PyUnicode_Check(value.ptr())) {
        Py_ssize_t size = 0;
        // The UTF-8 text is cached inside the str object and lives as long as it does, so holding
        // the str is enough. A null result means a Python error is pending, such as the one for a
        // lone surrogate.
        const char* data = PyUnicode_AsUTF8AndSize(value.ptr(), &size);
        if (!data) throw py::error_already_set();
        p.keep = py::reinterpret_borrow<py::object>(value);
        req.body = std::string_view(data, static_cast<std::size_t>(size));
    } else {
        // A bytearray or memoryview can change while the request is sent: it goes as a copy.
        p.storage = kt::BufferView(value).bytes();
        req.body = p.storage;
    }
}

void own_body(Prepared& p, std::string body) {
    // Moved into place first, then viewed: a view taken of the argument would dangle once this
    // function returns.
    p.storage = std::move(body);
    p.request.body_kind = http::BodyKind::Bytes;
    p.request.body = p.storage;
}

// Chooses one body in the order files, data, json; a later one is ignored when an earlier one is
// given. An empty files counts as not given, but an empty data counts as given: data={} with
// json={"a": 1} sends a form without fields.
void add_body(Prepared& p, py::handle json, py::handle data, py::handle files) {
    http::Request& req = p.request;
    bool has_files = !files.is_none() && py::len(files) > 0;
    if (has_files) {
        // An encoder already has its own file and boundary, and raw text or a stream has no fields
        // to merge. A tuple of pairs is refused here too, although it is accepted as a form when
        // there are no files.
        if (!data.is_none() && (is_multipart_encoder(data) || !(kt::has(data, "items") || PyList_Check(data.ptr()))))
            throw py::value_error("files go with form fields given as a mapping in data");
        // The same boundary must go into the body and the header, or the server could not split
        // the parts.
        std::string boundary = new_boundary();
        p.source = multipart_form_body(data, files, boundary);
        req.body_kind = http::BodyKind::Stream;
        // A plain pointer; p.source stays the owner and must not be replaced before the request
        // has been sent.
        req.stream = p.source.get();
        set_content_type(req, "multipart/form-data; boundary=" + boundary);
        return;
    }
    if (!data.is_none()) {
        if (is_multipart_encoder(data)) {
            p.source = encoder_source(data);
            req.body_kind = http::BodyKind::Stream;
            req.stream = p.source.get();
            set_content_type(req, encoder_content_type(data));
        } else if (PyBytes_Check(data.ptr()) || PyByteArray_Check(data.ptr()) || PyMemoryView_Check(data.ptr()) ||
                   PyUnicode_Check(data.ptr())) {
            // Raw text and bytes get no Content-Type of their own, and neither does a stream,
            // since nothing here tells what they contain.
            borrow_body(p, data);
        } else if (kt::has(data, "read")) {
            // Tested before "items", so an object with both read and items is sent as a stream.
            // Reading starts at its current position, not at byte 0.
            p.source = python_stream_source(data);
            req.body_kind = http::BodyKind::Stream;
            req.stream = p.source.get();
        } else if (kt::has(data, "items") || PyList_Check(data.ptr()) || PyTuple_Check(data.ptr())) {
            own_body(p, form_urlencoded(data));
            set_content_type(req, "application/x-www-form-urlencoded");
        } else {
            kt::raise_type_error("data of type " + kt::type_name(data) + " cannot be sent (" + kt::repr_text(data) + ")");
        }
        return;
    }
    // None stands for no JSON body, so json=None cannot send a JSON null.
    if (!json.is_none()) {
        own_body(p, kt::json_dumps(json));
        set_content_type(req, "application/json");
    }
}

// Seconds above 0 and at most http::kMaxTimeoutSeconds (about 31 years); None: no limit. Longer ones,
// infinity and NaN are refused rather than taken as "no limit", as Python's own waits refuse them.
double seconds(py::handle v, const char* what) {
    // 0 stands for no limit inside the request, which is why a 0 given by the caller has to be
    // refused below.
    if (v.is_none()) return 0;
    // bool is a subclass of int, so without its own test True would pass as one second.
    if (PyBool_Check(v.ptr()) || !(PyLong_Check(v.ptr()) || PyFloat_Check(v.ptr())))
        kt::raise_value_error(std::string("The ") + what + " timeout must be an int, float or None, not " +
                              kt::repr_text(v));
    // Read once: an int subclass's __float__ is app code, and may answer otherwise a second time.
    double s = seconds_value(v);
    if (!http::valid_timeout(s))
        kt::raise_value_error(std::string("The ") + what + " timeout must be a positive number of at most " +
                              "1e9 seconds, not " + kt::repr_text(v));
    return s;
}

void set_timeout(http::Request& req, py::handle timeout) {
    if (PyTuple_Check(timeout.ptr())) {
        // The pair (3, 30) allows 3 seconds to connect and 30 to read. A list is not taken as a
        // pair: it falls through to seconds(), which refuses it.
        if (PyTuple_GET_SIZE(timeout.ptr()) != 2)
            kt::raise_value_error("A timeout tuple is (connect, read), not " + kt::repr_text(timeout));
        req.connect_timeout = seconds(PyTuple_GET_ITEM(timeout.ptr(), 0), "connect");
        req.read_timeout = seconds(PyTuple_GET_ITEM(timeout.ptr(), 1), "read");
        return;
    }
    // A single number is set as both limits; it is not a total shared between them.
    req.connect_timeout = req.read_timeout = seconds(timeout, "request");
}

// What every verb takes after `url`, in its declaration's order.
struct VerbArgs {
    // Borrowed handles, valid while the Python call that passed them runs. The callers fill the
    // struct by position and all members have one type, so a changed order would compile and
    // silently swap arguments.
    py::handle params, json, data, files, headers, timeout, allow_redirects;
};

// Shared by all verbs. Everything that needs Python values is converted before the GIL is
// released, and a bad argument raises before anything is sent.
py::object send(py::handle self, std::string method, py::handle url, const VerbArgs& a) {
    PySession& s = kt::native_self<PySession>(self, "_Session");
    if (!PyUnicode_Check(url.ptr()))
        kt::raise_type_error("url must be str, not " + kt::type_name(url) + " (" + kt::repr_text(url) + ")");
    Prepared p;
    p.request.method = std::move(method);
    p.request.url = str_of(url);
    // libcurl would stop reading at a NUL while the response still named the whole text.
    if (!http::valid_url(p.request.url)) kt::raise_value_error("Invalid URL (a control character in it): " + kt::repr_text(url));
    add_query(p.request, a.params);
    add_headers(p.request, a.headers);
    add_body(p, a.json, a.data, a.files);
    set_timeout(p.request, a.timeout);
    p.request.follow_redirects = kt::truthy(a.allow_redirects);
    // A reference of its own keeps the client alive while the GIL is released, when another thread
    // could drop the session.
    std::shared_ptr<http::Client> client = s.client;
    BytesSink content;  // outlives the released section: it is dropped with the GIL held
    http::Response r;
    {
        // Python objects must not be touched in this block without taking the GIL back, as the
        // body sources and the sink do for themselves. The block's end, by return or by exception,
        // takes it back before make_response or the error handling runs.
        kt::ReleasedGil nogil;
        r = client->send(p.request, &content);
    }
    return make_response(std::move(r), content);
}

const char* const kTimeoutDoc =
    "timeout: seconds (or a (connect, read) pair), above 0 and at most 1e9; None waits for ever. Longer\n"
    "time-outs, infinity and NaN are refused with ValueError.\n\n"
    "The response holds the whole answer, or the call raises _TransportError (a ConnectionError): a head\n"
    "that the connection's close cuts before its end (an interim 1xx head too), a body shorter than its\n"
    "Content-Length, a Content-Length that is no number of bytes (too large, negative, not a number, two\n"
    "that disagree) and compressed data that ends before its end fail as a broken connection does, and so\n"
    "do transfer codings it cannot undo (chunked other than once and last, a coding other than gzip and\n"
    "deflate) and a 101 switch to another protocol, which it never asks for.\n"
    "An error status is an answer: it is returned, not raised.";

// The order has to match the parameters of the lambdas below. All but url are keyword-only, and
// redirects are followed by default for each verb, HEAD included.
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

double seconds_value(py::handle number) {
    double s = PyFloat_AsDouble(number.ptr());
    // -1.0 is both a possible value and the error mark of PyFloat_AsDouble, so the pending error
    // decides.
    if (s == -1.0 && PyErr_Occurred()) {
        if (!PyErr_ExceptionMatches(PyExc_OverflowError)) throw py::error_already_set();
        PyErr_Clear();
        // An int too large for a double, such as 10**400, becomes infinity, so seconds() refuses
        // it with its ValueError instead of letting an OverflowError out. Other errors pass
        // through unchanged.
        return HUGE_VAL;
    }
    return s;
}

// Goes through the Python class, so bind_http_session must have run on this module before.
py::object new_session(py::module_& m, bool with_retries) {
    py::object cls = m.attr("_Session");
    py::dict kw;
    kw["retries"] = with_retries;
    return cls(**kw);
}

void bind_http_session(py::module_& m) {
    py::class_<PySession> cls(m, "_Session",
                              "An HTTP session over kept-alive connections.\n\n"
                              "With retries, a GET or HEAD is sent again, up to three times (after 0.5, 1 and 2 s), "
                              "when its connection fails, its answer does not come in time, or it is answered "
                              "502, 503 or 504. Any other request is sent again only when it never left: its "
                              "connection failed before the request was written. A body read from a stream is "
                              "sent again only when the stream goes back to its start.");
    cls.def(py::init([](bool retries) {
                PySession s;
                s.retries = retries;
                // Each session makes a client of its own, and its retry policy is fixed here for
                // good.
                s.client = std::make_shared<http::Client>(retries ? http::RetryPolicy::standard()
                                                                  : http::RetryPolicy::none());
                return s;
            }),
            py::kw_only(), py::arg("retries") = false)
        .def_property_readonly("retries", [](const PySession& s) { return s.retries; });
    // Repeats the name and default given to py::init above; the two have to change together.
    kt::front_pybind11_init(cls, {kt::arg("self"), kt::kwonly("retries", py::bool_(false)).ann("bool")});
    cls.attr("__repr__") = kt::make_function(kt::FunctionDecl{
        kModule, "_Session.__repr__", {kt::arg("self")}, [](py::handle self) {
            const PySession& s = kt::native_self<PySession>(self, "_Session");
            return std::string("<kalvos.core._Session ") + (s.retries ? "with retries>" : "without retries>");
        }});

    for (const char* verb : {"get", "post", "put", "patch", "delete", "head"}) {
        std::string method = verb;
        // Works without a range test because the verbs listed above are all lower-case ASCII
        // letters: 'g' is 103, and 103 - 97 + 65 is 71, 'G'. A name with a hyphen would come out
        // wrong.
        for (char& c : method) c = static_cast<char>(c - 'a' + 'A');
        // The lambda captures method by value, since the loop's string is gone when Python calls
        // it; send() then gets a fresh copy at each call.
        cls.attr(verb) = kt::make_function(kt::FunctionDecl{
            kModule, std::string("_Session.") + verb, verb_params(),
            [method](py::handle self, py::handle url, py::handle params, py::handle json, py::handle data,
                     py::handle files, py::handle headers, py::handle timeout, py::handle allow_redirects) {
                return send(self, method, url, {params, json, data, files, headers, timeout, allow_redirects});
            },
            "_Response", "Sends a " + method + " request and returns its response.\n\n" + kTimeoutDoc});
    }
    std::vector<kt::Param> request_params = verb_params();
    // Puts method after self and before url, which gives (self, method, url, ...) as the lambda
    // below expects.
    request_params.insert(request_params.begin() + 1, kt::arg("method"));
    cls.attr("request") = kt::make_function(kt::FunctionDecl{
        kModule, "_Session.request", request_params,
        [](py::handle self, py::handle method, py::handle url, py::handle params, py::handle json, py::handle data,
           py::handle files, py::handle headers, py::handle timeout, py::handle allow_redirects) {
            // Copied into a string at once, because the temporary that owns the viewed text ends
            // with this statement.
            std::string name(kt::Utf8Text(kt::str(method)).view());
            // The method goes into the request line as it is: a space or line break would start another.
            if (!http::valid_method(name)) kt::raise_value_error("Invalid HTTP method: " + kt::repr_text(method));
            // A method may hold characters other than letters, so here the range is tested:
            // "m-search" becomes "M-SEARCH" with its hyphen kept.
            for (char& c : name)
                if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
            return send(self, std::move(name), url, {params, json, data, files, headers, timeout, allow_redirects});
        },
        "_Response",
        std::string("Sends a request with the given method (an HTTP token; anything else is a ValueError).\n\n") +
            kTimeoutDoc});
}

}  // namespace kalvos::core
