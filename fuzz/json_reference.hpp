// What the JSON targets compare with: nlohmann's strict parser, on the document with every lone
// surrogate that Python's decoder takes (encoded in UTF-8, which it reads from bytes by
// "surrogatepass", or as a \u escape outside a pair) replaced by a private-use character, which
// nlohmann takes.
#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

namespace fuzz_json {

inline constexpr char kStandIn[] = "\xEE\x80\x80";  // U+E000

inline int hex4(std::string_view s, std::size_t at) {
    if (at + 4 > s.size()) return -1;
    int v = 0;
    for (std::size_t i = at; i < at + 4; ++i) {
        char c = s[i];
        int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
        if (d < 0) return -1;
        v = v * 16 + d;
    }
    return v;
}

// `escapes`: a document's text, where \\u escapes are read too; else decoded text.
inline std::string surrogates_replaced(std::string_view s, bool escapes = true) {
    std::string out;
    out.reserve(s.size());
    auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (b(i) == 0xED && i + 2 < s.size() && b(i + 1) >= 0xA0 && b(i + 1) <= 0xBF && b(i + 2) >= 0x80 &&
            b(i + 2) <= 0xBF) {
            out += kStandIn;
            i += 2;
        } else if (escapes && s[i] == '\\' && i + 1 < s.size() && s[i + 1] == 'u') {
            // As Python reads escapes: a high surrogate takes the next escape only when that is a low one.
            int u = hex4(s, i + 2);
            if (u >= 0xD800 && u <= 0xDBFF && i + 8 <= s.size() && s.substr(i + 6, 2) == "\\u" && hex4(s, i + 8) >= 0xDC00 &&
                hex4(s, i + 8) <= 0xDFFF) {
                out += s.substr(i, 12);
                i += 11;
            } else if (u >= 0xD800 && u <= 0xDFFF) {
                out += "\\uE000";
                i += 5;
            } else {
                out += s.substr(i, 2);
                ++i;
            }
        } else if (escapes && s[i] == '\\' && i + 1 < s.size()) {
            out += s.substr(i, 2);
            ++i;
        } else {
            out += s[i];
        }
    }
    return out;
}

// nlohmann ends a document at a zero byte; Python finds "Extra data" there, or a control character.
inline bool has_zero_byte(std::string_view s) { return s.find('\0') != std::string_view::npos; }

// A number beyond the double range is a syntax error to nlohmann, an infinity to Python.
inline bool overflow(const nlohmann::json::exception& e) { return e.id == 406; }

}  // namespace fuzz_json
