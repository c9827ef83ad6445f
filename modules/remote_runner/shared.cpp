// What the binding files of the module share: the namespaces it reads at call time and its logger.
#include "remote_runner_module.hpp"

#include "kalvos/stream/base64.hpp"

namespace kalvos::remote_runner {

KT_NAMESPACE(module_globals, kModule)
KT_NAMESPACE(core_module, "kalvos.core")
KT_NAMESPACE(errors_module, "kalvos.errors")
KT_NAMESPACE(time_module, "time")
KT_NAMESPACE(codecs_module, "codecs")
KT_NAMESPACE(io_module, "io")

namespace {
KT_NAMESPACE(binascii_module, "binascii")
}  // namespace

kt::Logger& logger() {
    // Created on the first call and never deleted, so no destructor runs at process exit, when the
    // interpreter may already be gone.
    static auto* log = new kt::Logger(kModule);
    return *log;
}

// The view borrows the object's buffer and is valid only while that object lives. Subclasses of
// bytes pass; a bytearray does not.
std::string_view bytes_view(py::handle bytes, const char* what) {
    if (!PyBytes_Check(bytes.ptr()))
        kt::raise_type_error(std::string(what) + " must be bytes, not " + kt::type_name(bytes));
    return std::string_view(PyBytes_AS_STRING(bytes.ptr()), static_cast<std::size_t>(PyBytes_GET_SIZE(bytes.ptr())));
}

// "TWFu" gives b"Man". The decoder's C++ error is turned into Python's binascii.Error with the
// same message, and whatever was decoded before it is dropped.
py::object base64_decode(std::string_view text) {
    std::string out;
    try {
        stream::Base64Decoder decoder;
        decoder.feed(text, out);
        decoder.finish();
    } catch (const stream::Base64Error& e) {
        kt::raise_instance(binascii_module().get("Error")(e.what()));
    }
    return kt::steal(PyBytes_FromStringAndSize(out.data(), static_cast<Py_ssize_t>(out.size())));
}

// Types are compared by identity, so even a subclass of these three gives nullopt; scan_keys then
// parses the whole document instead of scanning the descriptor.
std::optional<int> native_fd(py::handle stream) {
    PyObject* type = reinterpret_cast<PyObject*>(Py_TYPE(stream.ptr()));
    if (type != io_module().get("BufferedRandom").ptr() && type != io_module().get("BufferedReader").ptr() &&
        type != io_module().get("FileIO").ptr())
        return std::nullopt;
    return stream_fd(stream);
}

// The stream still owns the descriptor, so the number must not be used after the stream is closed.
int stream_fd(py::handle stream) {
    py::object fd = kt::get(stream, "fileno")();
    int value = py::cast<int>(fd);
    return value;
}

}  // namespace kalvos::remote_runner
