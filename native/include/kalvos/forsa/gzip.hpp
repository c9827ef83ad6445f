// One gzip member (RFC 1952) of a whole document, as the template services read model documents.
#pragma once

#include <string>
#include <string_view>

namespace kalvos::forsa {

// The gzip stream of `data` at compression `level`, its header without a file name and with time
// stamp 0. Throws std::runtime_error with zlib's message on failure.
std::string gzip_compress(std::string_view data, int level);

}  // namespace kalvos::forsa
