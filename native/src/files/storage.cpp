#include "kalvos/files/storage.hpp"

#include "kalvos/interruption.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <vector>

namespace kalvos::files {
namespace {

constexpr const char* kDirPrefix = "kalvos-files-";
constexpr std::size_t kDirNameSize = 13 + 6;  // the prefix and mkdtemp's six characters
constexpr const char* kLockName = "/.lock";

std::mutex g_dir_mutex;
std::string g_dir;
pid_t g_dir_pid = 0;
pid_t g_swept_pid = 0;
int g_lock_fd = -1;

// A fork while another thread holds the mutex would leave it held for ever in the child: the fork
// waits until it is free, and both sides release it.
[[maybe_unused]] const int g_atfork = ::pthread_atfork([] { g_dir_mutex.lock(); }, [] { g_dir_mutex.unlock(); },
                                      [] { g_dir_mutex.unlock(); });

// Closes the descriptor on every path out. Opening a FIFO waits for its other end, and reading or
// writing one waits for its peer: a descriptor that is not a regular file is made non-blocking once
// open, so that those waits go by slices that ask whether to stop (interruption.hpp). The
// descriptor is this process's own, so no one else sees the flag.
class Fd {
public:
    Fd(const std::string& path, int flags, const char* what) {
        for (;;) {
            fd_ = ::open(path.c_str(), flags | O_CLOEXEC, 0600);
            if (fd_ >= 0) break;
            if (errno != EINTR) throw FileError(errno, what, path);
            interruption::check();
        }
        struct stat st {};
        if (::fstat(fd_, &st) == 0 && !S_ISREG(st.st_mode)) {
            const int fl = ::fcntl(fd_, F_GETFL);
            if (fl >= 0) ::fcntl(fd_, F_SETFL, fl | O_NONBLOCK);
        }
    }
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    void close(const std::string& path) {
        const int fd = fd_;
        fd_ = -1;
        if (::close(fd) != 0) throw FileError(errno, "Cannot finish writing", path);
    }

private:
    int fd_ = -1;
};

// Reads and writes of regular files go in pieces of this size, each followed by a question whether
// to stop: a disk does not answer signals within one large read.
constexpr std::size_t kStep = std::size_t{8} << 20;

void write_all(int fd, const char* data, std::size_t size, const std::string& path) {
    interruption::Pacer pace;
    while (size > 0) {
        const ssize_t n = interruption::write_some(fd, data, std::min(size, kStep));
        if (n < 0) throw FileError(errno, "Cannot write", path);
        data += n;
        size -= static_cast<std::size_t>(n);
        pace();
    }
}

std::size_t read_some(int fd, char* into, std::size_t size, const std::string& path) {
    const ssize_t n = interruption::read_some(fd, into, std::min(size, kStep));
    if (n < 0) throw FileError(errno, "Cannot read", path);
    return static_cast<std::size_t>(n);
}

// TMPDIR made absolute, so that a later chdir does not move the storage away from its paths.
std::string base_directory() {
    const char* tmp = std::getenv("TMPDIR");
    std::string base = tmp && *tmp ? tmp : "/tmp";
    std::error_code ec;
    const std::filesystem::path absolute = std::filesystem::absolute(base, ec);
    if (!ec) base = absolute.lexically_normal().string();
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    return base;
}

// Removes the directories of ended processes: those of this user that the kit made and whose lock
// file nobody holds. A directory still without its lock file is being made and is left alone, and so
// is one whose process lives, in whatever pid namespace.
void remove_ended(const std::string& base) noexcept {
    DIR* dir = ::opendir(base.c_str());
    if (!dir) return;
    const uid_t uid = ::geteuid();
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name.size() != kDirNameSize || name.compare(0, std::strlen(kDirPrefix), kDirPrefix) != 0) continue;
        const std::string path = base + "/" + name;
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != uid) continue;
        const int fd = ::open((path + kLockName).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0) continue;
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            std::error_code ec;
            std::filesystem::remove_all(path, ec);
        }
        ::close(fd);
    }
    ::closedir(dir);
}

// A new directory whose lock file this process holds from before the file has its name, so that no
// other process's sweep can take it in between. Returns the lock's descriptor.
int make_locked_directory(const std::string& base, std::string& out) {
    std::string pattern = base + "/" + kDirPrefix + "XXXXXX";
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    if (!::mkdtemp(buf.data())) throw FileError(errno, "Cannot create the temporary directory", pattern);
    const std::string dir = buf.data();
    std::string lock_pattern = dir + "/.lock-XXXXXX";
    std::vector<char> lock_buf(lock_pattern.begin(), lock_pattern.end());
    lock_buf.push_back('\0');
    const int fd = ::mkostemp(lock_buf.data(), O_CLOEXEC);
    if (fd < 0 || ::flock(fd, LOCK_EX) != 0 || ::rename(lock_buf.data(), (dir + kLockName).c_str()) != 0) {
        const int err = errno;
        if (fd >= 0) ::close(fd);
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
        throw FileError(err, "Cannot lock the temporary directory", dir);
    }
    out = dir;
    return fd;
}

}  // namespace

std::string process_directory() {
    std::lock_guard lock(g_dir_mutex);
    const pid_t pid = ::getpid();
    if (g_dir.empty() || g_dir_pid != pid) {
        const std::string base = base_directory();
        if (g_swept_pid != pid) {
            g_swept_pid = pid;
            remove_ended(base);
        }
        // A forked child keeps the descriptor of its parent's lock open: the parent's directory then
        // stays while the child may still read the files it inherited.
        g_lock_fd = make_locked_directory(base, g_dir);
        g_dir_pid = pid;
    }
    return g_dir;
}

bool has_process_directory() noexcept {
    std::lock_guard lock(g_dir_mutex);
    return !g_dir.empty() && g_dir_pid == ::getpid();
}

void remove_process_directory() noexcept {
    std::lock_guard lock(g_dir_mutex);
    if (g_dir.empty() || g_dir_pid != ::getpid()) return;
    std::error_code ec;
    std::filesystem::remove_all(g_dir, ec);
    ::close(g_lock_fd);
    g_lock_fd = -1;
    g_dir.clear();
}

TempFile::TempFile() {
    std::string pattern = process_directory() + "/file-XXXXXX";
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    const int fd = ::mkostemp(buf.data(), O_CLOEXEC);
    if (fd < 0) throw FileError(errno, "Cannot create a temporary file", pattern);
    ::close(fd);
    path_ = buf.data();
    owner_pid_ = ::getpid();
}

TempFile::~TempFile() {
    if (!exposed_ && owner_pid_ == ::getpid()) ::unlink(path_.c_str());
}

void write_file(const std::string& path, std::string_view data) {
    Fd fd(path, O_WRONLY | O_CREAT | O_TRUNC, "Cannot write");
    write_all(fd.get(), data.data(), data.size(), path);
    fd.close(path);
}

// A destination left part-written by an interruption or a failure is the caller's to drop (the
// kit copies only into storage of its own, which goes with the failed call).
void copy_file(const std::string& from, const std::string& to) {
    Fd in(from, O_RDONLY, "Cannot read");
    Fd out(to, O_WRONLY | O_CREAT | O_TRUNC, "Cannot write");
    interruption::Pacer pace;
    // The kernel copies without a trip through user space where it can; otherwise plain chunks.
    bool copied = false;  // by the kernel, before it gave up
    for (;;) {
        const ssize_t n = ::copy_file_range(in.get(), nullptr, out.get(), nullptr, kStep, 0);
        if (n == 0) {
            out.close(to);
            return;
        }
        if (n < 0) {
            if (errno == EINTR) {
                interruption::check();
                continue;
            }
            if (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP) break;
            throw FileError(errno, "Cannot copy", from);
        }
        copied = true;
        pace();
    }
    // Start again from the beginning: a kernel copy that gave up may have written a part. A source
    // that cannot seek (a FIFO) was never taken by the kernel copy.
    if (copied && (::lseek(in.get(), 0, SEEK_SET) < 0 || ::lseek(out.get(), 0, SEEK_SET) < 0 || ::ftruncate(out.get(), 0) != 0))
        throw FileError(errno, "Cannot copy", from);
    std::vector<char> buf(std::size_t{1} << 20);
    for (;;) {
        const std::size_t n = read_some(in.get(), buf.data(), buf.size(), from);
        if (n == 0) break;
        write_all(out.get(), buf.data(), n, to);
        pace();
    }
    out.close(to);
}

std::size_t read_to_end(const std::string& path, const std::function<char*(std::size_t)>& room) {
    Fd fd(path, O_RDONLY, "Cannot read");
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) throw FileError(errno, "Cannot read", path);
    if (S_ISDIR(st.st_mode)) throw FileError(EISDIR, "Cannot read", path);
    // The stat size is only a first guess; the end is where read() says it is.
    interruption::Pacer pace;
    auto read_next = [&](char* into, std::size_t size) {
        const std::size_t n = read_some(fd.get(), into, size, path);
        pace();
        return n;
    };
    std::size_t capacity = static_cast<std::size_t>(st.st_size);
    char* buf = room(capacity);
    std::size_t done = 0;
    for (;;) {
        if (done == capacity) {
            // Full: a read into a probe tells whether the file goes on, before a larger buffer is asked for.
            char probe[4096];
            const std::size_t n = read_next(probe, sizeof probe);
            if (n == 0) return done;
            capacity = std::max(2 * capacity, capacity + sizeof probe);
            buf = room(capacity);
            std::memcpy(buf + done, probe, n);
            done += n;
            continue;
        }
        const std::size_t n = read_next(buf + done, capacity - done);
        if (n == 0) return done;
        done += n;
    }
}

}  // namespace kalvos::files
