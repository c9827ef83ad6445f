// Reading one large JSON document kept in a local file without holding it: locating a string value
// by its member name, decoding it (base64, then gzip where asked) into another file, and listing the
// top-level member names while checking that the whole document is well-formed JSON.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace kalvos::stream {

inline constexpr std::size_t kReadChunk = 65536;  // bytes per read of a document

// The value is missing or cannot be decoded as asked (not found, bad base64 or UTF-8, a gzip stream
// that ends early), or the document is not well-formed JSON.
class ValueError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The value is not gzip data; the message is the one Python's zlib gives.
class InflateError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// What `extract_value` and a ValueSink do with the bytes between the quotes. The text comes in
// reads, as a reading in chunks decodes it: each `feed` is one read, or with `utf8_reads` reads of
// kReadChunk bytes of a UTF-8 document, each read decoded from UTF-8 on its own. Base64 is decoded in
// pieces of 65,536 characters, then of 16,384, 4,096, ... 4 at the end, each piece on its own: what
// lies around a padding or a stray character decodes as its piece decodes.
struct Decoding {
    bool base64 = true;
    bool gunzip = false;  // inflate the decoded bytes from gzip (implies base64)
    bool utf8_reads = false;
};

// Writes decoded pieces of one value to a file descriptor, on a thread of its own while the next
// pieces are decoded; everything is written when `finish` returns. System errors of writing throw
// std::system_error from a later `feed` or from `finish`.
class ValueSink {
public:
    ValueSink(int out_fd, Decoding how);
    ~ValueSink();
    ValueSink(const ValueSink&) = delete;
    ValueSink& operator=(const ValueSink&) = delete;
    void feed(std::string_view text);
    void finish();

private:
    void write(std::string_view bytes);
    void flush_if_full();
    void inflate(std::string_view bytes);
    void end_read();
    void cut_pieces(std::size_t size);
    void decode_piece(std::string_view piece);
    struct Impl;
    Impl* impl_;
};

// Decodes the text between the first double quote after the first occurrence of `key_pattern` (the
// quoted name and its colon) and the next double quote, in the UTF-8 document at `in_fd`, into
// `out_fd`.
void extract_value(int in_fd, std::string_view key_pattern, Decoding how, int out_fd);

// The names of the top-level object's members, in document order, as UTF-8 (lone surrogates of
// \u escapes in the form Python's "surrogatepass" writes). Throws ValueError naming the byte offset
// when the document is not one well-formed JSON object (trailing blanks allowed, a UTF-8 byte-order
// mark skipped).
std::vector<std::string> top_level_keys(int fd);

// True when the document is in UTF-8 as far as JSON's own detection tells (no UTF-16/32 mark or
// zero bytes among the first four).
bool is_utf8_document(int fd);

// The first byte after blanks and a UTF-8 byte-order mark, or -1 for an empty document.
int first_significant_byte(int fd);

}  // namespace kalvos::stream
