#include "kalvos/http/client.hpp"

#include "kalvos/http/errors.hpp"
#include "kalvos/http/origin.hpp"
#include "kalvos/interruption.hpp"
#include "kalvos/text/parse_number.hpp"

#include "content_decoding.hpp"
#include "tls_closure.hpp"

#include <curl/curl.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <exception>
#include <limits>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <unordered_set>
#include <vector>

namespace kalvos::http {

// A transfer handle and the sockets of the connections it keeps, which only the thread using the
// handle touches. Outside the file's anonymous namespace, since the client's state holds them.
struct TransferHandle {
    CURL* curl = nullptr;
    std::vector<curl_socket_t> sockets;
};

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kMaxRedirects = 30;
constexpr std::size_t kMaxIdleHandles = 16;

void global_init() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

long to_ms(double seconds) { return static_cast<long>(std::ceil(seconds * 1000.0)); }

bool has_header(const Headers& headers, std::string_view name) {
    return std::any_of(headers.begin(), headers.end(), [&](const auto& h) { return iequals(h.first, name); });
}

void drop_header(Headers& headers, std::string_view name) {
    std::erase_if(headers, [&](const auto& h) { return iequals(h.first, name); });
}

// Header names and values go onto the wire as they are: a line break would let a value start a header
// of its own or end the request head early.
void check_headers(const Headers& headers) {
    for (const auto& [k, v] : headers) {
        if (k.empty() || k.find_first_of("\r\n\0: \t", 0, 6) != std::string::npos)
            throw std::invalid_argument("Invalid header name: " + k);
        if (v.find_first_of("\r\n\0", 0, 3) != std::string::npos)
            throw std::invalid_argument("Invalid return character or leading space in header: " + k);
    }
}

struct SlistDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
using Slist = std::unique_ptr<curl_slist, SlistDeleter>;

curl_socket_t on_open_socket(void* user, curlsocktype, curl_sockaddr* address) {
    auto* handle = static_cast<TransferHandle*>(user);
    curl_socket_t s = ::socket(address->family, address->socktype, address->protocol);
    if (s == CURL_SOCKET_BAD) return s;
    try {
        handle->sockets.push_back(s);
    } catch (const std::bad_alloc&) {
        ::close(s);
        return CURL_SOCKET_BAD;
    }
    return s;
}

// Bound to a connection when it is made: its handle outlives it (connections end with the handle).
int on_close_socket(void* user, curl_socket_t s) {
    std::erase(static_cast<TransferHandle*>(user)->sockets, s);
    return ::close(s);
}

// State shared with libcurl's callbacks during one attempt.
struct Transfer {
    CURL* handle = nullptr;
    TransferHandle* sockets_of = nullptr;
    pid_t pid = ::getpid();   // of the process that began the transfer
    bool forked_off = false;  // this is a child forked inside it
    Response* response = nullptr;
    BodySink* sink = nullptr;
    BodySource* source = nullptr;
    bool sink_decided = false;
    bool into_sink = false;
    bool error_body = false;  // the answer is outside 2xx: its body is kept up to kMaxErrorBody
    bool body_cut = false;    // ... and was longer, so the transfer ended there
    bool body_read = false;
    bool no_body = false;  // a HEAD request: no answer to it has a body
    bool idle_timeout = false;
    double read_timeout = 0;
    bool connected = false;
    curl_off_t last_dl = -1, last_ul = -1;
    Clock::time_point last_activity;
    interruption::Pacer pace;  // asks whether to stop while the transfer waits (Ctrl-C)
    std::exception_ptr error;  // thrown by a source or sink; rethrown after the attempt
    std::unique_ptr<detail::ContentDecoder> decoder;  // made at the first byte of the body
    std::string decode_failure;                       // why the head or body could not be read
    int head_status = 0;                              // of the response head being read
    bool in_head = false;                             // between its status line and its end
    bool final_head_read = false;                     // the answer's own head ended: trailers may follow
    detail::TlsClosureWatch tls;                      // how the answer's TLS connection ended
};

// The status of a status line ("HTTP/1.1 200 OK"), or 0.
int status_of(std::string_view line) {
    auto space = line.find(' ');
    if (space == std::string_view::npos || line.size() < space + 4) return 0;
    int status = 0;
    for (char c : line.substr(space + 1, 3)) {
        if (c < '0' || c > '9') return 0;
        status = status * 10 + (c - '0');
    }
    return status;
}

// `text` for a message, control characters and bytes outside ASCII as \xNN.
std::string printable(std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out = "'";
    for (unsigned char c : text) {
        if (c < 0x20 || c >= 0x7F || c == '\\' || c == '\'') {
            out += "\\x";
            out += kHex[c >> 4];
            out += kHex[c & 0xF];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "'";
}

// Why a whole response head cannot be taken, or "". An interim answer (100 Continue, 103 Early
// Hints) is skipped by the transport, which then reads the next head.
std::string unusable_head(const Transfer& t) {
    int s = t.head_status;
    if (s == 101) {
        // The kit never asks for another protocol; what follows the head is not HTTP.
        auto upgrade = t.response->header("Upgrade");
        return "Unexpected 101 Switching Protocols" + (upgrade ? " to " + printable(*upgrade) : std::string()) +
               ": the kit speaks HTTP only and asked for no upgrade";
    }
    if (s < 200 || t.no_body || s == 204 || s == 304) return "";  // no body follows to be misread
    std::string codings = detail::transfer_framing_fault(t.response->headers);
    if (codings.empty()) return "";
    return "Invalid Transfer-Encoding: " + printable(codings) + " (chunked must be the last coding, once)";
}

// True in a child forked by app code run inside the transfer (a signal handler, a body's read()):
// the transfer and the handle's connections are the parent's, so the child takes no byte more of
// them. Each socket is swapped for /dev/null, so nothing the transport does on the way out (a
// TLS goodbye, a last read) reaches the parent's peers or takes the parent's data.
bool forked_off(Transfer* t) {
    if (t->forked_off) return true;
    if (::getpid() == t->pid) return false;
    t->forked_off = true;
    for (curl_socket_t s : t->sockets_of->sockets) {
        int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
        if (null < 0) continue;
        ::dup2(null, s);
        ::close(null);
    }
    return true;
}

size_t on_header(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    size_t n = size * count;
    std::string_view line(data, n);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    // What comes after the answer's head are the trailer fields of a chunked body, which libcurl hands
    // over here as well. They are dropped: merged into the head they would steer a redirect, a decoding
    // or the content type that the server never sent in it (even a line that looks like a status line).
    if (t->final_head_read) return n;
    if (line.starts_with("HTTP/")) {
        t->response->headers.clear();  // a new response head (after 100 Continue, for one)
        t->head_status = status_of(line);
        t->in_head = true;
        t->tls.note_connection(t->handle);
        return n;
    }
    if (line.empty() && t->in_head) {  // the end of a head
        t->in_head = false;
        t->final_head_read = t->head_status >= 200;  // an interim answer's head is followed by another
        t->decode_failure = unusable_head(*t);
        return t->decode_failure.empty() ? n : 0;  // 0 ends the transfer before any of the body
    }
    auto colon = line.find(':');
    if (colon == std::string_view::npos || colon == 0) return n;
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
    t->response->headers.emplace_back(std::string(line.substr(0, colon)), std::string(value));
    return n;
}

// Decoded body bytes: into the sink, or kept in the response (an error page up to kMaxErrorBody).
// False ends the transfer.
bool deliver(Transfer* t, const char* data, size_t n) {
    if (t->into_sink) {
        t->sink->write(data, n);
        return true;
    }
    std::string& body = t->response->body;
    if (t->error_body && n > kMaxErrorBody - body.size()) {
        body.append(data, kMaxErrorBody - body.size());
        t->body_cut = true;
        return false;  // the rest of an error page is not wanted
    }
    body.append(data, n);
    return true;
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    size_t n = size * count;
    try {
        if (!t->sink_decided) {
            long status = 0;
            curl_easy_getinfo(t->handle, CURLINFO_RESPONSE_CODE, &status);
            bool success = status >= 200 && status < 300;
            t->error_body = !success;
            t->into_sink = t->sink && success;
            t->sink_decided = true;
            curl_off_t length = -1;
            curl_easy_getinfo(t->handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
            // A compressed body's announced length is not the length of what is written.
            if (t->into_sink && length > 0 && !t->response->header("Content-Encoding") &&
                !t->response->header("Transfer-Encoding"))
                t->sink->expect(static_cast<std::uint64_t>(length));
            t->decoder = std::make_unique<detail::ContentDecoder>(
                t->response->headers, [t](const char* d, size_t m) { return deliver(t, d, m); });
        }
        t->decoder->write(data, n);
        if (t->body_cut) return 0;  // ends the transfer
    } catch (const detail::DecodeError& e) {
        t->decode_failure = e.what();
        return 0;
    } catch (...) {
        t->error = std::current_exception();
        return 0;  // aborts the transfer
    }
    return n;
}

size_t on_read(char* buffer, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    t->body_read = true;
    try {
        size_t n = t->source->read(buffer, size * count);
        return forked_off(t) ? CURL_READFUNC_ABORT : n;
    } catch (...) {
        t->error = std::current_exception();
        return CURL_READFUNC_ABORT;
    }
}

int on_seek(void* user, curl_off_t offset, int origin) {
    // libcurl asks for this only to resend on a fresh connection when a kept-alive one turned out dead.
    auto* t = static_cast<Transfer*>(user);
    if (offset != 0 || origin != SEEK_SET) return CURL_SEEKFUNC_CANTSEEK;
    try {
        bool rewound = t->source->rewind();
        if (forked_off(t)) return CURL_SEEKFUNC_FAIL;
        return rewound ? CURL_SEEKFUNC_OK : CURL_SEEKFUNC_CANTSEEK;
    } catch (...) {
        t->error = std::current_exception();
        return CURL_SEEKFUNC_FAIL;
    }
}

int on_progress(void* user, curl_off_t, curl_off_t dlnow, curl_off_t, curl_off_t ulnow) {
    auto* t = static_cast<Transfer*>(user);
    auto now = Clock::now();
    try {
        t->pace();
    } catch (...) {
        t->error = std::current_exception();
        return 1;
    }
    if (forked_off(t)) return 1;
    if (t->read_timeout <= 0) return 0;
    if (!t->connected) {
        curl_off_t pretransfer = 0;
        curl_easy_getinfo(t->handle, CURLINFO_PRETRANSFER_TIME_T, &pretransfer);
        if (pretransfer <= 0 && dlnow == 0 && ulnow == 0) return 0;  // still connecting
        t->connected = true;
        t->last_activity = now;
        t->last_dl = dlnow;
        t->last_ul = ulnow;
        return 0;
    }
    if (dlnow != t->last_dl || ulnow != t->last_ul) {
        t->last_dl = dlnow;
        t->last_ul = ulnow;
        t->last_activity = now;
        return 0;
    }
    if (std::chrono::duration<double>(now - t->last_activity).count() > t->read_timeout) {
        t->idle_timeout = true;
        return 1;
    }
    return 0;
}

// The outcome of one attempt: a response or a transport failure.
struct Attempt {
    Response response;
    std::optional<TransportError> error;
    bool body_read = false;
};

std::string format_seconds(double s) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g", s);
    return buf;
}

// The announced length when it is one (a number of bytes that fits the transfer's counters, or a
// list of that same number); otherwise the offending header value. libcurl reads a length too large
// for it as "until the connection closes" and the digits before other text as the length, so it
// would take a cut answer for a whole one.
std::optional<std::string> bad_content_length(const Headers& headers) {
    std::optional<std::uint64_t> length;
    for (const auto& [name, value] : headers) {
        if (!iequals(name, "Content-Length")) continue;
        std::string_view rest(value);
        do {
            auto comma = rest.find(',');
            std::string_view token = rest.substr(0, comma);
            rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
            while (!token.empty() && (token.front() == ' ' || token.front() == '\t')) token.remove_prefix(1);
            while (!token.empty() && (token.back() == ' ' || token.back() == '\t')) token.remove_suffix(1);
            const auto n = text::parse_integer<text::kDigitsOnly, std::uint64_t>(token);
            if (!n || *n > static_cast<std::uint64_t>(std::numeric_limits<curl_off_t>::max()) || (length && *length != *n))
                return value;
            length = n;
        } while (!rest.empty());
    }
    return std::nullopt;
}

// Why the transfer ended without a whole final head, or "". libcurl takes a head that the server's
// close cuts before its blank line for a whole one, and a cut interim head for the final answer.
std::string cut_head(const Transfer& t) {
    if (t.final_head_read) return "";
    if (t.in_head && t.head_status >= 200) return "Transfer closed inside the response head";
    return "Empty reply from server";  // only interim heads, whole or cut, as libcurl words it
}

// Why an answer that libcurl took as complete is not, or "".
std::string incomplete_answer(const Request& req, const Response& resp, const Transfer& t) {
    if (std::string cut = cut_head(t); !cut.empty()) return cut;
    int s = resp.status;
    bool bodyless = req.method == "HEAD" || (s >= 100 && s < 200) || s == 204 || s == 304;
    // A chunked answer is framed by its chunks, whatever length it announces as well.
    if (!bodyless && !resp.header("Transfer-Encoding"))
        if (auto bad = bad_content_length(resp.headers)) return "Invalid Content-Length: " + printable(*bad);
    if (t.decoder && !t.body_cut) {
        try {
            t.decoder->finish();
        } catch (const detail::DecodeError& e) {
            return e.what();
        }
    }
    // An answer without a length ends where its connection does. Over TLS only the server's
    // close_notify tells that end from a cut, a close inside a record among them.
    bool ends_with_connection = !bodyless && !t.body_cut && !resp.header("Transfer-Encoding") &&
                                !resp.header("Content-Length");
    if (ends_with_connection && t.tls.over_tls() && !t.tls.close_notify_received())
        return "TLS connection closed without close_notify: an answer without a length may be cut";
    return "";
}

}  // namespace

bool is_idempotent_read(const std::string& method) { return method == "GET" || method == "HEAD"; }

namespace {

// Every client's handle lock is taken around fork() and given back on both sides, so a fork while
// another thread holds one never leaves the child a lock that nobody can release.
std::mutex& clients_mutex() {
    static auto* m = new std::mutex();  // kept for the process: fork handlers may run at exit
    return *m;
}
std::unordered_set<std::mutex*>& client_mutexes() {
    static auto* set = new std::unordered_set<std::mutex*>();
    return *set;
}
void lock_clients_for_fork() {
    clients_mutex().lock();
    for (std::mutex* m : client_mutexes()) m->lock();
}
void unlock_clients_after_fork() {
    for (std::mutex* m : client_mutexes()) m->unlock();
    clients_mutex().unlock();
}

void track_client_mutex(std::mutex* m) {
    static std::once_flag handlers;
    std::call_once(handlers, [] { pthread_atfork(lock_clients_for_fork, unlock_clients_after_fork, unlock_clients_after_fork); });
    std::lock_guard lock(clients_mutex());
    client_mutexes().insert(m);
}
void untrack_client_mutex(std::mutex* m) {
    std::lock_guard lock(clients_mutex());
    client_mutexes().erase(m);
}

// The certificate authorities in place of the system's, or "" (set_certificate_authorities).
struct Authorities {
    std::mutex mutex;  // held only to copy the text, and taken around fork() as the clients' are
    std::string pem_file;
    Authorities() { track_client_mutex(&mutex); }
};
Authorities& authorities() {
    static auto* a = new Authorities();  // kept for the process: fork handlers may run at exit
    return *a;
}
std::string certificate_authorities() {
    std::lock_guard lock(authorities().mutex);
    return authorities().pem_file;
}

}  // namespace

struct Client::Impl {
    std::mutex mutex;  // held only for the idle list, never while anything blocks
    std::vector<TransferHandle*> idle;
    pid_t owner = ::getpid();

    Impl() { track_client_mutex(&mutex); }
    ~Impl() {
        untrack_client_mutex(&mutex);
        if (owner != ::getpid()) return;  // a forked child's copies are its parent's (see acquire)
        for (TransferHandle* h : idle) discard(h);
    }

    static void discard(TransferHandle* h) {
        curl_easy_cleanup(h->curl);  // closes its connections, which need `h` for that
        delete h;
    }

    TransferHandle* acquire() {
        {
            std::lock_guard lock(mutex);
            if (owner != ::getpid()) {
                // A forked child inherits the parent's kept-alive connections: sending on them would
                // mix the two processes' requests and answers on one socket. The child starts with
                // none; it leaves the handles alone, as closing them could end the parent's sessions.
                idle.clear();
                owner = ::getpid();
            }
            if (!idle.empty()) {
                TransferHandle* h = idle.back();
                idle.pop_back();
                return h;
            }
        }
        auto h = std::make_unique<TransferHandle>();
        h->curl = curl_easy_init();
        if (!h->curl) throw TransportError("Could not create an HTTP transfer", false, true);
        return h.release();
    }

    void release(TransferHandle* h) {
        curl_easy_reset(h->curl);  // keeps the live connections of the handle
        {
            std::lock_guard lock(mutex);
            if (idle.size() < kMaxIdleHandles) {
                idle.push_back(h);
                return;
            }
        }
        discard(h);
    }

    Attempt perform(const Request& req, const std::string& url, BodySink* sink,
                    std::optional<Clock::time_point> deadline);
};

namespace {

// The request's method and body on the handle; the headers to send, with those that keep libcurl
// from adding its own for a body.
Headers set_method_and_body(CURL* h, const Request& req, Transfer& t) {
    Headers headers = req.headers;
    const std::string& m = req.method;
    if (m == "GET" && req.body_kind == BodyKind::None) {
        curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    } else if (m == "HEAD") {
        curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
    } else {
        bool sends_body = req.body_kind != BodyKind::None || m == "POST" || m == "PUT" || m == "PATCH";
        if (sends_body) {
            curl_easy_setopt(h, CURLOPT_POST, 1L);
            if (req.body_kind == BodyKind::Stream) {
                curl_easy_setopt(h, CURLOPT_READFUNCTION, on_read);
                curl_easy_setopt(h, CURLOPT_READDATA, &t);
                curl_easy_setopt(h, CURLOPT_SEEKFUNCTION, on_seek);
                curl_easy_setopt(h, CURLOPT_SEEKDATA, &t);
                auto len = req.stream->length();
                curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, len ? static_cast<curl_off_t>(*len) : curl_off_t(-1));
            } else {
                curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(req.body.size()));
                curl_easy_setopt(h, CURLOPT_POSTFIELDS, req.body.data());
            }
            // libcurl would label a body it was not told about as a form and wait for 100 Continue.
            if (!has_header(headers, "Content-Type")) headers.emplace_back("Content-Type", "");
            if (!has_header(headers, "Expect")) headers.emplace_back("Expect", "");
        }
        if (m != "POST") curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, m.c_str());
    }
    // On a kept-alive connection that dies before any answer, libcurl silently sends the request
    // again; by then a POST, PATCH or DELETE may have reached the server. Those get a connection of
    // their own, which libcurl never resends on (it stays in the pool for later requests).
    curl_easy_setopt(h, CURLOPT_FRESH_CONNECT, is_idempotent_read(m) ? 0L : 1L);
    return headers;
}

// The header lines libcurl sends: "Name:" removes a header libcurl would add, "Name;" sends it empty.
Slist header_lines(const Request& req, const Headers& headers) {
    curl_slist* raw = nullptr;
    for (const auto& [k, v] : headers) {
        bool remove_default = v.empty() && (iequals(k, "Content-Type") || iequals(k, "Expect")) &&
                              !has_header(req.headers, k);
        std::string line = v.empty() ? k + (remove_default ? ":" : ";") : k + ": " + v;
        curl_slist* next = curl_slist_append(raw, line.c_str());
        if (!next) {
            curl_slist_free_all(raw);
            throw std::bad_alloc();
        }
        raw = next;
    }
    return Slist(raw);
}

}  // namespace

Attempt Client::Impl::perform(const Request& req, const std::string& url, BodySink* sink,
                              std::optional<Clock::time_point> deadline) {
    Attempt out;
    out.response.url = url;
    Transfer t;
    t.response = &out.response;
    t.sink = sink;
    t.source = req.stream;
    t.no_body = req.method == "HEAD";
    t.read_timeout = req.read_timeout;

    TransferHandle* handle = acquire();
    struct Releaser {
        Impl* impl;
        TransferHandle* h;
        pid_t pid = ::getpid();
        bool discard = false;  // its connection may hold the rest of a malformed answer
        ~Releaser() {
            if (::getpid() != pid) return;  // a forked child's copy of its parent's handle: left alone
            if (discard) Impl::discard(h);
            else impl->release(h);
        }
    } releaser{this, handle};
    CURL* h = handle->curl;
    t.handle = h;
    t.sockets_of = handle;

    char errbuf[CURL_ERROR_SIZE] = {0};
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errbuf);
    curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, detail::kAcceptedEncodings);
    curl_easy_setopt(h, CURLOPT_HTTP_CONTENT_DECODING, 0L);  // undone in on_body
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &t);
    // A proxy's answer to CONNECT is no head of the answer: taken as one, the real head after it would
    // be dropped as trailer fields.
    curl_easy_setopt(h, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, on_progress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &t);
    curl_easy_setopt(h, CURLOPT_OPENSOCKETFUNCTION, on_open_socket);
    curl_easy_setopt(h, CURLOPT_OPENSOCKETDATA, handle);
    curl_easy_setopt(h, CURLOPT_CLOSESOCKETFUNCTION, on_close_socket);
    curl_easy_setopt(h, CURLOPT_CLOSESOCKETDATA, handle);
    // HTTP/1.1 alone, also in the protocols offered to a TLS server: the client sends one request at a
    // time on a connection, so HTTP/2 would multiplex nothing, and libcurl's HTTP/2 layer loses the
    // answer a server gives to an upload before reading it and passes a stream reset after a part of
    // the body as its end.
    curl_easy_setopt(h, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    detail::TlsClosureWatch::arm(h);
    if (const std::string authorities = certificate_authorities(); !authorities.empty()) {
        curl_easy_setopt(h, CURLOPT_CAINFO, authorities.c_str());
        curl_easy_setopt(h, CURLOPT_CAPATH, nullptr);
    }
    if (req.connect_timeout > 0) curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, to_ms(req.connect_timeout));
    if (deadline) {
        double left = std::chrono::duration<double>(*deadline - Clock::now()).count();
        curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, std::max(1L, to_ms(left)));
    }

    const std::string& m = req.method;
    const Slist list = header_lines(req, set_method_and_body(h, req, t));
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, list.get());

    CURLcode rc = [&] {
        detail::TlsClosureWatch::Scope watching(t.tls);
        return curl_easy_perform(h);
    }();
    out.body_read = t.body_read;
    if (t.error) std::rethrow_exception(t.error);
    if (t.forked_off) {
        out.error.emplace("The process forked during the request: the child cannot carry on its parent's transfer (" +
                              m + " " + url + ")",
                          false, false, true);
        return out;
    }
    // An answer is whole or it is a transport failure, as a body shorter than its length is.
    std::string incomplete = t.decode_failure;
    if (incomplete.empty() && (rc == CURLE_OK || (rc == CURLE_WRITE_ERROR && t.body_cut))) {
        long status = 0;
        curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
        out.response.status = static_cast<int>(status);
        incomplete = incomplete_answer(req, out.response, t);
        if (incomplete.empty()) return out;
    }
    if (!incomplete.empty()) {
        releaser.discard = true;
        out.error.emplace(incomplete + " (" + m + " " + url + ")", false, false);
        return out;
    }
    curl_off_t pretransfer = 0;
    curl_easy_getinfo(h, CURLINFO_PRETRANSFER_TIME_T, &pretransfer);
    bool before_send = pretransfer <= 0 && !t.body_read &&
                       (rc == CURLE_COULDNT_RESOLVE_HOST || rc == CURLE_COULDNT_RESOLVE_PROXY ||
                        rc == CURLE_COULDNT_CONNECT || rc == CURLE_OPERATION_TIMEDOUT ||
                        rc == CURLE_SSL_CONNECT_ERROR);
    bool timed_out = rc == CURLE_OPERATION_TIMEDOUT || t.idle_timeout;
    bool refused_by_client = rc == CURLE_URL_MALFORMAT || rc == CURLE_UNSUPPORTED_PROTOCOL || rc == CURLE_NOT_BUILT_IN;
    std::string what;
    if (t.idle_timeout)
        what = "Read timed out (no data for " + format_seconds(req.read_timeout) + " s)";
    else
        what = errbuf[0] ? std::string(errbuf) : std::string(curl_easy_strerror(rc));
    out.error.emplace(what + " (" + m + " " + url + ")", timed_out, before_send, refused_by_client);
    return out;
}

Client::Client(RetryPolicy policy) : policy_(std::move(policy)), impl_(std::make_unique<Impl>()) { global_init(); }

Client::~Client() = default;

Response Client::send(const Request& request, BodySink* sink) {
    if (!valid_method(request.method)) throw std::invalid_argument("Invalid HTTP method: " + printable(request.method));
    if (!valid_url(request.url)) throw std::invalid_argument("Invalid URL: " + printable(request.url));
    for (double t : {request.connect_timeout, request.read_timeout, request.total_timeout})
        if (!(t <= 0 || valid_timeout(t))) throw std::invalid_argument("Invalid time-out: " + format_seconds(t));
    check_headers(request.headers);
    if (request.body_kind == BodyKind::Stream && !request.stream)
        throw std::invalid_argument("A streamed body needs a source");

    std::optional<Clock::time_point> deadline;
    if (request.total_timeout > 0)
        deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                      std::chrono::duration<double>(request.total_timeout));

    Request cur = request;
    std::string url = url_with_query(cur.url, cur.query);
    cur.query.clear();
    bool body_may_be_read = false;  // the stream was handed out before and must go back to byte 0

    for (int hop = 0;; ++hop) {
        Attempt last;
        for (int attempt = 0;; ++attempt) {
            if (attempt > 0 && sink) sink->restart();
            last = impl_->perform(cur, url, sink, deadline);
            body_may_be_read = body_may_be_read || last.body_read;

            bool safe = is_idempotent_read(cur.method);
            bool retry = false;
            if (last.error) {
                retry = !last.error->refused_by_client() &&
                        (last.error->before_send() || (safe && policy_.safe_read_failures));
            } else {
                const auto& codes = safe ? policy_.safe_statuses : policy_.unsafe_statuses;
                retry = std::find(codes.begin(), codes.end(), last.response.status) != codes.end();
            }
            if (!retry || attempt >= policy_.max_retries) break;
            if (cur.body_kind == BodyKind::Stream && body_may_be_read && !cur.stream->rewind()) break;
            body_may_be_read = false;
            double wait = policy_.backoff.empty()
                              ? 0.0
                              : policy_.backoff[std::min<std::size_t>(attempt, policy_.backoff.size() - 1)];
            if (deadline && Clock::now() + std::chrono::duration<double>(wait) >= *deadline) break;
            interruption::sleep_for(std::chrono::duration<double>(wait));
        }
        if (last.error) throw *last.error;

        Response& resp = last.response;
        int s = resp.status;
        bool redirect = s == 301 || s == 302 || s == 303 || s == 307 || s == 308;
        auto location = resp.header("Location");
        if (!cur.follow_redirects || !redirect || !location || location->empty()) return std::move(resp);
        if (hop >= kMaxRedirects)
            throw TransportError("Exceeded " + std::to_string(kMaxRedirects) + " redirects (" + request.url + ")",
                                 false, false);

        std::string next = resolve_reference(url, *location);
        if (!valid_url(next))
            throw TransportError("Redirected to an invalid URL: " + printable(next) + " (" + request.url + ")", false,
                                 false);
        bool keep_body = s == 307 || s == 308;
        if (!keep_body && cur.method != "HEAD" && (s == 303 || cur.method == "POST")) {
            cur.method = "GET";
            cur.body_kind = BodyKind::None;
            cur.body = {};
            cur.stream = nullptr;
            drop_header(cur.headers, "Content-Type");
            drop_header(cur.headers, "Content-Length");
            drop_header(cur.headers, "Transfer-Encoding");
        } else if (cur.body_kind == BodyKind::Stream && body_may_be_read) {
            if (!cur.stream->rewind()) return std::move(resp);
            body_may_be_read = false;
        }
        if (!same_origin(url, next)) {
            // Credentials belong to the origin they were given for.
            drop_header(cur.headers, "Authorization");
            drop_header(cur.headers, "Cookie");
            drop_header(cur.headers, "Proxy-Authorization");
        }
        url = std::move(next);
    }
}

void set_certificate_authorities(std::string pem_file) {
    std::lock_guard lock(authorities().mutex);
    authorities().pem_file = std::move(pem_file);
}

Client& download_client() {
    static Client* client = new Client(RetryPolicy::standard());  // lives for the process
    return *client;
}

}  // namespace kalvos::http
