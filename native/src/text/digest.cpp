// MD5 after RFC 1321.
#include "kalvos/text/digest.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace kalvos::text {

namespace {

constexpr uint32_t kK[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};
constexpr int kShift[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
                            5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
                            4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                            6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};

// c must stay within 1 to 31, since a shift by 32 is undefined; kShift holds 4 to 23.
inline uint32_t rotl(uint32_t x, int c) { return (x << c) | (x >> (32 - c)); }

// One 64-byte block. The loop is unrolled, so that each round's function,
// word index and shift are constants: a memo key hashes a few blocks per call.
void block(uint32_t h[4], const unsigned char* p) {
    uint32_t m[16];
    // Words are assembled byte by byte, least significant first, so the result depends on neither
    // the host's byte order nor the alignment of p.
    for (int i = 0; i < 16; ++i)
        m[i] = uint32_t(p[i * 4]) | uint32_t(p[i * 4 + 1]) << 8 | uint32_t(p[i * 4 + 2]) << 16 |
               uint32_t(p[i * 4 + 3]) << 24;
    uint32_t a = h[0], b = h[1], c = h[2], d = h[3];
#pragma GCC unroll 64
    for (int i = 0; i < 64; ++i) {
        uint32_t f;
        int g;
        if (i < 16) {
            // Picks c's bit where b has a 1 and d's bit where b has a 0.
            f = d ^ (b & (c ^ d));
            g = i;
        } else if (i < 32) {
            f = c ^ (d & (b ^ c));
            // Each round visits all 16 words in its own order: here i = 16, 17, 18 gives words 1,
            // 6, 11.
            g = (5 * i + 1) % 16;
        } else if (i < 48) {
            f = b ^ c ^ d;
            g = (3 * i + 5) % 16;
        } else {
            f = c ^ (b | ~d);
            g = (7 * i) % 16;
        }
        uint32_t t = d;
        d = c;
        c = b;
        // b still holds its old value here, which c has just received; the sums wrap modulo 2^32,
        // as MD5 requires.
        b = b + rotl(a + f + kK[i] + m[g], kShift[i]);
        a = t;
    }
    h[0] += a;
    h[1] += b;
    h[2] += c;
    h[3] += d;
}

}  // namespace

// Bytes short of a full block wait in pending_ for the next call, so the digest does not depend on
// how the input is cut into pieces.
void Md5::update(std::string_view data) {
    const auto* p = reinterpret_cast<const unsigned char*>(data.data());
    std::size_t n = data.size();
    length_ += n;
    if (pending_size_) {
        std::size_t take = std::min(n, sizeof pending_ - pending_size_);
        std::memcpy(pending_ + pending_size_, p, take);
        pending_size_ += take;
        p += take;
        n -= take;
        // Returning here keeps the partial block: the code below would set pending_size_ to 0, as
        // n is used up.
        if (pending_size_ < sizeof pending_) return;
        block(h_, pending_);
        pending_size_ = 0;
    }
    for (; n >= 64; p += 64, n -= 64) block(h_, p);
    if (n) std::memcpy(pending_, p, n);
    pending_size_ = n;
}

// Pads and finishes on copies of the state, so the object is unchanged and can take more updates
// afterwards.
std::array<char, 32> Md5::hex() const {
    uint32_t h[4] = {h_[0], h_[1], h_[2], h_[3]};
    unsigned char tail[128] = {};
    if (pending_size_) std::memcpy(tail, pending_, pending_size_);
    tail[pending_size_] = 0x80;
    // The 0x80 byte and the 8-byte length must fit after the pending bytes: 55 pending fill
    // exactly 64, while 56 need a second block.
    size_t tail_len = pending_size_ + 1 + 8 <= 64 ? 64 : 128;
    uint64_t bits = length_ * 8;
    for (int i = 0; i < 8; ++i) tail[tail_len - 8 + i] = static_cast<unsigned char>(bits >> (8 * i));
    for (size_t i = 0; i < tail_len; i += 64) block(h, tail + i);
    static const char* digits = "0123456789abcdef";
    std::array<char, 32> out;
    for (int i = 0; i < 16; ++i) {
        // Each word gives its least significant byte first: i = 5 takes bits 8 to 15 of h[1].
        unsigned char byte = static_cast<unsigned char>(h[i / 4] >> (8 * (i % 4)));
        out[i * 2] = digits[byte >> 4];
        out[i * 2 + 1] = digits[byte & 15];
    }
    return out;
}

std::string md5_hex(std::string_view data) {
    Md5 md5;
    md5.update(data);
    std::array<char, 32> digits = md5.hex();
    return std::string(digits.data(), digits.size());
}

}  // namespace kalvos::text
