#include "kalvos/files/storage.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <vector>

namespace kalvos::files {
namespace {

std::mutex g_dir_mutex;
std::string g_dir;
pid_t g_dir_pid = 0;

// Closes the descriptor on every path out.
class Fd {
public:
    Fd(const std::string& path, int flags, const char* what) : fd_(::open(path.c_str(), flags | O_CLOEXEC, 0600)) {
        if (fd_ < 0) throw FileError(errno, what, path);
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
    int fd_;
};

void write_all(int fd, const char* data, std::size_t size, const std::string& path) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw FileError(errno, "Cannot write", path);
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
}

}  // namespace

std::string process_directory() {
    std::lock_guard lock(g_dir_mutex);
    if (g_dir.empty() || g_dir_pid != ::getpid()) {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/kalvos-files-XXXXXX";
        std::vector<char> buf(pattern.begin(), pattern.end());
        buf.push_back('\0');
        if (!::mkdtemp(buf.data())) throw FileError(errno, "Cannot create the temporary directory", pattern);
        g_dir = buf.data();
        g_dir_pid = ::getpid();
    }
    return g_dir;
}

void remove_process_directory() noexcept {
    std::lock_guard lock(g_dir_mutex);
    if (g_dir.empty() || g_dir_pid != ::getpid()) return;
    std::error_code ec;
    std::filesystem::remove_all(g_dir, ec);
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

void copy_file(const std::string& from, const std::string& to) {
    Fd in(from, O_RDONLY, "Cannot read");
    Fd out(to, O_WRONLY | O_CREAT | O_TRUNC, "Cannot write");
    // The kernel copies without a trip through user space where it can; otherwise plain chunks.
    bool kernel_copy = true;
    while (kernel_copy) {
        const ssize_t n = ::copy_file_range(in.get(), nullptr, out.get(), nullptr, std::size_t{1} << 30, 0);
        if (n == 0) {
            out.close(to);
            return;
        }
        if (n < 0) {
            if (errno == EINTR) continue;
            if (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP) {
                kernel_copy = false;
                break;
            }
            throw FileError(errno, "Cannot copy", from);
        }
    }
    // Start again from the beginning: a kernel copy that gave up may have written a part.
    if (::lseek(in.get(), 0, SEEK_SET) < 0 || ::lseek(out.get(), 0, SEEK_SET) < 0 || ::ftruncate(out.get(), 0) != 0)
        throw FileError(errno, "Cannot copy", from);
    std::vector<char> buf(std::size_t{1} << 20);
    for (;;) {
        const ssize_t n = ::read(in.get(), buf.data(), buf.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            throw FileError(errno, "Cannot read", from);
        }
        if (n == 0) break;
        write_all(out.get(), buf.data(), static_cast<std::size_t>(n), to);
    }
    out.close(to);
}

std::size_t file_size(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) throw FileError(errno, "Cannot read", path);
    if (S_ISDIR(st.st_mode)) throw FileError(EISDIR, "Cannot read", path);
    return static_cast<std::size_t>(st.st_size);
}

std::size_t read_file(const std::string& path, char* out, std::size_t capacity) {
    Fd fd(path, O_RDONLY, "Cannot read");
    std::size_t done = 0;
    while (done < capacity) {
        const ssize_t n = ::read(fd.get(), out + done, capacity - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw FileError(errno, "Cannot read", path);
        }
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
    }
    return done;
}

}  // namespace kalvos::files
