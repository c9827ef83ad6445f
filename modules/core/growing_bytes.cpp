/*
 * Gathers bytes in an anonymous memory mapping and hands them over as one Python bytes object.
 * Growth goes through room(), which append() calls when the free tail is too short; a caller may
 * also write into the pointer room() returns and give take() the length itself. take() and clear()
 * both end with nothing mapped, so the object can be filled again.
 */
#include "growing_bytes.hpp"

#include "kt/kt.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>

namespace kalvos::core {

namespace {

std::size_t page_size() {
    static const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    return page;
}

// What the copy into bytes unmaps at a time: a whole number of pages, small beside a large content.
std::size_t stretch() { return std::max<std::size_t>(std::size_t(1) << 20, page_size()) / page_size() * page_size(); }

}  // namespace

// Rounds up to whole pages: with 4096-byte pages, 5000 becomes 8192. Growth may move the mapping,
// so pointers from earlier calls are then stale. size_ is left alone.
char* GrowingBytes::room(std::size_t capacity) {
    if (capacity <= mapped_) return data_;
    const std::size_t page = page_size();
    if (capacity > std::numeric_limits<std::size_t>::max() - page) throw std::bad_alloc();
    const std::size_t want = (capacity + page - 1) / page * page;
    void* p = data_ ? ::mremap(data_, mapped_, want, MREMAP_MAYMOVE)
                    : ::mmap(nullptr, want, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    // The members are still unchanged here, so a refused growth keeps the old mapping and its
    // contents.
    if (p == MAP_FAILED) throw std::bad_alloc();
    data_ = static_cast<char*>(p);
    mapped_ = want;
    return data_;
}

void GrowingBytes::append(const char* data, std::size_t size) {
    // size_ never exceeds mapped_, so this subtraction cannot wrap.
    if (size > mapped_ - size_) {
        if (size > std::numeric_limits<std::size_t>::max() / 2 - size_) throw std::bad_alloc();
        room(std::max(size_ + size, 2 * mapped_));  // doubled: appends cost amortised constant time
    }
    std::memcpy(data_ + size_, data, size);
    size_ += size;
}

void GrowingBytes::clear() {
    if (data_) ::munmap(data_, mapped_);
    data_ = nullptr;
    size_ = mapped_ = 0;
}

py::bytes GrowingBytes::take(std::size_t length) {
    if (length > mapped_) throw std::logic_error("GrowingBytes::take: more bytes than the room asked for");
    py::object out = kt::steal(PyBytes_FromStringAndSize(nullptr, static_cast<Py_ssize_t>(length)));
    char* to = PyBytes_AS_STRING(out.ptr());
    {
        // No other code sees the new object yet.
        kt::ReleasedGil nogil;
        const std::size_t step = stretch();
        std::size_t unmapped = 0;
        // With a 1 MiB stretch, 2.5 MiB takes two rounds and leaves 0.5 MiB for the copy below.
        while (length - unmapped >= step) {
            std::memcpy(to + unmapped, data_ + unmapped, step);
            ::munmap(data_ + unmapped, step);
            unmapped += step;
        }
        if (length > unmapped) std::memcpy(to + unmapped, data_ + unmapped, length - unmapped);
        // Also releases the unused room beyond length.
        if (mapped_ > unmapped) ::munmap(data_ + unmapped, mapped_ - unmapped);
        data_ = nullptr;
        size_ = mapped_ = 0;
    }
    return py::reinterpret_steal<py::bytes>(out.release());
}

}  // namespace kalvos::core
