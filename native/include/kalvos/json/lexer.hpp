// The pieces of JSON text below its structure, for every reader of the kit: blanks, literals,
// numbers, strings with their escapes, and the UTF-8 inside them, read with the rules json.loads
// follows (surrogates encoded in UTF-8 pass, as its "surrogatepass" decoding of bytes lets them; a
// high surrogate escape pairs only with a low one escaped right after it). Each reader keeps its own
// walk of objects and arrays, its limits and its messages; what it reads them from is a source:
// TextSource over text in memory, or one of its own with the same members (a file read in chunks).
//
// A source has: int peek() (the next byte, or -1 at the end), void skip() (past it), offset(), and
// take_while(table, run) handing each stretch of bytes whose table entry is true to run(string_view)
// and leaving the source at the first other byte.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kalvos::json {

// ---- UTF-8 -------------------------------------------------------------------------------------

// Writes code point `c` (at most U+10FFFF) at `out`, which has room for 4 bytes; gives the count. A
// lone surrogate takes the three-byte form that "surrogatepass" writes and reads.
inline int encode_utf8(std::uint32_t c, char* out) {
    if (c < 0x80) {
        out[0] = static_cast<char>(c);
        return 1;
    }
    if (c < 0x800) {
        out[0] = static_cast<char>(0xC0 | (c >> 6));
        out[1] = static_cast<char>(0x80 | (c & 0x3F));
        return 2;
    }
    if (c < 0x10000) {
        out[0] = static_cast<char>(0xE0 | (c >> 12));
        out[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out[2] = static_cast<char>(0x80 | (c & 0x3F));
        return 3;
    }
    out[0] = static_cast<char>(0xF0 | (c >> 18));
    out[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out[3] = static_cast<char>(0x80 | (c & 0x3F));
    return 4;
}

inline void append_utf8(std::string& out, std::uint32_t c) {
    char bytes[4];
    out.append(bytes, static_cast<std::size_t>(encode_utf8(c, bytes)));
}

// UTF-8 as Python's decoder reads it (no overlong forms, nothing above U+10FFFF; surrogates only
// with `surrogates`, as "surrogatepass" lets them through), fed byte by byte across any borders.
class Utf8Check {
public:
    explicit Utf8Check(bool surrogates) : surrogates_(surrogates) {}
    // False once a byte cannot stand where it does; a byte below 0x80 inside a character is one.
    bool feed(unsigned char c) {
        if (need_) {
            if (c < lo_ || c > hi_) return false;
            lo_ = 0x80;
            hi_ = 0xBF;
            --need_;
            return true;
        }
        if (c < 0x80) return true;
        if (c >= 0xC2 && c <= 0xDF) {
            need_ = 1;
        } else if (c >= 0xE0 && c <= 0xEF) {
            need_ = 2;
            if (c == 0xE0) lo_ = 0xA0;
            if (c == 0xED && !surrogates_) hi_ = 0x9F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            need_ = 3;
            if (c == 0xF0) lo_ = 0x90;
            if (c == 0xF4) hi_ = 0x8F;
        } else {
            return false;
        }
        return true;
    }
    bool feed(std::string_view bytes) {
        for (char c : bytes)
            if (!feed(static_cast<unsigned char>(c))) return false;
        return true;
    }
    bool complete() const { return need_ == 0; }

private:
    bool surrogates_;
    int need_ = 0;
    unsigned lo_ = 0x80, hi_ = 0xBF;
};

inline bool valid_utf8(std::string_view bytes, bool surrogates) {
    Utf8Check check(surrogates);
    // ASCII runs are crossed without the checker's state.
    const char* p = bytes.data();
    const char* const end = p + bytes.size();
    while (p < end) {
        if (static_cast<unsigned char>(*p) < 0x80) {
            ++p;
            continue;
        }
        do {
            if (!check.feed(static_cast<unsigned char>(*p++))) return false;
        } while (p < end && !check.complete());
    }
    return check.complete();
}

// ---- sources -----------------------------------------------------------------------------------

using ByteTable = std::array<bool, 256>;

// Text in memory. Readers that need to look back (json.loads's numbers) use seek().
class TextSource {
public:
    explicit TextSource(std::string_view text) : begin_(text.data()), p_(begin_), end_(begin_ + text.size()) {}

    int peek() const { return p_ < end_ ? static_cast<unsigned char>(*p_) : -1; }
    void skip() { ++p_; }
    std::size_t offset() const { return static_cast<std::size_t>(p_ - begin_); }
    void seek(std::size_t offset) { p_ = begin_ + offset; }
    std::size_t size() const { return static_cast<std::size_t>(end_ - begin_); }
    bool starts_with(std::string_view word) const {
        return static_cast<std::size_t>(end_ - p_) >= word.size() && std::string_view(p_, word.size()) == word;
    }
    template <class Run>
    void take_while(const ByteTable& table, Run&& run) {
        const char* p = p_;  // a local copy, kept in a register through the loop
        const char* const end = end_;
        while (p < end && table[static_cast<unsigned char>(*p)]) ++p;
        if (p != p_) run(std::string_view(p_, static_cast<std::size_t>(p - p_)));
        p_ = p;
    }

private:
    const char* const begin_;
    const char* p_;
    const char* const end_;
};

// ---- blanks and literals -----------------------------------------------------------------------

inline constexpr ByteTable kBlank = [] {
    ByteTable t{};
    for (unsigned char c : {' ', '\n', '\t', '\r'}) t[c] = true;
    return t;
}();

inline constexpr ByteTable kDigit = [] {
    ByteTable t{};
    for (int c = '0'; c <= '9'; ++c) t[static_cast<std::size_t>(c)] = true;
    return t;
}();

template <class In>
void skip_blanks(In& in) {
    in.take_while(kBlank, [](std::string_view) {});
}

// What a reader met that it cannot read on, and where: `at` is the offset of the byte at fault,
// or of the end of the text when `at_end`.
struct Fault {
    enum Kind : unsigned char {
        None,
        Unterminated,   // the text ends inside a string
        Control,        // a control character inside a string
        Utf8,           // a byte that is no UTF-8 where it stands
        BadEscape,      // a backslash before a character that no escape begins with
        EndInEscape,    // the text ends right after a backslash
        UnicodeEscape,  // \u without four hex digits
        UnicodeAtEnd,   // \u and its four digits, and then the end of the text
        Number,         // a number without the digits its sign, point or exponent needs
        Literal,        // a word that is not the literal it begins like
    };
    Kind kind = None;
    bool at_end = false;
    std::uint64_t at = 0;
    std::uint64_t escape = 0;  // the backslash of the escape at fault

    explicit operator bool() const { return kind != None; }
};

template <class In>
Fault fault_here(In& in, Fault::Kind kind) {
    Fault f;
    f.kind = kind;
    f.at = in.offset();
    f.at_end = in.peek() < 0;
    return f;
}

// The rest of `word` after its first byte, which the caller has seen.
template <class In>
Fault literal_rest(In& in, std::string_view rest) {
    for (char c : rest) {
        if (in.peek() != static_cast<unsigned char>(c)) return fault_here(in, Fault::Literal);
        in.skip();
    }
    return {};
}

// ---- numbers -----------------------------------------------------------------------------------

// A number as JSON writes it: -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)?. `prefix_end` is where the
// longest complete number from its start ends (json.loads takes that and reads on after it);
// `has_prefix` is false when not even its whole part is there.
struct NumberForm {
    bool has_prefix = false;
    bool prefix_float = false;  // the prefix has a fraction or an exponent
    std::uint64_t prefix_end = 0;
};

// A number whose minus sign, if any, is behind the source.
template <class In>
Fault scan_unsigned_number(In& in, NumberForm& form) {
    form = NumberForm{};
    auto digits = [&in] {
        int c = in.peek();
        if (c < '0' || c > '9') return false;
        in.take_while(kDigit, [](std::string_view) {});
        return true;
    };
    if (in.peek() == '0') {
        in.skip();
    } else if (!digits()) {
        return fault_here(in, Fault::Number);
    }
    form.has_prefix = true;
    form.prefix_end = in.offset();
    if (in.peek() == '.') {
        in.skip();
        if (!digits()) return fault_here(in, Fault::Number);
        form.prefix_float = true;
        form.prefix_end = in.offset();
    }
    if (in.peek() == 'e' || in.peek() == 'E') {
        in.skip();
        if (in.peek() == '+' || in.peek() == '-') in.skip();
        if (!digits()) return fault_here(in, Fault::Number);
        form.prefix_float = true;
        form.prefix_end = in.offset();
    }
    return {};
}

template <class In>
Fault scan_number(In& in, NumberForm& form) {
    if (in.peek() == '-') in.skip();
    return scan_unsigned_number(in, form);
}

// ---- strings -----------------------------------------------------------------------------------

// How the bytes of a string beyond ASCII are read: checked as UTF-8 (surrogates passing), or taken
// as they are from a text whose UTF-8 is already known good.
enum class Utf8 { Checked, Trusted };

// Where a string's text goes: bytes(run) for its bytes as they stand, code_point(c) for each escape
// (a lone surrogate included).
struct NoText {
    void bytes(std::string_view) {}
    void code_point(std::uint32_t) {}
};

// The text into a std::string, as UTF-8 ("surrogatepass"'s form for lone surrogates).
struct TextInto {
    std::string& out;
    void bytes(std::string_view run) { out.append(run); }
    void code_point(std::uint32_t c) { append_utf8(out, c); }
};

// The bytes a string holds as they stand: all but the quote, the backslash and controls (and, when
// Checked, those beyond ASCII).
template <Utf8 mode>
inline constexpr ByteTable kStringPlain = [] {
    ByteTable t{};
    for (int c = 0x20; c < (mode == Utf8::Checked ? 0x80 : 0x100); ++c) t[static_cast<std::size_t>(c)] = c != '"' && c != '\\';
    return t;
}();

namespace detail {

inline int hex_value(int c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The four digits after \u (the source at the first); the escape began at `escape`.
template <class In>
Fault hex4(In& in, std::uint64_t escape, std::uint32_t& value) {
    value = 0;
    for (int i = 0; i < 4; ++i) {
        int d = hex_value(in.peek());
        if (d < 0) {
            Fault f = fault_here(in, Fault::UnicodeEscape);
            f.escape = escape;
            return f;
        }
        value = (value << 4) | static_cast<std::uint32_t>(d);
        in.skip();
    }
    if (in.peek() < 0) {  // json.loads wants a character after the digits
        Fault f = fault_here(in, Fault::UnicodeAtEnd);
        f.escape = escape;
        return f;
    }
    return {};
}

// The escape whose backslash is behind the source, now at the character after it.
template <class In, class Out>
Fault simple_escape(In& in, std::uint64_t escape, Out& out) {
    static constexpr char kNames[] = "\"\\/bfnrt";
    static constexpr char kChars[] = "\"\\/\b\f\n\r\t";
    int e = in.peek();
    Fault f;
    if (e < 0) {
        f = fault_here(in, Fault::EndInEscape);
    } else {
        for (int i = 0; i < 8; ++i) {
            if (e == kNames[i]) {
                in.skip();
                out.code_point(static_cast<unsigned char>(kChars[i]));
                return {};
            }
        }
        f = fault_here(in, Fault::BadEscape);
    }
    f.escape = escape;
    return f;
}

// \u and what follows it: a high surrogate pairs with a low one escaped right after it; any other
// escape there is read on its own, and another \u may be a high surrogate that pairs with the next.
template <class In, class Out>
Fault unicode_escape(In& in, std::uint64_t escape, Out& out) {
    std::uint32_t u;
    if (Fault f = hex4(in, escape, u)) return f;
    while (u >= 0xD800 && u <= 0xDBFF && in.peek() == '\\') {
        std::uint64_t next_escape = in.offset();
        in.skip();
        if (in.peek() != 'u') {
            out.code_point(u);
            return simple_escape(in, next_escape, out);
        }
        in.skip();
        std::uint32_t low;
        if (Fault f = hex4(in, next_escape, low)) return f;
        if (low >= 0xDC00 && low <= 0xDFFF) {
            u = 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00);
            break;
        }
        out.code_point(u);
        u = low;
    }
    out.code_point(u);
    return {};
}

}  // namespace detail

// The rest of a string after its opening quote, up to and past its closing one; its text to `out`.
template <Utf8 mode, class In, class Out>
Fault scan_string(In& in, Out& out) {
    for (;;) {
        in.take_while(kStringPlain<mode>, [&out](std::string_view run) { out.bytes(run); });
        int c = in.peek();
        if (c == '"') {
            in.skip();
            return {};
        }
        if (c < 0) return fault_here(in, Fault::Unterminated);
        if (c == '\\') {
            std::uint64_t escape = in.offset();
            in.skip();
            Fault f;
            if (in.peek() == 'u') {
                in.skip();
                f = detail::unicode_escape(in, escape, out);
            } else {
                f = detail::simple_escape(in, escape, out);
            }
            if (f) return f;
            continue;
        }
        if (c < 0x20) return fault_here(in, Fault::Control);
        // A character beyond ASCII (only in Checked mode: Trusted takes these as plain bytes).
        Utf8Check check(true);
        char bytes[4];
        int n = 0;
        do {
            c = in.peek();
            if (c < 0) return fault_here(in, Fault::Unterminated);
            if (!check.feed(static_cast<unsigned char>(c))) return fault_here(in, Fault::Utf8);
            bytes[n++] = static_cast<char>(c);
            in.skip();
        } while (!check.complete());
        out.bytes(std::string_view(bytes, static_cast<std::size_t>(n)));
    }
}

}  // namespace kalvos::json
