#include "kalvos/hubclient/page_scan.hpp"

#include <cstdint>

namespace kalvos::hubclient {

namespace {

// Well-formed UTF-8, code points up to U+10FFFF, surrogates included.
bool valid_utf8(std::string_view s) {
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    const auto* end = p + s.size();
    while (p < end) {
        unsigned char c = *p;
        if (c < 0x80) {
            ++p;
            continue;
        }
        int n;
        std::uint32_t cp;
        if ((c & 0xE0) == 0xC0) n = 1, cp = c & 0x1F;
        else if ((c & 0xF0) == 0xE0) n = 2, cp = c & 0x0F;
        else if ((c & 0xF8) == 0xF0) n = 3, cp = c & 0x07;
        else return false;
        if (end - p <= n) return false;
        for (int i = 1; i <= n; ++i) {
            if ((p[i] & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (p[i] & 0x3F);
        }
        if ((n == 1 && cp < 0x80) || (n == 2 && cp < 0x800) || (n == 3 && (cp < 0x10000 || cp > 0x10FFFF)))
            return false;
        p += n + 1;
    }
    return true;
}

constexpr int kMaxDepth = 64;  // deeper documents go to the full decoder

class Scanner {
public:
    explicit Scanner(std::string_view s) : s_(s) {}

    bool page(PageSpans& out) {
        ws();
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
        return pos_ == s_.size() && have_count && have_results;
    }

private:
    std::string_view s_;
    std::size_t pos_ = 0;

    void ws() {
        while (pos_ < s_.size() && (s_[pos_] == ' ' || s_[pos_] == '\t' || s_[pos_] == '\n' || s_[pos_] == '\r')) ++pos_;
    }
    bool eat(char c) {
        ws();
        if (pos_ < s_.size() && s_[pos_] == c) {
            ++pos_;
            return true;
        }
        return false;
    }
    // "key": with no escapes in the key.
    bool member_key(std::string_view& key) {
        ws();
        if (pos_ >= s_.size() || s_[pos_] != '"') return false;
        std::size_t start = ++pos_;
        while (pos_ < s_.size() && s_[pos_] != '"') {
            unsigned char c = static_cast<unsigned char>(s_[pos_]);
            if (c == '\\' || c < 0x20) return false;
            ++pos_;
        }
        if (pos_ >= s_.size()) return false;
        key = s_.substr(start, pos_ - start);
        ++pos_;
        return eat(':');
    }

    bool string() {
        ++pos_;  // the opening quote
        while (pos_ < s_.size()) {
            unsigned char c = static_cast<unsigned char>(s_[pos_]);
            if (c == '"') {
                ++pos_;
                return true;
            }
            if (c < 0x20) return false;
            if (c == '\\') {
                if (++pos_ >= s_.size()) return false;
                char e = s_[pos_];
                if (e == 'u') {
                    for (int i = 1; i <= 4; ++i) {
                        if (pos_ + i >= s_.size()) return false;
                        char h = s_[pos_ + i];
                        bool hex = (h >= '0' && h <= '9') || (h >= 'a' && h <= 'f') || (h >= 'A' && h <= 'F');
                        if (!hex) return false;
                    }
                    pos_ += 4;
                } else if (e != '"' && e != '\\' && e != '/' && e != 'b' && e != 'f' && e != 'n' && e != 'r' &&
                           e != 't') {
                    return false;
                }
            }
            ++pos_;
        }
        return false;
    }

    bool digits() {
        std::size_t start = pos_;
        while (pos_ < s_.size() && s_[pos_] >= '0' && s_[pos_] <= '9') ++pos_;
        return pos_ > start;
    }

    bool number() {
        if (s_[pos_] == '-') ++pos_;
        if (pos_ >= s_.size()) return false;
        if (s_[pos_] == '0') ++pos_;
        else if (!digits()) return false;
        if (pos_ < s_.size() && s_[pos_] == '.') {
            ++pos_;
            if (!digits()) return false;
        }
        if (pos_ < s_.size() && (s_[pos_] == 'e' || s_[pos_] == 'E')) {
            ++pos_;
            if (pos_ < s_.size() && (s_[pos_] == '+' || s_[pos_] == '-')) ++pos_;
            if (!digits()) return false;
        }
        return true;
    }

    bool literal(std::string_view word) {
        if (s_.substr(pos_, word.size()) != word) return false;
        pos_ += word.size();
        return true;
    }

    // One value; its span and kind in `out` when given.
    bool value(Span* out, int depth) {
        ws();
        if (pos_ >= s_.size() || depth > kMaxDepth) return false;
        Span span;
        span.begin = pos_;
        char c = s_[pos_];
        bool ok;
        if (c == '{') {
            span.kind = Span::Kind::Object;
            ok = object(span, depth);
        } else if (c == '[') {
            span.kind = Span::Kind::Array;
            ok = array(span, depth);
        } else if (c == '"') {
            span.kind = Span::Kind::String;
            ok = string();
        } else if (c == 't') {
            span.kind = Span::Kind::True;
            ok = literal("true");
        } else if (c == 'f') {
            span.kind = Span::Kind::False;
            ok = literal("false");
        } else if (c == 'n') {
            span.kind = Span::Kind::Null;
            ok = literal("null");
        } else if (c == '-' || (c >= '0' && c <= '9')) {
            span.kind = Span::Kind::Number;
            ok = number();
        } else {
            return false;  // NaN, Infinity and everything invalid
        }
        if (!ok) return false;
        span.end = pos_;
        if (out) *out = span;
        return true;
    }

    bool object(Span& span, int depth) {
        ++pos_;
        span.empty = true;
        span.objects_only = true;
        if (eat('}')) return true;
        do {
            Span member;
            // Member keys of nested objects may hold escapes: they are validated as strings.
            ws();
            if (pos_ >= s_.size() || s_[pos_] != '"' || !string() || !eat(':')) return false;
            if (!value(&member, depth + 1)) return false;
            span.empty = false;
            if (member.kind != Span::Kind::Object) span.objects_only = false;
        } while (eat(','));
        return eat('}');
    }

    bool array(Span& span, int depth) {
        ++pos_;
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

    bool entity(EntitySpans& e) {
        ws();
        e.whole.begin = pos_;
        e.whole.kind = Span::Kind::Object;
        if (!eat('{')) return false;
        if (!eat('}')) {
            do {
                std::string_view key;
                if (!member_key(key)) return false;
                Span* target = key == "id"                 ? &e.id
                               : key == "name"             ? &e.name
                               : key == "entity_type"      ? &e.entity_type
                               : key == "entity_type_name" ? &e.entity_type_name
                               : key == "properties"       ? &e.properties
                               : key == "param_types"      ? &e.param_types
                               : key == "summary"          ? &e.summary
                                                           : nullptr;
                if (!value(target, 2)) return false;
            } while (eat(','));
            if (!eat('}')) return false;
        }
        e.whole.end = pos_;
        return true;
    }
};

}  // namespace

bool scan_entity_page(std::string_view doc, PageSpans& page) {
    if (!valid_utf8(doc)) return false;
    Scanner scanner(doc);
    return scanner.page(page);
}

}  // namespace kalvos::hubclient
