// The pieces of JSON text below its structure, for every reader of the kit: blanks, literals,
// numbers, strings with their escapes, and the UTF-8 inside them, read with the rules json.loads
// follows (surrogates encoded in UTF-8 pass, as its "surrogatepass" decoding of bytes lets them; a
// high surrogate escape pairs only with a low one escaped right after it). Each reader keeps its own
// walk of objects and arrays, its limits and its messages; what it reads them from is a source:
// TextSource over text in memory, or one of its own with the same members (a file read in chunks).
//
// A source has: int peek() (the next byte, or -1 at the end), void skip() (past it), offset(), and
// take_while(table, run) handing each stretch of bytes whose table entry is true to run(string_view)
// and leaving the source at the first other byte. Numbers are text::scan_number's of JSON's syntax,
// UTF-8 is text::Utf8Check's.
#pragma once

#include "kalvos/text/parse_number.hpp"
#include "kalvos/text/text_source.hpp"
#include "kalvos/text/utf8.hpp"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace kalvos::json {

using text::ByteTable;
using text::TextSource;

// ---- blanks and literals -----------------------------------------------------------------------

inline constexpr ByteTable kBlank = [] {
    ByteTable t{};
    for (unsigned char c : {' ', '\n', '\t', '\r'}) t[c] = true;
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

// A number as JSON writes it (text::kJsonNumber), read to where its form says it ends.
using text::NumberForm;

// A number whose minus sign, if any, is behind the source.
template <class In>
Fault scan_unsigned_number(In& in, NumberForm& form) {
    constexpr text::NumberSyntax kUnsigned = [] {
        text::NumberSyntax s = text::kJsonNumber;
        s.minus = false;
        return s;
    }();
    if (!text::scan_number<kUnsigned>(in, form)) return fault_here(in, Fault::Number);
    return {};
}

template <class In>
Fault scan_number(In& in, NumberForm& form) {
    if (!text::scan_number<text::kJsonNumber>(in, form)) return fault_here(in, Fault::Number);
    return {};
}

// ---- strings -----------------------------------------------------------------------------------

// How the bytes of a string beyond ASCII are read: checked as UTF-8 (surrogates passing, or, when
// Strict, refused as UTF-8 has none), or taken as they are from a text whose UTF-8 is known good.
enum class Utf8 { Checked, Strict, Trusted };

// Where a string's text goes: bytes(run) for its bytes as they stand (unless Trusted, each run a
// stretch of ASCII or one character beyond it), code_point(c) for each escape (a lone surrogate
// included).
struct NoText {
    void bytes(std::string_view) {}
    void code_point(std::uint32_t) {}
};

// The text into a std::string, as UTF-8 ("surrogatepass"'s form for lone surrogates).
struct TextInto {
    std::string& out;
    void bytes(std::string_view run) { out.append(run); }
    void code_point(std::uint32_t c) { text::append_utf8(out, c); }
};

// The bytes a string holds as they stand: all but the quote, the backslash and controls (and, unless
// Trusted, those beyond ASCII).
template <Utf8 mode>
inline constexpr ByteTable kStringPlain = [] {
    ByteTable t{};
    for (int c = 0x20; c < (mode == Utf8::Trusted ? 0x100 : 0x80); ++c) t[static_cast<std::size_t>(c)] = c != '"' && c != '\\';
    return t;
}();

namespace detail {

// Whether eight bytes are all plain bytes of a string: no quote, backslash or control (and, unless
// Trusted, none beyond ASCII), told of the eight at once. A few words of plain bytes are refused too
// (the table then reads them), never the reverse.
template <Utf8 mode>
bool plain8(const char* p) {
    constexpr std::uint64_t kOnes = 0x0101010101010101ULL, kHigh = 0x8080808080808080ULL;
    std::uint64_t v;
    std::memcpy(&v, p, 8);
    auto has_zero = [](std::uint64_t x) { return (x - kOnes) & ~x & kHigh; };
    std::uint64_t special = has_zero(v ^ (kOnes * '"')) | has_zero(v ^ (kOnes * '\\')) | ((v - kOnes * 0x20) & ~v & kHigh);
    if constexpr (mode != Utf8::Trusted) special |= v & kHigh;
    return special == 0;
}

// The plain bytes from the source's next one on, to out.bytes(); eight at a time in text in memory.
template <Utf8 mode, class In, class Out>
void take_plain(In& in, Out& out) {
    auto run = [&out](std::string_view bytes) { out.bytes(bytes); };
    if constexpr (requires { in.take_while(kStringPlain<mode>, run, plain8<mode>); })
        in.take_while(kStringPlain<mode>, run, plain8<mode>);
    else
        in.take_while(kStringPlain<mode>, run);
}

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
        detail::take_plain<mode>(in, out);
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
        // A character beyond ASCII (never when Trusted, which takes these as plain bytes).
        text::Utf8Check check(mode == Utf8::Checked);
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
