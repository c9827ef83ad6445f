// The gzip writer of the template documents: any bytes, handed over in pieces whose sizes the input
// chooses, at the level it chooses, must give the stream that gzip_compress gives for them whole,
// and that stream must inflate (gzip framing, checksum and length checked) to the same bytes.
#include "kalvos/forsa/gzip.hpp"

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
    z_stream z{};
    if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK) fail("inflateInit2");
    std::string out;
    char buf[4096];
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.data()));
    z.avail_in = static_cast<uInt>(packed.size());
    int rc;
    do {
        z.next_out = reinterpret_cast<Bytef*>(buf);
        z.avail_out = sizeof buf;
        rc = inflate(&z, Z_NO_FLUSH);
        out.append(buf, sizeof buf - z.avail_out);
    } while (rc == Z_OK);
    bool whole = rc == Z_STREAM_END && z.avail_in == 0;
    inflateEnd(&z);
    if (!whole) fail("the stream does not inflate whole");
    return out;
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
