#pragma once
// MD5 of a byte string, for fixed-length cache keys (not for security).

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kalvos::text {

// The 32 lower-case hexadecimal digits of the MD5 digest of `data`.
std::string md5_hex(std::string_view data);

// The same digest over text handed in pieces. A copy carries on from where the original stood, so a
// common prefix is hashed once and every text that starts with it continues from the copy.
class Md5 {
public:
    void update(std::string_view data);
    // The digits of everything handed in so far; the object itself is left as it was.
    std::array<char, 32> hex() const;

private:
    std::uint32_t h_[4] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};
    unsigned char pending_[64] = {};
    std::size_t pending_size_ = 0;
    std::uint64_t length_ = 0;
};

}  // namespace kalvos::text
