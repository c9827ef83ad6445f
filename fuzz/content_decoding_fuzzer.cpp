// The HTTP client's undoing of Content-Encoding: an answer body, in pieces whose sizes the input
// chooses, must decode as it decodes in one piece (same bytes, same failure); a payload that the
// input compresses with the encodings it names (gzip, zlib-wrapped or raw deflate; gzip as one member
// or several, zero padding between them) must come back whole, and cut short it must fail at the end.
// A gzip body the input gives as it is decodes as zlib reads it member by member (gzip.decompress's
// reading). A receiver that stops takes nothing more.
#include "http/content_decoding.hpp"
#include "zlib_reference.hpp"

#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

using kalvos::http::Headers;
using kalvos::http::detail::ContentDecoder;
using kalvos::http::detail::DecodeError;

namespace {

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "content decoding: %s\n", what);
    std::abort();
}

struct Outcome {
    std::string out;
    std::optional<std::string> error;  // of write or finish
    bool operator==(const Outcome&) const = default;
};

Outcome decode(const Headers& headers, std::string_view body, std::size_t piece, std::size_t stop_at = SIZE_MAX) {
    Outcome o;
    bool stopped = false;
    try {
        ContentDecoder d(headers, [&](const char* p, std::size_t n) {
            if (stopped) fail("bytes after the receiver stopped");
            o.out.append(p, n);
            if (o.out.size() >= stop_at) stopped = true;
            return !stopped;
        });
        for (std::size_t at = 0; at < body.size(); at += piece) d.write(body.data() + at, std::min(piece, body.size() - at));
        if (!stopped) d.finish();
    } catch (const DecodeError& e) {
        o.error = e.what();
    }
    return o;
}

// `data` compressed as the encoding names: 0 gzip, 1 zlib-wrapped deflate, 2 raw deflate.
std::string compressed(std::string_view data, int form);

// `data` as gzip members of its thirds, `padding` zero bytes between them.
std::string members(std::string_view data, std::size_t padding) {
    std::size_t third = data.size() / 3;
    std::string out = compressed(data.substr(0, third), 0);
    for (std::string_view part : {data.substr(third, third), data.substr(2 * third)})
        out += std::string(padding, '\0') + compressed(part, 0);
    return out;
}

std::string compressed(std::string_view data, int form) {
    z_stream z{};
    int bits = form == 0 ? 16 + MAX_WBITS : form == 1 ? MAX_WBITS : -MAX_WBITS;
    if (deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, bits, 8, Z_DEFAULT_STRATEGY) != Z_OK) fail("deflateInit2");
    std::string out(deflateBound(&z, static_cast<uLong>(data.size())) + 64, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    if (deflate(&z, Z_FINISH) != Z_STREAM_END) fail("deflate");
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

const char* const kNames[] = {"gzip", "deflate", "deflate", "identity", "x-gzip", "br", "GZip", " deflate "};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    // Byte 0: how many encodings (0 to 3), whether the body is compressed here, raw deflate, two
    // header lines, gzip as members, padding between them; byte 1: their names, two bits each when
    // compressing here, else three; byte 2: the piece size.
    std::size_t count = data[0] % 4;
    bool make = data[0] & 4;
    std::size_t piece = 1 + data[2] % 64;
    std::string_view payload(reinterpret_cast<const char*>(data + 3), size - 3);

    Headers headers;
    std::string names;
    std::string body(payload);
    for (std::size_t i = 0; i < count; ++i) {
        unsigned pick = (data[1] >> (2 * i)) & 3;
        if (!make) pick = (data[1] >> (3 * i)) & 7;
        const char* name = kNames[pick % 8];
        names += (i ? "," : "") + std::string(name);
        // The body is compressed here in the order the encodings are named; an unknown one stays out.
        if (make && pick == 0 && (data[0] & 32)) body = members(body, (data[0] & 64) ? 1 + data[2] % 3 : 0);
        else if (make && pick <= 2) body = compressed(body, pick == 0 ? 0 : (data[0] & 8) ? 2 : 1);
    }
    if (!names.empty()) {
        // Split across two header lines now and then, as a server may send them.
        if ((data[0] & 16) && names.find(',') != std::string::npos) {
            std::size_t comma = names.find(',');
            headers.emplace_back("Content-Encoding", names.substr(0, comma));
            headers.emplace_back("content-encoding", names.substr(comma + 1));
        } else {
            headers.emplace_back("Content-Encoding", names);
        }
    }

    Outcome whole = decode(headers, body, body.size() + 1);
    Outcome split = decode(headers, body, piece);
    if (whole != split) fail("the pieces change what the body decodes to");
    if (make) {
        if (whole.error || whole.out != payload) fail("a compressed payload does not come back whole");
        if (!body.empty() && count > 0 && body != payload) {
            Outcome cut = decode(headers, std::string_view(body).substr(0, body.size() - 1), piece);
            if (!cut.error) fail("a body cut short decodes without a failure");
        }
    }
    // One gzip layer over a gzip body: zlib, member by member, is the reference.
    bool gzip_name = count == 1 && !make && (names == "gzip" || names == "x-gzip" || names == "GZip");
    if (gzip_name && !body.empty() && static_cast<unsigned char>(body[0]) == 0x1f) {
        Members ref = inflate_gzip_members(body);
        if (ref.whole != !whole.error) fail("a gzip body is whole where zlib's reading of its members says not, or not where it is");
        if (ref.whole && ref.bytes != whole.out) fail("the gzip members decode to other bytes than zlib's");
    }
    if (!whole.error && whole.out.size() > 1) {
        Outcome stopped = decode(headers, body, piece, whole.out.size() / 2);
        if (stopped.error || stopped.out != std::string_view(whole.out).substr(0, stopped.out.size())) fail("stopping changes the bytes");
    }
    return 0;
}
