// Bytes whose size is known only once they are all there (a body sent without a length, a file that
// is not the size stat() told), handed over as one bytes object of their final size.
#pragma once

#include <pybind11/pybind11.h>

#include <cstddef>

namespace kalvos::core {
namespace py = pybind11;

// The bytes gather in an anonymous mapping of the system's that grows in place (mremap moves its
// pages, never copies them); handing them over copies them into the bytes object a stretch at a time,
// unmapping each stretch once copied. So the peak stays near the content's size, where a malloc'd
// buffer copied into bytes at the end would hold the content twice. Only take() needs the GIL.
class GrowingBytes {
public:
    GrowingBytes() = default;
    GrowingBytes(const GrowingBytes&) = delete;
    GrowingBytes& operator=(const GrowingBytes&) = delete;
    ~GrowingBytes() { clear(); }

    // A buffer of at least `capacity` bytes that begins with the bytes it held; std::bad_alloc when
    // the system refuses the memory.
    char* room(std::size_t capacity);
    // Appends after the size() bytes appended so far.
    void append(const char* data, std::size_t size);
    std::size_t size() const { return size_; }
    // Drops everything.
    void clear();
    // The first `length` bytes of the buffer (at most the room asked for) as one bytes object; the
    // buffer is empty afterwards. The GIL is held, and released while the bytes are copied.
    py::bytes take(std::size_t length);

private:
    char* data_ = nullptr;
    std::size_t size_ = 0;    // appended
    std::size_t mapped_ = 0;  // a whole number of pages
};

}  // namespace kalvos::core
