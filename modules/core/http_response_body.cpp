// BytesSink: where a session request's 2xx body goes while the GIL is released.
#include "http_internal.hpp"

#include "kt/kt.hpp"

#include <cstring>
#include <new>
#include <utility>

namespace kalvos::core {

namespace {

// Small bodies stay in a string that one copy turns into bytes at the end, so that a short answer
// takes the GIL only once.
constexpr std::size_t kSmall = 64 * 1024;
// An announced size is trusted this far; past it the body grows as it arrives.
constexpr std::size_t kMaxExpected = std::size_t(1) << 30;

}  // namespace

void BytesSink::drop_reserved() {
    kt::HeldGil gil;
    Py_CLEAR(reserved_);
    written_ = 0;
}

void BytesSink::expect(std::uint64_t size) {
    if (size <= kSmall || size > kMaxExpected || !small_.empty() || grown_.size() || written_) return;
    // A retried answer of the same size fills the object the first attempt reserved.
    if (reserved_ && static_cast<std::uint64_t>(PyBytes_GET_SIZE(reserved_)) == size) return;
    kt::HeldGil gil;
    Py_CLEAR(reserved_);
    reserved_ = PyBytes_FromStringAndSize(nullptr, static_cast<Py_ssize_t>(size));
    if (!reserved_) {
        PyErr_Clear();  // the transfer ends with the error below; no Python error may stay pending here
        throw std::bad_alloc();
    }
}

void BytesSink::write(const char* data, std::size_t size) {
    if (reserved_) {
        const auto capacity = static_cast<std::size_t>(PyBytes_GET_SIZE(reserved_));
        if (size <= capacity - written_) {
            // Only this sink refers to the object yet, so it is written without the GIL.
            std::memcpy(PyBytes_AS_STRING(reserved_) + written_, data, size);
            written_ += size;
            return;
        }
        // More than was announced: what came so far grows on with the rest.
        grown_.append(PyBytes_AS_STRING(reserved_), written_);
        drop_reserved();
    }
    if (!grown_.size()) {
        if (small_.size() + size <= kSmall) {
            small_.append(data, size);
            return;
        }
        grown_.append(small_.data(), small_.size());
        std::string().swap(small_);
    }
    grown_.append(data, size);
}

void BytesSink::restart() {
    small_.clear();
    grown_.clear();
    written_ = 0;
}

py::bytes BytesSink::take() {
    if (reserved_) {
        const std::size_t written = std::exchange(written_, 0);
        py::object out = kt::steal(std::exchange(reserved_, nullptr));
        if (written == static_cast<std::size_t>(PyBytes_GET_SIZE(out.ptr())))
            return py::reinterpret_steal<py::bytes>(out.release());
        // Shorter than announced, as only an attempt that announced nothing after one that did can be.
        return py::reinterpret_steal<py::bytes>(
            kt::steal(PyBytes_FromStringAndSize(PyBytes_AS_STRING(out.ptr()), static_cast<Py_ssize_t>(written))).release());
    }
    if (grown_.size()) return grown_.take(grown_.size());
    py::object out = kt::steal(PyBytes_FromStringAndSize(small_.data(), static_cast<Py_ssize_t>(small_.size())));
    std::string().swap(small_);
    return py::reinterpret_steal<py::bytes>(out.release());
}

}  // namespace kalvos::core
