#include "background_writer.hpp"

#include "kalvos/interruption.hpp"

#include <limits.h>
#include <poll.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <string_view>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace kalvos::stream::detail {

namespace {

// errno of a failed write of all of `bytes`, or 0; ECANCELED once `stop` is set. A descriptor that
// is not a regular file (a pipe whose reader stalls) is written only when poll() finds room, a
// little at a time, so that a stop is seen within a slice; the wait asks whether to stop as well.
int write_all(int fd, std::string_view bytes, const std::atomic<bool>& stop) {
    struct stat st {};
    const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    while (!bytes.empty()) {
        if (stop.load()) return ECANCELED;
        if (!regular) {
            pollfd p{fd, POLLOUT, 0};
            const int ready = ::poll(&p, 1, static_cast<int>(interruption::kSlice.count()));
            interruption::check();
            if (ready <= 0) continue;
        }
        ssize_t put = ::write(fd, bytes.data(), regular ? bytes.size() : std::min<std::size_t>(bytes.size(), PIPE_BUF));
        if (put >= 0) bytes.remove_prefix(static_cast<std::size_t>(put));
        else if (errno == EINTR) interruption::check();
        else if (errno != EAGAIN && errno != EWOULDBLOCK) return errno;
    }
    return 0;
}

}  // namespace

struct BackgroundWriter::Shared {
    explicit Shared(int out) : fd(out) {}
    int fd;
    std::mutex mutex;
    std::condition_variable changed;
    std::string in_flight;
    bool busy = false;
    std::atomic<bool> stopping{false};  // also read by a write in progress, which then gives up
    int error = 0;  // errno of the first failed write
    std::thread thread;

    // The caller's wait for the piece in flight; an interruption leaves it in flight, for the
    // destructor to stop.
    void wait_idle(std::unique_lock<std::mutex>& lock) {
        interruption::wait(changed, lock, [this] { return !busy; });
        if (error) throw std::system_error(error, std::generic_category(), "writing the extracted value");
    }

    void run() {
        std::unique_lock<std::mutex> lock(mutex);
        for (;;) {
            changed.wait(lock, [this] { return busy || stopping.load(); });
            if (!busy) return;
            // The caller leaves in_flight alone while busy, so it is written unlocked.
            lock.unlock();
            int failed = write_all(fd, in_flight, stopping);
            lock.lock();
            if (failed && !error) error = failed;
            busy = false;
            changed.notify_all();
        }
    }
};

BackgroundWriter::BackgroundWriter(int fd) : fd_(fd), owner_(getpid()), shared_(new Shared(fd)) {
    try {
        shared_->thread = interruption::worker_thread([s = shared_] { s->run(); });
    } catch (...) {
        delete shared_;
        throw;
    }
}

BackgroundWriter::~BackgroundWriter() {
    if (forked()) return;
    {
        std::lock_guard<std::mutex> lock(shared_->mutex);
        shared_->stopping = true;
    }
    shared_->changed.notify_all();
    shared_->thread.join();
    delete shared_;
}

bool BackgroundWriter::forked() const { return getpid() != owner_; }

void BackgroundWriter::write_here(std::string& piece) {
    // What the thread had written when the process forked is the parent's business; a failure it had
    // met before is reported here too, as the parent would report it.
    int failed = shared_->error ? shared_->error : write_all(fd_, piece, shared_->stopping);
    piece.clear();
    if (failed) {
        shared_->error = failed;
        throw std::system_error(failed, std::generic_category(), "writing the extracted value");
    }
}

void BackgroundWriter::hand_over(std::string& piece) {
    if (piece.empty()) return;
    if (forked()) return write_here(piece);
    std::unique_lock<std::mutex> lock(shared_->mutex);
    shared_->wait_idle(lock);
    shared_->in_flight.swap(piece);
    piece.clear();
    shared_->busy = true;
    lock.unlock();
    shared_->changed.notify_all();
}

void BackgroundWriter::drain() {
    if (forked()) {
        if (shared_->error) throw std::system_error(shared_->error, std::generic_category(), "writing the extracted value");
        return;
    }
    std::unique_lock<std::mutex> lock(shared_->mutex);
    shared_->wait_idle(lock);
}

}  // namespace kalvos::stream::detail
