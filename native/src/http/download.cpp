#include "kalvos/http/download.hpp"

#include "kalvos/http/client.hpp"
#include "kalvos/http/errors.hpp"
#include "kalvos/interruption.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace kalvos::http {

namespace {

// A file written from its start; each new attempt begins it again from empty.
class FileSink : public BodySink {
public:
    explicit FileSink(const std::string& path) : fd_(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666)) {
        if (fd_ < 0) throw std::system_error(errno, std::generic_category(), "Cannot write " + path);
    }
    ~FileSink() override { close(); }

    void write(const char* data, std::size_t size) override {
        if (int err = interruption::write_all(fd_, data, size))
            throw std::system_error(err, std::generic_category(), "Cannot write the downloaded file");
    }

    void restart() override {
        if (::ftruncate(fd_, 0) != 0 || ::lseek(fd_, 0, SEEK_SET) != 0)
            throw std::system_error(errno, std::generic_category(), "Cannot restart the downloaded file");
    }

    void finish() {
        int fd = fd_;
        fd_ = -1;
        if (fd >= 0 && ::close(fd) != 0)
            throw std::system_error(errno, std::generic_category(), "Cannot finish the downloaded file");
    }

    void close() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_;
};

// A stalled transfer must not hang its caller for ever; a slow but moving one may take its time.
constexpr double kConnectTimeout = 30.0;
constexpr double kReadTimeout = 60.0;

}  // namespace

void download_to_file(const std::string& url, const std::vector<std::pair<std::string, std::string>>& headers,
                      const std::string& path) {
    Request req;
    req.method = "GET";
    req.url = url;
    req.headers = headers;
    req.connect_timeout = kConnectTimeout;
    req.read_timeout = kReadTimeout;

    FileSink sink(path);
    try {
        Response resp = download_client().send(req, &sink);
        // Only a 2xx body reached the file; anything else (an error page, a redirect that led nowhere)
        // is no content.
        if (resp.status < 200 || resp.status >= 300) throw StatusError(resp.status, resp.url);
        sink.finish();
    } catch (...) {
        sink.close();
        ::unlink(path.c_str());
        throw;
    }
}

}  // namespace kalvos::http
