#pragma once
// How native work lets its caller stop it (Ctrl-C, a signal handler's exception). The library has no
// Python of its own: the code that embeds it installs one hook, which the library asks wherever it
// waits (at every EINTR and between short slices of a blocking wait) and at least every slice of long
// work. The hook returns to let the work go on or throws to end it; what it throws leaves through
// the native call, whose own cleanup leaves nothing half-written behind.

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <thread>

namespace kalvos::interruption {

using Hook = void (*)();

// What a hook's exception derives from besides its own kind, so that native code that keeps a
// failure for later (a decoding error reported once the input is read) lets this one through at once.
struct Interrupted {
    virtual ~Interrupted() = default;
};

// Installs `hook` for the process (null: none).
void set_hook(Hook hook) noexcept;

// The longest a wait blocks, and the most work done, between two questions to the hook.
inline constexpr std::chrono::milliseconds kSlice{50};

// Asks the hook now. Threads of the kit's own (worker_thread) never ask: whoever waits for them does.
void check();

// Asks the hook at most once per slice, for loops that call it after each step of their work.
class Pacer {
public:
    void operator()() {
        const auto now = std::chrono::steady_clock::now();
        if (now - last_ < kSlice) return;
        last_ = now;
        check();
    }
    // For a loop over a position in its input whose steps are too short to read the clock at each:
    // reads it only once `position` went a stretch past the last reading.
    void at(std::size_t position) {
        if (position < next_) return;
        next_ = position + kStretch;
        (*this)();
    }

private:
    static constexpr std::size_t kStretch = 1 << 16;
    std::chrono::steady_clock::time_point last_ = std::chrono::steady_clock::now();
    std::size_t next_ = kStretch;
};

// read(2) and write(2) of at most `size` bytes that ask the hook at EINTR, and that wait for a
// descriptor that is not ready (a pipe, FIFO or socket opened O_NONBLOCK) in slices, asking
// between; -1 with errno set on any other failure.
ssize_t read_some(int fd, void* into, std::size_t size);
ssize_t write_some(int fd, const void* data, std::size_t size);
// Writes all of it; 0, or errno of the failure.
int write_all(int fd, const void* data, std::size_t size);

// Sleeps for `duration`, asking the hook every slice.
void sleep_for(std::chrono::duration<double> duration);

// Waits on `changed` until `done()`, asking the hook every slice (with `lock` held, as `done` is).
template <class Done>
void wait(std::condition_variable& changed, std::unique_lock<std::mutex>& lock, Done done) {
    while (!changed.wait_for(lock, kSlice, done)) {
        lock.unlock();
        try {
            check();
        } catch (...) {
            lock.lock();
            throw;
        }
        lock.lock();
    }
}

// A thread of the kit's own, running `body`. Signals are blocked in it, so that the kernel hands them
// to the app's threads, and it never asks the hook.
std::thread worker_thread(std::function<void()> body);

}  // namespace kalvos::interruption
