#pragma once
// The two ways an HTTP exchange fails: no usable answer (transport) or an answer with an error status.

#include <stdexcept>
#include <string>

namespace kalvos::http {

// No answer arrived: connection refused, name not resolved, time-out, broken connection, too many
// redirects. `before_send()` is true when the request certainly never reached the server;
// `refused_by_client()` when the client itself cannot send it (a malformed URL, a scheme it does not
// speak), so that trying again can only fail the same way.
class TransportError : public std::runtime_error {
public:
    TransportError(const std::string& message, bool timed_out, bool before_send, bool refused_by_client = false)
        : std::runtime_error(message), timed_out_(timed_out), before_send_(before_send),
          refused_by_client_(refused_by_client) {}
    bool timed_out() const noexcept { return timed_out_; }
    bool before_send() const noexcept { return before_send_; }
    bool refused_by_client() const noexcept { return refused_by_client_; }

private:
    bool timed_out_;
    bool before_send_;
    bool refused_by_client_;
};

// The server answered with an error status.
class StatusError : public std::runtime_error {
public:
    StatusError(int status, const std::string& url);
    int status() const noexcept { return status_; }
    const std::string& url() const noexcept { return url_; }

private:
    int status_;
    std::string url_;
};

// "404 Client Error: Not Found for url: ..." as used by StatusError and the Python responses.
std::string status_error_message(int status, const std::string& url);
// The standard reason phrase of a status ("" when unknown).
const char* reason_phrase(int status);

}  // namespace kalvos::http
