// The fuzz targets' reference inflater: zlib itself, over a whole gzip stream at once, so a target can
// compare what the kit's streaming code makes of the same bytes; and over a body of several members.
#pragma once

#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

struct Inflated {
    int rc;                // zlib's last result: Z_STREAM_END for a whole stream
    std::size_t unread;    // input bytes after the stream's end
    std::string bytes;     // what was inflated, also when the stream breaks off
};

inline Inflated inflate_gzip(std::string_view packed) {
    z_stream z{};
    if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK) {
        std::fprintf(stderr, "zlib reference: inflateInit2 failed\n");
        std::abort();
    }
    Inflated out{Z_OK, 0, {}};
    char buf[4096];
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.data()));
    z.avail_in = static_cast<uInt>(packed.size());
    do {
        z.next_out = reinterpret_cast<Bytef*>(buf);
        z.avail_out = sizeof buf;
        out.rc = inflate(&z, Z_NO_FLUSH);
        out.bytes.append(buf, sizeof buf - z.avail_out);
    } while (out.rc == Z_OK);
    out.unread = z.avail_in;
    inflateEnd(&z);
    return out;
}

// A gzip body read as gzip.decompress reads it: members one after another, zero bytes after each one
// padding; anything else after a member, or a member cut short, and the body is not whole.
struct Members {
    bool whole;
    std::string bytes;  // what the members inflated to, as far as they go
};

inline Members inflate_gzip_members(std::string_view packed) {
    Members out{false, {}};
    std::size_t at = 0;
    do {
        Inflated member = inflate_gzip(packed.substr(at));
        out.bytes += member.bytes;
        if (member.rc != Z_STREAM_END) return out;
        at = packed.size() - member.unread;
        while (at < packed.size() && packed[at] == 0) ++at;
    } while (at < packed.size());
    out.whole = true;
    return out;
}
