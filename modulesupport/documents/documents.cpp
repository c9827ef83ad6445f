/*
 * Takes a document through temporary storage and prepares the request that a service gets for it.
 * The order is a client, the upload of the input, a reserved slot for the result, then the request
 * body that joins the input's address with the slot's three parts. Beside this stand the base64
 * encoder, which fills a Python str in place, and helpers that unpack values and raise errors the
 * way Python statements do.
 */
#include "documents/documents.hpp"

#include "kalvos/stream/base64.hpp"
#include "kt/buffer.hpp"
#include "kt/text.hpp"

#include <cstring>

namespace kalvos::documents {

namespace {

KT_NAMESPACE(io_module, "io")
KT_NAMESPACE(os_module, "os")

}  // namespace

namespace {
// cls(message)
py::object exception_of(py::handle cls, const std::string& message) {
    return kt::steal(PyObject_CallOneArg(cls.ptr(), kt::message_str(message).ptr()));
}
}  // namespace

void raise_with(py::handle cls, const std::string& message) { kt::raise_instance(exception_of(cls, message)); }

void raise_from(py::handle cls, const std::string& message, py::handle cause) {
    kt::raise_from(exception_of(cls, message), cause);
}

void raise_bare(py::handle cls) {
    // PyErr_SetNone does not check its argument, so a class that is no exception is turned here
    // into the TypeError a raise statement would give.
    if (!PyExceptionClass_Check(cls.ptr())) kt::raise_type_error("exceptions must derive from BaseException");
    PyErr_SetNone(cls.ptr());
    throw py::error_already_set();
}

// Rounds up to whole groups of three: 4 bytes give (4 + 2) / 3 * 4 = 8 characters, and 0 bytes
// give 0.
std::size_t base64_length(std::size_t n) { return (n + 2) / 3 * 4; }

// The caller must provide base64_length(data.size()) characters at `out`; no terminating zero is
// written.
void base64_into(std::string_view data, char* out) {
    // Whole 3-byte groups per piece, so the pieces join into one padded text; each piece stays in cache.
    constexpr std::size_t kPiece = 3 * 16384;
    std::string piece;
    piece.reserve(base64_length(kPiece));
    // 100000 bytes go through as pieces of 49152, 49152 and 1696 bytes; only the last is not a
    // multiple of three, so padding can appear only at the very end.
    for (std::size_t at = 0; at < data.size(); at += kPiece) {
        piece.clear();
        stream::base64_encode(data.substr(at, kPiece), piece);
        std::memcpy(out, piece.data(), piece.size());
        out += piece.size();
    }
}

py::object base64_text(py::handle data) {
    kt::BufferView view(data);
    std::string_view bytes = view.bytes();
    const std::size_t length = base64_length(bytes.size());
    if (length > static_cast<std::size_t>(PY_SSIZE_T_MAX)) throw std::bad_alloc();
    // Written straight into the str: the text of a large input is held once.
    py::object text = kt::steal(PyUnicode_New(static_cast<Py_ssize_t>(length), 127));
    // A maximum character of 127 gives a compact ASCII str with one byte per character, so its
    // data can be filled as a plain char array. Writing to it is allowed because no other code has
    // seen the str yet.
    char* out = static_cast<char*>(PyUnicode_DATA(text.ptr()));
    // Above 1 MiB other Python threads may run during the encoding, which is possible because
    // base64_into touches no Python object.
    if (bytes.size() > (1u << 20)) {
        kt::ReleasedGil nogil;  // the view keeps the buffer from changing size meanwhile
        base64_into(bytes, out);
    } else {
        base64_into(bytes, out);
    }
    return text;
}

std::vector<py::object> unpack(py::handle value, std::size_t count) {
    PyObject* raw = PyObject_GetIter(value.ptr());
    if (!raw) {
        // The interpreter's words for a value that cannot be iterated at all; an __iter__'s own error stays.
        PyTypeObject* type = Py_TYPE(value.ptr());
        // Only a TypeError from a type with neither __iter__ nor sequence access is reworded; any
        // other error goes on as it was raised.
        if (PyErr_ExceptionMatches(PyExc_TypeError) && !type->tp_iter && !PySequence_Check(value.ptr())) {
            PyErr_Clear();
            kt::raise_type_error("cannot unpack non-iterable " + std::string(type->tp_name).substr(0, 200) + " object");
        }
        throw py::error_already_set();
    }
    py::object it = py::reinterpret_steal<py::object>(raw);
    std::vector<py::object> out;
    for (;;) {
        PyObject* next = PyIter_Next(it.ptr());
        // PyIter_Next returns null both at the end and on failure, and only the error indicator
        // tells them apart.
        if (!next) {
            if (PyErr_Occurred()) throw py::error_already_set();
            break;
        }
        // Tested before the item is stored: with a count of 2, a third item raises and a fourth is
        // never requested, so an endless iterator ends too. The item has no owner yet, hence the
        // explicit release before the throw.
        if (out.size() == count) {
            Py_DECREF(next);
            kt::raise_value_error("too many values to unpack (expected " + std::to_string(count) + ")");
        }
        out.push_back(py::reinterpret_steal<py::object>(next));
    }
    if (out.size() < count)
        kt::raise_value_error("not enough values to unpack (expected " + std::to_string(count) + ", got " +
                              std::to_string(out.size()) + ")");
    return out;
}

void check_binary_stream(py::handle stream, const char* what) {
    // Text streams are refused first because they can also answer readable() with true and would
    // pass the checks below.
    if (kt::isinstance(stream, io_module().get("TextIOBase")))
        kt::raise_type_error(std::string(what) + " must be a binary stream, not " + kt::type_name(stream));
    py::object readable = kt::get_optional(stream, "readable");
    if (!readable) {
        // An object without readable() is accepted on having read() alone, so simple file-like
        // objects work.
        if (!kt::has(stream, "read"))
            kt::raise_type_error(std::string(what) + " must be a binary file object with read(), not " +
                                 kt::type_name(stream));
        return;
    }
    // A closed stream raises its own error here.
    if (!kt::truthy(kt::steal(PyObject_CallNoArgs(readable.ptr()))))
        raise_with(io_module().get("UnsupportedOperation"), std::string(what) + " is not readable");
}

py::object new_client(const kt::Namespace& ns) { return ns.get("API")(); }

py::object upload_stream(py::handle api, py::handle stream) {
    return kt::get<"_upload_temporary_file">(api)(stream);
}

py::object upload_file(py::handle api, py::handle file) {
    py::object cm = kt::get<"open_binary">(file)();
    // The stream is open just for the upload, and leaving the with block ends it even when the
    // upload raises.
    return within(cm, [&](py::handle stream) { return upload_stream(api, stream); });
}

ResultSlot reserve_result_slot(py::handle api) {
    py::object urls = kt::get<"_generate_temporary_file_urls">(api)();
    // The order of the three parts is fixed: upload address, form fields, download address. Any
    // other number of parts raises the ValueError of unpack.
    std::vector<py::object> parts = unpack(urls, 3);
    return ResultSlot{parts[0], parts[1], parts[2]};
}

py::object open_for_reading(py::handle file_path) {
    py::object path = os_module().get("fspath")(file_path);
    return io_module().get("open")(path, "rb");
}

py::dict road_body(py::handle download_url, const ResultSlot& slot, const char* fields_key) {
    py::dict body;
    kt::put<"download_url">(body, download_url);
    kt::put<"result_upload_url">(body, slot.upload_url);
    kt::put(body, fields_key, slot.upload_fields);
    kt::put<"result_download_url">(body, slot.download_url);
    return body;
}

// Code that reads from the returned buffer must seek to 0 first, while getvalue() gives the whole
// content from any position.
py::object read_into_buffer(const kt::Namespace& ns, py::handle file_path) {
    py::object buffer = ns.get("BytesIO")();
    within(open_for_reading(file_path), [&](py::handle opened) {
        py::object content = kt::get<"read">(opened)();
        kt::get<"write">(buffer)(content);
        // within() needs an object from its body, so None is returned and dropped; the result
        // leaves through the captured buffer.
        return py::none();
    });
    return buffer;
}

py::object module_function(const char* module, const std::string& name, std::vector<kt::Param> params, kt::Body body,
                           std::string returns, std::string doc) {
    return kt::make_function(
        kt::FunctionDecl{module, name, std::move(params), std::move(body), std::move(returns), std::move(doc)});
}

void import_names(py::module_& m, const char* from, std::initializer_list<const char*> names) {
    py::module_ src = py::module_::import(from);
    // A name that `from` lacks raises AttributeError here, not ImportError, and the names before
    // it stay bound in `m`.
    for (const char* n : names) m.attr(n) = src.attr(n);
}

py::list all_list(std::initializer_list<const char*> names) {
    py::list all;
    for (const char* n : names) all.append(py::str(n));
    return all;
}

}  // namespace kalvos::documents
