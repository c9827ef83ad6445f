#include "kalvos/forsa/gzip.hpp"

#include <zlib.h>

#include <stdexcept>

namespace kalvos::forsa {

std::string gzip_compress(std::string_view data, int level) {
    if (data.size() > 0xFFFFFFFFu) throw std::runtime_error("document too large to compress in one piece");
    z_stream z{};
    // Window bits 16 + 15: gzip framing with zlib's own minimal header.
    if (deflateInit2(&z, level, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error(z.msg ? z.msg : "deflateInit2 failed");
    std::string out;
    out.resize(deflateBound(&z, static_cast<uLong>(data.size())) + 32);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    int status = deflate(&z, Z_FINISH);
    std::string message = z.msg ? z.msg : "";
    size_t written = z.total_out;
    deflateEnd(&z);
    if (status != Z_STREAM_END) throw std::runtime_error(message.empty() ? "deflate failed" : message);
    out.resize(written);
    return out;
}

}  // namespace kalvos::forsa
