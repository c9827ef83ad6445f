// One gzip member (RFC 1952) of a whole document, as the template services read model documents.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace kalvos::forsa {

// The gzip stream of `data` at compression `level`, its header without a file name and with time
// stamp 0. Throws std::runtime_error with zlib's message on failure.
std::string gzip_compress(std::string_view data, int level);

// The same stream made from a document handed over in pieces, so the document need not be held
// whole: the bytes equal gzip_compress of the pieces joined. Nothing here throws while the pieces
// are written (a writer may run with the GIL released); a failure is kept and thrown by finish().
class GzipWriter {
public:
    explicit GzipWriter(int level);
    ~GzipWriter();
    GzipWriter(const GzipWriter&) = delete;
    GzipWriter& operator=(const GzipWriter&) = delete;

    void write(std::string_view piece) noexcept;
    // The whole stream; throws std::runtime_error with zlib's message when a step failed.
    std::string finish();

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace kalvos::forsa
