// Base64 (RFC 4648 alphabet, "=" padding) for contents streamed in pieces: the encoder takes whole
// 3-byte groups per call, the decoder keeps its partial group between calls.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>

namespace kalvos::stream {

// Malformed base64 text; the message is the one Python's binascii gives for the same text.
class Base64Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Appends the base64 text of `data` to `out`, padded at its end.
void base64_encode(std::string_view data, std::string& out);
// Writes the base64 text of `data` to `out`, which has room for (size + 2) / 3 * 4 characters.
void base64_encode_into(std::string_view data, char* out);

// The lenient decoder of binascii.a2b_base64: bytes outside the alphabet are skipped, a complete
// padding ends the text (what follows is ignored), and an incomplete last group is an error.
class Base64Decoder {
public:
    // When `ascii_only`, a byte beyond 7-bit ASCII is an error instead of being skipped, after a
    // complete padding too.
    explicit Base64Decoder(bool ascii_only = false) : ascii_only_(ascii_only) {}
    // Appends the bytes that `text` completes to `out`.
    void feed(std::string_view text, std::string& out);
    // Throws Base64Error when the text ended inside a group.
    void finish() const;
    bool ended() const { return ended_; }

private:
    bool ascii_only_;
    bool ended_ = false;
    int quad_pos_ = 0;
    int pads_ = 0;
    unsigned left_ = 0;
    std::size_t data_chars_ = 0;
};

}  // namespace kalvos::stream
