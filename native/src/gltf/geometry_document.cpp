#include "kalvos/gltf/geometry_document.hpp"

#include "kalvos/json/lexer.hpp"

namespace kalvos::gltf {

namespace {

constexpr int kMaxDepth = 64;
constexpr std::uint64_t kMaxNumber = 1000;

// What a string holds that a plain one does not: an escape, a byte beyond ASCII.
struct StringShape {
    bool escaped = false;
    bool ascii = true;
    // A run is a stretch of ASCII or one character beyond it.
    void bytes(std::string_view run) { ascii &= static_cast<unsigned char>(run.front()) < 0x80; }
    void code_point(std::uint32_t) { escaped = true; }
};

class Scanner {
public:
    Scanner(std::string_view text, GeometryDocument& out) : text_(text), in_(text), out_(out) {}

    bool document() {
        blanks();
        if (!at('[') || !enter()) return false;
        in_.skip();
        blanks();
        if (at(']')) {
            in_.skip();
        } else {
            for (;;) {
                if (!at('{') || !entry()) return false;  // an entry that is no object: the general reader
                blanks();
                if (at(',')) {
                    in_.skip();
                    blanks();
                    continue;
                }
                if (!at(']')) return false;
                in_.skip();
                break;
            }
        }
        leave();
        blanks();
        return in_.peek() < 0;
    }

private:
    std::string_view text_;
    json::TextSource in_;
    GeometryDocument& out_;
    int depth_ = 0;

    bool at(char c) const { return in_.peek() == static_cast<unsigned char>(c); }
    void blanks() { json::skip_blanks(in_); }

    bool enter() {
        if (++depth_ > kMaxDepth) return false;
        if (depth_ > out_.depth) out_.depth = depth_;
        return true;
    }
    void leave() { --depth_; }

    // A string at the quote, its UTF-8 with no surrogate; `span` is what stands between its quotes.
    bool string(TextSpan& span, StringShape& shape) {
        in_.skip();
        span.offset = in_.offset();
        if (json::scan_string<json::Utf8::Strict>(in_, shape)) return false;
        span.size = in_.offset() - 1 - span.offset;
        return true;
    }

    bool skip_string() {
        TextSpan span;
        StringShape shape;
        return string(span, shape);
    }

    // A literal whose first byte is the next one.
    bool word(std::string_view w) {
        in_.skip();
        return !json::literal_rest(in_, w.substr(1));
    }

    bool number() {
        const std::uint64_t start = in_.offset();
        if (at('-')) {
            in_.skip();
            if (at('I')) return word("Infinity");
        }
        json::NumberForm form;
        if (json::scan_unsigned_number(in_, form)) return false;
        return in_.offset() - start <= kMaxNumber;
    }

    // The members of an object or the items of an array, each read by `item`, up to the closing bracket.
    template <class F>
    bool container(char close, F&& item) {
        if (!enter()) return false;
        in_.skip();
        blanks();
        if (at(close)) {
            in_.skip();
            leave();
            return true;
        }
        for (;;) {
            if (!item()) return false;
            blanks();
            if (at(',')) {
                in_.skip();
                blanks();
                continue;
            }
            if (!at(close)) return false;
            in_.skip();
            leave();
            return true;
        }
    }

    // A member's key and colon; `key` spans it when it holds no escape (else the document is not plain).
    bool key(TextSpan& span) {
        StringShape shape;
        if (!at('"') || !string(span, shape) || shape.escaped) return false;
        blanks();
        if (!at(':')) return false;
        in_.skip();
        blanks();
        return true;
    }

    bool value() {
        switch (in_.peek()) {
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

    bool is(TextSpan span, std::string_view name) const { return text_.substr(span.offset, span.size) == name; }

    // Where a value that must be a plain string stands: absent, a plain string, or something else.
    enum class Slot { Absent, Plain, Other };

    // Reads a value that must be a plain string; `slot` tells what it was. False for invalid text.
    bool string_value(TextSpan& span, bool need_ascii, Slot& slot) {
        if (!at('"')) {
            slot = Slot::Other;
            return value();
        }
        StringShape shape;
        if (!string(span, shape)) return false;
        slot = !shape.escaped && (shape.ascii || !need_ascii) ? Slot::Plain : Slot::Other;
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
