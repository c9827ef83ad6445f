// One value of a streamed result document, found by its member name and decoded into a file: any
// document, decoded as asked (as it stands, base64, base64 then gzip), must give what a plain reading
// of the value gives: its bytes between the quotes when they are UTF-8; binascii.a2b_base64 of the
// whole value (no byte beyond ASCII up to the closing quote); zlib's inflate of that to the end of the
// first gzip member. The value fed to a sink in pieces whose sizes the input chooses must give the
// same. The input may stretch one of its bytes past the size of one read of the document.
#include "kalvos/stream/base64.hpp"
#include "kalvos/stream/document.hpp"
#include "zlib_reference.hpp"

#include <sys/mman.h>
#include <unistd.h>
#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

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

enum class Kind { Ok, Value, Inflate, ValueOrInflate };

struct Result {
    Kind kind;
    std::string bytes;  // on success
};

// Strict UTF-8, as Python decodes it: no overlong forms, no surrogates, nothing past U+10FFFF.
bool utf8(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        auto c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            ++i;
            continue;
        }
        std::size_t n = c >= 0xC2 && c <= 0xDF ? 1 : c >= 0xE0 && c <= 0xEF ? 2 : c >= 0xF0 && c <= 0xF4 ? 3 : 0;
        if (n == 0 || i + n >= s.size()) return false;
        unsigned lo = c == 0xE0 ? 0xA0 : c == 0xF0 ? 0x90 : 0x80;
        unsigned hi = c == 0xED ? 0x9F : c == 0xF4 ? 0x8F : 0xBF;
        for (std::size_t k = 1; k <= n; ++k) {
            auto d = static_cast<unsigned char>(s[i + k]);
            if (d < lo || d > hi) return false;
            lo = 0x80, hi = 0xBF;
        }
        i += n + 1;
    }
    return true;
}

// binascii.a2b_base64 in its lenient mode, after str.encode("ascii").
std::optional<std::string> a2b_base64(std::string_view s) {
    for (unsigned char c : s)
        if (c >= 0x80) return std::nullopt;
    static const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    int quad = 0, pads = 0;
    unsigned left = 0;
    for (char ch : s) {
        if (ch == '=') {
            if (quad >= 2 && quad + ++pads >= 4) return out;
            continue;
        }
        std::size_t v = alphabet.find(ch);
        if (v == std::string::npos) continue;
        pads = 0;
        switch (quad) {
            case 0: left = static_cast<unsigned>(v); break;
            case 1: out += static_cast<char>((left << 2) | (v >> 4)); left = v & 0x0F; break;
            case 2: out += static_cast<char>(((left << 4) | (v >> 2)) & 0xFF); left = v & 0x03; break;
            default: out += static_cast<char>(((left << 6) | v) & 0xFF); break;
        }
        quad = (quad + 1) % 4;
    }
    if (quad != 0) return std::nullopt;
    return out;
}

Result expected(std::string_view doc, std::string_view key, st::Decoding how) {
    std::size_t k = doc.find(key);
    if (k == std::string_view::npos) return {Kind::Value, {}};
    std::size_t open = doc.find('"', k + key.size());
    if (open == std::string_view::npos) return {Kind::Value, {}};
    std::size_t close = doc.find('"', open + 1);
    if (close == std::string_view::npos) return {Kind::Value, {}};
    std::string_view value = doc.substr(open + 1, close - open - 1);
    if (!how.base64 && !how.gunzip) return utf8(value) ? Result{Kind::Ok, std::string(value)} : Result{Kind::Value, {}};
    std::optional<std::string> decoded = a2b_base64(value);
    // Inflating goes along with decoding: which of two faults shows first is the streaming's choice.
    if (!decoded) return {how.gunzip ? Kind::ValueOrInflate : Kind::Value, {}};
    if (!how.gunzip || decoded->empty()) return {Kind::Ok, *decoded};
    Inflated z = inflate_gzip(*decoded);
    if (z.rc == Z_STREAM_END) return {Kind::Ok, z.bytes};
    if (z.rc == Z_BUF_ERROR) return {Kind::Value, {}};  // the stream ends early
    return {Kind::Inflate, {}};
}

template <class F>
Result run(F&& f) {
    int out = memfd_create("out", 0);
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
    static const char* const kinds[] = {"done", "ValueError", "InflateError", "ValueError or InflateError"};
    std::fprintf(stderr, "streamed value: %s: %s (%zu bytes) where %s (%zu bytes) is expected\n", what,
                 kinds[static_cast<int>(got.kind)], got.bytes.size(), kinds[static_cast<int>(want.kind)], want.bytes.size());
    std::abort();
}

bool agrees(const Result& want, const Result& got) {
    if (want.kind == Kind::ValueOrInflate) return got.kind == Kind::Value || got.kind == Kind::Inflate;
    return want.kind == got.kind && (want.kind != Kind::Ok || want.bytes == got.bytes);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    st::Decoding how;
    how.base64 = data[0] & 1;
    how.gunzip = data[0] & 2;
    std::size_t piece = 1 + data[1] % 61;
    std::string doc(reinterpret_cast<const char*>(data + 3), size - 3);
    // Bits 2 and 3: the byte at offset data[2] repeats up to just past the first read of the document.
    if ((data[0] & 12) == 12 && data[2] < doc.size()) {
        doc.insert(data[2], (std::size_t{1} << 20) - data[2] + 1, doc[data[2]]);
        piece *= 4096;
    }
    const std::string key = "\"v\":";

    Result want = expected(doc, key, how);
    int in = new_file(doc);
    Result got = run([&](int out) { st::extract_value(in, key, how, out); });
    ::close(in);
    if (!agrees(want, got)) differs("extract_value differs from a plain reading of the value", want, got);

    // The same value fed to a sink in pieces.
    std::size_t k = doc.find(key), open = k == std::string::npos ? k : doc.find('"', k + key.size());
    std::size_t close = open == std::string::npos ? open : doc.find('"', open + 1);
    if (close == std::string::npos || (!how.base64 && !how.gunzip)) return 0;
    std::string_view value = std::string_view(doc).substr(open + 1, close - open - 1);
    Result split = run([&](int out) {
        st::ValueSink sink(out, how);
        for (std::size_t at = 0; at < value.size(); at += piece) sink.feed(value.substr(at, piece));
        sink.finish();
    });
    if (!agrees(got.kind == Kind::Ok ? got : want, split)) differs("a value fed in pieces differs", want, split);
    return 0;
}
