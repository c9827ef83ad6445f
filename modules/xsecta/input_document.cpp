// The input document's text as json.dumps writes it, compressed while it is written.
#include "input_document.hpp"

#include "kalvos/stream/base64.hpp"

#include <zlib.h>

#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_set>
#include <vector>

namespace kalvos::xsecta {

namespace {

constexpr std::size_t kPiece = 256 * 1024;
constexpr std::size_t kHeader = 10;  // the gzip header, written once the time stamp is known

// Raw deflate at compression 9, window 15, memory level 8 (the zlib module's compress(data, 9,
// wbits=-15), which gzip.compress frames), with the trailer's CRC-32 and length.
class Deflater {
public:
    Deflater() {
        if (deflateInit2(&z_, 9, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) throw std::bad_alloc();
        out_.resize(kHeader + kPiece);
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
                    out_.resize(out_.size() + std::max(out_.size() / 2, kPiece));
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

// The deflater on a thread of its own, fed the pieces as they are written; started with the second
// piece, so a small document is compressed where it is written.
class Packer {
public:
    Packer() : pid_(getpid()) {}
    ~Packer() {
        if (!thread_) return;
        if (getpid() != pid_) {
            // A fork while the thread ran: the child has no such thread, and the deflater's state is
            // whatever the fork caught. Both are left alone.
            (void)thread_.release();
            (void)deflater_.release();
            return;
        }
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
        }
        changed_.notify_one();
        thread_->join();
    }
    Packer(const Packer&) = delete;
    Packer& operator=(const Packer&) = delete;

    // `piece` stays as it is until finish().
    void hand_over(std::string_view piece) {
        if (!usable()) return;
        if (!thread_ && pieces_ == 1) start();
        ++pieces_;
        if (!thread_) {
            deflater_->feed(piece, false);
            return;
        }
        {
            std::lock_guard<std::mutex> lock(mutex_);
            queue_.push_back(piece);
        }
        changed_.notify_one();
    }

    // False after a fork in the thread's time (the caller takes another way).
    bool usable() const { return !thread_ || getpid() == pid_; }

    std::string finish(uint32_t mtime) {
        if (thread_) {
            {
                std::lock_guard<std::mutex> lock(mutex_);
                closing_ = true;
            }
            changed_.notify_one();
            kt::ReleasedGil nogil;
            thread_->join();
            thread_.reset();
        } else {
            deflater_->feed({}, true);
        }
        return deflater_->stream(mtime);
    }

private:
    void start() {
        try {
            thread_ = std::make_unique<std::thread>([this] { run(); });
        } catch (const std::system_error&) {
            // No thread to be had: the pieces are compressed as they come.
        }
    }

    void run() {
        for (;;) {
            std::string_view piece;
            bool last = false;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                changed_.wait(lock, [&] { return stopping_ || closing_ || !queue_.empty(); });
                if (stopping_) return;
                if (queue_.empty()) {
                    last = true;
                } else {
                    piece = queue_.front();
                    queue_.pop_front();
                }
            }
            deflater_->feed(piece, last);
            if (last) return;
        }
    }

    std::unique_ptr<Deflater> deflater_ = std::make_unique<Deflater>();
    std::size_t pieces_ = 0;
    pid_t pid_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::string_view> queue_;
    bool stopping_ = false, closing_ = false;
    std::unique_ptr<std::thread> thread_;
};

// json's writing at its defaults (ensure_ascii, check_circular, allow_nan, ", " and ": "), as its C
// encoder walks a value: the same checks in the same order, the same calls of app code, the same
// errors. The text leaves in pieces; all of them are kept until the end.
class Writer {
public:
    Writer(const JsonFallback& fallback, Packer* packer) : fallback_(fallback), packer_(packer) { out_.reserve(kPiece + 1024); }

    bool keys_alike = false;

    void value(PyObject* o) {
        if (o == Py_None) {
            out_ += "null";
        } else if (o == Py_True) {
            out_ += "true";
        } else if (o == Py_False) {
            out_ += "false";
        } else if (PyUnicode_Check(o)) {
            string(o);
        } else if (PyLong_Check(o)) {
            integer(o);
        } else if (PyFloat_Check(o)) {
            floating(PyFloat_AS_DOUBLE(o));
        } else if (PyList_Check(o) || PyTuple_Check(o)) {
            nested([&] { array(o); });
        } else if (PyDict_Check(o)) {
            nested([&] { object(o); });
        } else {
            mark(o);
            py::object given = fallback_(o);
            nested([&] { value(given.ptr()); });
            unmark();
        }
        if (out_.size() >= kPiece) spill();
    }

    // The whole text kept, and its size.
    void finish() {
        if (!out_.empty()) spill();
    }
    const std::deque<std::string>& pieces() const { return pieces_; }
    std::size_t size() const { return size_; }

private:
    template <class F>
    void nested(F&& body) {
        if (Py_EnterRecursiveCall(" while encoding a JSON object")) throw py::error_already_set();
        try {
            body();
        } catch (...) {
            Py_LeaveRecursiveCall();
            throw;
        }
        Py_LeaveRecursiveCall();
    }

    // The containers and objects being written, innermost last: a short path is searched as it
    // stands, a long one through a set.
    static constexpr std::size_t kShort = 32;
    void mark(PyObject* o) {
        bool seen = path_.size() <= kShort ? std::find(path_.begin(), path_.end(), o) != path_.end() : deep_.count(o) > 0;
        if (seen) throw py::value_error("Circular reference detected");
        path_.push_back(o);
        if (path_.size() == kShort + 1) deep_.insert(path_.begin(), path_.end());
        else if (path_.size() > kShort + 1) deep_.insert(o);
    }
    void unmark() {
        if (!deep_.empty()) deep_.erase(path_.back());
        path_.pop_back();
        if (path_.size() <= kShort) deep_.clear();
    }

    void spill() {
        size_ += out_.size();
        pieces_.push_back(std::move(out_));
        out_ = std::string();
        out_.reserve(kPiece + 1024);
        if (packer_) packer_->hand_over(pieces_.back());
    }

    void integer(PyObject* o) {
        int overflow = 0;
        long long v = PyLong_AsLongLongAndOverflow(o, &overflow);
        if (!overflow && !(v == -1 && PyErr_Occurred())) {
            char buf[24];
            auto r = std::to_chars(buf, buf + sizeof buf, v);
            out_.append(buf, r.ptr);
            return;
        }
        PyErr_Clear();
        py::object text = kt::steal(PyLong_Type.tp_repr(o));  // int.__repr__, as json writes any int
        ascii(text.ptr());
    }

    void floating(double d) {
        if (std::isnan(d)) {
            out_ += "NaN";
        } else if (std::isinf(d)) {
            out_ += d > 0 ? "Infinity" : "-Infinity";
        } else {
            char* text = PyOS_double_to_string(d, 'r', 0, Py_DTSF_ADD_DOT_0, nullptr);  // float.__repr__
            if (!text) throw py::error_already_set();
            out_ += text;
            PyMem_Free(text);
        }
    }

    void ascii(PyObject* text) {
        Py_ssize_t n = 0;
        const char* s = PyUnicode_AsUTF8AndSize(text, &n);
        if (!s) throw py::error_already_set();
        out_.append(s, static_cast<std::size_t>(n));
    }

    void string(PyObject* o) {
        static constexpr char kHex[] = "0123456789abcdef";
        const Py_ssize_t n = PyUnicode_GET_LENGTH(o);
        const int kind = PyUnicode_KIND(o);
        const void* data = PyUnicode_DATA(o);
        auto u4 = [&](unsigned c) {
            char e[6] = {'\\', 'u', kHex[(c >> 12) & 0xF], kHex[(c >> 8) & 0xF], kHex[(c >> 4) & 0xF], kHex[c & 0xF]};
            out_.append(e, 6);
        };
        out_ += '"';
        for (Py_ssize_t i = 0; i < n; ++i) {
            if (kind == PyUnicode_1BYTE_KIND) {
                // Runs of printable ASCII other than the two escaped ones are copied whole.
                const auto* text = static_cast<const unsigned char*>(data);
                Py_ssize_t end = i;
                while (end < n && text[end] >= 0x20 && text[end] < 0x7F && text[end] != '"' && text[end] != '\\') ++end;
                out_.append(reinterpret_cast<const char*>(text + i), static_cast<std::size_t>(end - i));
                if (end == n) break;
                i = end;
            }
            Py_UCS4 c = PyUnicode_READ(kind, data, i);
            switch (c) {
                case '"': out_ += "\\\""; continue;
                case '\\': out_ += "\\\\"; continue;
                case '\n': out_ += "\\n"; continue;
                case '\r': out_ += "\\r"; continue;
                case '\t': out_ += "\\t"; continue;
                case '\b': out_ += "\\b"; continue;
                case '\f': out_ += "\\f"; continue;
                default: break;
            }
            if (c >= 0x20 && c < 0x7F) {
                out_ += static_cast<char>(c);
            } else if (c < 0x10000) {
                u4(c);
            } else {
                c -= 0x10000;
                u4(0xD800 | (c >> 10));
                u4(0xDC00 | (c & 0x3FF));
            }
        }
        out_ += '"';
    }

    void array(PyObject* o) {
        // An exact list or tuple is read as it stands (its size again for every item: writing an item
        // runs app code), anything else as list() of it.
        py::object seq = kt::steal(PySequence_Fast(o, "_iterencode_list needs a sequence"));
        if (PySequence_Fast_GET_SIZE(seq.ptr()) == 0) {
            out_ += "[]";
            return;
        }
        mark(o);
        out_ += '[';
        for (Py_ssize_t i = 0; i < PySequence_Fast_GET_SIZE(seq.ptr()); ++i) {
            py::object item = py::reinterpret_borrow<py::object>(PySequence_Fast_GET_ITEM(seq.ptr(), i));
            if (i) out_ += ", ";
            value(item.ptr());
        }
        out_ += ']';
        unmark();
    }

    // Writes the key as a JSON string; its text is kept in `seen` when given.
    void key(PyObject* k, std::vector<std::string>* seen) {
        const std::size_t start = out_.size();
        if (PyUnicode_Check(k)) {
            string(k);
        } else {
            out_ += '"';
            if (PyFloat_Check(k)) {
                floating(PyFloat_AS_DOUBLE(k));
            } else if (k == Py_True) {
                out_ += "true";
            } else if (k == Py_False) {
                out_ += "false";
            } else if (k == Py_None) {
                out_ += "null";
            } else if (PyLong_Check(k)) {
                integer(k);
            } else {
                out_.resize(start);
                PyErr_Format(PyExc_TypeError, "keys must be str, int, float, bool or None, not %.100s", Py_TYPE(k)->tp_name);
                throw py::error_already_set();
            }
            out_ += '"';
        }
        if (seen) seen->emplace_back(out_, start, out_.size() - start);
    }

    void member(PyObject* k, PyObject* v, bool first, std::vector<std::string>* seen) {
        py::object hold_k = py::reinterpret_borrow<py::object>(k), hold_v = py::reinterpret_borrow<py::object>(v);
        if (!first) out_ += ", ";
        key(k, seen);
        out_ += ": ";
        value(v);
    }

    void object(PyObject* o) {
        if (PyDict_Size(o) == 0) {
            out_ += "{}";
            return;
        }
        mark(o);
        out_ += '{';
        // Distinct str keys are written distinctly; a dict with other keys, or one that gives its own
        // items, may name a key twice, which the text read back would not keep.
        std::vector<std::string> seen;
        bool exact = PyDict_CheckExact(o);
        bool plain_keys = exact;
        if (exact) {
            PyObject *k, *v;
            Py_ssize_t pos = 0;
            while (plain_keys && PyDict_Next(o, &pos, &k, &v)) plain_keys = PyUnicode_Check(k);
        }
        std::vector<std::string>* keys = plain_keys ? nullptr : &seen;
        if (exact && (PY_VERSION_HEX >= 0x030C0000 || scalars_only(o))) {
            // The dict as it stands, as json reads an exact dict from 3.12 on; before, json reads
            // a copy of its items, which is the same while no value runs app code.
            PyObject *k, *v;
            Py_ssize_t pos = 0;
            for (bool first = true; PyDict_Next(o, &pos, &k, &v); first = false) member(k, v, first, keys);
            out_ += '}';
            unmark();
            check_alike(seen);
            return;
        }
        py::object items = kt::steal(PyMapping_Items(o));
        for (Py_ssize_t i = 0; i < PyList_GET_SIZE(items.ptr()); ++i) {
            py::object item = py::reinterpret_borrow<py::object>(PyList_GET_ITEM(items.ptr(), i));
            if (!PyTuple_Check(item.ptr()) || PyTuple_GET_SIZE(item.ptr()) != 2)
                throw py::value_error("items must return 2-tuples");
            member(PyTuple_GET_ITEM(item.ptr(), 0), PyTuple_GET_ITEM(item.ptr(), 1), i == 0, keys);
        }
        out_ += '}';
        unmark();
        check_alike(seen);
    }

    // Values that are written without app code running.
    static bool scalars_only(PyObject* o) {
        PyObject *k, *v;
        Py_ssize_t pos = 0;
        while (PyDict_Next(o, &pos, &k, &v))
            if (!(v == Py_None || PyBool_Check(v) || PyUnicode_Check(v) || PyLong_Check(v) || PyFloat_Check(v))) return false;
        return true;
    }

    void check_alike(std::vector<std::string>& seen) {
        if (keys_alike || seen.size() < 2) return;
        std::sort(seen.begin(), seen.end());
        keys_alike = std::adjacent_find(seen.begin(), seen.end()) != seen.end();
    }

    const JsonFallback& fallback_;
    Packer* packer_;
    std::string out_;
    std::deque<std::string> pieces_;
    std::size_t size_ = 0;
    std::vector<PyObject*> path_;
    std::unordered_set<PyObject*> deep_;
};

py::object joined_text(const Writer& w) {
    if (w.size() > static_cast<std::size_t>(PY_SSIZE_T_MAX)) throw std::bad_alloc();
    py::object text = kt::steal(PyUnicode_New(static_cast<Py_ssize_t>(w.size()), 127));
    char* at = static_cast<char*>(PyUnicode_DATA(text.ptr()));
    for (const std::string& piece : w.pieces()) {
        std::memcpy(at, piece.data(), piece.size());
        at += piece.size();
    }
    return text;
}

py::object base64_of(const std::string& data) {
    const std::size_t length = (data.size() + 2) / 3 * 4;
    if (length > static_cast<std::size_t>(PY_SSIZE_T_MAX)) throw std::bad_alloc();
    py::object text = kt::steal(PyUnicode_New(static_cast<Py_ssize_t>(length), 127));
    kalvos::stream::base64_encode_into(data, static_cast<char*>(PyUnicode_DATA(text.ptr())));
    return text;
}

}  // namespace

WrittenInput write_input(py::handle document, const JsonFallback& fallback, bool pack,
                         const std::function<std::optional<uint32_t>()>& mtime) {
    std::unique_ptr<Packer> packer = pack ? std::make_unique<Packer>() : nullptr;
    Writer w(fallback, packer.get());
    w.value(document.ptr());
    w.finish();
    WrittenInput written;
    written.keys_alike = w.keys_alike;
    if (packer && !w.keys_alike && packer->usable()) {
        if (std::optional<uint32_t> stamp = mtime()) {
            std::string stream = packer->finish(*stamp);
            written.encoded = base64_of(stream);
            return written;
        }
    }
    written.encoded = py::none();
    written.text = joined_text(w);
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
