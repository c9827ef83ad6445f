// Writing a stream of bytes to a file descriptor on a thread of its own, so that the next piece is
// read and decoded while the last one is written. One piece is in flight at a time.
#pragma once

#include <sys/types.h>

#include <string>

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
    struct Shared;

    // Whether this is a process forked from the one that started the thread: it has no such thread,
    // and the lock and condition it shared may be held or waited on by a thread that is not there.
    // A forked child leaves them alone and writes its pieces itself.
    bool forked() const;
    void write_here(std::string& piece);

    int fd_;
    pid_t owner_;
    Shared* shared_;  // the thread's state, let go unfreed in a forked child
};

}  // namespace kalvos::stream::detail
