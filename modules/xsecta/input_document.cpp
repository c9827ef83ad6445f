// The input document's text as json.dumps writes it, compressed while it is written.
#include "input_document.hpp"

#include "kalvos/interruption.hpp"
#include "kalvos/stream/base64.hpp"
#include "kt/json.hpp"

#include <zlib.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>

namespace kalvos::xsecta {

namespace {

constexpr std::size_t kHeader = 10;  // the gzip header, written once the time stamp is known
// Input compressed between two looks at whether to stop: at level 9, text that matches poorly goes
// at well under a megabyte a second.
constexpr std::size_t kDeflateStep = 16 * 1024;

// Raw deflate at compression 9, window 15, memory level 8 (the zlib module's compress(data, 9,
// wbits=-15), which gzip.compress frames), with the trailer's CRC-32 and length.
class Deflater {
public:
    Deflater() {
        if (deflateInit2(&z_, 9, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) throw std::bad_alloc();
        out_.resize(kHeader + kRoom);
        used_ = kHeader;
    }
    ~Deflater() { deflateEnd(&z_); }
    Deflater(const Deflater&) = delete;
    Deflater& operator=(const Deflater&) = delete;

    // Runs without the GIL; a failure is kept for stream().
    void feed(std::string_view piece, bool finish) noexcept {
        constexpr std::size_t kMostPerCall = 1u << 30;  // zlib counts in 32-bit units
        do {
            std::string_view step = piece.substr(0, kMostPerCall);
            piece.remove_prefix(step.size());
            feed_step(step, finish && piece.empty());
        } while (!piece.empty());
    }

    // The gzip member: header, the deflate stream, CRC-32 and length (both little-endian).
    std::string stream(uint32_t mtime) {
        if (failed_) throw std::bad_alloc();
        out_.resize(used_);
        const unsigned char header[kHeader] = {0x1f, 0x8b, 8, 0,
                                               static_cast<unsigned char>(mtime), static_cast<unsigned char>(mtime >> 8),
                                               static_cast<unsigned char>(mtime >> 16), static_cast<unsigned char>(mtime >> 24),
                                               2, 255};  // best compression, no operating system named
        std::memcpy(out_.data(), header, kHeader);
        for (uint64_t v : {static_cast<uint64_t>(crc_), size_ & 0xffffffffu})
            for (int i = 0; i < 4; ++i) out_.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
        return std::move(out_);
    }

private:
    static constexpr std::size_t kRoom = 256 * 1024;

    void feed_step(std::string_view piece, bool finish) noexcept {
        if (failed_) return;
        // (crc32 of a null buffer is the starting value, not the one given)
        if (!piece.empty()) crc_ = crc32_z(crc_, reinterpret_cast<const Bytef*>(piece.data()), piece.size());
        size_ += piece.size();
        z_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(piece.data()));
        z_.avail_in = static_cast<uInt>(piece.size());
        const int flush = finish ? Z_FINISH : Z_NO_FLUSH;
        for (;;) {
            if (used_ == out_.size()) {
                try {
                    out_.resize(out_.size() + std::max(out_.size() / 2, kRoom));
                } catch (...) {
                    failed_ = true;
                    return;
                }
            }
            z_.next_out = reinterpret_cast<Bytef*>(out_.data() + used_);
            z_.avail_out = static_cast<uInt>(std::min<std::size_t>(out_.size() - used_, 1u << 30));
            const uInt room = z_.avail_out;
            int status = deflate(&z_, flush);
            used_ += room - z_.avail_out;
            if (status == Z_STREAM_END) return;
            if (status != Z_OK && status != Z_BUF_ERROR) {
                failed_ = true;
                return;
            }
            if (!finish && z_.avail_in == 0 && z_.avail_out > 0) return;
        }
    }

    z_stream z_{};
    std::string out_;
    std::size_t used_ = 0;
    uLong crc_ = crc32(0, nullptr, 0);
    uint64_t size_ = 0;
    bool failed_ = false;
};

// The text as it is written, kept whole, and its compression on a thread of its own that starts with
// the second piece (a text of one piece is compressed at the end, where it was written). The packer
// owns the pieces and stops its thread before they go, whichever way the writing ends. App code that
// runs between the pieces may fork: the child has none of the parent's threads, so a worker started
// by another process is left alone there (its lock and condition may be held or waited on by a thread
// that is not there) and the child compresses the whole text itself at the end.
class Packer {
public:
    explicit Packer(bool compress) : compress_(compress) {}
    ~Packer() { stop(); }
    Packer(const Packer&) = delete;
    Packer& operator=(const Packer&) = delete;

    void add(std::string_view piece) {
        std::string kept(piece);
        if (!own_worker()) {
            pieces_.push_back(std::move(kept));
            if (compress_ && !worker_ && pieces_.size() == 2) start();
            return;
        }
        {
            std::lock_guard<std::mutex> lock(worker_->mutex);
            pieces_.push_back(std::move(kept));
        }
        worker_->changed.notify_all();
    }

    bool compressing() const { return compress_; }

    // The gzip stream of the whole text; only while compressing(). Ctrl-C ends the wait for the
    // thread (which the destructor then stops) and the compression here alike.
    std::string finish(uint32_t mtime) {
        kt::ReleasedGil nogil;
        if (own_worker()) {
            {
                std::unique_lock<std::mutex> lock(worker_->mutex);
                worker_->closing = true;
                worker_->changed.notify_all();
                interruption::wait(worker_->changed, lock, [this] { return worker_->done; });
            }
            worker_->thread.join();
            return worker_->deflater.stream(mtime);
        }
        Deflater deflater;
        interruption::Pacer pace;
        for (std::string_view piece : pieces_) {
            for (; !piece.empty(); piece.remove_prefix(std::min(piece.size(), kDeflateStep))) {
                deflater.feed(piece.substr(0, kDeflateStep), false);
                pace();
            }
        }
        deflater.feed({}, true);
        return deflater.stream(mtime);
    }

    // The text, once the thread is stopped.
    py::object text() {
        stop();
        std::size_t size = 0;
        for (const std::string& piece : pieces_) size += piece.size();
        if (size > static_cast<std::size_t>(PY_SSIZE_T_MAX)) throw std::bad_alloc();
        py::object out = kt::steal(PyUnicode_New(static_cast<Py_ssize_t>(size), 127));  // json's text is ASCII
        char* at = static_cast<char*>(PyUnicode_DATA(out.ptr()));
        for (const std::string& piece : pieces_) {
            std::memcpy(at, piece.data(), piece.size());
            at += piece.size();
        }
        return out;
    }

private:
    // What the thread shares with the writer, and the process that started the thread.
    struct Worker {
        std::mutex mutex;
        std::condition_variable changed;
        std::atomic<bool> stopping{false};  // also read between the steps of a piece
        bool closing = false, done = false;
        Deflater deflater;
        std::thread thread;
        pid_t owner = getpid();
    };

    // Whether there is a thread of this process to hand the pieces to.
    bool own_worker() const { return worker_ && worker_->owner == getpid(); }

    void start() {
        auto worker = std::make_unique<Worker>();
        try {
            worker->thread = interruption::worker_thread([this, w = worker.get()] { run(*w); });
        } catch (const std::system_error&) {
            return;  // no thread to be had: the text is compressed at the end
        }
        worker_ = std::move(worker);
    }

    // The pieces in order, each read under the lock (the writer adds more meanwhile; a piece itself
    // stays where it is) and compressed outside it.
    void run(Worker& w) {
        for (std::size_t next = 0;; ++next) {
            std::string_view piece;
            {
                std::unique_lock<std::mutex> lock(w.mutex);
                w.changed.wait(lock, [&] { return w.stopping || w.closing || next < pieces_.size(); });
                if (w.stopping) return;
                if (next == pieces_.size()) break;
                piece = pieces_[next];
            }
            for (; !piece.empty(); piece.remove_prefix(std::min(piece.size(), kDeflateStep))) {
                if (w.stopping.load()) return;
                w.deflater.feed(piece.substr(0, kDeflateStep), false);
            }
        }
        w.deflater.feed({}, true);
        std::lock_guard<std::mutex> lock(w.mutex);
        w.done = true;
        w.changed.notify_all();
    }

    void stop() {
        if (!worker_) return;
        if (!own_worker()) {
            // Another process's thread: nothing of it may be touched, not even to free it.
            (void)worker_.release();
            return;
        }
        if (!worker_->thread.joinable()) return;
        {
            std::lock_guard<std::mutex> lock(worker_->mutex);
            worker_->stopping = true;
        }
        worker_->changed.notify_all();
        worker_->thread.join();
    }

    bool compress_;
    std::deque<std::string> pieces_;
    std::unique_ptr<Worker> worker_;
};

py::object base64_of(const std::string& data) {
    const std::size_t length = (data.size() + 2) / 3 * 4;
    if (length > static_cast<std::size_t>(PY_SSIZE_T_MAX)) throw std::bad_alloc();
    py::object text = kt::steal(PyUnicode_New(static_cast<Py_ssize_t>(length), 127));
    kalvos::stream::base64_encode_into(data, static_cast<char*>(PyUnicode_DATA(text.ptr())));
    return text;
}

}  // namespace

WrittenInput write_input(py::handle document, std::function<py::object(py::handle)> fallback, bool pack,
                         const std::function<std::optional<uint32_t>()>& mtime) {
    Packer packer(pack);
    kt::JsonDefault encoding{std::move(fallback)};
    kt::json_dump(document, [&packer](std::string_view piece) { packer.add(piece); }, encoding);
    WrittenInput written;
    written.keys_alike = encoding.keys_alike;
    // A key named twice, or a time stamp gzip cannot write, sends the text the long way.
    if (packer.compressing() && !encoding.keys_alike) {
        if (std::optional<uint32_t> stamp = mtime()) {
            written.encoded = base64_of(packer.finish(*stamp));
            return written;
        }
    }
    written.encoded = py::none();
    written.text = packer.text();
    return written;
}

bool same_zlib(py::handle zlib_module) {
    py::object version = kt::get<"ZLIB_RUNTIME_VERSION">(zlib_module);
    const char* text = PyUnicode_Check(version.ptr()) ? PyUnicode_AsUTF8(version.ptr()) : nullptr;
    if (!text) {
        PyErr_Clear();
        return false;
    }
    return std::strcmp(text, zlibVersion()) == 0;
}

}  // namespace kalvos::xsecta
