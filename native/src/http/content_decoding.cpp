#include "content_decoding.hpp"

#include <zlib.h>

#include <algorithm>
#include <climits>
#include <new>
#include <string_view>

namespace kalvos::http::detail {

namespace {

constexpr std::size_t kMaxEncodings = 5;
constexpr std::size_t kInflateChunk = 64 * 1024;

const char* const kAfterEnd = "Error while processing content unencoding: data after the end of the compressed stream";
const char* const kEndsEarly = "Error while processing content unencoding: the answer ends inside the compressed data";

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

}  // namespace

class ContentDecoder::Stage {
public:
    virtual ~Stage() = default;
    // Decodes `data` and hands the result to level `level` of `decoder`, until it is told to stop.
    virtual void feed(const char* data, std::size_t size, ContentDecoder& decoder, std::size_t level) = 0;
    virtual bool complete() const = 0;
};

namespace {

// An encoding the client did not ask for: refused once the body holds a byte of it.
class Unknown : public ContentDecoder::Stage {
public:
    Unknown(std::string_view name, const char* layer) : name_(name), layer_(layer) {}
    void feed(const char*, std::size_t size, ContentDecoder&, std::size_t) override {
        if (size)
            throw DecodeError("Unrecognized " + layer_ + " encoding type: " + name_ +
                              ". The kit understands the deflate and gzip " + layer_ + " encodings.");
    }
    bool complete() const override { return true; }

private:
    std::string name_;
    std::string layer_;  // "content" or "transfer"
};

// gzip (a zlib stream is taken too) or deflate (zlib-wrapped, or raw as some servers send it). A gzip
// body is a series of members, read one after another; as gzip.decompress reads them, zero bytes
// after a member are padding and anything else there must begin another member.
class Inflate : public ContentDecoder::Stage {
public:
    explicit Inflate(bool gzip) : gzip_(gzip) {
        int rc = gzip ? inflateInit2(&z_, MAX_WBITS + 32) : inflateInit(&z_);
        if (rc != Z_OK) throw std::bad_alloc();
    }
    ~Inflate() override { inflateEnd(&z_); }

    void feed(const char* data, std::size_t size, ContentDecoder& decoder, std::size_t level) override;
    bool complete() const override {
        return !fed_ || state_ == State::Done || state_ == State::Trailer || (state_ == State::Between && !magic_held_);
    }

private:
    // Between: after a gzip member, before the next one's magic bytes.
    enum class State { Fresh, Inflating, Trailer, Between, Done };

    void run(const char* data, std::size_t size, ContentDecoder& decoder, std::size_t level);
    // Inflates from `data` until it is taken or the stream ends; the bytes taken.
    std::size_t inflate_some(const char* data, std::size_t size, ContentDecoder& decoder, std::size_t level);
    // After a gzip member: skips padding and checks the next member's magic bytes, however they arrive,
    // so that other bytes are named for what they are; the bytes skipped (the next member starts there).
    std::size_t skip_to_member(const char* data, std::size_t size);
    // deflate: the zlib wrapper or raw data, told from the first two bytes alone.
    void choose_wrapper();
    void take_trailer(std::size_t size) {
        if (size > trailer_left_) throw DecodeError(kAfterEnd);
        trailer_left_ -= size;
        if (!trailer_left_) state_ = State::Done;
    }

    z_stream z_{};
    bool gzip_;
    bool raw_ = false;
    bool fed_ = false;
    bool chosen_ = false;  // gzip, or deflate once its first two bytes came
    bool members_ = false;     // gzip whose first stream is a gzip member (a zlib stream is one alone)
    bool magic_held_ = false;  // the next member's first magic byte came in an earlier piece
    unsigned char head_[2] = {};
    std::size_t held_ = 0;  // of head_
    State state_ = State::Fresh;
    std::size_t trailer_left_ = 0;
    std::vector<unsigned char> out_ = std::vector<unsigned char>(kInflateChunk);
};

}  // namespace

struct ContentDecoder::Next {
    static void to(ContentDecoder& d, std::size_t level, const char* data, std::size_t size) { d.pass(level, data, size); }
    static bool stopped(const ContentDecoder& d) { return d.stopped_; }
};

namespace {

constexpr unsigned char kGzipMagic[2] = {0x1f, 0x8b};

void Inflate::feed(const char* data, std::size_t size, ContentDecoder& decoder, std::size_t level) {
    if (!size) return;
    if (gzip_ && !fed_) members_ = static_cast<unsigned char>(data[0]) == kGzipMagic[0];
    fed_ = true;
    if (!gzip_ && !chosen_) {
        // The choice waits for both header bytes, so a body that arrives a byte at a time decodes as
        // it does in one piece.
        while (held_ < 2 && size) {
            head_[held_++] = static_cast<unsigned char>(*data++);
            --size;
        }
        if (held_ < 2) return;
        choose_wrapper();
        run(reinterpret_cast<const char*>(head_), 2, decoder, level);
        if (!size || ContentDecoder::Next::stopped(decoder)) return;
    }
    // zlib counts its input in uInt; libcurl hands far smaller pieces, but nothing depends on that.
    for (std::size_t at = 0; at < size;) {
        std::size_t n = std::min<std::size_t>(size - at, UINT_MAX / 2);
        run(data + at, n, decoder, level);
        if (ContentDecoder::Next::stopped(decoder)) return;
        at += n;
    }
}

void Inflate::choose_wrapper() {
    chosen_ = true;
    // What zlib takes for its header: method 8, a window of at most 32 KB, the check bits. Some
    // servers send deflate data without the wrapper; anything else is read as that.
    unsigned cmf = head_[0], flg = head_[1];
    if ((cmf & 0x0F) == Z_DEFLATED && (cmf >> 4) <= 7 && (cmf << 8 | flg) % 31 == 0) return;
    inflateEnd(&z_);
    z_ = z_stream{};
    if (inflateInit2(&z_, -MAX_WBITS) != Z_OK) throw std::bad_alloc();
    raw_ = true;
}

void Inflate::run(const char* data, std::size_t size, ContentDecoder& decoder, std::size_t level) {
    while (size) {
        if (state_ == State::Done) throw DecodeError(kAfterEnd);
        if (state_ == State::Trailer) return take_trailer(size);
        if (state_ == State::Between) {
            std::size_t skipped = skip_to_member(data, size);
            if (state_ == State::Between) return;  // all padding, or the first magic byte alone
            if (inflateReset2(&z_, 16 + MAX_WBITS) != Z_OK) throw std::bad_alloc();  // only gzip may follow
            if (skipped == 0) inflate_some(reinterpret_cast<const char*>(kGzipMagic), 1, decoder, level);
            else --skipped;  // the first magic byte is in this piece
            data += skipped;
            size -= skipped;
        }
        std::size_t taken = inflate_some(data, size, decoder, level);
        if (ContentDecoder::Next::stopped(decoder)) return;
        data += taken;
        size -= taken;
    }
}

std::size_t Inflate::skip_to_member(const char* data, std::size_t size) {
    std::size_t at = 0;
    if (!magic_held_) {
        while (at < size && data[at] == 0) ++at;
        if (at == size) return at;
        if (static_cast<unsigned char>(data[at]) != kGzipMagic[0]) throw DecodeError(kAfterEnd);
        magic_held_ = true;
        if (++at == size) return at;
    }
    if (static_cast<unsigned char>(data[at]) != kGzipMagic[1]) throw DecodeError(kAfterEnd);
    magic_held_ = false;
    state_ = State::Inflating;
    return at;
}

std::size_t Inflate::inflate_some(const char* data, std::size_t size, ContentDecoder& decoder, std::size_t level) {
    z_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
    z_.avail_in = static_cast<uInt>(size);
    for (;;) {
        z_.next_out = out_.data();
        z_.avail_out = static_cast<uInt>(out_.size());
        int rc = ::inflate(&z_, Z_NO_FLUSH);
        std::size_t produced = out_.size() - z_.avail_out;
        // Bytes inflated before a fault in the same call go on too: had the body come in smaller
        // pieces they would have gone before the piece with the fault.
        if (produced) {
            state_ = State::Inflating;
            ContentDecoder::Next::to(decoder, level, reinterpret_cast<const char*>(out_.data()), produced);
            if (ContentDecoder::Next::stopped(decoder)) return size;
        }
        if (rc == Z_OK) {
            if (z_.avail_in == 0 && z_.avail_out != 0) return size;
            continue;
        }
        if (rc == Z_BUF_ERROR) return size;  // all input taken: the stream goes on in the next piece
        if (rc == Z_STREAM_END) {
            // A raw deflate stream has no trailer of its own: up to four bytes after it are let
            // through, as a zlib checksum may stand there.
            if (members_) {
                state_ = State::Between;
            } else if (raw_) {
                state_ = State::Trailer;
                trailer_left_ = 4;
            } else {
                state_ = State::Done;
            }
            return size - z_.avail_in;
        }
        if (rc == Z_MEM_ERROR) throw std::bad_alloc();
        throw DecodeError(std::string("Error while processing content unencoding: ") +
                          (z_.msg ? z_.msg : "Unknown failure within decompression software."));
    }
}

}  // namespace

ContentDecoder::ContentDecoder(const Headers& headers, Output out) : out_(std::move(out)) {
    std::size_t named = 0;
    // The content codings came first, then the transfer codings on top of them; chunked, the last
    // transfer coding, is already undone by the transport.
    for (const char* layer : {"Content-Encoding", "Transfer-Encoding"}) {
        bool transfer = layer[0] == 'T';
        for (const auto& [name, value] : headers) {
            if (!iequals(name, layer)) continue;
            std::string_view rest(value);
            while (!rest.empty()) {
                auto comma = rest.find(',');
                std::string_view token = trimmed(rest.substr(0, comma));
                rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
                if (token.empty() || (transfer && iequals(token, "chunked"))) continue;
                if (++named > kMaxEncodings)
                    throw DecodeError("Reject response due to more than " + std::to_string(kMaxEncodings) + " content encodings");
                std::unique_ptr<Stage> stage;
                if (iequals(token, "gzip") || iequals(token, "x-gzip")) stage = std::make_unique<Inflate>(true);
                else if (iequals(token, "deflate")) stage = std::make_unique<Inflate>(false);
                else if (!iequals(token, "identity") && (transfer || !iequals(token, "none")))
                    stage = std::make_unique<Unknown>(token, transfer ? "transfer" : "content");
                if (stage) stages_.push_back(std::move(stage));
            }
        }
    }
    // The encoding named last was applied last: it is undone first.
    std::reverse(stages_.begin(), stages_.end());
}

std::string transfer_framing_fault(const Headers& headers) {
    std::string value;  // every Transfer-Encoding of the head, as one list
    for (const auto& [name, v] : headers) {
        if (!iequals(name, "Transfer-Encoding")) continue;
        value += value.empty() ? v : ", " + v;
    }
    // The transport takes the body as chunked wherever chunked stands in the list; only as the last
    // coding, and once, is that what the server did.
    std::size_t chunked = 0;
    bool last_is_chunked = false;
    std::string_view rest(value);
    while (!rest.empty()) {
        auto comma = rest.find(',');
        std::string_view token = trimmed(rest.substr(0, comma));
        rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
        if (token.empty()) continue;
        last_is_chunked = iequals(token, "chunked");
        chunked += last_is_chunked;
    }
    if (chunked == 0 || (chunked == 1 && last_is_chunked)) return "";
    return value;
}

ContentDecoder::~ContentDecoder() = default;

void ContentDecoder::pass(std::size_t level, const char* data, std::size_t size) {
    if (stopped_) return;
    if (level == stages_.size()) {
        if (!out_(data, size)) stopped_ = true;
        return;
    }
    stages_[level]->feed(data, size, *this, level + 1);
}

void ContentDecoder::write(const char* data, std::size_t size) { pass(0, data, size); }

void ContentDecoder::finish() const {
    for (const auto& stage : stages_)
        if (!stage->complete()) throw DecodeError(kEndsEarly);
}

}  // namespace kalvos::http::detail
