#include "kalvos/hubclient/page_scan.hpp"

#include <array>
#include <cstdint>

namespace kalvos::hubclient {

namespace {

constexpr int kMaxDepth = 64;  // deeper documents go to the full decoder

// Bytes that a string holds as they are: printable ASCII other than the quote and the backslash.
constexpr std::array<bool, 256> kPlain = [] {
    std::array<bool, 256> t{};
    for (int c = 0x20; c < 0x80; ++c) t[c] = c != '"' && c != '\\';
    return t;
}();

constexpr std::array<bool, 256> kSpace = [] {
    std::array<bool, 256> t{};
    for (unsigned char c : {' ', '\n', '\t', '\r'}) t[c] = true;
    return t;
}();

bool is_hex(char h) { return (h >= '0' && h <= '9') || (h >= 'a' && h <= 'f') || (h >= 'A' && h <= 'F'); }

// Each loop works on a local copy of the position, which the compiler keeps in a register.
class Scanner {
public:
    explicit Scanner(std::string_view s) : begin_(s.data()), end_(s.data() + s.size()), p_(begin_) {}

    bool page(PageSpans& out) {
        if (!eat('{')) return false;
        bool have_count = false, have_results = false;
        if (!eat('}')) {
            do {
                std::string_view key;
                if (!member_key(key)) return false;
                if (key == "count") {
                    if (!value(&out.count, 1)) return false;
                    have_count = true;
                } else if (key == "results") {
                    out.results.clear();
                    if (!results(out.results)) return false;
                    have_results = true;
                } else if (!value(nullptr, 1)) {
                    return false;
                }
            } while (eat(','));
            if (!eat('}')) return false;
        }
        ws();
        return p_ == end_ && have_count && have_results;
    }

private:
    const char* const begin_;
    const char* const end_;
    const char* p_;

    std::size_t offset() const { return static_cast<std::size_t>(p_ - begin_); }

    void ws() {
        const char* p = p_;
        while (p < end_ && kSpace[static_cast<unsigned char>(*p)]) ++p;
        p_ = p;
    }
    bool eat(char c) {
        ws();
        if (p_ < end_ && *p_ == c) {
            ++p_;
            return true;
        }
        return false;
    }
    // "key": with no escapes and only ASCII in the key.
    bool member_key(std::string_view& key) {
        ws();
        if (p_ >= end_ || *p_ != '"') return false;
        const char* start = ++p_;
        const char* p = start;
        while (p < end_ && kPlain[static_cast<unsigned char>(*p)]) ++p;
        if (p >= end_ || *p != '"') return false;  // an escape, a control or a non-ASCII byte
        key = std::string_view(start, static_cast<std::size_t>(p - start));
        p_ = p + 1;
        return eat(':');
    }

    // One UTF-8 sequence of two to four bytes at p (code points up to U+10FFFF, surrogates
    // included, as the decoder takes them); its length, or 0 when it is not well formed.
    int utf8_sequence(const char* p) const {
        auto byte = [](const char* q) { return static_cast<unsigned char>(*q); };
        unsigned char c = byte(p);
        int n;
        std::uint32_t cp;
        if ((c & 0xE0) == 0xC0) n = 1, cp = c & 0x1F;
        else if ((c & 0xF0) == 0xE0) n = 2, cp = c & 0x0F;
        else if ((c & 0xF8) == 0xF0) n = 3, cp = c & 0x07;
        else return 0;
        if (end_ - p <= n) return 0;
        for (int i = 1; i <= n; ++i) {
            if ((byte(p + i) & 0xC0) != 0x80) return 0;
            cp = (cp << 6) | (byte(p + i) & 0x3F);
        }
        if ((n == 1 && cp < 0x80) || (n == 2 && cp < 0x800) || (n == 3 && (cp < 0x10000 || cp > 0x10FFFF))) return 0;
        return n + 1;
    }

    bool string() {
        const char* p = p_ + 1;  // past the opening quote
        const char* const end = end_;
        for (;;) {
            while (p < end && kPlain[static_cast<unsigned char>(*p)]) ++p;
            if (p >= end) return false;
            unsigned char c = static_cast<unsigned char>(*p);
            if (c == '"') {
                p_ = p + 1;
                return true;
            }
            if (c == '\\') {
                if (++p >= end) return false;
                char e = *p;
                if (e == 'u') {
                    if (end - p <= 4) return false;
                    for (int i = 1; i <= 4; ++i)
                        if (!is_hex(p[i])) return false;
                    p += 5;
                } else if (e == '"' || e == '\\' || e == '/' || e == 'b' || e == 'f' || e == 'n' || e == 'r' ||
                           e == 't') {
                    ++p;
                } else {
                    return false;
                }
            } else if (c < 0x20) {
                return false;
            } else {
                int n = utf8_sequence(p);
                if (n == 0) return false;
                p += n;
            }
        }
    }

    static const char* digits(const char* p, const char* end) {
        while (p < end && *p >= '0' && *p <= '9') ++p;
        return p;
    }

    bool number() {
        const char* p = p_;
        const char* const end = end_;
        if (*p == '-') ++p;
        if (p >= end) return false;
        if (*p == '0') {
            ++p;
        } else {
            const char* d = digits(p, end);
            if (d == p) return false;
            p = d;
        }
        if (p < end && *p == '.') {
            const char* d = digits(++p, end);
            if (d == p) return false;
            p = d;
        }
        if (p < end && (*p == 'e' || *p == 'E')) {
            ++p;
            if (p < end && (*p == '+' || *p == '-')) ++p;
            const char* d = digits(p, end);
            if (d == p) return false;
            p = d;
        }
        p_ = p;
        return true;
    }

    bool literal(std::string_view word) {
        if (static_cast<std::size_t>(end_ - p_) < word.size() || std::string_view(p_, word.size()) != word) return false;
        p_ += word.size();
        return true;
    }

    // One value; its span and kind in `out` when given.
    bool value(Span* out, int depth) {
        ws();
        if (p_ >= end_ || depth > kMaxDepth) return false;
        Span span;
        span.begin = offset();
        char c = *p_;
        bool ok;
        if (c == '"') {
            span.kind = Span::Kind::String;
            ok = string();
        } else if (c == '-' || (c >= '0' && c <= '9')) {
            span.kind = Span::Kind::Number;
            ok = number();
        } else if (c == '{') {
            span.kind = Span::Kind::Object;
            ok = object(span, depth);
        } else if (c == '[') {
            span.kind = Span::Kind::Array;
            ok = array(span, depth);
        } else if (c == 't') {
            span.kind = Span::Kind::True;
            ok = literal("true");
        } else if (c == 'f') {
            span.kind = Span::Kind::False;
            ok = literal("false");
        } else if (c == 'n') {
            span.kind = Span::Kind::Null;
            ok = literal("null");
        } else {
            return false;  // NaN, Infinity and everything invalid
        }
        if (!ok) return false;
        span.end = offset();
        if (out) *out = span;
        return true;
    }

    bool object(Span& span, int depth) {
        ++p_;
        span.empty = true;
        span.objects_only = true;
        if (eat('}')) return true;
        do {
            Span member;
            // Member keys of nested objects may hold escapes: they are validated as strings.
            ws();
            if (p_ >= end_ || *p_ != '"' || !string() || !eat(':')) return false;
            if (!value(&member, depth + 1)) return false;
            span.empty = false;
            if (member.kind != Span::Kind::Object) span.objects_only = false;
        } while (eat(','));
        return eat('}');
    }

    bool array(Span& span, int depth) {
        ++p_;
        span.empty = true;
        if (eat(']')) return true;
        do {
            if (!value(nullptr, depth + 1)) return false;
            span.empty = false;
        } while (eat(','));
        return eat(']');
    }

    bool results(std::vector<EntitySpans>& out) {
        if (!eat('[')) return false;
        if (eat(']')) return true;
        do {
            if (!entity(out.emplace_back())) return false;
        } while (eat(','));
        return eat(']');
    }

    static Span* member_of(EntitySpans& e, std::string_view key) {
        switch (key.size()) {
            case 2: return key == "id" ? &e.id : nullptr;
            case 4: return key == "name" ? &e.name : nullptr;
            case 7: return key == "summary" ? &e.summary : nullptr;
            case 10: return key == "properties" ? &e.properties : nullptr;
            case 11: return key == "entity_type" ? &e.entity_type : key == "param_types" ? &e.param_types : nullptr;
            case 16: return key == "entity_type_name" ? &e.entity_type_name : nullptr;
            default: return nullptr;
        }
    }

    bool entity(EntitySpans& e) {
        ws();
        e.whole.begin = offset();
        e.whole.kind = Span::Kind::Object;
        if (!eat('{')) return false;
        if (!eat('}')) {
            do {
                std::string_view key;
                if (!member_key(key)) return false;
                if (!value(member_of(e, key), 2)) return false;
            } while (eat(','));
            if (!eat('}')) return false;
        }
        e.whole.end = offset();
        return true;
    }
};

}  // namespace

bool scan_entity_page(std::string_view doc, PageSpans& page) {
    // Well-formed UTF-8 is checked where it may stand, in strings: any other byte above ASCII
    // already makes the text invalid JSON.
    Scanner scanner(doc);
    return scanner.page(page);
}

}  // namespace kalvos::hubclient
