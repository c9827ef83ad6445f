#include "kalvos/stream/base64.hpp"

#include <array>
#include <cstdint>

namespace kalvos::stream {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr std::array<unsigned char, 256> make_table() {
    std::array<unsigned char, 256> t{};
    for (auto& v : t) v = 0xFF;
    for (unsigned i = 0; i < 64; ++i) t[static_cast<unsigned char>(kAlphabet[i])] = static_cast<unsigned char>(i);
    return t;
}
constexpr auto kTable = make_table();

// Two characters at a time: their 12 bits, or 0xFFFF when either is not in the alphabet.
const std::uint16_t* pair_table() {
    static const auto* table = [] {
        auto* t = new std::uint16_t[65536];  // kept for the process
        for (unsigned i = 0; i < 65536; ++i) {
            unsigned lo = kTable[i & 0xFF], hi = kTable[i >> 8];
            t[i] = lo < 64 && hi < 64 ? static_cast<std::uint16_t>(lo << 6 | hi) : 0xFFFF;
        }
        return t;
    }();
    return table;
}

}  // namespace

void base64_encode(std::string_view data, std::string& out) {
    const auto* p = reinterpret_cast<const unsigned char*>(data.data());
    std::size_t n = data.size(), at = out.size();
    out.resize(at + (n + 2) / 3 * 4);
    char* o = out.data() + at;
    std::size_t i = 0;
    for (; i + 3 <= n; i += 3) {
        unsigned v = (unsigned(p[i]) << 16) | (unsigned(p[i + 1]) << 8) | p[i + 2];
        *o++ = kAlphabet[v >> 18];
        *o++ = kAlphabet[(v >> 12) & 63];
        *o++ = kAlphabet[(v >> 6) & 63];
        *o++ = kAlphabet[v & 63];
    }
    if (i < n) {
        unsigned v = unsigned(p[i]) << 16 | (i + 1 < n ? unsigned(p[i + 1]) << 8 : 0);
        *o++ = kAlphabet[v >> 18];
        *o++ = kAlphabet[(v >> 12) & 63];
        *o++ = i + 1 < n ? kAlphabet[(v >> 6) & 63] : '=';
        *o++ = '=';
    }
}

void Base64Decoder::feed(std::string_view text, std::string& out) {
    if (ended_) return;
    const auto* t = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    std::size_t at = out.size();
    out.resize(at + n / 4 * 3 + 6);
    auto* o = reinterpret_cast<unsigned char*>(out.data()) + at;
    std::size_t i = 0;
    while (i < n) {
        // Whole groups of alphabet characters, the common case, four at a time.
        if (quad_pos_ == 0) {
            const std::size_t first = i;
            const std::uint16_t* pairs = pair_table();
            while (i + 4 <= n) {
                unsigned x = pairs[t[i] | t[i + 1] << 8], y = pairs[t[i + 2] | t[i + 3] << 8];
                if ((x | y) & 0x8000) break;
                unsigned v = x << 12 | y;
                o[0] = static_cast<unsigned char>(v >> 16);
                o[1] = static_cast<unsigned char>((v >> 8) & 0xFF);
                o[2] = static_cast<unsigned char>(v & 0xFF);
                o += 3;
                i += 4;
            }
            data_chars_ += i - first;
        }
        if (i >= n) break;
        unsigned char ch = t[i++];
        if (ascii_only_ && ch >= 0x80) {
            out.resize(static_cast<std::size_t>(reinterpret_cast<char*>(o) - out.data()));
            throw Base64Error("string argument should contain only ASCII characters");
        }
        if (ch == '=') {
            if (quad_pos_ >= 2 && quad_pos_ + ++pads_ >= 4) {
                ended_ = true;
                break;
            }
            continue;
        }
        unsigned v = kTable[ch];
        if (v == 0xFF) continue;
        pads_ = 0;
        ++data_chars_;
        switch (quad_pos_) {
        case 0: quad_pos_ = 1; left_ = v; break;
        case 1: quad_pos_ = 2; *o++ = static_cast<unsigned char>((left_ << 2) | (v >> 4)); left_ = v & 0x0F; break;
        case 2: quad_pos_ = 3; *o++ = static_cast<unsigned char>(((left_ << 4) | (v >> 2)) & 0xFF); left_ = v & 0x03; break;
        default: quad_pos_ = 0; *o++ = static_cast<unsigned char>(((left_ << 6) | v) & 0xFF); left_ = 0; break;
        }
    }
    out.resize(static_cast<std::size_t>(reinterpret_cast<char*>(o) - out.data()));
}

void Base64Decoder::finish() const {
    if (ended_ || quad_pos_ == 0) return;
    if (quad_pos_ == 1)
        throw Base64Error("Invalid base64-encoded string: number of data characters (" + std::to_string(data_chars_) +
                          ") cannot be 1 more than a multiple of 4");
    throw Base64Error("Incorrect padding");
}

}  // namespace kalvos::stream
