#pragma once
// MD5 of a byte string, for fixed-length cache keys (not for security).

#include <string>
#include <string_view>

namespace kalvos::text {

// The 32 lower-case hexadecimal digits of the MD5 digest of `data`.
std::string md5_hex(std::string_view data);

}  // namespace kalvos::text
