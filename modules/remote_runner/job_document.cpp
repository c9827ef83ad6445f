// The job document of RemoteRunner: built in memory from _generate_job_content (the dictionary form)
// or written as text into a File by _write_job_content (the multipart form), then uploaded.
#include "remote_runner_module.hpp"

#include "kalvos/stream/base64.hpp"

#include "kt/app_text.hpp"
#include "kt/json.hpp"

#include <sys/mman.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

namespace kalvos::remote_runner {

namespace {

constexpr Py_ssize_t kFileChunk = 59049;  // 3**10: whole base64 groups, so the pieces join unpadded

// Text kept in blocks mapped from the system, each given back to it as soon as it has been copied
// out: heap blocks would stay with the allocator and be held twice while the text is copied.
class BlockText {
public:
    BlockText() = default;
    BlockText(const BlockText&) = delete;
    BlockText& operator=(const BlockText&) = delete;
    ~BlockText() {
        for (char* b : blocks_)
            if (b) munmap(b, kBlock);
    }

    void append(std::string_view text) {
        while (!text.empty()) {
            if (used_ == kBlock || blocks_.empty()) {
                void* b = mmap(nullptr, kBlock, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
                if (b == MAP_FAILED) throw std::bad_alloc();
                blocks_.push_back(static_cast<char*>(b));
                used_ = 0;
            }
            std::size_t n = std::min(text.size(), kBlock - used_);
            std::memcpy(blocks_.back() + used_, text.data(), n);
            used_ += n;
            size_ += n;
            text.remove_prefix(n);
        }
    }

    std::size_t size() const { return size_; }

    // Copies the whole text to `out`, unmapping each block once it is copied.
    void move_to(char* out) {
        for (std::size_t i = 0; i < blocks_.size(); ++i) {
            std::size_t n = i + 1 == blocks_.size() ? used_ : kBlock;
            std::memcpy(out, blocks_[i], n);
            out += n;
            munmap(blocks_[i], kBlock);
            blocks_[i] = nullptr;
        }
    }

private:
    static constexpr std::size_t kBlock = std::size_t(1) << 20;
    std::vector<char*> blocks_;
    std::size_t used_ = 0, size_ = 0;
};

// The JSON text of `value` as bytes, held about once on the way: the writer's pieces wait in blocks
// until the size is known, then go into the bytes object one block at a time. The text is json.dumps's
// at its defaults, a mapping subclass read through its items() as json's encoder reads it.
py::object json_bytes(py::handle value) {
    BlockText text;
    kt::JsonDefault as_json_dumps;
    kt::json_dump(value, [&text](std::string_view piece) { text.append(piece); }, as_json_dumps);
    py::object out = kt::steal(PyBytes_FromStringAndSize(nullptr, static_cast<Py_ssize_t>(text.size())));
    text.move_to(PyBytes_AS_STRING(out.ptr()));
    return out;
}

// A member the runner writes bare into the multipart form: a number as JSON writes it, whatever its
// type's own text form (a NaN has none, and is refused before anything is sent), a text as its own
// characters; anything else as str() gives it. What the stream cannot encode its writer refuses.
py::object bare_text(py::handle value, const char* what) {
    if (std::optional<std::string> number = kt::json_number(value, what)) return kt::str_from_utf8(*number);
    if (PyUnicode_Check(value.ptr())) return kt::steal(PyUnicode_FromObject(value.ptr()));
    return kt::str(value);
}

py::object job_content(py::handle self) {
    py::object record = kt::get(self, "_generate_job_content")();
    py::object data = kt::get(record, "_serialize")();
    py::object out = kt::steal(PyObject_CallOneArg(reinterpret_cast<PyObject*>(&PyDict_Type), data.ptr()));
    kt::put(out, "version", kt::get(self, "_version"));
    return out;
}

py::object get_job_content(py::handle self, py::handle timeout) {
    if (!kt::truthy(kt::get(self, "_multipart_job_content"))) {
        py::object content = kt::get(self, "_job_content");
        py::object out = kt::steal(PyObject_CallOneArg(reinterpret_cast<PyObject*>(&PyDict_Type), content.ptr()));
        kt::put(out, "execution_timeout", timeout);
        return out;
    }
    py::object file = core_module().get("File")();
    py::object w = kt::get(file, "open")(py::arg("encoding") = "utf-8");
    try {
        kt::get(w, "write")("{");
        kt::get(self, "_write_job_content")(w);
        py::object version = bare_text(kt::get(self, "_version"), "version");
        py::object time_out = bare_text(timeout, "execution_timeout");
        kt::get(w, "write")(kt::steal(PyUnicode_FromFormat(", \"version\": %U, \"execution_timeout\": %U}", version.ptr(),
                                                           time_out.ptr())));
    } catch (py::error_already_set& e) {
        py::object pending = kt::exception_object(e);
        kt::get(w, "close")();
        kt::raise_instance(pending);
    }
    kt::get(w, "close")();
    return file;
}

void check_upload(py::handle response) {
    py::object status = kt::get(response, "status_code");
    int overflow = 0;  // a status beyond a long is no 204, and no error of its own
    if (!PyLong_Check(status.ptr()) || PyLong_AsLongAndOverflow(status.ptr(), &overflow) != 204)
        kt::raise(PyExc_ValueError, "Sending job to external program has failed.");
}

py::object upload_job_content(py::handle upload_url, py::handle upload_data, py::handle job_content) {
    py::object headers = core_module().get("_get_requests_user_agent_header")();
    py::object session = kt::get(core_module().get("_Context"), "session_with_retries");
    if (kt::isinstance(job_content, core_module().get("File"))) {
        py::object stream = kt::get(job_content, "open_binary")();
        py::object response;
        try {
            py::object encoder = core_module().get("_MultipartEncoder")(upload_data, stream);
            py::dict h;
            kt::put(h, "Content-Type", kt::get(encoder, "content_type"));
            kt::check(PyDict_Update(h.ptr(), headers.ptr()));
            response = kt::get(session, "post")(upload_url, py::arg("data") = encoder, py::arg("timeout") = 10,
                                                py::arg("headers") = h);
        } catch (py::error_already_set& e) {
            py::object pending = kt::exception_object(e);
            kt::get(stream, "close")();
            kt::raise_instance(pending);
        }
        kt::get(stream, "close")();
        check_upload(response);
        return py::none();
    }
    py::dict files;
    kt::put(files, "file", json_bytes(job_content));
    check_upload(kt::get(session, "post")(upload_url, py::arg("data") = upload_data, py::arg("timeout") = 10,
                                          py::arg("headers") = headers, py::arg("files") = files));
    return py::none();
}

// The source is written whole from its first byte and left where it stood.
py::object write_file_content_to_file(py::handle file_to, py::handle file_from, py::handle encoding,
                                      py::handle base64_encoding) {
    py::object position = kt::get(file_from, "tell")();
    kt::get(file_from, "seek")(0);
    if (!PyUnicode_Check(encoding.ptr())) kt::raise_type_error("encoding must be str, not " + kt::type_name(encoding));
    const char* codec = PyUnicode_AsUTF8(encoding.ptr());
    if (!codec) throw py::error_already_set();
    py::object read = kt::get(file_from, "read"), write = kt::get(file_to, "write");
    bool base64 = kt::truthy(base64_encoding);
    // Plain text is decoded across chunk borders, so a character that a border splits still decodes.
    py::object decoder = base64 ? py::object() : codecs_module().get("getincrementaldecoder")(encoding)();
    std::string encoded;
    for (;;) {
        py::object chunk = read(kFileChunk);
        std::string_view bytes = bytes_view(chunk, "A chunk read from file_from");
        if (bytes.empty()) break;
        py::object text;
        if (base64) {
            encoded.clear();
            stream::base64_encode(bytes, encoded);
            text = kt::steal(PyUnicode_Decode(encoded.data(), static_cast<Py_ssize_t>(encoded.size()), codec, "strict"));
        } else {
            text = kt::get(decoder, "decode")(chunk);
        }
        write(text);
    }
    if (decoder) {
        py::object rest = kt::get(decoder, "decode")(py::bytes(), py::bool_(true));
        if (kt::len(rest) > 0) write(rest);
    }
    kt::get(file_from, "seek")(position);
    return py::none();
}

}  // namespace

void add_job_content_ops(kt::ClassBuilder& b) {
    b.property("_job_content", job_content, nullptr, {"dict", "The analysis's job members with the content version."})
        .method("_generate_job_content", {kt::arg("self")},
                [](py::handle) -> py::object { kt::raise_not_implemented(); },
                {"_JobContent", "The specific job content is generated in the inheriting class."})
        .method("_write_job_content", {kt::arg("self"), kt::arg("w").ann("TextIO")},
                [](py::handle, py::handle) -> py::object { kt::raise_not_implemented(); },
                {"None", "Write without the opening and closing bracket!"})
        .method("_get_job_content", {kt::arg("self"), kt::arg("timeout").ann("int")}, get_job_content,
                {"Union[File, dict]", "The job document: a File in the multipart form, else a dictionary."})
        .static_method("_upload_job_content",
                       {kt::arg("upload_url").ann("str"), kt::arg("upload_data").ann("dict"),
                        kt::arg("job_content").ann("Union[File, dict]")},
                       upload_job_content, {"None", "Sends the job document to the storage address of the job."})
        .static_method("_write_file_content_to_file",
                       {kt::arg("file_to").ann("TextIO"), kt::arg("file_from").ann("BinaryIO"),
                        kt::kwonly("encoding", py::str("utf-8")).ann("str"),
                        kt::kwonly("base64_encoding", py::bool_(false)).ann("bool")},
                       write_file_content_to_file, {"None", "Write the content of file_from to file_to in chunks."});
}

}  // namespace kalvos::remote_runner
