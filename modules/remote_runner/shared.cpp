// What the binding files of the module share: the namespaces it reads at call time and its logger.
#include "remote_runner_module.hpp"

#include "kalvos/stream/base64.hpp"

namespace kalvos::remote_runner {

kt::Namespace& own_globals() {
    static auto* ns = new kt::Namespace(kModule);  // kept for the process
    return *ns;
}
kt::Namespace& core() {
    static auto* ns = new kt::Namespace("kalvos.core");
    return *ns;
}
kt::Namespace& errors() {
    static auto* ns = new kt::Namespace("kalvos.errors");
    return *ns;
}
kt::Namespace& time_module() {
    static auto* ns = new kt::Namespace("time");
    return *ns;
}
kt::Logger& logger() {
    static auto* log = new kt::Logger(kModule);
    return *log;
}

void raise_with(py::handle cls, const std::string& message) {
    py::object exc = py::reinterpret_borrow<py::object>(cls)(message);
    if (!PyExceptionInstance_Check(exc.ptr())) kt::raise_type_error("exceptions must derive from BaseException");
    PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(exc.ptr())), exc.ptr());
    throw py::error_already_set();
}

std::string_view bytes_view(py::handle bytes, const char* what) {
    if (!PyBytes_Check(bytes.ptr()))
        kt::raise_type_error(std::string(what) + " must be bytes, not " + kt::type_name(bytes));
    return std::string_view(PyBytes_AS_STRING(bytes.ptr()), static_cast<std::size_t>(PyBytes_GET_SIZE(bytes.ptr())));
}

py::object base64_decode(std::string_view text) {
    std::string out;
    try {
        stream::Base64Decoder decoder;
        decoder.feed(text, out);
        decoder.finish();
    } catch (const stream::Base64Error& e) {
        static auto* binascii = new kt::Namespace("binascii");
        raise_with(binascii->get("Error"), e.what());
    }
    return kt::steal(PyBytes_FromStringAndSize(out.data(), static_cast<Py_ssize_t>(out.size())));
}

int stream_fd(py::handle stream) {
    py::object fd = kt::get(stream, "fileno")();
    int value = py::cast<int>(fd);
    return value;
}

}  // namespace kalvos::remote_runner
