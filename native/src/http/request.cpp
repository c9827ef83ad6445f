/*
 * Checks and builds the text parts of an HTTP request and looks up response headers by name. Query
 * text is built in layers: percent_encode handles one string, encode_query joins the pairs, and
 * url_with_query places the result in a URL. The functions share no state.
 */
#include "kalvos/http/request.hpp"

namespace kalvos::http {

bool iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

// NaN fails both comparisons, so it is refused along with zero and negative values.
bool valid_timeout(double seconds) { return seconds > 0 && seconds <= kMaxTimeoutSeconds; }

bool valid_method(std::string_view method) {
    if (method.empty()) return false;
    for (unsigned char c : method) {
        bool alnum = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
        if (!alnum && std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) == std::string_view::npos)
            return false;
    }
    return true;
}

bool valid_url(std::string_view url) {
    // Only control bytes are refused, CR and LF among them; spaces, bytes above 0x7F and an empty
    // URL pass.
    for (unsigned char c : url)
        if (c < 0x20 || c == 0x7F) return false;
    return true;
}

std::optional<std::string> Response::header(std::string_view name) const {
    // With repeated headers the first one wins.
    for (const auto& [k, v] : headers)
        if (iequals(k, name)) return v;
    return std::nullopt;
}

std::string percent_encode(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    // Works on bytes, unsigned so that the shift below stays within the table: a space becomes
    // %20, and a UTF-8 é, bytes C3 A9, becomes %C3%A9.
    for (unsigned char c : text) {
        bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                          c == '.' || c == '_' || c == '~';
        if (unreserved) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 0xF];
        }
    }
    return out;
}

std::string encode_query(const Query& query) {
    std::string out;
    for (const auto& [k, v] : query) {
        if (!out.empty()) out += '&';
        out += percent_encode(k);
        out += '=';
        out += percent_encode(v);
    }
    return out;
}

std::string url_with_query(const std::string& url, const Query& query) {
    if (query.empty()) return url;
    std::string base = url;
    std::string fragment;
    // The fragment is set aside first, so that the query lands before it and a '?' inside it is
    // not taken for a query.
    if (auto hash = base.find('#'); hash != std::string::npos) {
        fragment = base.substr(hash);
        base.resize(hash);
    }
    // Adding b=2 to /p gives /p?b=2, to /p?a=1#f gives /p?a=1&b=2#f; a base already ending in '?'
    // or '&' needs no separator.
    char sep = base.find('?') == std::string::npos ? '?' : (base.back() == '?' || base.back() == '&' ? '\0' : '&');
    if (sep) base += sep;
    return base + encode_query(query) + fragment;
}

}  // namespace kalvos::http
