#include "kalvos/interruption.hpp"

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace kalvos::interruption {
namespace {

std::atomic<Hook> g_hook{nullptr};
thread_local bool t_worker = false;

// Waits until `fd` may be ready for `events`, for at most one slice.
void wait_ready(int fd, short events) {
    pollfd p{fd, events, 0};
    if (::poll(&p, 1, static_cast<int>(kSlice.count())) < 0 && errno != EINTR) return;  // the next call tells
    check();
}

}  // namespace

void set_hook(Hook hook) noexcept { g_hook.store(hook); }

void check() {
    if (t_worker) return;
    if (Hook hook = g_hook.load(std::memory_order_relaxed)) hook();
}

namespace {

// Runs `op` (one read or write of `fd`) until it gives an answer other than EINTR or not-ready.
template <class Op>
ssize_t when_ready(int fd, short events, Op op) {
    for (;;) {
        const ssize_t n = op();
        if (n >= 0) return n;
        if (errno == EINTR) check();
        else if (errno == EAGAIN || errno == EWOULDBLOCK) wait_ready(fd, events);
        else return -1;
    }
}

}  // namespace

ssize_t read_some(int fd, void* into, std::size_t size) {
    return when_ready(fd, POLLIN, [&] { return ::read(fd, into, size); });
}

ssize_t write_some(int fd, const void* data, std::size_t size) {
    return when_ready(fd, POLLOUT, [&] { return ::write(fd, data, size); });
}

int write_all(int fd, const void* data, std::size_t size) {
    const char* at = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = write_some(fd, at, size);
        if (n < 0) return errno;
        at += n;
        size -= static_cast<std::size_t>(n);
    }
    return 0;
}

void sleep_for(std::chrono::duration<double> duration) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(duration);
    for (;;) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= end) return;
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(end - now, kSlice));
        check();
    }
}

std::thread worker_thread(std::function<void()> body) {
    // The new thread starts with the mask of the one that makes it.
    sigset_t all, before;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &before);
    struct Restore {
        sigset_t* mask;
        ~Restore() { pthread_sigmask(SIG_SETMASK, mask, nullptr); }
    } restore{&before};
    return std::thread([body = std::move(body)] {
        t_worker = true;
        body();
    });
}

}  // namespace kalvos::interruption
