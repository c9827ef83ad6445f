#include "tls_closure.hpp"

#include <openssl/ssl.h>

#include <string_view>

namespace kalvos::http::detail {

namespace {

thread_local TlsClosureWatch* current_watch = nullptr;

// The TLS context libcurl hands to CURLOPT_SSL_CTX_FUNCTION is its TLS library's own: only an OpenSSL
// one takes OpenSSL's message callback.
bool tls_is_openssl() {
    static const bool openssl = [] {
        const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
        return info && info->ssl_version && std::string_view(info->ssl_version).starts_with("OpenSSL/");
    }();
    return openssl;
}

}  // namespace

struct TlsClosureReport {
    // Every record a connection sends or receives passes here; only the alerts received matter.
    static void on_message(int write_p, int, int content_type, const void* buf, size_t len, SSL* ssl, void*) {
        if (write_p || content_type != SSL3_RT_ALERT || len < 2) return;
        TlsClosureWatch* watch = current_watch;
        // Another connection of the handle (an idle one libcurl closes) is not the answer's.
        if (!watch || !watch->connection_ || ssl != watch->connection_) return;
        if (static_cast<const unsigned char*>(buf)[1] == SSL_AD_CLOSE_NOTIFY) watch->close_notify_ = true;
    }

    static CURLcode on_context(CURL*, void* context, void*) {
        SSL_CTX_set_msg_callback(static_cast<SSL_CTX*>(context), on_message);
        return CURLE_OK;
    }
};

void TlsClosureWatch::arm(CURL* handle) {
    if (tls_is_openssl()) curl_easy_setopt(handle, CURLOPT_SSL_CTX_FUNCTION, TlsClosureReport::on_context);
}

void TlsClosureWatch::note_connection(CURL* handle) {
    curl_tlssessioninfo* info = nullptr;
    if (curl_easy_getinfo(handle, CURLINFO_TLS_SSL_PTR, &info) != CURLE_OK || !info) return;
    over_tls_ = info->internals != nullptr;
    connection_ = info->backend == CURLSSLBACKEND_OPENSSL ? info->internals : nullptr;
}

TlsClosureWatch::Scope::Scope(TlsClosureWatch& watch) : outer_(current_watch) { current_watch = &watch; }

TlsClosureWatch::Scope::~Scope() { current_watch = outer_; }

}  // namespace kalvos::http::detail
