#include "kalvos/stream/document.hpp"

#include "kalvos/interruption.hpp"
#include "kalvos/json/lexer.hpp"
#include "kalvos/stream/base64.hpp"

#include "background_writer.hpp"

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <system_error>
#include <unistd.h>

namespace kalvos::stream {

namespace {

std::size_t read_at(int fd, char* buf, std::size_t n, std::uint64_t offset) {
    for (;;) {
        ssize_t got = ::pread(fd, buf, n, static_cast<off_t>(offset));
        if (got >= 0) return static_cast<std::size_t>(got);
        if (errno != EINTR) throw std::system_error(errno, std::generic_category(), "reading the result document");
        interruption::check();
    }
}

// Reads while scanning for a value go in larger pieces than the document's other reads: fewer
// system calls on documents of hundreds of MB.
constexpr std::size_t kScanChunk = 1 << 20;

// The first `pattern` in [hay, hay + n), or null. Looks for its first byte with memchr, so runs
// without that byte (long base64 values, padding) are crossed at memory speed.
const char* find_bytes(const char* hay, std::size_t n, std::string_view pattern) {
    const char* end = hay + n;
    for (const char* p = hay; p < end; ++p) {
        p = static_cast<const char*>(std::memchr(p, pattern[0], static_cast<std::size_t>(end - p)));
        if (!p || static_cast<std::size_t>(end - p) < pattern.size()) return nullptr;
        if (std::memcmp(p, pattern.data(), pattern.size()) == 0) return p;
    }
    return nullptr;
}

// The offset of the first `pattern` at or after `from`, or -1. Reads in chunks and keeps the last
// pattern-length-minus-one bytes, so a pattern across two reads is found.
std::int64_t find_in_file(int fd, std::string_view pattern, std::uint64_t from) {
    if (pattern.empty()) return static_cast<std::int64_t>(from);
    const std::size_t keep = pattern.size() - 1;
    std::vector<char> buf(kScanChunk + keep);
    std::size_t held = 0;  // bytes kept from the previous read
    std::uint64_t at = from;
    interruption::Pacer pace;
    for (;;) {
        pace();
        std::size_t got = read_at(fd, buf.data() + held, kScanChunk, at);
        if (got == 0) return -1;
        std::size_t len = held + got;
        if (const char* hit = find_bytes(buf.data(), len, pattern))
            return static_cast<std::int64_t>(at - held + static_cast<std::uint64_t>(hit - buf.data()));
        at += got;
        held = std::min(keep, len);
        std::memmove(buf.data(), buf.data() + len - held, held);
    }
}

}  // namespace

// ---- decoding one value ------------------------------------------------------------------------

// Output is gathered into pieces of about this size before it is handed to the writer.
constexpr std::size_t kWritePiece = 1 << 20;

struct ValueSink::Impl {
    Impl(int fd, Decoding decoding) : how(decoding), writer(fd) {}
    Decoding how;
    z_stream z{};
    bool z_ready = false, z_ended = false, z_fed = false;
    std::string decoded;  // base64-decoded bytes on their way to inflate
    std::string pending;  // output not yet handed to the writer
    std::vector<unsigned char> inflated = std::vector<unsigned char>(kReadChunk);
    detail::BackgroundWriter writer;
    // The current read's UTF-8 and the base64 text not yet cut into pieces.
    std::size_t read_fill = 0;
    text::Utf8Check read_utf8{false};
    std::string text;
    std::size_t text_chars = 0;
    std::size_t first_beyond_ascii = std::string::npos;  // in `text`
};

namespace {

constexpr std::size_t kFirstPiece = 65536;  // characters of base64 text per piece while reading
constexpr std::size_t kLastPiece = 4;
static_assert(kFirstPiece == kReadChunk, "a whole read of ASCII text is one piece");

// Eight bytes at a time: base64 values run to hundreds of MB.
bool ascii(std::string_view bytes) {
    const char* p = bytes.data();
    std::size_t n = bytes.size(), i = 0;
    std::uint64_t high = 0;
    for (; i + 8 <= n; i += 8) {
        std::uint64_t w;
        std::memcpy(&w, p + i, 8);
        high |= w;
    }
    for (; i < n; ++i) high |= static_cast<unsigned char>(p[i]);
    return (high & 0x8080808080808080ULL) == 0;
}

// Characters in UTF-8 bytes: the bytes that begin one.
std::size_t chars_in(std::string_view bytes) {
    std::size_t n = 0;
    for (char c : bytes) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return n;
}

bool feed_utf8(text::Utf8Check& check, std::string_view bytes, bool plain) {
    if (check.complete() && plain) return true;
    return check.feed(bytes);
}

}  // namespace

ValueSink::ValueSink(int out_fd, Decoding how) : impl_(new Impl(out_fd, how)) {
    if (how.gunzip) {
        impl_->how.base64 = true;
        // 16 + MAX_WBITS: gzip framing only, its trailer checked at the end of the stream.
        if (inflateInit2(&impl_->z, 16 + MAX_WBITS) != Z_OK) {
            delete impl_;
            throw std::bad_alloc();
        }
        impl_->z_ready = true;
    }
}

ValueSink::~ValueSink() {
    if (impl_->z_ready) inflateEnd(&impl_->z);
    delete impl_;
}

void ValueSink::write(std::string_view bytes) {
    impl_->pending.append(bytes);
    flush_if_full();
}

void ValueSink::flush_if_full() {
    if (impl_->pending.size() >= kWritePiece) impl_->writer.hand_over(impl_->pending);
}

void ValueSink::inflate(std::string_view bytes) {
    Impl& s = *impl_;
    if (s.z_ended || bytes.empty()) return;  // bytes after the first gzip member are ignored
    s.z_fed = true;
    s.z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    s.z.avail_in = static_cast<uInt>(bytes.size());
    do {
        s.z.next_out = s.inflated.data();
        s.z.avail_out = static_cast<uInt>(s.inflated.size());
        int rc = ::inflate(&s.z, Z_NO_FLUSH);
        std::size_t produced = s.inflated.size() - s.z.avail_out;
        if (rc == Z_STREAM_END) {
            write(std::string_view(reinterpret_cast<const char*>(s.inflated.data()), produced));
            s.z_ended = true;
            return;
        }
        if (rc != Z_OK && rc != Z_BUF_ERROR)
            throw InflateError("Error " + std::to_string(rc) + " while decompressing data: " +
                               (s.z.msg ? s.z.msg : "unknown error"));
        write(std::string_view(reinterpret_cast<const char*>(s.inflated.data()), produced));
        if (rc == Z_BUF_ERROR) break;
    } while (s.z.avail_in > 0 || s.z.avail_out == 0);
}

void ValueSink::end_read() {
    Impl& s = *impl_;
    if (s.how.utf8_reads) {
        if (!s.read_utf8.complete()) throw ValueError("the value is not UTF-8 text");
        s.read_utf8 = text::Utf8Check(false);
    }
    s.read_fill = 0;
    if (s.how.base64) cut_pieces(kFirstPiece);
}

void ValueSink::decode_piece(std::string_view piece) {
    Impl& s = *impl_;
    std::string& into = s.how.gunzip ? s.decoded : s.pending;
    if (s.how.gunzip) s.decoded.clear();
    try {
        Base64Decoder decoder(true);
        decoder.feed(piece, into);
        decoder.finish();
    } catch (const Base64Error& e) {
        throw ValueError(e.what());
    }
    if (s.how.gunzip) inflate(s.decoded);
    else flush_if_full();
}

// Each piece of `size` characters decoded on its own, as long as the text holds one.
void ValueSink::cut_pieces(std::size_t size) {
    Impl& s = *impl_;
    std::size_t from = 0;
    while (s.text_chars >= size) {
        // A piece with a character beyond ASCII is no base64 text; before it, characters are bytes.
        if (s.first_beyond_ascii < from + size) throw ValueError("string argument should contain only ASCII characters");
        decode_piece(std::string_view(s.text.data() + from, size));
        from += size;
        s.text_chars -= size;
    }
    if (from == 0) return;
    s.text.erase(0, from);
    if (s.first_beyond_ascii != std::string::npos) s.first_beyond_ascii -= from;
}

void ValueSink::feed(std::string_view in) {
    Impl& s = *impl_;
    do {
        std::size_t take = s.how.utf8_reads ? std::min(in.size(), kReadChunk - s.read_fill) : in.size();
        std::string_view part = in.substr(0, take);
        in.remove_prefix(take);
        const bool plain = ascii(part);
        if (plain && take == kReadChunk && s.how.base64 && s.how.utf8_reads && s.text.empty()) {
            decode_piece(part);  // a whole read of ASCII is one piece, decoded where it lies
            continue;
        }
        if (s.how.utf8_reads && !feed_utf8(s.read_utf8, part, plain)) throw ValueError("the value is not UTF-8 text");
        s.read_fill += take;
        if (!s.how.base64) {
            write(part);
        } else {
            if (!plain && s.first_beyond_ascii == std::string::npos) {
                std::size_t i = 0;
                while (static_cast<unsigned char>(part[i]) < 0x80) ++i;
                s.first_beyond_ascii = s.text.size() + i;
            }
            s.text.append(part);
            s.text_chars += plain ? part.size() : chars_in(part);
        }
        if (!s.how.utf8_reads || s.read_fill == kReadChunk) end_read();
    } while (!in.empty());
}

void ValueSink::finish() {
    Impl& s = *impl_;
    if (s.read_fill > 0) end_read();  // the last read, shorter than the others
    if (s.how.base64) {
        for (std::size_t size = kFirstPiece; size >= kLastPiece; size /= 4) cut_pieces(size);
        if (s.text_chars > 0) throw ValueError("Value could not be decoded with base64 properly");
    }
    if (s.how.gunzip && s.z_fed && !s.z_ended) throw ValueError("The gzip data of the value ends early");
    s.writer.hand_over(s.pending);
    s.writer.drain();
}

void extract_value(int in_fd, std::string_view key_pattern, Decoding how, int out_fd) {
    std::int64_t key = find_in_file(in_fd, key_pattern, 0);
    if (key < 0) throw ValueError("not found");
    std::int64_t open = find_in_file(in_fd, "\"", static_cast<std::uint64_t>(key) + key_pattern.size());
    if (open < 0) throw ValueError("no opening quote");
    // One pass over the value: each piece is decoded up to the closing quote once that is in it.
    // Output written before a failure is the caller's to drop. A value without its closing quote is
    // refused as such whatever its decoding met first, as a reading that finds both quotes before
    // it decodes refuses it: a failure of decoding waits until the closing quote is found.
    ValueSink sink(out_fd, how);
    std::exception_ptr failed;
    std::vector<char> chunk(kScanChunk);
    interruption::Pacer pace;
    for (std::uint64_t at = static_cast<std::uint64_t>(open) + 1;;) {
        pace();
        std::size_t got = read_at(in_fd, chunk.data(), chunk.size(), at);
        if (got == 0) throw ValueError("no closing quote");
        const char* close = static_cast<const char*>(std::memchr(chunk.data(), '"', got));
        std::string_view piece(chunk.data(), close ? static_cast<std::size_t>(close - chunk.data()) : got);
        if (!failed) {
            try {
                sink.feed(piece);
            } catch (const interruption::Interrupted&) {
                throw;
            } catch (const std::exception&) {
                failed = std::current_exception();
            }
        }
        if (close) break;
        at += got;
    }
    if (failed) std::rethrow_exception(failed);
    sink.finish();
}

// ---- checking the document and listing its keys ------------------------------------------------

namespace {

class Reader {
public:
    explicit Reader(int fd) : fd_(fd), buf_(kReadChunk) {}
    // Small enough to be inlined into the lexer's loops; reading the next chunk is not.
    int peek() {
        if (pos_ < len_) return static_cast<unsigned char>(buf_[pos_]);
        return peek_next_chunk();
    }
    int get() {
        int c = peek();
        if (c >= 0) ++pos_;
        return c;
    }
    void skip() { ++pos_; }   // after a peek() that found a byte
    void unget() { --pos_; }  // right after a get() that gave one
    std::uint64_t offset() const { return base_ + pos_; }
    template <class Run>
    void take_while(const json::ByteTable& table, Run&& run) {
        for (;;) {
            if (pos_ == len_) {
                fill();
                if (len_ == 0) return;
            }
            // Local copies, kept in registers through the loop.
            const char* const data = buf_.data();
            const std::size_t from = pos_, len = len_;
            std::size_t p = from;
            while (p < len && table[static_cast<unsigned char>(data[p])]) ++p;
            pos_ = p;
            if (p != from) run(std::string_view(data + from, p - from));
            if (p < len) return;
        }
    }

private:
    [[gnu::noinline]] int peek_next_chunk() {
        fill();
        return pos_ < len_ ? static_cast<unsigned char>(buf_[pos_]) : -1;
    }
    void fill() {
        pace_();
        base_ += len_;
        len_ = read_at(fd_, buf_.data(), buf_.size(), base_);
        pos_ = 0;
    }
    int fd_;
    std::vector<char> buf_;
    std::size_t len_ = 0, pos_ = 0;
    std::uint64_t base_ = 0;
    interruption::Pacer pace_;
};

class Scanner {
public:
    explicit Scanner(int fd) : in_(fd) {}

    std::vector<std::string> run() {
        if (in_.peek() == 0xEF) {
            in_.get();
            if (in_.get() != 0xBB || in_.get() != 0xBF) fail("Expecting value");
        }
        ws();
        if (in_.peek() != '{') fail("The result document is not a JSON object");
        bool need = true;
        for (;;) {
            if (need) {
                ws();
                need = open_or_scalar();
                if (need) continue;
            }
            if (stack_.empty()) break;
            ws();
            int c = in_.get();
            bool object = stack_.back() == '{';
            if (c == ',') {
                if (object) {
                    ws();
                    key();
                }
                need = true;
            } else if (c == (object ? '}' : ']')) {
                stack_.pop_back();
                need = false;
            } else {
                fail("Expecting ',' delimiter");
            }
        }
        ws();
        if (in_.peek() >= 0) fail("Extra data");
        return std::move(keys_);
    }

private:
    [[noreturn]] void fail(const std::string& what) {
        throw ValueError(what + " at byte " + std::to_string(in_.offset()) + " of the document");
    }
    // A fault of the lexer, named where the byte at fault has been read.
    [[noreturn]] void fail(const std::string& what, const json::Fault& f) {
        std::uint64_t at = f.at_end ? f.at : f.at + 1;
        throw ValueError(what + " at byte " + std::to_string(at) + " of the document");
    }

    void ws() { json::skip_blanks(in_); }

    // True when a container was opened whose members follow.
    bool open_or_scalar() {
        int c = in_.get();
        switch (c) {
        case '{':
            ws();
            if (in_.peek() == '}') return in_.get(), false;
            stack_.push_back('{');
            key();
            return true;
        case '[':
            ws();
            if (in_.peek() == ']') return in_.get(), false;
            stack_.push_back('[');
            return true;
        case '"': string(nullptr); return false;
        case 't': literal("rue"); return false;
        case 'f': literal("alse"); return false;
        case 'n': literal("ull"); return false;
        case 'N': literal("aN"); return false;
        case 'I': literal("nfinity"); return false;
        case '-':
            if (in_.peek() == 'I') {
                in_.get();
                literal("nfinity");
                return false;
            }
            number();
            return false;
        default:
            if (c >= '0' && c <= '9') {
                in_.unget();
                number();
                return false;
            }
            fail("Expecting value");
        }
    }

    void literal(std::string_view rest) {
        if (json::Fault f = json::literal_rest(in_, rest)) fail("Expecting value", f);
    }

    // A number, its sign if any already read.
    void number() {
        json::NumberForm form;
        if (json::Fault f = json::scan_unsigned_number(in_, form)) fail("Expecting value", f);
    }

    void key() {
        if (in_.get() != '"') fail("Expecting property name enclosed in double quotes");
        if (stack_.size() == 1) {
            std::string name;
            string(&name);
            keys_.push_back(std::move(name));
        } else {
            string(nullptr);
        }
        ws();
        if (in_.get() != ':') fail("Expecting ':' delimiter");
    }

    // The rest of a string after its opening quote; its text into `out` when given. The bytes are
    // read as json.loads decodes a document's bytes, with "surrogatepass".
    void string(std::string* out) {
        using json::Fault;
        Fault f;
        if (out) {
            json::TextInto text{*out};
            f = json::scan_string<json::Utf8::Checked>(in_, text);
        } else {
            json::NoText none;
            f = json::scan_string<json::Utf8::Checked>(in_, none);
        }
        switch (f.kind) {
            case Fault::None: return;
            case Fault::Utf8: fail("Invalid UTF-8", f);
            case Fault::Control: fail("Invalid control character", f);
            case Fault::BadEscape:
            case Fault::EndInEscape: fail("Invalid \\escape", f);
            case Fault::UnicodeEscape: fail("Invalid \\uXXXX escape", f);
            default: fail("Unterminated string starting", f);
        }
    }

    Reader in_;
    std::vector<char> stack_;
    std::vector<std::string> keys_;
};

}  // namespace

std::vector<std::string> top_level_keys(int fd) { return Scanner(fd).run(); }

bool is_utf8_document(int fd) {
    unsigned char b[4] = {};
    // A read may stop short of what it was asked for; only an empty one is the end.
    std::size_t n = 0;
    while (n < 4) {
        std::size_t got = read_at(fd, reinterpret_cast<char*>(b) + n, 4 - n, n);
        if (got == 0) break;
        n += got;
    }
    if (n >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF) return true;
    if (n >= 2 && ((b[0] == 0xFE && b[1] == 0xFF) || (b[0] == 0xFF && b[1] == 0xFE))) return false;
    if (n >= 4) return b[0] && b[1];
    if (n == 2) return b[0] && b[1];
    return true;
}

int first_significant_byte(int fd) {
    Reader in(fd);
    if (in.peek() == 0xEF) {
        in.get();
        in.get();
        in.get();
    }
    for (int c = in.peek(); c == ' ' || c == '\t' || c == '\n' || c == '\r'; c = in.peek()) in.get();
    return in.peek();
}

}  // namespace kalvos::stream
