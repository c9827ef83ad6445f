// One value of a streamed result document, found by its member name and decoded into a file: any
// document, decoded as asked (as it stands, base64, base64 then gzip), must give what a plain chunked
// reading of the value gives. That reading takes the bytes between the first quote after the member's
// name and the next quote in reads of 65,536 bytes, decodes each read from UTF-8 on its own, cuts the
// base64 text into pieces of 65,536 characters while reading and of 16,384, 4,096, ... 4 after the last
// read, decodes each piece with binascii.a2b_base64 on its own (a leftover of 1 to 3 characters is
// refused), and feeds each decoded piece to one gzip inflater; a gzip stream that ends early is refused,
// bytes after its end are ignored. The first fault in that order is the one raised. The value's text
// fed to a sink in chunks whose sizes the input chooses, each chunk one read as an app's stream hands
// them over, must give what the reading gives with those reads. The input may stretch one of its bytes
// just past the size of one read of the document.
#include "kalvos/stream/document.hpp"

#include <sys/mman.h>
#include <unistd.h>
#include <zlib.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace st = kalvos::stream;

namespace {

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "streamed value: %s\n", what);
    std::abort();
}

int new_file(std::string_view bytes) {
    int fd = memfd_create("fuzz", 0);
    if (fd < 0) fail("memfd_create");
    for (std::size_t at = 0; at < bytes.size();) {
        ssize_t n = ::write(fd, bytes.data() + at, bytes.size() - at);
        if (n <= 0) fail("write");
        at += static_cast<std::size_t>(n);
    }
    return fd;
}

std::string contents(int fd) {
    std::string out;
    char buf[65536];
    for (off_t at = 0;;) {
        ssize_t n = ::pread(fd, buf, sizeof buf, at);
        if (n < 0) fail("pread");
        if (n == 0) return out;
        out.append(buf, static_cast<std::size_t>(n));
        at += n;
    }
}

enum class Kind { Ok, Value, Inflate };

struct Result {
    Kind kind;
    std::string bytes;  // on success
};

// The reference's loops run over every character of values of a megabyte, twice an input: they are
// no finds of the fuzzer's, so they go without its coverage instrumentation.
#define REFERENCE __attribute__((no_sanitize("coverage")))

// Appends the code points of strict UTF-8, as Python decodes it (no overlong forms, no surrogates,
// nothing past U+10FFFF), to `out`; false when `s` is not.
REFERENCE bool utf8_decode(std::string_view s, std::vector<char32_t>& out) {
    std::size_t kept = out.size();
    out.resize(kept + s.size());  // a code point takes a byte at least
    char32_t* o = out.data() + kept;
    for (std::size_t i = 0; i < s.size();) {
        auto c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            *o++ = c;
            ++i;
            continue;
        }
        std::size_t n = c >= 0xC2 && c <= 0xDF ? 1 : c >= 0xE0 && c <= 0xEF ? 2 : c >= 0xF0 && c <= 0xF4 ? 3 : 0;
        if (n == 0 || i + n >= s.size()) return false;
        char32_t cp = c & (0x3F >> n);
        unsigned lo = c == 0xE0 ? 0xA0 : c == 0xF0 ? 0x90 : 0x80;
        unsigned hi = c == 0xED ? 0x9F : c == 0xF4 ? 0x8F : 0xBF;
        for (std::size_t k = 1; k <= n; ++k) {
            auto d = static_cast<unsigned char>(s[i + k]);
            if (d < lo || d > hi) return false;
            lo = 0x80, hi = 0xBF;
            cp = (cp << 6) | (d & 0x3F);
        }
        *o++ = cp;
        i += n + 1;
    }
    out.resize(static_cast<std::size_t>(o - out.data()));
    return true;
}

// binascii.a2b_base64 of a str in its lenient mode, its bytes appended to `out`: a character beyond
// ASCII refused first, then characters outside the alphabet skipped, a complete padding ending the
// text, an incomplete last group refused.
REFERENCE bool a2b_base64(const char32_t* s, std::size_t n, std::string& out) {
    for (std::size_t i = 0; i < n; ++i)
        if (s[i] >= 0x80) return false;
    static const std::array<signed char, 128> value_of = [] {
        const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        std::array<signed char, 128> t{};
        t.fill(-1);
        for (int v = 0; v < 64; ++v) t[static_cast<unsigned char>(alphabet[v])] = static_cast<signed char>(v);
        return t;
    }();
    std::size_t kept = out.size();
    out.resize(kept + n);  // fewer bytes than characters
    char* o = out.data() + kept;
    int quad = 0, pads = 0;
    unsigned left = 0;
    bool padded = false;
    for (std::size_t i = 0; i < n && !padded; ++i) {
        char ch = static_cast<char>(s[i]);
        if (ch == '=') {
            padded = quad >= 2 && quad + ++pads >= 4;
            continue;
        }
        int v = value_of[static_cast<unsigned char>(ch)];
        if (v < 0) continue;
        pads = 0;
        switch (quad) {
            case 0: left = static_cast<unsigned>(v); break;
            case 1: *o++ = static_cast<char>((left << 2) | (v >> 4)); left = v & 0x0F; break;
            case 2: *o++ = static_cast<char>(((left << 4) | (v >> 2)) & 0xFF); left = v & 0x03; break;
            default: *o++ = static_cast<char>(((left << 6) | v) & 0xFF); break;
        }
        quad = (quad + 1) % 4;
    }
    out.resize(static_cast<std::size_t>(o - out.data()));
    return padded || quad == 0;
}

// zlib.decompressobj(16 + MAX_WBITS), fed piece by piece: each decompress() takes what it is given and
// returns what that inflates to, so a fault of the data shows in the piece that holds it; once the
// stream has ended, what follows is left unused. (The whole-stream reference of zlib_reference.hpp
// cannot tell the piece, and inflating each prefix again would take time on the square of the value.)
class Inflater {
public:
    Inflater() {
        if (inflateInit2(&z_, 16 + MAX_WBITS) != Z_OK) fail("inflateInit2");
    }
    ~Inflater() { inflateEnd(&z_); }
    Inflater(const Inflater&) = delete;
    Inflater& operator=(const Inflater&) = delete;

    // False on an error of the data.
    bool decompress(std::string_view in, std::string& out) {
        if (in.empty() || ended_) return true;
        fed_ = true;
        z_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
        z_.avail_in = static_cast<uInt>(in.size());
        char buf[16384];
        for (;;) {
            z_.next_out = reinterpret_cast<Bytef*>(buf);
            z_.avail_out = sizeof buf;
            int rc = inflate(&z_, Z_SYNC_FLUSH);
            out.append(buf, sizeof buf - z_.avail_out);
            if (rc == Z_STREAM_END) return ended_ = true;
            if (rc != Z_OK && rc != Z_BUF_ERROR) return false;
            // All taken and all given out, or no progress possible until more comes.
            if ((z_.avail_in == 0 && z_.avail_out != 0) || rc == Z_BUF_ERROR) return true;
        }
    }
    bool ended_early() const { return fed_ && !ended_; }

private:
    z_stream z_{};
    bool fed_ = false, ended_ = false;
};

// The plain reading of a value that comes in `reads`.
Result plain_reading(const std::vector<std::string_view>& reads, st::Decoding how) {
    Result r{Kind::Ok, {}};
    Inflater inflater;
    std::vector<char32_t> text;  // the characters read; those from `from` on not yet decoded
    std::size_t from = 0;
    std::string decoded;
    // Cuts pieces of `size` characters off the text while it holds one; false on a fault, in `r`.
    auto pieces = [&](std::size_t size) {
        for (; text.size() - from >= size; from += size) {
            decoded.clear();
            if (!a2b_base64(text.data() + from, size, decoded)) return r.kind = Kind::Value, false;
            if (!how.gunzip) r.bytes += decoded;
            else if (!inflater.decompress(decoded, r.bytes)) return r.kind = Kind::Inflate, false;
        }
        return true;
    };
    for (std::string_view read : reads) {
        if (!utf8_decode(read, text)) return {Kind::Value, {}};
        if (!how.base64) r.bytes += read;
        else if (!pieces(65536)) return r;
    }
    if (!how.base64) return r;
    for (std::size_t size = 65536; size >= 4; size /= 4)
        if (!pieces(size)) return r;
    if (from != text.size() || inflater.ended_early()) return {Kind::Value, {}};
    return r;
}

template <class F>
Result run(F&& f) {
    int out = memfd_create("out", 0);
    if (out < 0) fail("memfd_create");
    Result r{Kind::Ok, {}};
    try {
        f(out);
        r.bytes = contents(out);
    } catch (const st::ValueError&) {
        r.kind = Kind::Value;
    } catch (const st::InflateError&) {
        r.kind = Kind::Inflate;
    }
    ::close(out);
    return r;
}

[[noreturn]] void differs(const char* what, const Result& want, const Result& got) {
    static const char* const kinds[] = {"done", "ValueError", "InflateError"};
    std::fprintf(stderr, "streamed value: %s: %s (%zu bytes) where %s (%zu bytes) is expected\n", what,
                 kinds[static_cast<int>(got.kind)], got.bytes.size(), kinds[static_cast<int>(want.kind)], want.bytes.size());
    std::abort();
}

bool agrees(const Result& want, const Result& got) {
    return want.kind == got.kind && (want.kind != Kind::Ok || want.bytes == got.bytes);
}

// Cuts of `size` bytes, each from where the last ended to `size` bytes on or to the end.
std::vector<std::string_view> cut(std::string_view text, std::size_t size) {
    std::vector<std::string_view> out;
    for (std::size_t at = 0; at < text.size(); at += size) out.push_back(text.substr(at, size));
    return out;
}

// Cuts of about `size` bytes that keep every character whole: an app's stream hands over texts.
std::vector<std::string_view> whole_characters(std::string_view text, std::size_t size) {
    std::vector<std::string_view> out;
    for (std::size_t at = 0; at < text.size();) {
        std::size_t end = std::min(text.size(), at + size);
        while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) ++end;
        out.push_back(text.substr(at, end - at));
        at = end;
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    st::Decoding how;
    how.base64 = data[0] & 1;
    how.gunzip = data[0] & 2;
    if (how.gunzip) how.base64 = true;
    std::size_t piece = 1 + data[1] % 61;
    std::string doc(reinterpret_cast<const char*>(data + 3), size - 3);
    // Bits 2 and 3: the byte at offset data[2] repeats up to just past the first read of the document;
    // with bit 4 data[1] times more, so that what follows it may straddle the border of two reads of
    // the value.
    if ((data[0] & 12) == 12 && data[2] < doc.size()) {
        std::size_t more = data[0] & 16 ? data[1] : 0;
        doc.insert(data[2], (std::size_t{1} << 20) - data[2] + 1 + more, doc[data[2]]);
        piece *= 4096;
    }
    const std::string key = "\"v\":";

    // The document as the kit reads one: UTF-8, each read decoded on its own.
    std::size_t k = doc.find(key), open = k == std::string::npos ? k : doc.find('"', k + key.size());
    std::size_t close = open == std::string::npos ? open : doc.find('"', open + 1);
    std::string_view value = close == std::string::npos ? std::string_view()
                                                        : std::string_view(doc).substr(open + 1, close - open - 1);
    Result want = close == std::string::npos ? Result{Kind::Value, {}} : plain_reading(cut(value, 65536), how);
    how.utf8_reads = true;
    int in = new_file(doc);
    Result got = run([&](int out) { st::extract_value(in, key, how, out); });
    ::close(in);
    if (!agrees(want, got)) differs("extract_value differs from a chunked reading of the value", want, got);

    // The value's text fed to a sink in chunks, as an app's stream gives them.
    std::vector<char32_t> characters;
    if (close == std::string::npos || !utf8_decode(value, characters)) return 0;
    how.utf8_reads = false;
    std::vector<std::string_view> chunks = whole_characters(value, piece);
    want = plain_reading(chunks, how);
    Result fed = run([&](int out) {
        st::ValueSink sink(out, how);
        for (std::string_view chunk : chunks) sink.feed(chunk);
        sink.finish();
    });
    if (!agrees(want, fed)) differs("a value fed in chunks differs from a chunked reading of them", want, fed);
    return 0;
}
