// Streamed request bodies: _MultipartEncoder and bodies read from Python file objects.
#include "http_internal.hpp"

#include "kt/app_text.hpp"
#include "kt/collected.hpp"
#include "kt/kt.hpp"
#include "kt/text.hpp"

#include <algorithm>
#include <cstring>
#include <deque>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace kalvos::core {

namespace {

using kalvos::http::BodySource;

// Reads a Python binary file object from `start` (its position when made, or byte 0).
class PyStreamSource : public BodySource {
public:
    PyStreamSource(py::handle file, bool from_zero) : file_(py::reinterpret_borrow<py::object>(file)) {
        if (!kt::has(file_, "read")) throw py::type_error("A streamed body needs a file object with read()");
        py::object seekable = kt::get_optional(file_, "seekable");
        seekable_ = seekable && kt::has(file_, "seek") && kt::truthy(seekable());
        if (!seekable_) return;
        start_ = from_zero ? 0 : file_.attr("tell")().cast<long long>();
        long long end = file_.attr("seek")(0, 2).cast<long long>();
        file_.attr("seek")(start_);
        length_ = static_cast<std::uint64_t>(end > start_ ? end - start_ : 0);
    }

    ~PyStreamSource() override {
        kt::HeldGil gil;
        file_ = py::object();
    }

    std::size_t read(char* buffer, std::size_t size) override {
        // The request announced the length the stream had when it began: no more goes out, and a
        // stream that ends before it would leave the server waiting for the rest.
        if (length_) size = static_cast<std::size_t>(std::min<std::uint64_t>(size, *length_ - sent_));
        if (size == 0) return 0;
        kt::HeldGil gil;
        py::object chunk = file_.attr("read")(size);
        if (!kt::exports_buffer(chunk))
            throw py::type_error(std::string("A streamed body must read bytes, not ") + Py_TYPE(chunk.ptr())->tp_name);
        kt::BufferView view(chunk);
        std::size_t n = static_cast<std::size_t>(view.size());
        if (n > size) throw py::value_error("The body stream returned more bytes than asked for");
        std::memcpy(buffer, view.data(), n);
        if (n == 0 && length_ && sent_ < *length_)
            throw py::value_error("The body stream ended after " + std::to_string(sent_) + " of the " +
                                  std::to_string(*length_) + " bytes it had when the request began");
        sent_ += n;
        return n;
    }

    bool rewind() override {
        if (!seekable_) return false;
        kt::HeldGil gil;
        file_.attr("seek")(start_);
        sent_ = 0;
        return true;
    }

    std::optional<std::uint64_t> length() const override { return length_; }

private:
    py::object file_;
    bool seekable_ = false;
    long long start_ = 0;
    std::optional<std::uint64_t> length_;
    std::uint64_t sent_ = 0;  // bytes read since the start
};

struct MultipartEncoder {
    py::object fields;
    py::object file;
    std::string boundary;
    std::string head;  // the field parts and the head of the file part
    std::string tail;  // the end of the file part and the closing boundary

    int traverse(visitproc visit, void* arg) const {
        Py_VISIT(fields.ptr());
        Py_VISIT(file.ptr());
        return 0;
    }
    // The body is made already; a cleared encoder refuses to be read as one without a file does.
    void clear() {
        fields = py::none();
        file = py::none();
    }
};

// The encoder's body: its head, the file from byte 0, its tail.
class EncoderSource : public BodySource {
public:
    explicit EncoderSource(const MultipartEncoder& e)
        : head_(e.head), tail_(e.tail), file_(e.file, /*from_zero=*/true) {}

    std::size_t read(char* buffer, std::size_t size) override {
        while (phase_ < 3) {
            if (phase_ == 1) {
                std::size_t n = file_.read(buffer, size);
                if (n) return n;
                phase_ = 2;
                offset_ = 0;
                continue;
            }
            const std::string& part = phase_ == 0 ? head_ : tail_;
            if (offset_ < part.size()) {
                std::size_t n = std::min(size, part.size() - offset_);
                std::memcpy(buffer, part.data() + offset_, n);
                offset_ += n;
                return n;
            }
            ++phase_;
            offset_ = 0;
        }
        return 0;
    }

    bool rewind() override {
        if (!file_.rewind()) return false;
        phase_ = 0;
        offset_ = 0;
        return true;
    }

    std::optional<std::uint64_t> length() const override {
        auto n = file_.length();
        if (!n) return std::nullopt;
        return *n + head_.size() + tail_.size();
    }

private:
    std::string head_, tail_;
    PyStreamSource file_;
    int phase_ = 0;
    std::size_t offset_ = 0;
};

// A form-data body made while the request is prepared: the heads and short values are written here,
// the content of a bytes value is read where it lies (the value is held until the body goes), so a
// large file part is never copied. Read without the GIL: bytes do not change.
class PartsSource : public BodySource {
public:
    PartsSource() = default;
    PartsSource(const PartsSource&) = delete;
    PartsSource& operator=(const PartsSource&) = delete;
    ~PartsSource() override {
        kt::HeldGil gil;
        kept_.clear();
    }

    void text(std::string_view s) { pending_ += s; }
    void borrow(py::handle bytes) {
        char* data = nullptr;
        Py_ssize_t size = 0;
        kt::check(PyBytes_AsStringAndSize(bytes.ptr(), &data, &size));
        kept_.push_back(py::reinterpret_borrow<py::object>(bytes));
        flush();
        add(std::string_view(data, static_cast<std::size_t>(size)));
    }
    void finish() { flush(); }

    std::size_t read(char* buffer, std::size_t size) override {
        std::size_t n = 0;
        while (n < size && index_ < pieces_.size()) {
            std::string_view piece = pieces_[index_];
            std::size_t take = std::min(size - n, piece.size() - offset_);
            std::memcpy(buffer + n, piece.data() + offset_, take);
            n += take;
            offset_ += take;
            if (offset_ == piece.size()) {
                ++index_;
                offset_ = 0;
            }
        }
        return n;
    }

    bool rewind() override {
        index_ = offset_ = 0;
        return true;
    }

    std::optional<std::uint64_t> length() const override { return total_; }

private:
    void add(std::string_view piece) {
        if (piece.empty()) return;
        pieces_.push_back(piece);
        total_ += piece.size();
    }
    void flush() {
        if (pending_.empty()) return;
        owned_.push_back(std::move(pending_));
        pending_.clear();
        add(owned_.back());
    }

    std::deque<std::string> owned_;  // a deque: its strings stay where they are as it grows
    std::vector<py::object> kept_;
    std::vector<std::string_view> pieces_;
    std::string pending_;
    std::size_t index_ = 0, offset_ = 0;
    std::uint64_t total_ = 0;
};

// Form-data names are quoted; a quote or line break in them is percent-encoded as browsers do.
std::string quoted(const std::string& s) {
    std::string out = "\"";
    for (char c : s) {
        if (c == '"') out += "%22";
        else if (c == '\r') out += "%0D";
        else if (c == '\n') out += "%0A";
        else out += c;
    }
    return out + "\"";
}

// The head of one part, from its "--boundary" line to the blank line before its content.
std::string multipart_part_head(const std::string& boundary, const std::string& name, const std::string* filename,
                                const std::string* content_type) {
    std::string h = "--" + boundary + "\r\nContent-Disposition: form-data; name=" + quoted(name);
    if (filename) h += "; filename=" + quoted(*filename);
    h += "\r\n";
    if (content_type) h += "Content-Type: " + *content_type + "\r\n";
    return h + "\r\n";
}

// A part's text as it is sent: bytes as they are, a str or a number in UTF-8 (a lone surrogate
// refused with the codec's UnicodeEncodeError).
std::string form_text(py::handle v, const char* what) {
    if (PyBytes_Check(v.ptr())) return py::reinterpret_borrow<py::bytes>(v).cast<std::string>();
    if (PyUnicode_Check(v.ptr())) return kt::utf8_encoded(v);
    if (PyBool_Check(v.ptr()) || PyLong_Check(v.ptr()) || PyFloat_Check(v.ptr())) return kt::utf8_encoded(py::str(v));
    throw py::type_error(std::string(what) + " must be str, bytes or a number, not " + Py_TYPE(v.ptr())->tp_name);
}

// (name, value) pairs of a mapping or of a sequence of pairs.
py::list pairs_of(py::handle fields) { return py::list(items_of(fields)); }

const std::string kOctetStream = "application/octet-stream";

// A file part's content: a bytes object to borrow, or text made of the value.
struct FileContent {
    py::object bytes;
    std::string text;
};

FileContent file_content(py::handle v) {
    if (py::object read = kt::get_optional(v, "read")) {
        py::object data = read();
        if (PyUnicode_Check(data.ptr())) return {py::object(), kt::utf8_encoded(data)};
        return {py::bytes(data), {}};
    }
    if (PyBytes_Check(v.ptr())) return {py::reinterpret_borrow<py::object>(v), {}};
    return {py::object(), form_text(v, "A file's content")};
}

}  // namespace

py::object items_of(py::handle obj) {
    if (py::object items = kt::get_optional(obj, "items")) return items();
    return py::reinterpret_borrow<py::object>(obj);
}

py::tuple pair_of(py::handle item, const char* what) {
    if (PyTuple_Check(item.ptr()) || PyList_Check(item.ptr())) {
        py::tuple kv = py::tuple(py::reinterpret_borrow<py::object>(item));
        if (kv.size() == 2) return kv;
    }
    kt::raise_value_error(std::string(what) + " must be a mapping or a sequence of (name, value) pairs; got the item " +
                          kt::repr_text(item));
}

std::string new_boundary() {
    static thread_local std::mt19937_64 rng{std::random_device{}()};
    static constexpr char kHex[] = "0123456789abcdef";
    std::string b;
    for (int i = 0; i < 32; ++i) b += kHex[rng() & 0xF];
    return b;
}

std::unique_ptr<BodySource> multipart_form_body(py::handle data, py::handle files, const std::string& boundary) {
    auto body = std::make_unique<PartsSource>();
    if (!data.is_none()) {
        for (py::handle item : pairs_of(data)) {
            py::tuple kv = pair_of(item, "Form fields");
            std::string name = form_text(kv[0], "A form field name");
            py::list values;
            if (PyList_Check(kv[1].ptr()) || PyTuple_Check(kv[1].ptr())) values = py::list(py::reinterpret_borrow<py::object>(kv[1]));
            else values.append(kv[1]);
            for (py::handle v : values) {
                if (v.is_none()) continue;  // a field without a value is left out, as in a urlencoded form
                body->text(multipart_part_head(boundary, name, nullptr, nullptr));
                body->text(form_text(v, "A form field value"));
                body->text("\r\n");
            }
        }
    }
    for (py::handle item : pairs_of(files)) {
        py::tuple kv = pair_of(item, "files");
        std::string name = form_text(kv[0], "A file field name");
        std::string filename = name, content_type = kOctetStream;
        FileContent content;
        py::handle given = kv[1];
        if (PyTuple_Check(given.ptr()) || PyList_Check(given.ptr())) {
            py::tuple t = py::tuple(py::reinterpret_borrow<py::object>(given));
            if (t.size() < 2) throw py::value_error("A file given as a tuple needs (filename, content[, content_type])");
            if (!t[0].is_none()) filename = form_text(t[0], "A file name");
            content = file_content(t[1]);
            if (t.size() > 2 && !t[2].is_none()) {
                content_type = form_text(t[2], "A content type");
                // It goes into the part's head as it is: a line break would start a header of its own.
                if (content_type.find_first_of("\r\n\0", 0, 3) != std::string::npos)
                    kt::raise_value_error("A content type must be one line without NUL, not " + kt::repr_text(t[2]));
            }
        } else {
            content = file_content(given);
        }
        body->text(multipart_part_head(boundary, name, &filename, &content_type));
        if (content.bytes) body->borrow(content.bytes);
        else body->text(content.text);
        body->text("\r\n");
    }
    body->text("--" + boundary + "--\r\n");
    body->finish();
    return body;
}

bool is_multipart_encoder(py::handle obj) { return py::isinstance<MultipartEncoder>(obj); }

std::unique_ptr<BodySource> encoder_source(py::handle encoder) {
    return std::make_unique<EncoderSource>(encoder.cast<const MultipartEncoder&>());
}

std::string encoder_content_type(py::handle encoder) {
    return "multipart/form-data; boundary=" + encoder.cast<const MultipartEncoder&>().boundary;
}

std::unique_ptr<BodySource> python_stream_source(py::handle file) {
    return std::make_unique<PyStreamSource>(file, /*from_zero=*/false);
}

void bind_http_multipart(py::module_& m) {
    py::class_<MultipartEncoder> cls(m, "_MultipartEncoder",
                                     "A multipart/form-data body of upload fields and one file, read while it is sent.",
                                     kt::collected<MultipartEncoder>());
    cls.def(py::init([](py::object fields, py::object file) {
                if (!kt::has(file, "read"))
                    kt::raise_type_error("_MultipartEncoder needs a binary file object, not " + kt::type_name(file) + " (" +
                                         kt::repr_text(file) + ")");
                MultipartEncoder e;
                e.fields = fields;
                e.file = file;
                e.boundary = new_boundary();
                for (py::handle item : pairs_of(fields)) {
                    py::tuple kv = pair_of(item, "The upload fields");
                    e.head += multipart_part_head(e.boundary, form_text(kv[0], "A form field name"), nullptr, nullptr);
                    e.head += form_text(kv[1], "A form field value");
                    e.head += "\r\n";
                }
                const std::string file_name = "file";
                e.head += multipart_part_head(e.boundary, file_name, &file_name, &kOctetStream);
                e.tail = "\r\n--" + e.boundary + "--\r\n";
                return e;
            }),
            py::arg("fields"), py::arg("file"))
        .def_property_readonly("content_type",
                               [](const MultipartEncoder& e) { return "multipart/form-data; boundary=" + e.boundary; })
        .def_property_readonly("boundary_value", [](const MultipartEncoder& e) { return e.boundary; })
        .def_property_readonly("fields", [](const MultipartEncoder& e) { return e.fields; })
        .def_property_readonly("len", [](const MultipartEncoder& e) -> py::object {
            // The body's size in bytes; None when the file cannot seek.
            auto n = EncoderSource(e).length();
            return n ? py::object(py::int_(*n)) : py::object(py::none());
        });
    kt::front_pybind11_init(cls, {kt::arg("self"), kt::arg("fields").ann("Mapping[str, Any]"), kt::arg("file").ann("BinaryIO")});
}

}  // namespace kalvos::core
