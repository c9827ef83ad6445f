/*
 * Resolves a redirect's reference against its base URL and tells whether two URLs share scheme,
 * host and port, leaving the parsing to libcurl's URL API.
 */
#include "kalvos/http/origin.hpp"

#include "kalvos/http/errors.hpp"

#include <curl/curl.h>

#include <memory>
#include <optional>

namespace kalvos::http {

namespace {

struct UrlDeleter {
    void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
using Url = std::unique_ptr<CURLU, UrlDeleter>;

// curl_url_get allocates the text, so it is copied and given back with curl_free. An absent part
// and a failed call both come out as nullopt.
std::optional<std::string> part(CURLU* u, CURLUPart which, unsigned flags = 0) {
    char* text = nullptr;
    if (curl_url_get(u, which, &text, flags) != CURLUE_OK || !text) return std::nullopt;
    std::string out(text);
    curl_free(text);
    return out;
}

struct Origin {
    std::string scheme, host, port;
    bool operator==(const Origin&) const = default;
};

std::optional<Origin> origin_of(const std::string& url) {
    Url u(curl_url());
    if (!u || curl_url_set(u.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return std::nullopt;
    auto scheme = part(u.get(), CURLUPART_SCHEME);
    auto host = part(u.get(), CURLUPART_HOST);
    auto port = part(u.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
    if (!scheme || !host || !port) return std::nullopt;
    for (auto* s : {&*scheme, &*host})
        for (char& c : *s)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return Origin{*scheme, *host, *port};
}

}  // namespace

std::string resolve_reference(const std::string& base, const std::string& reference) {
    Url u(curl_url());
    // The order matters: the second set is resolved against the URL the handle already holds.
    if (!u || curl_url_set(u.get(), CURLUPART_URL, base.c_str(), 0) != CURLUE_OK ||
        curl_url_set(u.get(), CURLUPART_URL, reference.c_str(), CURLU_URLENCODE) != CURLUE_OK)
        throw TransportError("Invalid redirect address: " + reference, false, false);
    auto out = part(u.get(), CURLUPART_URL);
    if (!out) throw TransportError("Invalid redirect address: " + reference, false, false);
    return *out;
}

bool same_origin(const std::string& a, const std::string& b) {
    // A URL that does not parse has no origin and so matches nothing, not even itself.
    auto x = origin_of(a), y = origin_of(b);
    return x && y && *x == *y;
}

}  // namespace kalvos::http
