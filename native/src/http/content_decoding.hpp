// The answer's Content-Encoding and Transfer-Encoding undone as the body arrives. Done here rather
// than by libcurl, which takes a compressed stream that stops short of its end for a whole one.
#pragma once

#include "kalvos/http/request.hpp"

#include <cstddef>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace kalvos::http::detail {

// The encodings the client asks for, in the Accept-Encoding form: those that ContentDecoder undoes.
inline constexpr const char* kAcceptedEncodings = "deflate, gzip";

// Data that cannot be decoded: an unknown encoding, corrupt or cut compressed data.
class DecodeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The Transfer-Encoding list of `headers` when chunked stands in it other than once and last (the
// transport would read chunks that are not there or leave some in the content), else "".
std::string transfer_framing_fault(const Headers& headers);

class ContentDecoder {
public:
    // Receives decoded bytes; returns false to stop decoding (the rest of the body is not wanted).
    using Output = std::function<bool(const char*, std::size_t)>;

    // For the Content-Encoding headers of `headers`, applied in the order they name them, and then
    // the Transfer-Encoding ones but chunked (which the transport undoes); throws DecodeError for more
    // than five. An answer without one passes through unchanged.
    ContentDecoder(const Headers& headers, Output out);
    ~ContentDecoder();
    ContentDecoder(const ContentDecoder&) = delete;
    ContentDecoder& operator=(const ContentDecoder&) = delete;

    // Throws DecodeError.
    void write(const char* data, std::size_t size);
    // After the last byte: throws DecodeError when a compressed stream did not reach its end. An
    // empty body is whole whatever its encoding says.
    void finish() const;

    class Stage;   // one encoding undone
    struct Next;   // how a stage hands its output on

private:
    void pass(std::size_t level, const char* data, std::size_t size);

    std::vector<std::unique_ptr<Stage>> stages_;  // the last-applied encoding first
    Output out_;
    bool stopped_ = false;
};

}  // namespace kalvos::http::detail
