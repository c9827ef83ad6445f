// _post_on_addon_endpoint: a call to one of the platform's template and document services.
//
// The body goes as JSON to <API endpoint><path> with the job's headers; a 2xx answer carries the
// result object, an error status {"error": {"name": ..., "message": ...}}. The call is never repeated
// once it may have reached the service, which writes its output into a single upload slot.
#include "http_internal.hpp"

#include "kalvos/http/errors.hpp"

#include "kt/app_text.hpp"
#include "kt/json.hpp"
#include "kt/kt.hpp"
#include "kt/text.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <vector>

namespace kalvos::core {

namespace {

namespace http = kalvos::http;

http::Client& addon_client() {
    http::RetryPolicy p;
    p.max_retries = 3;
    p.unsafe_statuses.clear();  // only failures before anything was sent are repeated
    static http::Client* client = new http::Client(p);  // lives for the process
    return *client;
}

KT_NAMESPACE(errors_module, "kalvos.errors")

// Raises InternalError(message), chained to the error being handled when there is one.
[[noreturn]] void raise_internal(const std::string& message, py::handle cause = py::handle()) {
    py::object exc = errors_module().get("InternalError")(kt::message_str(message));
    if (cause) kt::raise_from(exc, cause);
    kt::raise_instance(exc);
}

// obj[key] when obj is a dict and that is a str; else the empty str.
py::str text_or_empty(py::handle obj, const char* key) {
    PyObject* v = PyDict_Check(obj.ptr()) ? kt::item(obj, key) : nullptr;
    return v && PyUnicode_Check(v) ? py::reinterpret_borrow<py::str>(v) : py::str();
}

// -- bodies with long texts -------------------------------------------------------------------------
//
// A file's content goes as the base64 text of a top-level value, megabytes long. JSON writes such a text
// as it is between quotes, so the body is sent from the str object itself instead of a copy: the writer
// makes the document with a short stand-in for each long text, and the request reads the pieces in turn.

constexpr Py_ssize_t kLongText = Py_ssize_t(1) << 16;

// JSON writes every character of `text` as it is: printable ASCII but the quote and the backslash.
bool written_as_is(py::handle text) {
    if (!PyUnicode_CheckExact(text.ptr()) || !PyUnicode_IS_ASCII(text.ptr())) return false;
    const auto* p = static_cast<const unsigned char*>(PyUnicode_DATA(text.ptr()));
    const auto* end = p + PyUnicode_GET_LENGTH(text.ptr());
    bool plain = true;
    for (; p != end; ++p) plain &= *p >= 0x20 && *p != 0x7f && *p != '"' && *p != '\\';
    return plain;
}

class PiecesSource : public http::BodySource {
public:
    explicit PiecesSource(std::vector<std::string_view> pieces) : pieces_(std::move(pieces)) {
        for (auto p : pieces_) length_ += p.size();
    }
    std::size_t read(char* buffer, std::size_t size) override {
        std::size_t done = 0;
        while (done < size && at_ < pieces_.size()) {
            const std::string_view piece = pieces_[at_];
            const std::size_t n = std::min(size - done, piece.size() - offset_);
            std::memcpy(buffer + done, piece.data() + offset_, n);
            done += n;
            offset_ += n;
            if (offset_ == piece.size()) ++at_, offset_ = 0;
        }
        return done;
    }
    bool rewind() override {
        at_ = offset_ = 0;
        return true;
    }
    std::optional<std::uint64_t> length() const override { return length_; }

private:
    std::vector<std::string_view> pieces_;
    std::size_t at_ = 0, offset_ = 0;
    std::uint64_t length_ = 0;
};

// The JSON of `body` as pieces: views into `text` and into the long texts, which `held` keeps. Empty
// when the body has no long text to send in place, or when a stand-in cannot be told apart.
std::vector<std::string_view> body_pieces(py::handle body, std::string& text, std::vector<py::object>& held) {
    if (!PyDict_CheckExact(body.ptr())) return {};
    py::object copy;
    std::vector<std::string> marks;  // each stand-in as the writer writes it
    Py_ssize_t pos = 0;
    PyObject *key, *value;
    while (PyDict_Next(body.ptr(), &pos, &key, &value)) {
        if (!PyUnicode_CheckExact(value) || PyUnicode_GET_LENGTH(value) < kLongText || !written_as_is(value)) continue;
        if (!copy) copy = kt::steal(PyDict_Copy(body.ptr()));
        const std::string mark = "\x01kalvos body piece " + std::to_string(marks.size()) + "\x01";
        py::str stand_in(mark);
        kt::check(PyDict_SetItem(copy.ptr(), key, stand_in.ptr()));
        marks.push_back(kt::json_dumps(stand_in));
        held.push_back(py::reinterpret_borrow<py::object>(value));
    }
    if (!copy) return {};
    try {
        text = kt::json_dumps(copy);
    } catch (py::error_already_set&) {
        held.clear();
        return {};  // the body's own error comes from writing the body itself
    }
    std::vector<std::pair<std::size_t, std::size_t>> at;  // (where the mark is, which long text)
    for (std::size_t i = 0; i < marks.size(); ++i) {
        const std::size_t found = text.find(marks[i]);
        if (found == std::string::npos || text.find(marks[i], found + 1) != std::string::npos) {
            held.clear();
            return {};
        }
        at.emplace_back(found, i);
    }
    std::sort(at.begin(), at.end());
    std::vector<std::string_view> pieces;
    const std::string_view all(text);
    std::size_t from = 0;
    for (auto [where, i] : at) {
        pieces.push_back(all.substr(from, where + 1 - from));  // up to the opening quote
        pieces.emplace_back(static_cast<const char*>(PyUnicode_DATA(held[i].ptr())),
                            static_cast<std::size_t>(PyUnicode_GET_LENGTH(held[i].ptr())));
        from = where + marks[i].size() - 1;  // from the closing quote
    }
    pieces.push_back(all.substr(from));
    return pieces;
}

py::object post_on_addon_endpoint(py::handle path, py::handle body, py::handle timeout, py::handle error_mapping) {
    if (!PyUnicode_Check(path.ptr()))
        kt::raise_type_error("path must be str, not " + kt::type_name(path) + " (" + kt::repr_text(path) + ")");
    const std::string where = kt::utf8_encoded(path);

    py::object token = module_globals().get("_Context").attr("job_token");
    if (token.is_none()) raise_internal("The job token is not set: the service at " + where + " cannot be called");

    http::Request req;
    req.method = "POST";
    std::string payload;
    std::vector<py::object> long_texts;
    std::optional<PiecesSource> pieces;
    try {
        req.url = api_endpoint() + where;
        py::dict headers = requests_headers(token);
        for (auto item : headers) req.headers.emplace_back(py::str(item.first), py::str(item.second));
        req.headers.emplace_back("Content-Type", "application/json");
        std::vector<std::string_view> parts = body_pieces(body, payload, long_texts);
        if (!parts.empty()) {
            pieces.emplace(std::move(parts));
            req.body_kind = http::BodyKind::Stream;
            req.stream = &*pieces;
        } else {
            req.body_kind = http::BodyKind::Bytes;
            payload = kt::json_dumps(body);
            req.body = payload;
        }
    } catch (py::error_already_set& e) {
        py::object err = kt::exception_object(e);
        raise_internal("The request to the service at " + where + " could not be made: " + kt::text_of(err),
                       err);
    }
    if (!timeout.is_none()) {
        if (PyBool_Check(timeout.ptr()) || !(PyLong_Check(timeout.ptr()) || PyFloat_Check(timeout.ptr())))
            kt::raise_type_error("timeout must be a number of seconds or None, not " + kt::type_name(timeout) + " (" +
                                 kt::repr_text(timeout) + ")");
        // Above 0 and at most http::kMaxTimeoutSeconds (about 31 years): longer ones, infinity and NaN
        // are refused, never taken as "no limit".
        double s = seconds_value(timeout);
        if (!http::valid_timeout(s))
            kt::raise_value_error("timeout must be a positive number of at most 1e9 seconds or None, not " +
                                  kt::repr_text(timeout));
        req.total_timeout = s;
        req.connect_timeout = s;
    }

    http::Response r;
    try {
        kt::ReleasedGil nogil;
        r = addon_client().send(req);
    } catch (const http::TransportError& e) {
        set_transport_error(e);
        py::error_already_set pending;
        py::object err = kt::exception_object(pending);
        raise_internal(std::string(e.timed_out() ? "The service at " + where + " did not answer in time: "
                                                 : "The service at " + where + " could not be reached: ") +
                           e.what(),
                       err);
    } catch (const std::invalid_argument& e) {
        // A header the request head cannot carry (a token with a line break): nothing was sent.
        raise_internal("The request to the service at " + where + " could not be made: " + e.what());
    }

    py::object answer;
    bool decoded = true;
    py::object decode_error;
    try {
        answer = kt::json_loads(r.body);
    } catch (py::error_already_set& e) {
        decoded = false;
        decode_error = kt::exception_object(e);
    }

    if (r.status >= 200 && r.status < 300) {
        if (!decoded) raise_internal("The service at " + where + " sent an answer that is not JSON", decode_error);
        return answer;
    }

    py::str name, message;
    if (decoded && PyDict_Check(answer.ptr())) {
        PyObject* error = kt::item(answer, "error");
        if (error && PyDict_Check(error)) {
            name = text_or_empty(error, "name");
            message = text_or_empty(error, "message");
        }
    }
    const bool named = PyUnicode_GET_LENGTH(name.ptr()) > 0;
    if (named && !error_mapping.is_none() && kt::contains(error_mapping, name))
        kt::raise_instance(error_mapping[name](message));
    std::string text = "The service at " + where + " failed with status " + std::to_string(r.status);
    if (named) {
        text += " (" + kt::message_text(name);
        if (PyUnicode_GET_LENGTH(message.ptr()) > 0) text += ": " + kt::message_text(message);
        text += ")";
    }
    raise_internal(text);
}

}  // namespace

void bind_addon(py::module_& m) {
    m.attr("_post_on_addon_endpoint") = kt::make_function(kt::FunctionDecl{
        kModule,
        "_post_on_addon_endpoint",
        {kt::arg("path"), kt::arg("body"), kt::kwonly("timeout", py::int_(60)), kt::kwonly("error_mapping", py::none())},
        post_on_addon_endpoint,
        "dict",
        "Sends `body` to the platform's add-on service at `path` and returns its decoded answer.\n\n"
        "`timeout` is the whole call's limit in seconds, above 0 and at most 1e9; None waits for ever. Longer\n"
        "time-outs, infinity and NaN are refused with ValueError.\n"
        "A service error whose name is a key of `error_mapping` raises that class with the service's message;\n"
        "every other failure raises InternalError."});
}

}  // namespace kalvos::core
