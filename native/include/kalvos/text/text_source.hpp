// Text in memory as the kit's readers of JSON and number text read it: byte by byte, or a stretch at a
// time through a table of the bytes the stretch may hold. A reader of a file in chunks gives its own
// source with the same members.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace kalvos::text {

using ByteTable = std::array<bool, 256>;

// peek() gives the next byte or -1 at the end, skip() steps past it; take_while(table, run) hands
// each stretch of bytes whose table entry is true to run(string_view) and stops at the first other
// byte. Readers that need to look back (json.loads's numbers) use seek().
class TextSource {
public:
    explicit TextSource(std::string_view text) : begin_(text.data()), p_(begin_), end_(begin_ + text.size()) {}

    int peek() const { return p_ < end_ ? static_cast<unsigned char>(*p_) : -1; }
    void skip() { ++p_; }
    std::size_t offset() const { return static_cast<std::size_t>(p_ - begin_); }
    void seek(std::size_t offset) { p_ = begin_ + offset; }
    std::size_t size() const { return static_cast<std::size_t>(end_ - begin_); }
    bool starts_with(std::string_view word) const {
        return static_cast<std::size_t>(end_ - p_) >= word.size() && std::string_view(p_, word.size()) == word;
    }
    template <class Run>
    void take_while(const ByteTable& table, Run&& run) {
        take_while(table, run, [&table](const char* q) {
            auto in = [&table, q](int i) { return table[static_cast<unsigned char>(q[i])]; };
            return in(0) & in(1) & in(2) & in(3) & in(4) & in(5) & in(6) & in(7);
        });
    }
    // The same, `eight(p)` telling whether the eight bytes at p are all in the table (a caller that
    // knows its table tells it faster).
    template <class Run, class Eight>
    void take_while(const ByteTable& table, Run&& run, Eight&& eight) {
        const char* p = p_;  // a local copy, kept in a register through the loops
        const char* const end = end_;
        // Byte by byte through the first sixteen (most stretches are short: blanks, digits), then
        // eight a step (long strings).
        const char* const head = end - p > 16 ? p + 16 : end;
        while (p < head && table[static_cast<unsigned char>(*p)]) ++p;
        if (p == head) {
            while (end - p >= 8 && eight(p)) p += 8;
            while (p < end && table[static_cast<unsigned char>(*p)]) ++p;
        }
        if (p != p_) run(std::string_view(p_, static_cast<std::size_t>(p - p_)));
        p_ = p;
    }

private:
    const char* const begin_;
    const char* p_;
    const char* const end_;
};

}  // namespace kalvos::text
