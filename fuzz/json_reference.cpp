/*
 * Turns a document into a verdict that Python's JSON reading can be compared with. Both entry
 * points refuse a zero byte first, then rewrite lone surrogates, then hand the copy to nlohmann:
 * one builds the whole value, the other runs a SAX pass that keeps the outermost object's names.
 * Decoded text to be compared with either result needs the same replacement, with escapes off.
 */
#include "json_reference.hpp"

namespace fuzz_json {

namespace {

constexpr char kStandIn[] = "\xEE\x80\x80";  // U+E000

// Gives -1 for a bad digit or too few characters, which falls outside every surrogate range tested
// below.
int hex4(std::string_view s, std::size_t at) {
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

bool has_zero_byte(std::string_view s) { return s.find('\0') != std::string_view::npos; }

using nlohmann::json;

struct NameCollector : nlohmann::json_sax<json> {
    Names* out;
    int depth = 0;
    bool overflow = false;

    bool null() override { return true; }
    bool boolean(bool) override { return true; }
    bool number_integer(number_integer_t) override { return true; }
    bool number_unsigned(number_unsigned_t) override { return true; }
    bool number_float(number_float_t, const string_t&) override { return true; }
    bool string(string_t&) override { return true; }
    bool binary(binary_t&) override { return true; }
    bool start_object(std::size_t) override {
        // Arrays raise the depth too, so an object inside a top-level array does not count.
        if (depth++ == 0) out->object = true;
        return true;
    }
    bool key(string_t& k) override {
        if (depth == 1) out->names.push_back(k);
        return true;
    }
    bool end_object() override { return --depth, true; }
    bool start_array(std::size_t) override { return ++depth, true; }
    bool end_array() override { return --depth, true; }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) override {
        // 406 is nlohmann's id for a number out of the double range.
        overflow = e.id == 406;
        return false;
    }
};

}  // namespace

std::string surrogates_replaced(std::string_view s, bool escapes) {
    std::string out;
    out.reserve(s.size());
    auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    for (std::size_t i = 0; i < s.size(); ++i) {
        // ED A0 80 to ED BF BF encode U+D800 to U+DFFF; ED 9F BF, U+D7FF, stays as it is.
        if (b(i) == 0xED && i + 2 < s.size() && b(i + 1) >= 0xA0 && b(i + 1) <= 0xBF && b(i + 2) >= 0x80 &&
            b(i + 2) <= 0xBF) {
            out += kStandIn;
            i += 2;
        } else if (escapes && s[i] == '\\' && i + 1 < s.size() && s[i + 1] == 'u') {
            // As Python reads escapes: a high surrogate takes the next escape only when that is a low one.
            int u = hex4(s, i + 2), low = hex4(s, i + 8);
            if (u >= 0xD800 && u <= 0xDBFF && i + 8 <= s.size() && s.substr(i + 6, 2) == "\\u" && low >= 0xDC00 &&
                low <= 0xDFFF) {
                // A pair is copied whole, so its low half is never judged alone.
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

Parsed parse(std::string_view doc) {
    if (has_zero_byte(doc)) return {Verdict::Invalid, {}};
    try {
        return {Verdict::Valid, json::parse(surrogates_replaced(doc))};
    } catch (const json::exception& e) {
        return {e.id == 406 ? Verdict::Overflow : Verdict::Invalid, {}};
    }
}

Names top_level_names(std::string_view doc) {
    Names out;
    if (has_zero_byte(doc)) return {Verdict::Invalid};
    NameCollector sax;
    sax.out = &out;
    bool ok = json::sax_parse(surrogates_replaced(doc), &sax);
    // Names gathered before an error remain in the result, so they are complete only when the
    // verdict is Valid.
    out.verdict = ok ? Verdict::Valid : sax.overflow ? Verdict::Overflow : Verdict::Invalid;
    return out;
}

}  // namespace fuzz_json
