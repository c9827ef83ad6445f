// UTF-8 for every part of the kit that writes or checks it by hand: code points to bytes, and bytes
// checked as Python's decoder checks them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kalvos::text {

// The number of bytes code point `c` (at most U+10FFFF) takes.
constexpr int utf8_size(std::uint32_t c) { return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4; }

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

// How one character beyond ASCII at the start of some bytes reads.
enum class Utf8Char : unsigned char {
    Done,     // a whole character, of `size` bytes
    Short,    // the bytes end inside a character that is good so far
    Refused,  // a byte that cannot stand where it does
};

// The character whose first byte is `p[0]` (at least 0x80), of the bytes up to `end`.
inline Utf8Char utf8_char(const char* p, const char* end, bool surrogates, std::size_t& size) {
    Utf8Check check(surrogates);
    const char* q = p;
    do {
        if (q == end) return Utf8Char::Short;
        if (!check.feed(static_cast<unsigned char>(*q++))) return Utf8Char::Refused;
    } while (!check.complete());
    size = static_cast<std::size_t>(q - p);
    return Utf8Char::Done;
}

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

}  // namespace kalvos::text
