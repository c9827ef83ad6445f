/*
 * Compresses data fed in pieces into one gzip stream held in memory. Writes pass their bytes to a
 * shared deflate loop that grows the output buffer as needed, and finishing drains the stream and
 * hands the buffer over. The first failure is kept in the state and stops further compression
 * until finishing throws it. Pieces must all come before the finish, which ends the zlib stream.
 */
#include "kalvos/forsa/gzip.hpp"

#include <zlib.h>

#include <algorithm>
#include <stdexcept>

namespace kalvos::forsa {

namespace {
constexpr size_t kMaxStep = 1u << 30;  // zlib counts in 32-bit units
}

struct GzipWriter::State {
    z_stream z{};
    bool open = false;
    std::string out;
    std::string error;  // the first failure, thrown by finish()

    void fail(const char* what) {
        if (error.empty()) error = z.msg ? z.msg : what;
    }

    // deflate over the pending input; the output grows as it fills.
    void run(int flush) {
        while (error.empty()) {
            // total_out marks where the valid output ends; the rest of the buffer is spare. An
            // empty buffer grows to 256 KiB, then by another 256 KiB once fewer than 64 KiB are
            // left.
            size_t used = z.total_out;
            if (out.size() - used < 64 * 1024) {
                try {
                    out.resize(out.size() + std::max<size_t>(out.size() / 2, 256 * 1024));
                } catch (...) {
                    return fail("out of memory");
                }
            }
            // Set anew on each round, since a resize may have moved the buffer.
            z.next_out = reinterpret_cast<Bytef*>(out.data() + used);
            z.avail_out = static_cast<uInt>(std::min(out.size() - used, kMaxStep));
            int status = deflate(&z, flush);
            if (status == Z_STREAM_END) return;
            if (status != Z_OK && !(status == Z_BUF_ERROR && z.avail_out == 0)) return fail("deflate failed");
            if (flush == Z_NO_FLUSH && z.avail_in == 0) return;
        }
    }
};

GzipWriter::GzipWriter(int level) : state_(std::make_unique<State>()) {
    // Window bits 16 + 15: gzip framing with zlib's own minimal header.
    if (deflateInit2(&state_->z, level, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error(state_->z.msg ? state_->z.msg : "deflateInit2 failed");
    state_->open = true;
}

GzipWriter::~GzipWriter() {
    if (state_->open) deflateEnd(&state_->z);
}

void GzipWriter::write(std::string_view piece) noexcept {
    State& s = *state_;
    while (!piece.empty() && s.error.empty()) {
        size_t part = std::min(piece.size(), kMaxStep);
        s.z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(piece.data()));
        s.z.avail_in = static_cast<uInt>(part);
        s.run(Z_NO_FLUSH);
        piece.remove_prefix(part);
    }
}

std::string GzipWriter::finish() {
    State& s = *state_;
    s.z.next_in = nullptr;
    s.z.avail_in = 0;
    s.run(Z_FINISH);
    // On this throw open stays true, which leaves deflateEnd to the destructor.
    if (!s.error.empty()) throw std::runtime_error(s.error);
    s.out.resize(s.z.total_out);
    deflateEnd(&s.z);
    s.open = false;
    return std::move(s.out);
}

std::string gzip_compress(std::string_view data, int level) {
    GzipWriter writer(level);
    writer.write(data);
    return writer.finish();
}

}  // namespace kalvos::forsa
