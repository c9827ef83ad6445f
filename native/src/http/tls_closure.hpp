// Whether the server of a TLS connection ended it with close_notify. An answer without a length ends
// where its connection does, and over TLS only the server's close_notify tells that end from a cut:
// libcurl takes a bare close for the end, even one that stops inside a TLS record.
#pragma once

#include <curl/curl.h>

namespace kalvos::http::detail {

class TlsClosureWatch {
public:
    // Has every TLS connection that `handle` makes from now on report its close_notify (set with each
    // transfer's options). Where libcurl's TLS is not OpenSSL nothing reports it.
    static void arm(CURL* handle);

    // The connection that carries the answer, read when its head begins; nothing is noted before.
    void note_connection(CURL* handle);

    bool over_tls() const { return over_tls_; }
    bool close_notify_received() const { return close_notify_; }

    // This thread's transfer for the duration of curl_easy_perform: the connections report to it.
    // A transfer begun inside another one's callback (an app's body source) has its own scope.
    class Scope {
    public:
        explicit Scope(TlsClosureWatch& watch);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        TlsClosureWatch* outer_;
    };

private:
    friend struct TlsClosureReport;
    const void* connection_ = nullptr;  // the TLS session object of the noted connection
    bool over_tls_ = false;
    bool close_notify_ = false;
};

}  // namespace kalvos::http::detail
