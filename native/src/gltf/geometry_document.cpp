#include "kalvos/gltf/geometry_document.hpp"

#include <cstring>

namespace kalvos::gltf {

namespace {

constexpr int kMaxDepth = 64;
constexpr std::ptrdiff_t kMaxNumber = 1000;

bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }
bool is_hex(unsigned char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Whether 8 bytes hold a quote, a backslash, a control character or a byte beyond ASCII (a few words
// without one are reported too, never the reverse).
bool special8(const unsigned char* p) {
    constexpr std::uint64_t kOnes = 0x0101010101010101ULL, kHigh = 0x8080808080808080ULL;
    std::uint64_t v;
    std::memcpy(&v, p, 8);
    auto has_zero = [](std::uint64_t x) { return (x - kOnes) & ~x & kHigh; };
    return ((v & kHigh) | has_zero(v ^ (kOnes * '"')) | has_zero(v ^ (kOnes * '\\')) |
            ((v - kOnes * 0x20) & ~v & kHigh)) != 0;
}

class Scanner {
public:
    Scanner(std::string_view text, GeometryDocument& out)
        : begin_(reinterpret_cast<const unsigned char*>(text.data())), p_(begin_), end_(begin_ + text.size()), out_(out) {}

    bool document() {
        white();
        if (!at('[') || !enter()) return false;
        ++p_;
        white();
        if (at(']')) {
            ++p_;
        } else {
            for (;;) {
                if (!at('{') || !entry()) return false;  // an entry that is no object: the general reader
                white();
                if (at(',')) {
                    ++p_;
                    white();
                    continue;
                }
                if (!at(']')) return false;
                ++p_;
                break;
            }
        }
        leave();
        white();
        return p_ == end_;
    }

private:
    const unsigned char* begin_;
    const unsigned char* p_;
    const unsigned char* end_;
    GeometryDocument& out_;
    int depth_ = 0;

    bool at(unsigned char c) const { return p_ < end_ && *p_ == c; }

    void white() {
        while (p_ < end_ && (*p_ == ' ' || *p_ == '\t' || *p_ == '\n' || *p_ == '\r')) ++p_;
    }

    bool enter() {
        if (++depth_ > kMaxDepth) return false;
        if (depth_ > out_.depth) out_.depth = depth_;
        return true;
    }
    void leave() { --depth_; }

    // One well-formed UTF-8 sequence beyond ASCII (no surrogate).
    bool utf8() {
        const unsigned char c = *p_;
        int more;
        unsigned char lo = 0x80, hi = 0xBF;
        if (c >= 0xC2 && c <= 0xDF) {
            more = 1;
        } else if (c >= 0xE0 && c <= 0xEF) {
            more = 2;
            if (c == 0xE0) lo = 0xA0;
            if (c == 0xED) hi = 0x9F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            more = 3;
            if (c == 0xF0) lo = 0x90;
            if (c == 0xF4) hi = 0x8F;
        } else {
            return false;
        }
        if (end_ - p_ <= more) return false;
        for (int i = 1; i <= more; ++i) {
            const unsigned char t = p_[i];
            if (t < (i == 1 ? lo : 0x80) || t > (i == 1 ? hi : 0xBF)) return false;
        }
        p_ += more + 1;
        return true;
    }

    // A string at the quote; `plain` says whether it holds no escape, `ascii` whether no byte beyond ASCII.
    bool string(TextSpan& span, bool& plain, bool& ascii) {
        ++p_;
        span.offset = static_cast<std::size_t>(p_ - begin_);
        plain = ascii = true;
        for (;;) {
            while (end_ - p_ >= 8 && !special8(p_)) p_ += 8;
            if (p_ >= end_) return false;
            const unsigned char c = *p_;
            if (c == '"') {
                span.size = static_cast<std::size_t>(p_ - begin_) - span.offset;
                ++p_;
                return true;
            }
            if (c == '\\') {
                plain = false;
                if (end_ - p_ < 2) return false;
                const unsigned char e = p_[1];
                if (e == 'u') {
                    if (end_ - p_ < 6 || !is_hex(p_[2]) || !is_hex(p_[3]) || !is_hex(p_[4]) || !is_hex(p_[5])) return false;
                    p_ += 6;
                } else if (e == '"' || e == '\\' || e == '/' || e == 'b' || e == 'f' || e == 'n' || e == 'r' || e == 't') {
                    p_ += 2;
                } else {
                    return false;
                }
            } else if (c < 0x20) {
                return false;
            } else if (c >= 0x80) {
                ascii = false;
                if (!utf8()) return false;
            } else {
                ++p_;
            }
        }
    }

    bool skip_string() {
        TextSpan span;
        bool plain, ascii;
        return string(span, plain, ascii);
    }

    bool word(std::string_view w) {
        if (static_cast<std::size_t>(end_ - p_) < w.size() || std::memcmp(p_, w.data(), w.size()) != 0) return false;
        p_ += w.size();
        return true;
    }

    bool number() {
        const unsigned char* start = p_;
        if (at('-')) {
            ++p_;
            if (at('I')) return word("Infinity");
        }
        if (p_ >= end_ || !is_digit(*p_)) return false;
        if (*p_ == '0') {
            ++p_;
        } else {
            while (p_ < end_ && is_digit(*p_)) ++p_;
        }
        if (at('.')) {
            ++p_;
            if (p_ >= end_ || !is_digit(*p_)) return false;
            while (p_ < end_ && is_digit(*p_)) ++p_;
        }
        if (at('e') || at('E')) {
            ++p_;
            if (at('+') || at('-')) ++p_;
            if (p_ >= end_ || !is_digit(*p_)) return false;
            while (p_ < end_ && is_digit(*p_)) ++p_;
        }
        return p_ - start <= kMaxNumber;
    }

    // The members of an object or the items of an array, each read by `item`, up to the closing bracket.
    template <class F>
    bool container(unsigned char close, F&& item) {
        if (!enter()) return false;
        ++p_;
        white();
        if (at(close)) {
            ++p_;
            leave();
            return true;
        }
        for (;;) {
            if (!item()) return false;
            white();
            if (at(',')) {
                ++p_;
                white();
                continue;
            }
            if (!at(close)) return false;
            ++p_;
            leave();
            return true;
        }
    }

    // A member's key and colon; `key` spans it when it holds no escape (else the document is not plain).
    bool key(TextSpan& span) {
        bool plain, ascii;
        if (!at('"') || !string(span, plain, ascii) || !plain) return false;
        white();
        if (!at(':')) return false;
        ++p_;
        white();
        return true;
    }

    bool value() {
        if (p_ >= end_) return false;
        switch (*p_) {
            case '"':
                return skip_string();
            case '{':
                return container('}', [&] {
                    TextSpan k;
                    return key(k) && value();
                });
            case '[':
                return container(']', [&] { return value(); });
            case 'n':
                return word("null");
            case 't':
                return word("true");
            case 'f':
                return word("false");
            case 'N':
                return word("NaN");
            case 'I':
                return word("Infinity");
            default:
                return number();
        }
    }

    bool is(TextSpan span, std::string_view name) const {
        return span.size == name.size() && std::memcmp(begin_ + span.offset, name.data(), name.size()) == 0;
    }

    // Where a value that must be a plain string stands: absent, a plain string, or something else.
    enum class Slot { Absent, Plain, Other };

    // Reads a value that must be a plain string; `slot` tells what it was. False for invalid text.
    bool string_value(TextSpan& span, bool need_ascii, Slot& slot) {
        if (!at('"')) {
            slot = Slot::Other;
            return value();
        }
        bool plain, ascii;
        if (!string(span, plain, ascii)) return false;
        slot = plain && (ascii || !need_ascii) ? Slot::Plain : Slot::Other;
        return true;
    }

    bool entry() {
        GeometryEntry e;
        Slot id = Slot::Absent, records = Slot::Absent;
        bool ok = container('}', [&] {
            TextSpan k;
            if (!key(k)) return false;
            if (is(k, "Id")) return string_value(e.id, /*need_ascii=*/false, id);
            if (is(k, "GeometryEntries")) {
                if (!at('[')) {
                    records = Slot::Other;
                    return value();
                }
                e.first_record = out_.records.size();
                bool all_objects = true;
                if (!container(']', [&] {
                        if (!at('{')) {
                            all_objects = false;
                            return value();
                        }
                        return record();
                    }))
                    return false;
                e.record_count = out_.records.size() - e.first_record;
                records = all_objects ? Slot::Plain : Slot::Other;
                return true;
            }
            return value();
        });
        if (!ok || id == Slot::Other || records == Slot::Other) return false;
        e.has_id = id == Slot::Plain;
        e.has_records = records == Slot::Plain;
        out_.entries.push_back(e);
        return true;
    }

    bool record() {
        GeometryRecord r;
        std::uint8_t other = 0;
        bool ok = container('}', [&] {
            TextSpan k;
            if (!key(k)) return false;
            for (std::size_t i = 0; i < kRecordKeys.size(); ++i) {
                if (!is(k, kRecordKeys[i])) continue;
                const auto bit = static_cast<std::uint8_t>(1u << i);
                Slot slot;
                if (!string_value(r.values[i], /*need_ascii=*/true, slot)) return false;
                if (slot == Slot::Plain) {
                    r.present |= bit;
                    other &= static_cast<std::uint8_t>(~bit);
                } else {
                    r.present &= static_cast<std::uint8_t>(~bit);
                    other |= bit;
                }
                return true;
            }
            return value();
        });
        if (!ok || other) return false;
        out_.records.push_back(r);
        return true;
    }
};

}  // namespace

bool scan_geometry_document(std::string_view text, GeometryDocument& out) {
    out = GeometryDocument{};
    return Scanner(text, out).document();
}

}  // namespace kalvos::gltf
