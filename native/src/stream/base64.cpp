#include "kalvos/stream/base64.hpp"

#include <array>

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
            while (i + 4 <= n) {
                unsigned a = kTable[t[i]], b = kTable[t[i + 1]], c = kTable[t[i + 2]], d = kTable[t[i + 3]];
                if ((a | b | c | d) >= 64) break;
                *o++ = static_cast<unsigned char>((a << 2) | (b >> 4));
                *o++ = static_cast<unsigned char>(((b << 4) | (c >> 2)) & 0xFF);
                *o++ = static_cast<unsigned char>(((c << 6) | d) & 0xFF);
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
