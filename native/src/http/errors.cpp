/*
 * Builds the text a StatusError carries from a status code and a URL, looking up the reason phrase
 * in a fixed table, and keeps both values beside that text.
 */
#include "kalvos/http/errors.hpp"

namespace kalvos::http {

// Gives an empty string, not null, for a status outside the table, so a caller can test the first
// character directly.
const char* reason_phrase(int status) {
    switch (status) {
        case 300: return "Multiple Choices";
        case 301: return "Moved Permanently";
        case 302: return "Found";
        case 303: return "See Other";
        case 304: return "Not Modified";
        case 307: return "Temporary Redirect";
        case 308: return "Permanent Redirect";
        case 400: return "Bad Request";
        case 401: return "Unauthorized";
        case 403: return "Forbidden";
        case 404: return "Not Found";
        case 405: return "Method Not Allowed";
        case 408: return "Request Timeout";
        case 409: return "Conflict";
        case 410: return "Gone";
        case 413: return "Payload Too Large";
        case 415: return "Unsupported Media Type";
        case 422: return "Unprocessable Entity";
        case 429: return "Too Many Requests";
        case 500: return "Internal Server Error";
        case 501: return "Not Implemented";
        case 502: return "Bad Gateway";
        case 503: return "Service Unavailable";
        case 504: return "Gateway Timeout";
        default: return "";
    }
}

std::string status_error_message(int status, const std::string& url) {
    // Tested from the top down: 503 is a Server Error, 404 a Client Error, and whatever lies below
    // 400, such as 304, an Unexpected Status.
    std::string kind = status >= 500 ? "Server Error" : status >= 400 ? "Client Error" : "Unexpected Status";
    std::string text = std::to_string(status) + " " + kind;
    // An unlisted code drops the colon too: 404 reads "404 Client Error: Not Found", 418 just "418
    // Client Error".
    if (const char* reason = reason_phrase(status); *reason) text += std::string(": ") + reason;
    return text + " for url: " + url;
}

StatusError::StatusError(int status, const std::string& url)
    : std::runtime_error(status_error_message(status, url)), status_(status), url_(url) {}

}  // namespace kalvos::http
