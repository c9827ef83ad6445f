// The gzip writer of the template documents: any bytes, handed over in pieces whose sizes the input
// chooses, at the level it chooses, must give the stream that gzip_compress gives for them whole,
// and that stream must inflate (gzip framing, checksum and length checked) to the same bytes.
#include "kalvos/forsa/gzip.hpp"
#include "zlib_reference.hpp"

#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "forsa gzip: %s\n", what);
    std::abort();
}

std::string inflated(const std::string& packed) {
    Inflated z = inflate_gzip(packed);
    if (z.rc != Z_STREAM_END || z.unread != 0) fail("the stream does not inflate whole");
    return z.bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    int level = data[0] % 11 - 1;  // zlib's default (-1) and 0 to 9
    size_t piece = 1 + data[1] % 97;
    std::string_view doc(reinterpret_cast<const char*>(data + 2), size - 2);

    kalvos::forsa::GzipWriter writer(level);
    for (size_t at = 0; at < doc.size(); at += piece) writer.write(doc.substr(at, piece));
    writer.write({});
    std::string packed = writer.finish();
    if (packed != kalvos::forsa::gzip_compress(doc, level)) fail("pieces give another stream than the whole");
    if (packed.size() < 18 || static_cast<unsigned char>(packed[0]) != 0x1f || static_cast<unsigned char>(packed[1]) != 0x8b)
        fail("no gzip header");
    if (packed.compare(4, 4, std::string(4, '\0')) != 0) fail("a time stamp in the header");
    if (inflated(packed) != doc) fail("the stream inflates to other bytes");
    return 0;
}
