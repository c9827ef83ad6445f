/*
 * Turns bytes into padded base64 text, and decodes such text handed over in successive feeds.
 * Encoding keeps no state. The decoder carries its place in the current group of four, the bits
 * left over and the pads seen from one feed to the next, so text may be cut anywhere. Within a
 * feed, whole groups go through an AVX2 loop where the processor has it, then through a pair
 * table; what those stop at goes one character at a time. finish() belongs after the last feed and
 * refuses text that stopped inside a group.
 */
#include "kalvos/stream/base64.hpp"

#include <array>
#include <cstdint>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define KALVOS_BASE64_AVX2 1
#endif

namespace kalvos::stream {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// 0xFF marks a byte outside the alphabet, '=' included; the others map to 0 through 63.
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
            // The first character is the low byte of the index, as feed() builds it. "TW" is 19
            // and 22, giving 19 * 64 + 22 = 1238. Valid entries stay below 0x1000, so bit 15 alone
            // tells a refused pair.
            unsigned lo = kTable[i & 0xFF], hi = kTable[i >> 8];
            t[i] = lo < 64 && hi < 64 ? static_cast<std::uint16_t>(lo << 6 | hi) : 0xFFFF;
        }
        return t;
    }();
    return table;
}

#ifdef KALVOS_BASE64_AVX2
// 32 characters at a time while every one is in the alphabet (nibble-table check and translation,
// then the 6-bit fields packed by multiply-adds). Returns the characters used, a multiple of 32;
// writes 24 bytes per block and up to 8 bytes of scratch beyond the last one.
__attribute__((target("avx2"))) std::size_t decode_blocks_avx2(const unsigned char* in, std::size_t n,
                                                               unsigned char* out) {
    // A character is refused when the entries for its two nibbles share a bit. 'A' (0x41) gives
    // 0x11 and 0x04, which share none; '=' (0x3D) gives 0x1B and 0x02, which do.
    const __m256i lut_lo = _mm256_setr_epi8(0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x13, 0x1A,
                                            0x1B, 0x1B, 0x1B, 0x1A, 0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11,
                                            0x11, 0x11, 0x13, 0x1A, 0x1B, 0x1B, 0x1B, 0x1A);
    const __m256i lut_hi = _mm256_setr_epi8(0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08, 0x10, 0x10, 0x10, 0x10,
                                            0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08,
                                            0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10);
    // What to add to a character to get its value, by high nibble: 'a' is 97 - 71 = 26. '/' shares
    // its high nibble with '+', so the comparison below moves it down to entry 1: 47 + 16 = 63.
    const __m256i lut_roll = _mm256_setr_epi8(0, 16, 19, 4, -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0, 0, 16, 19, 4,
                                              -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0);
    const __m256i pack = _mm256_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1, 2, 1, 0, 6, 5, 4,
                                          10, 9, 8, 14, 13, 12, -1, -1, -1, -1);
    // Each 128-bit half holds 12 packed bytes and 4 zeros; this closes the gap, making 24 in a
    // row.
    const __m256i lanes = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 7, 7);
    const __m256i nibble = _mm256_set1_epi8(0x0F), slash = _mm256_set1_epi8(0x2F);
    std::size_t i = 0;
    for (; i + 32 <= n; i += 32, out += 24) {
        __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i));
        // The 32-bit shift drags in bits of the neighbouring byte; the mask drops them.
        __m256i hi = _mm256_and_si256(_mm256_srli_epi32(v, 4), nibble);
        __m256i lo = _mm256_and_si256(v, nibble);
        // One refused character leaves its whole block, unwritten, to the slower loops.
        if (!_mm256_testz_si256(_mm256_shuffle_epi8(lut_lo, lo), _mm256_shuffle_epi8(lut_hi, hi))) break;
        __m256i roll = _mm256_shuffle_epi8(lut_roll, _mm256_add_epi8(_mm256_cmpeq_epi8(v, slash), hi));
        __m256i sextets = _mm256_add_epi8(v, roll);
        // "TWFu" is 19, 22, 5, 46: the pairs become 1238 and 366, then 1238 * 4096 + 366 =
        // 0x4D616E, the bytes of "Man".
        __m256i pairs = _mm256_maddubs_epi16(sextets, _mm256_set1_epi32(0x01400140));
        __m256i words = _mm256_madd_epi16(pairs, _mm256_set1_epi32(0x00011000));
        __m256i bytes = _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(words, pack), lanes);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), bytes);
    }
    return i;
}

// Must be true before decode_blocks_avx2 is called, whose instructions other processors lack.
bool has_avx2() {
    static const bool yes = __builtin_cpu_supports("avx2");
    return yes;
}
#endif

}  // namespace

// Appends to `out`. `data` must not view `out` itself, since the resize may move its storage.
void base64_encode(std::string_view data, std::string& out) {
    std::size_t at = out.size();
    out.resize(at + (data.size() + 2) / 3 * 4);
    base64_encode_into(data, out.data() + at);
}

// Writes exactly (size + 2) / 3 * 4 characters and no terminator; the caller provides the room.
void base64_encode_into(std::string_view data, char* o) {
    const auto* p = reinterpret_cast<const unsigned char*>(data.data());
    std::size_t n = data.size();
    std::size_t i = 0;
    for (; i + 3 <= n; i += 3) {
        unsigned v = (unsigned(p[i]) << 16) | (unsigned(p[i + 1]) << 8) | p[i + 2];
        *o++ = kAlphabet[v >> 18];
        *o++ = kAlphabet[(v >> 12) & 63];
        *o++ = kAlphabet[(v >> 6) & 63];
        *o++ = kAlphabet[v & 63];
    }
    // One or two bytes remain, with zero bits filling the last character: "M" becomes "TQ==", "Ma"
    // becomes "TWE=".
    if (i < n) {
        unsigned v = unsigned(p[i]) << 16 | (i + 1 < n ? unsigned(p[i + 1]) << 8 : 0);
        *o++ = kAlphabet[v >> 18];
        *o++ = kAlphabet[(v >> 12) & 63];
        *o++ = i + 1 < n ? kAlphabet[(v >> 6) & 63] : '=';
        *o++ = '=';
    }
}

namespace {

const char* const kNotAscii = "string argument should contain only ASCII characters";

void refuse_beyond_ascii(const unsigned char* t, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i)
        if (t[i] >= 0x80) throw Base64Error(kNotAscii);
}

}  // namespace

void Base64Decoder::feed(std::string_view text, std::string& out) {
    const auto* t = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    // What follows a complete padding is ignored, but the whole text must be ASCII all the same.
    if (ended_) {
        if (ascii_only_) refuse_beyond_ascii(t, n);
        return;
    }
    std::size_t at = out.size();
    // A group begun in an earlier feed can add 3 bytes beyond n / 4 * 3. Each exit below trims
    // `out` back to `o`.
    out.resize(at + n / 4 * 3 + 16);  // room for the wide path's scratch bytes
    auto* o = reinterpret_cast<unsigned char*>(out.data()) + at;
    std::size_t i = 0;
    while (i < n) {
        // Whole groups of alphabet characters, the common case, four at a time.
        if (quad_pos_ == 0) {
            const std::size_t first = i;
#ifdef KALVOS_BASE64_AVX2
            if (n - i >= 32 && has_avx2()) {
                std::size_t used = decode_blocks_avx2(t + i, n - i, o);
                o += used / 4 * 3;
                i += used;
            }
#endif
            const std::uint16_t* pairs = pair_table();
            while (i + 4 <= n) {
                unsigned x = pairs[t[i] | t[i + 1] << 8], y = pairs[t[i + 2] | t[i + 3] << 8];
                // The group is not consumed; the code below takes its characters singly, and this
                // path resumes at the next boundary.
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
            // Leaves the caller the bytes decoded so far, without the unused room.
            out.resize(static_cast<std::size_t>(reinterpret_cast<char*>(o) - out.data()));
            throw Base64Error(kNotAscii);
        }
        if (ch == '=') {
            // Padding completes the group: after "TQ" it takes two pads, after "TWE" one. A '=' in
            // the first two places is skipped uncounted.
            if (quad_pos_ >= 2 && quad_pos_ + ++pads_ >= 4) {
                ended_ = true;
                out.resize(static_cast<std::size_t>(reinterpret_cast<char*>(o) - out.data()));
                if (ascii_only_) refuse_beyond_ascii(t + i, n - i);
                return;
            }
            continue;
        }
        unsigned v = kTable[ch];
        // Line breaks and other strangers are skipped without clearing the pads, so "TQ=" and "="
        // may be parted by one.
        if (v == 0xFF) continue;
        pads_ = 0;
        ++data_chars_;
        // left_ holds the bits not yet output: 6, 4, then 2. For "TW", 19 << 2 | 22 >> 4 = 77,
        // which is 'M', and the low 4 bits of 22 wait.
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
    // A single character carries 6 bits, less than a byte, so no padding could complete it. With
    // two or three, only the padding is missing.
    if (quad_pos_ == 1)
        throw Base64Error("Invalid base64-encoded string: number of data characters (" + std::to_string(data_chars_) +
                          ") cannot be 1 more than a multiple of 4");
    throw Base64Error("Incorrect padding");
}

}  // namespace kalvos::stream
