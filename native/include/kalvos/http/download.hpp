#pragma once
// Streaming a URL into a local file, as File.from_url needs it.

#include <string>
#include <utility>
#include <vector>

namespace kalvos::http {

// GETs `url` with `headers` (retried as a GET may be; each attempt restarts the file from empty),
// streams the body into `path` (created or truncated) chunk by chunk and follows redirects without
// forwarding "Authorization" or "Cookie" to another origin. Throws StatusError on a final status
// outside 2xx (a redirect without a Location included) and TransportError on a transport failure;
// the partial file is removed on any failure.
// An interruption (kalvos/interruption.hpp) ends it the same way. Call without holding the GIL: it
// blocks on the network.
void download_to_file(const std::string& url, const std::vector<std::pair<std::string, std::string>>& headers,
                      const std::string& path);

}  // namespace kalvos::http
