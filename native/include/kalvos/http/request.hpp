#pragma once
// What a request is made of and what comes back.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kalvos::http {

using Headers = std::vector<std::pair<std::string, std::string>>;
using Query = std::vector<std::pair<std::string, std::string>>;

// A body read while the request is sent. read() returns 0 at the end and throws on failure.
class BodySource {
public:
    virtual ~BodySource() = default;
    virtual std::size_t read(char* buffer, std::size_t size) = 0;
    // Back to byte 0 for a repeated attempt; false when the source cannot go back.
    virtual bool rewind() = 0;
    // The total size when known; an unknown size is sent chunked.
    virtual std::optional<std::uint64_t> length() const = 0;
};

// Where a streamed 2xx body goes. restart() drops what an earlier attempt wrote; expect() tells the
// size the answer announced (before any write, only when it is the size of what will be written).
class BodySink {
public:
    virtual ~BodySink() = default;
    virtual void write(const char* data, std::size_t size) = 0;
    virtual void restart() = 0;
    virtual void expect(std::uint64_t) {}
};

enum class BodyKind { None, Bytes, Stream };

struct Request {
    std::string method = "GET";
    std::string url;
    Query query;          // appended to `url`, percent-encoded, in this order
    Headers headers;      // sent in this order
    BodyKind body_kind = BodyKind::None;
    std::string_view body;           // BodyKind::Bytes, borrowed: kept alive and unchanged by the caller
    BodySource* stream = nullptr;    // BodyKind::Stream, owned by the caller
    double connect_timeout = 0;      // seconds per attempt; <= 0: none
    double read_timeout = 0;         // longest silence per attempt once connected; <= 0: none
    double total_timeout = 0;        // whole call, retries and redirects included; <= 0: none
    bool follow_redirects = true;
};

// The longest time-out in seconds (about 31 years); anything longer is refused, so that every
// deadline fits the clocks' and libcurl's integer durations.
constexpr double kMaxTimeoutSeconds = 1e9;
// A time-out as Request takes it: a number of seconds above 0 and at most kMaxTimeoutSeconds.
bool valid_timeout(double seconds);

// What is kept of the body of a final answer outside 2xx (after decompression): error pages are
// read for a message, never whole.
constexpr std::size_t kMaxErrorBody = std::size_t(1) << 20;

// A method as the request line can carry it: an HTTP token (RFC 9110 tchar).
bool valid_method(std::string_view method);
// A URL libcurl takes whole: no NUL (it would end the text early) nor another control character.
bool valid_url(std::string_view url);

struct Response {
    int status = 0;
    Headers headers;   // as received, in order (the final response's)
    std::string body;  // empty when streamed into a sink; outside 2xx, at most kMaxErrorBody bytes
    std::string url;   // the address that gave this response, after redirects

    // The first header of that name, compared without case.
    std::optional<std::string> header(std::string_view name) const;
};

// Percent-encoding of a query component (RFC 3986 unreserved characters stay as they are).
std::string percent_encode(std::string_view text);
// "a=1&b=x%20y"
std::string encode_query(const Query& query);
// `url` with the encoded query appended after "?" or "&".
std::string url_with_query(const std::string& url, const Query& query);

bool iequals(std::string_view a, std::string_view b);

}  // namespace kalvos::http
