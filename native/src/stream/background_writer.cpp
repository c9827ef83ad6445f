#include "background_writer.hpp"

#include <cerrno>
#include <string_view>
#include <system_error>
#include <unistd.h>

namespace kalvos::stream::detail {

BackgroundWriter::BackgroundWriter(int fd) : fd_(fd), thread_([this] { run(); }) {}

BackgroundWriter::~BackgroundWriter() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

void BackgroundWriter::wait_idle(std::unique_lock<std::mutex>& lock) {
    changed_.wait(lock, [this] { return !busy_; });
    if (error_) throw std::system_error(error_, std::generic_category(), "writing the extracted value");
}

void BackgroundWriter::hand_over(std::string& piece) {
    if (piece.empty()) return;
    std::unique_lock<std::mutex> lock(mutex_);
    wait_idle(lock);
    in_flight_.swap(piece);
    piece.clear();
    busy_ = true;
    lock.unlock();
    changed_.notify_all();
}

void BackgroundWriter::drain() {
    std::unique_lock<std::mutex> lock(mutex_);
    wait_idle(lock);
}

void BackgroundWriter::run() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return busy_ || stopping_; });
        if (!busy_) return;
        // The caller leaves in_flight_ alone while busy_, so it is written unlocked.
        lock.unlock();
        int failed = 0;
        for (std::string_view rest(in_flight_); !rest.empty() && !failed;) {
            ssize_t put = ::write(fd_, rest.data(), rest.size());
            if (put >= 0) rest.remove_prefix(static_cast<std::size_t>(put));
            else if (errno != EINTR) failed = errno;
        }
        lock.lock();
        if (failed && !error_) error_ = failed;
        busy_ = false;
        changed_.notify_all();
    }
}

}  // namespace kalvos::stream::detail
