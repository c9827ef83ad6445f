// File: the kit's file value. Its content always lies in a local file: a temporary file of the
// process (new files, data, copies, fetched URLs) or the caller's own path. Streams are the
// interpreter's own io objects over that file, so json, zipfile and xml readers take them directly.
#include "core_module.hpp"
#include "http_internal.hpp"

#include "kalvos/files/storage.hpp"
#include "kalvos/http/download.hpp"
#include "kt/kt.hpp"
#include "kt/text.hpp"

#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace kalvos::core {
namespace {

enum class Kind { Url, Path, Data, Local };

struct FileState {
    Kind kind = Kind::Local;
    std::shared_ptr<files::TempFile> storage;  // owned content, or the fetched copy of a URL
    std::string path;                           // the caller's path (Kind::Path)
    std::string url;
    std::vector<std::pair<std::string, std::string>> headers;
    std::mutex fetch_mutex;  // one fetch per URL file, however many threads read it

    // The local file holding the content; for a URL it is fetched on first use. Called with the GIL.
    std::string local_path() {
        if (kind == Kind::Path) return path;
        if (kind == Kind::Url) {
            // Ctrl-C ends a long download from the main thread as it ends any other request.
            std::function<void()> interruption_check = python_signal_check();
            py::gil_scoped_release nogil;
            std::lock_guard lock(fetch_mutex);
            if (!storage) {
                auto fetched = std::make_shared<files::TempFile>();
                http::download_to_file(url, headers, fetched->path(), interruption_check);
                storage = std::move(fetched);
            }
        }
        return storage->path();
    }
};

py::handle g_file;  // the class
py::handle g_kind_members[4];

constexpr const char* kStateKey = "_state";

FileState& state_of(py::handle self) {
    py::object capsule = py::reinterpret_borrow<py::dict>(self.attr("__dict__"))
                             .attr("get")(kStateKey, py::none());
    if (capsule.is_none() || !PyCapsule_IsValid(capsule.ptr(), "kalvos.core.FileState"))
        kt::raise_value_error("This File has no content: it was not made by File(), from_data, from_path or from_url");
    return *static_cast<FileState*>(PyCapsule_GetPointer(capsule.ptr(), "kalvos.core.FileState"));
}

void attach(py::handle self, std::unique_ptr<FileState> st) {
    py::capsule capsule(st.get(), "kalvos.core.FileState", [](PyObject* c) {
        delete static_cast<FileState*>(PyCapsule_GetPointer(c, "kalvos.core.FileState"));
    });
    st.release();
    self.attr("__dict__")[kStateKey] = capsule;
}

// A path as the file system holds it (any bytes) in the interpreter's form of file names, so that a
// name that is not UTF-8 still reads back as the os module gives it.
py::object path_text(const std::string& path) {
    PyObject* text = PyUnicode_DecodeFSDefaultAndSize(path.data(), static_cast<Py_ssize_t>(path.size()));
    if (!text) throw py::error_already_set();
    return py::reinterpret_steal<py::object>(text);
}

// Failures of the file system become OSError (FileNotFoundError and so on) naming the path; the
// HTTP errors of a fetch go through the translators that the HTTP layer registers.
[[noreturn]] void raise_os_error(int code, const std::string& what, const std::string* path) {
    py::object err = path ? py::handle(PyExc_OSError)(code, what, path_text(*path)) : py::handle(PyExc_OSError)(code, what);
    PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(err.ptr())), err.ptr());
    throw py::error_already_set();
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
    py::object self = py::reinterpret_steal<py::object>(
        PyObject_CallMethod(reinterpret_cast<PyObject*>(&PyBaseObject_Type), "__new__", "O", cls.ptr()));
    if (!self) throw py::error_already_set();
    attach(self, std::move(st));
    return self;
}

std::unique_ptr<FileState> owned(Kind kind) {
    auto st = std::make_unique<FileState>();
    st->kind = kind;
    st->storage = std::make_shared<files::TempFile>();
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

py::object read_all(FileState& st) {
    const std::string path = st.local_path();
    py::gil_scoped_release nogil;
    const std::size_t size = files::file_size(path);
    py::gil_scoped_acquire gil;
    py::object out = py::reinterpret_steal<py::object>(PyBytes_FromStringAndSize(nullptr, static_cast<Py_ssize_t>(size)));
    if (!out) throw py::error_already_set();
    std::size_t got;
    {
        py::gil_scoped_release again;
        got = files::read_file(path, PyBytes_AS_STRING(out.ptr()), size);
    }
    if (got != size) {
        PyObject* raw = out.release().ptr();
        if (_PyBytes_Resize(&raw, static_cast<Py_ssize_t>(got)) != 0) throw py::error_already_set();
        out = py::reinterpret_steal<py::object>(raw);
    }
    return out;
}

std::vector<std::pair<std::string, std::string>> header_list(py::handle headers) {
    std::vector<std::pair<std::string, std::string>> out;
    if (headers.is_none()) return out;
    if (!PyMapping_Check(headers.ptr()) || !py::hasattr(headers, "items"))
        kt::raise_type_error("headers must be a mapping of str to str, not " + kt::type_name(headers) + " (" +
                             kt::repr_text(headers) + ")");
    py::object items = headers.attr("items")();
    for (py::handle item : items) {
        py::handle name = item[py::int_(0)];
        py::handle value = item[py::int_(1)];
        if (!PyUnicode_Check(name.ptr()) || !PyUnicode_Check(value.ptr())) {
            kt::raise_type_error("headers must map str to str; got " + kt::repr_text(name) + ": " +
                                 kt::repr_text(value));
        }
        out.emplace_back(name.cast<std::string>(), value.cast<std::string>());
    }
    return out;
}

py::object file_new(const kt::Args& a) {
    return run([&] {
        attach(a[0], owned(Kind::Local));
        return py::object(py::none());
    });
}

py::object from_data(const kt::Args& a) {
    py::handle data = a[1];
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
                encoded = py::reinterpret_steal<py::object>(PyUnicode_AsUTF8String(data.ptr()));
                if (!encoded) throw py::error_already_set();
                text = PyBytes_AS_STRING(encoded.ptr());
                size = PyBytes_GET_SIZE(encoded.ptr());
            }
            py::gil_scoped_release nogil;
            files::write_file(st->storage->path(), std::string_view(text, static_cast<std::size_t>(size)));
        } else if (PyObject_CheckBuffer(data.ptr())) {
            py::buffer_info view = py::reinterpret_borrow<py::buffer>(data).request();
            if (!PyBuffer_IsContiguous(view.view(), 'C'))
                kt::raise_type_error("File.from_data needs contiguous bytes, not a strided " + kt::type_name(data));
            const auto size = static_cast<std::size_t>(view.size * view.itemsize);
            py::gil_scoped_release nogil;
            files::write_file(st->storage->path(), std::string_view(static_cast<const char*>(view.ptr), size));
        } else {
            kt::raise_type_error("File.from_data expects bytes or str, not " + kt::type_name(data) + " (" +
                                 kt::repr_text(data) + ")");
        }
        return new_instance(a[0], std::move(st));
    });
}

py::object from_path(const kt::Args& a) {
    py::handle path = a[1];
    if (!PyUnicode_Check(path.ptr()) && !PyBytes_Check(path.ptr()) && !PyObject_HasAttrString(path.ptr(), "__fspath__"))
        kt::raise_type_error("File.from_path expects a str, bytes or os.PathLike path, not " + kt::type_name(path) +
                             " (" + kt::repr_text(path) + ")");
    // Kept as the file system's bytes: a name that is not UTF-8 is still a name.
    py::object raw = py::module_::import("os").attr("fsencode")(path);
    auto st = std::make_unique<FileState>();
    st->kind = Kind::Path;
    st->path = raw.cast<std::string>();
    return new_instance(a[0], std::move(st));
}

py::object from_url(const kt::Args& a) {
    py::handle url = a[1];
    if (!PyUnicode_Check(url.ptr()))
        kt::raise_type_error("File.from_url expects the URL as str, not " + kt::type_name(url) + " (" +
                             kt::repr_text(url) + ")");
    auto st = std::make_unique<FileState>();
    st->kind = Kind::Url;
    st->url = url.cast<std::string>();
    st->headers = header_list(a[2]);
    return new_instance(a[0], std::move(st));
}

py::object copy(const kt::Args& a) {
    FileState& st = state_of(a[0]);
    return run([&] {
        const std::string from = st.local_path();
        auto out = owned(Kind::Data);
        {
            py::gil_scoped_release nogil;
            files::copy_file(from, out->storage->path());
        }
        return new_instance(py::handle(reinterpret_cast<PyObject*>(Py_TYPE(a[0].ptr()))), std::move(out));
    });
}

}  // namespace

void bind_files(py::module_& m) {
    // Removed when the interpreter ends; every temporary file of the process lies in it.
    py::module_::import("atexit").attr("register")(kt::make_function(kt::FunctionDecl{
        kModule, "_remove_file_storage", {}, [](const kt::Args&) -> py::object {
            files::remove_process_directory();
            return py::none();
        }}));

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
        .method("__init__", {kt::arg("self")}, file_new)
        .class_method("from_data", {kt::arg("cls"), kt::arg("data").ann("Union[bytes, str]")}, from_data,
                      {"File", "A new File holding exactly `data`; text is stored as UTF-8."})
        .class_method("from_path", {kt::arg("cls"), kt::arg("path").ann("Union[str, bytes, os.PathLike]")}, from_path,
                      {"File", "The file at `path`, read when the File is read."})
        .class_method("from_url",
                      {kt::arg("cls"), kt::arg("url").ann("str"), kt::arg("headers", py::none()).ann("Optional[dict]")},
                      from_url,
                      {"File", "The resource at `url`, fetched with `headers` when the File is first read."})
        .property("source",
                  [](const kt::Args& a) -> py::object {
                      FileState& st = state_of(a[0]);
                      if (st.kind == Kind::Url) return py::str(st.url);
                      if (st.kind == Kind::Path) return path_text(st.path);
                      // Someone may now open the storage by name: it must stay until the process ends.
                      st.storage->expose();
                      return py::str(st.storage->path());
                  },
                  nullptr, {"str", "The URL, the given path, or the path of the local storage."})
        .property("source_type",
                  [](const kt::Args& a) -> py::object {
                      return py::reinterpret_borrow<py::object>(g_kind_members[static_cast<int>(state_of(a[0]).kind)]);
                  },
                  nullptr, {"File.SourceType"})
        .method("open_binary", {kt::arg("self")},
                [](const kt::Args& a) -> py::object {
                    FileState& st = state_of(a[0]);
                    return run([&] { return io_open(st.local_path(), stream_mode(st, true)); });
                },
                {"BinaryIO", "A new binary stream over the whole content, at byte 0."})
        .method("open", {kt::arg("self"), kt::arg("encoding", py::str("utf-8")).ann("str")},
                [](const kt::Args& a) -> py::object {
                    FileState& st = state_of(a[0]);
                    return run([&] { return io_open(st.local_path(), stream_mode(st, false), a[1]); });
                },
                {"TextIO", "A new text stream over the content, at its start."})
        .method("getvalue_binary", {kt::arg("self")},
                [](const kt::Args& a) -> py::object {
                    FileState& st = state_of(a[0]);
                    return run([&] { return read_all(st); });
                },
                {"bytes", "The whole content."})
        .method("getvalue", {kt::arg("self")},
                [](const kt::Args& a) -> py::object {
                    FileState& st = state_of(a[0]);
                    return run([&] {
                        py::object raw = read_all(st);
                        PyObject* text = PyUnicode_DecodeUTF8(PyBytes_AS_STRING(raw.ptr()), PyBytes_GET_SIZE(raw.ptr()),
                                                              "strict");
                        if (!text) throw py::error_already_set();
                        return py::reinterpret_steal<py::object>(text);
                    });
                },
                {"str", "The whole content as UTF-8 text."})
        .method("copy", {kt::arg("self")}, copy, {"File", "An independent File with the same content."})
        .method("__repr__", {kt::arg("self")},
                [](const kt::Args& a) -> py::object {
                    py::object capsule = py::reinterpret_borrow<py::dict>(a[0].attr("__dict__"))
                                             .attr("get")(kStateKey, py::none());
                    if (capsule.is_none()) return py::str("File(<no content>)");
                    FileState& st = state_of(a[0]);
                    py::object kind = py::reinterpret_borrow<py::object>(g_kind_members[static_cast<int>(st.kind)]);
                    if (st.kind == Kind::Url) return py::str("File(source_type={}, url={!r})").format(kind, st.url);
                    if (st.kind == Kind::Path)
                        return py::str("File(source_type={}, path={!r})").format(kind, path_text(st.path));
                    return py::str("File(source_type={})").format(kind);
                });
    py::object cls = b.build_plain();
    g_file = cls.inc_ref();
    m.attr("File") = cls;
}

}  // namespace kalvos::core
