#pragma once
// An HTTP client on libcurl. One Client is one session: its connections are kept alive between
// requests and it may be used from several threads at once.

#include "kalvos/http/request.hpp"

#include <memory>
#include <vector>

namespace kalvos::http {

// When a failed attempt is repeated. Only repeats that cannot do harm are made: a request whose
// streamed body was read is repeated only if the body can go back to byte 0, and a request that is not
// a GET or HEAD only when it certainly never reached the server or its status is in `unsafe_statuses`
// (none by default: any answer, a 503 too, comes from a server that may have acted on the request).
struct RetryPolicy {
    int max_retries = 0;
    std::vector<double> backoff = {0.5, 1.0, 2.0};  // seconds before retry 1, 2, 3 ...; the last repeats
    std::vector<int> safe_statuses = {502, 503, 504};  // repeated for GET and HEAD
    std::vector<int> unsafe_statuses = {};             // repeated for every other method
    bool safe_read_failures = true;  // GET and HEAD repeat time-outs and broken connections too

    static RetryPolicy none() { return RetryPolicy{}; }
    static RetryPolicy standard() {
        RetryPolicy p;
        p.max_retries = 3;
        return p;
    }
};

// Whether a method may be repeated after it reached the server.
bool is_idempotent_read(const std::string& method);

class Client {
public:
    explicit Client(RetryPolicy policy = RetryPolicy::none());
    ~Client();
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    // Sends `request`, following redirects (never taking "Authorization" or "Cookie" to another
    // scheme, host or port) and repeating by the policy. With a sink, a 2xx body is streamed into it
    // and Response::body stays empty. Throws TransportError when no answer arrived after the last
    // attempt; an error status is returned, not thrown. Blocks: call without the GIL.
    Response send(const Request& request, BodySink* sink = nullptr);

    const RetryPolicy& policy() const { return policy_; }

private:
    struct Impl;
    RetryPolicy policy_;
    std::unique_ptr<Impl> impl_;
};

// The certificate authorities that every client trusts from now on in place of the system's: a file
// of PEM certificates, or "" for the system's again. For a server whose certificate is its own, such
// as a test platform's; nothing an app sets reaches it.
void set_certificate_authorities(std::string pem_file);

// The client that file downloads share, with the standard retry policy.
Client& download_client();

}  // namespace kalvos::http
