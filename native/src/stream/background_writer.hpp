// Writing a stream of bytes to a file descriptor on a thread of its own, so that the next piece is
// read and decoded while the last one is written. One piece is in flight at a time.
#pragma once

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace kalvos::stream::detail {

class BackgroundWriter {
public:
    explicit BackgroundWriter(int fd);
    ~BackgroundWriter();  // waits for the piece in flight
    BackgroundWriter(const BackgroundWriter&) = delete;
    BackgroundWriter& operator=(const BackgroundWriter&) = delete;

    // Takes the bytes of `piece` (leaving it empty, its storage reusable) once the piece before is
    // written. Throws std::system_error for a failure of an earlier write.
    void hand_over(std::string& piece);
    // Returns when everything handed over is written; throws as hand_over does.
    void drain();

private:
    void run();
    void wait_idle(std::unique_lock<std::mutex>& lock);

    int fd_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::string in_flight_;
    bool busy_ = false, stopping_ = false;
    int error_ = 0;  // errno of the first failed write
    std::thread thread_;  // last: starts once the state above exists
};

}  // namespace kalvos::stream::detail
