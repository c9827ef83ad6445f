// File: the kit's file value. Its content always lies in a local file: a temporary file of the
// process (new files, data, copies, fetched URLs) or the caller's own path. Streams are the
// interpreter's own io objects over that file, so json, zipfile and xml readers take them directly.
#include "core_module.hpp"
#include "growing_bytes.hpp"
#include "http_internal.hpp"

#include "kalvos/files/storage.hpp"
#include "kalvos/http/download.hpp"
#include "kalvos/interruption.hpp"
#include "kt/app_text.hpp"
#include "kt/kt.hpp"

#include <pthread.h>
#include <unistd.h>

#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace kalvos::core {
namespace {

enum class Kind { Url, Path, Data, Local };

// The fetch state of every URL file is guarded by one lock, held only to read and set a few fields:
// never while the network is waited on or Python code runs (a signal handler that reads the same
// File would wait for itself). A forked child gets a fresh lock: the fork waits until the lock is
// free, and the condition's waiters are threads that the child does not have.
struct FetchLock {
    std::mutex mutex;
    std::condition_variable changed;
};
FetchLock* g_fetch = new FetchLock;  // never freed: a child drops its parent's copy as it is

[[maybe_unused]] const int g_fetch_atfork = ::pthread_atfork([] { g_fetch->mutex.lock(); },
                                                             [] { g_fetch->mutex.unlock(); },
                                                             [] { g_fetch = new FetchLock; });

pid_t g_import_pid = 0;
py::handle g_remove_storage;  // the exit handler, kept for the process

// A file of this process's storage. A forked child's first one also arranges the removal of the
// child's own directory when a multiprocessing worker ends, since it leaves by os._exit, which skips
// atexit; every other process removes it in the atexit handler.
std::shared_ptr<files::TempFile> new_storage() {
    const bool first = !files::has_process_directory();
    auto file = std::make_shared<files::TempFile>();
    if (first && ::getpid() != g_import_pid) {
        py::object util = py::reinterpret_steal<py::object>(PyImport_GetModule(kt::interned("multiprocessing.util")));
        if (!util) {
            if (PyErr_Occurred()) throw py::error_already_set();
        } else {
            kt::get(util, "Finalize")(py::none(), g_remove_storage, py::arg("exitpriority") = -100);
        }
    }
    return file;
}

struct FileState {
    Kind kind = Kind::Local;
    std::shared_ptr<files::TempFile> storage;  // owned content, or the fetched copy of a URL
    std::string path;                           // the caller's path (Kind::Path)
    std::string url;
    std::vector<std::pair<std::string, std::string>> headers;
    // The running fetch of a URL (under g_fetch): one per file, however many threads read it.
    bool fetching = false;
    pid_t fetch_pid = 0;
    std::thread::id fetch_thread;
    unsigned attempt = 0;

    // The local file holding the content; for a URL it is fetched on first use. Called with the GIL.
    std::string local_path() {
        if (kind == Kind::Path) return path;
        if (kind != Kind::Url) return storage->path();
        for (;;) {
            std::string ready;
            unsigned mine = 0;
            switch (next_step(ready, mine)) {
            case Step::Ready:
                return ready;
            case Step::Reentered:
                kt::raise(PyExc_RuntimeError,
                          "This File is being fetched by the code that this call interrupted; read it after that fetch");
            case Step::Wait: {
                // Ctrl-C ends the wait for another thread's fetch as it ends a fetch of this one.
                kt::ReleasedGil nogil;
                std::unique_lock lock(g_fetch->mutex);
                interruption::wait(g_fetch->changed, lock, [&] { return storage || !fetching || fetch_pid != ::getpid(); });
                break;
            }
            case Step::Fetch: {
                std::shared_ptr<files::TempFile> fetched;
                try {
                    fetched = new_storage();
                    kt::ReleasedGil nogil;
                    http::download_to_file(url, headers, fetched->path());
                } catch (...) {
                    finish_fetch(mine, nullptr);
                    throw;
                }
                finish_fetch(mine, std::move(fetched));
                break;
            }
            }
        }
    }

    // Downloads a URL that is neither fetched nor being fetched into `path`, leaving this file
    // unfetched; false (nothing done) for every other file. Called with the GIL.
    bool download_unfetched(const std::string& target) {
        if (kind != Kind::Url) return false;
        {
            std::lock_guard lock(g_fetch->mutex);
            if (storage || (fetching && fetch_pid == ::getpid())) return false;
        }
        kt::ReleasedGil nogil;
        http::download_to_file(url, headers, target);
        return true;
    }

private:
    enum class Step { Ready, Fetch, Wait, Reentered };

    Step next_step(std::string& ready, unsigned& mine) {
        std::lock_guard lock(g_fetch->mutex);
        if (storage) {
            ready = storage->path();
            return Step::Ready;
        }
        // A fetch of another process is one that a thread of the parent ran: it did not come along.
        if (fetching && fetch_pid == ::getpid())
            return fetch_thread == std::this_thread::get_id() ? Step::Reentered : Step::Wait;
        fetching = true;
        fetch_pid = ::getpid();
        fetch_thread = std::this_thread::get_id();
        mine = ++attempt;
        return Step::Fetch;
    }

    void finish_fetch(unsigned mine, std::shared_ptr<files::TempFile> fetched) {
        std::lock_guard lock(g_fetch->mutex);
        if (attempt == mine) {
            fetching = false;
            if (fetched) storage = std::move(fetched);
        }
        g_fetch->changed.notify_all();
    }
};

using State = std::shared_ptr<FileState>;

py::handle g_kind_members[4];

constexpr const char* kStateKey = "_state";
constexpr const char* kCapsuleName = "kalvos.core.FileState";

py::dict instance_dict(py::handle self) {
    py::object d = kt::get(self, "__dict__");
    if (!PyDict_Check(d.ptr())) kt::raise_type_error("File.__dict__ must be a dict, not " + kt::type_name(d));
    return py::reinterpret_steal<py::dict>(d.release());
}

// The state behind a File, or null for an object that has none. Shared: an operation keeps it
// alive even when Python code it runs (a signal handler, another thread) drops the File's own entry.
State find_state(py::handle self) {
    py::dict d = instance_dict(self);
    py::object capsule = py::reinterpret_borrow<py::object>(kt::item(d, kStateKey));
    if (!capsule || !PyCapsule_IsValid(capsule.ptr(), kCapsuleName)) return nullptr;
    return *static_cast<State*>(PyCapsule_GetPointer(capsule.ptr(), kCapsuleName));
}

State state_of(py::handle self) {
    State st = find_state(self);
    if (!st) kt::raise_value_error("This File has no content: it was not made by File(), from_data, from_path or from_url");
    return st;
}

void attach(py::handle self, std::unique_ptr<FileState> st) {
    auto holder = std::make_unique<State>(std::move(st));
    py::capsule capsule(holder.get(), kCapsuleName, [](PyObject* c) {
        delete static_cast<State*>(PyCapsule_GetPointer(c, kCapsuleName));
    });
    holder.release();
    kt::put(instance_dict(self), kStateKey, capsule);
}

// A path as the file system holds it (any bytes) in the interpreter's form of file names, so that a
// name that is not UTF-8 still reads back as the os module gives it.
py::object path_text(const std::string& path) {
    return kt::steal(PyUnicode_DecodeFSDefaultAndSize(path.data(), static_cast<Py_ssize_t>(path.size())));
}

// Failures of the file system become OSError (FileNotFoundError and so on) naming the path; the
// HTTP errors of a fetch go through the translators that the HTTP layer registers.
[[noreturn]] void raise_os_error(int code, const std::string& what, const std::string* path) {
    py::object err = path ? py::handle(PyExc_OSError)(code, what, path_text(*path)) : py::handle(PyExc_OSError)(code, what);
    kt::raise_instance(err);
}

// Other native exceptions (the fetch's) leave the body and meet the registered translators there.
template <typename F>
py::object run(F&& f) {
    try {
        return f();
    } catch (const files::FileError& e) {
        raise_os_error(e.code().value(), e.what(), &e.path());
    } catch (const std::system_error& e) {
        raise_os_error(e.code().value(), e.what(), nullptr);
    }
}

py::object new_instance(py::handle cls, std::unique_ptr<FileState> st) {
    py::object self = kt::steal(
        PyObject_CallMethodOneArg(reinterpret_cast<PyObject*>(&PyBaseObject_Type), kt::interned("__new__"), cls.ptr()));
    attach(self, std::move(st));
    return self;
}

std::unique_ptr<FileState> owned(Kind kind) {
    auto st = std::make_unique<FileState>();
    st->kind = kind;
    st->storage = new_storage();
    return st;
}

py::object io_open(const std::string& path, const char* mode, py::handle encoding = py::none()) {
    static py::handle open = py::object(py::module_::import("io").attr("open")).release();
    py::object name = path_text(path);
    if (encoding.is_none()) return open(name, mode);
    return open(name, mode, py::arg("encoding") = encoding);
}

// Streams on the kit's own storage read and write from byte 0 without truncating; the caller's path
// and a URL's fetched copy are only read.
const char* stream_mode(const FileState& st, bool binary) {
    const bool writable = st.kind == Kind::Data || st.kind == Kind::Local;
    if (binary) return writable ? "r+b" : "rb";
    return writable ? "r+" : "r";
}

// The whole content as one bytes object, however much longer or shorter the file turns out than
// stat() said, the content held once.
py::object read_all(FileState& st) {
    const std::string path = st.local_path();
    // The size stat() tells is read straight into the bytes object handed back. Only a file that
    // turns out longer moves to a growing buffer, and one that turns out shorter is copied to its size.
    py::object exact;
    std::size_t exact_size = 0;
    GrowingBytes grown;
    bool growing = false;
    std::size_t got;
    {
        kt::ReleasedGil nogil;
        got = files::read_to_end(path, [&](std::size_t size) -> char* {
            if (growing) return grown.room(size);
            if (!exact) {
                const kt::HeldGil gil;
                exact = kt::steal(PyBytes_FromStringAndSize(nullptr, static_cast<Py_ssize_t>(size)));
                exact_size = size;
                return PyBytes_AS_STRING(exact.ptr());
            }
            char* to = grown.room(size);
            std::memcpy(to, PyBytes_AS_STRING(exact.ptr()), exact_size);
            growing = true;
            const kt::HeldGil gil;
            exact = py::object();
            return to;
        });
    }
    if (growing) return grown.take(got);
    if (got == exact_size) return exact;
    return kt::steal(PyBytes_FromStringAndSize(PyBytes_AS_STRING(exact.ptr()), static_cast<Py_ssize_t>(got)));
}

// A URL's or header's text as it is sent, UTF-8; a lone surrogate is refused with the codec's UnicodeEncodeError.
std::vector<std::pair<std::string, std::string>> header_list(py::handle headers) {
    std::vector<std::pair<std::string, std::string>> out;
    if (headers.is_none()) return out;
    if (!PyMapping_Check(headers.ptr()) || !kt::has(headers, "items"))
        kt::raise_type_error("headers must be a mapping of str to str, not " + kt::type_name(headers) + " (" +
                             kt::repr_text(headers) + ")");
    py::object items = kt::get(headers, "items")();
    for (py::handle item : items) {
        py::object name = item[py::int_(0)];  // owned: the item may be the only holder
        py::object value = item[py::int_(1)];
        if (!PyUnicode_Check(name.ptr()) || !PyUnicode_Check(value.ptr())) {
            kt::raise_type_error("headers must map str to str; got " + kt::repr_text(name) + ": " +
                                 kt::repr_text(value));
        }
        out.emplace_back(kt::utf8_encoded(name), kt::utf8_encoded(value));
    }
    return out;
}

py::object from_data(py::handle cls, py::handle data) {
    return run([&] {
        auto st = owned(Kind::Data);
        if (PyUnicode_Check(data.ptr())) {
            // An ASCII str is its own UTF-8; any other is encoded into a bytes object dropped right
            // after, rather than into a UTF-8 copy cached on the caller's str for its lifetime.
            py::object encoded;
            const char* text;
            Py_ssize_t size = 0;
            if (PyUnicode_IS_ASCII(data.ptr())) {
                text = PyUnicode_AsUTF8AndSize(data.ptr(), &size);
                if (!text) throw py::error_already_set();
            } else {
                encoded = kt::steal(PyUnicode_AsUTF8String(data.ptr()));
                text = PyBytes_AS_STRING(encoded.ptr());
                size = PyBytes_GET_SIZE(encoded.ptr());
            }
            kt::ReleasedGil nogil;
            files::write_file(st->storage->path(), std::string_view(text, static_cast<std::size_t>(size)));
        } else if (PyObject_CheckBuffer(data.ptr())) {
            kt::BufferView view(data, PyBUF_STRIDES | PyBUF_FORMAT);
            if (!PyBuffer_IsContiguous(&view.buffer(), 'C'))
                kt::raise_type_error("File.from_data needs contiguous bytes, not a strided " + kt::type_name(data));
            kt::ReleasedGil nogil;
            files::write_file(st->storage->path(), view.bytes());
        } else {
            kt::raise_type_error("File.from_data expects bytes or str, not " + kt::type_name(data) + " (" +
                                 kt::repr_text(data) + ")");
        }
        return new_instance(cls, std::move(st));
    });
}

py::object from_path(py::handle cls, py::handle path) {
    if (!PyUnicode_Check(path.ptr()) && !PyBytes_Check(path.ptr()) && !kt::has(path, "__fspath__"))
        kt::raise_type_error("File.from_path expects a str, bytes or os.PathLike path, not " + kt::type_name(path) +
                             " (" + kt::repr_text(path) + ")");
    // Kept as the file system's bytes: a name that is not UTF-8 is still a name.
    py::object raw = kt::steal(PyOS_FSPath(path.ptr()));
    py::object encoded = kt::steal(PyUnicode_Check(raw.ptr()) ? PyUnicode_EncodeFSDefault(raw.ptr()) : raw.release().ptr());
    auto st = std::make_unique<FileState>();
    st->kind = Kind::Path;
    st->path = encoded.cast<std::string>();
    return new_instance(cls, std::move(st));
}

py::object from_url(py::handle cls, py::handle url, py::handle headers) {
    if (!PyUnicode_Check(url.ptr()))
        kt::raise_type_error("File.from_url expects the URL as str, not " + kt::type_name(url) + " (" +
                             kt::repr_text(url) + ")");
    auto st = std::make_unique<FileState>();
    st->kind = Kind::Url;
    st->url = kt::utf8_encoded(url);
    st->headers = header_list(headers);
    return new_instance(cls, std::move(st));
}

// A URL that nobody has fetched yet goes straight into the copy's storage, so a large document is
// on disk once; a failed download leaves no copy (its storage goes with `out`).
py::object copy(py::handle self) {
    State st = state_of(self);
    return run([&] {
        auto out = owned(Kind::Data);
        if (!st->download_unfetched(out->storage->path())) {
            const std::string from = st->local_path();
            kt::ReleasedGil nogil;
            files::copy_file(from, out->storage->path());
        }
        return new_instance(py::handle(reinterpret_cast<PyObject*>(Py_TYPE(self.ptr()))), std::move(out));
    });
}

py::object kind_member(Kind kind) { return py::reinterpret_borrow<py::object>(g_kind_members[static_cast<int>(kind)]); }

}  // namespace

void bind_files(py::module_& m) {
    g_import_pid = ::getpid();
    // Removed when the interpreter ends; every temporary file of the process lies in it.
    g_remove_storage = kt::make_function(kt::FunctionDecl{kModule, "_remove_file_storage", {}, [] {
                           files::remove_process_directory();
                       }}).release();
    kt::get(py::module_::import("atexit"), "register")(g_remove_storage);

    py::object source_type = kt::make_enum(kModule, "File.SourceType",
                                           {{"URL", py::str("url")},
                                            {"PATH", py::str("path")},
                                            {"DATA", py::str("data")},
                                            {"LOCAL", py::str("local")}});
    const char* names[] = {"URL", "PATH", "DATA", "LOCAL"};
    for (int i = 0; i < 4; ++i) g_kind_members[i] = py::object(source_type.attr(names[i])).release();

    kt::ClassBuilder b(kModule, "File");
    b.doc("A file value. Its content lies in local storage (a temporary file of the process, the "
          "caller's path, or the fetched copy of a URL) and is read through streams.")
        .attr("SourceType", source_type)
        .method("__init__", {kt::arg("self")},
                [](py::handle self) { return run([&] {
                    attach(self, owned(Kind::Local));
                    return py::object(py::none());
                }); })
        .class_method("from_data", {kt::arg("cls"), kt::arg("data").ann("Union[bytes, str]")}, from_data,
                      {"File", "A new File holding exactly `data`; text is stored as UTF-8."})
        .class_method("from_path", {kt::arg("cls"), kt::arg("path").ann("Union[str, bytes, os.PathLike]")}, from_path,
                      {"File", "The file at `path`, read when the File is read."})
        .class_method("from_url",
                      {kt::arg("cls"), kt::arg("url").ann("str"), kt::arg("headers", py::none()).ann("Optional[dict]")},
                      from_url,
                      {"File", "The resource at `url`, fetched with `headers` when the File is first read.\n\n"
                               "The content is the whole answer or the read fails, keeping nothing: an error status\n"
                               "raises _HTTPError; an answer that is not whole (a body shorter than its\n"
                               "Content-Length, a Content-Length that is no number of bytes, compressed data that\n"
                               "ends before its end) raises _TransportError, a ConnectionError, once the retries\n"
                               "of a GET are used up."})
        .property("source",
                  [](py::handle self) -> py::object {
                      State st = state_of(self);
                      if (st->kind == Kind::Url) return py::str(st->url);
                      if (st->kind == Kind::Path) return path_text(st->path);
                      // Someone may now open the storage by name: it must stay until the process ends.
                      st->storage->expose();
                      return path_text(st->storage->path());
                  },
                  nullptr, {"str", "The URL, the given path, or the path of the local storage."})
        .property("source_type", [](py::handle self) { return kind_member(state_of(self)->kind); }, nullptr,
                  {"File.SourceType"})
        .method("open_binary", {kt::arg("self")},
                [](py::handle self) {
                    State st = state_of(self);
                    return run([&] { return io_open(st->local_path(), stream_mode(*st, true)); });
                },
                {"BinaryIO", "A new binary stream over the whole content, at byte 0."})
        .method("open", {kt::arg("self"), kt::arg("encoding", py::str("utf-8")).ann("str")},
                [](py::handle self, py::handle encoding) {
                    State st = state_of(self);
                    return run([&] { return io_open(st->local_path(), stream_mode(*st, false), encoding); });
                },
                {"TextIO", "A new text stream over the content, at its start."})
        .method("getvalue_binary", {kt::arg("self")},
                [](py::handle self) {
                    State st = state_of(self);
                    return run([&] { return read_all(*st); });
                },
                {"bytes", "The whole content."})
        .method("getvalue", {kt::arg("self")},
                [](py::handle self) {
                    State st = state_of(self);
                    return run([&] {
                        py::object raw = read_all(*st);
                        return kt::steal(
                            PyUnicode_DecodeUTF8(PyBytes_AS_STRING(raw.ptr()), PyBytes_GET_SIZE(raw.ptr()), "strict"));
                    });
                },
                {"str", "The whole content as UTF-8 text."})
        .method("copy", {kt::arg("self")}, copy, {"File", "An independent File with the same content."})
        .method("__repr__", {kt::arg("self")}, [](py::handle self) -> py::object {
            if (!kt::item(instance_dict(self), kStateKey)) return py::str("File(<no content>)");
            State st = state_of(self);
            py::object kind = kind_member(st->kind);
            if (st->kind == Kind::Url) return py::str("File(source_type={}, url={!r})").format(kind, st->url);
            if (st->kind == Kind::Path) return py::str("File(source_type={}, path={!r})").format(kind, path_text(st->path));
            return py::str("File(source_type={})").format(kind);
        });
    m.attr("File") = b.build_plain();
}

}  // namespace kalvos::core
