/*
 * Appends text to the output as a quoted JSON string, escaping quotes, backslashes and control
 * characters and copying other bytes, multi-byte UTF-8 included, unchanged.
 */
#include "kalvos/analyses/json_text.hpp"

namespace kalvos::analyses {

void append_json_string(std::string_view utf8, std::string& out) {
    static constexpr char kHex[] = "0123456789abcdef";
    out.reserve(out.size() + utf8.size() + 2);
    out.push_back('"');
    for (char c : utf8) {
        auto u = static_cast<unsigned char>(c);
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            default:
                if (u < 0x20) {
                    out += "\\u00";
                    out.push_back(kHex[u >> 4]);
                    out.push_back(kHex[u & 0xf]);
                } else {
                    out.push_back(c);
                }
        }
    }
    out.push_back('"');
}

}  // namespace kalvos::analyses
