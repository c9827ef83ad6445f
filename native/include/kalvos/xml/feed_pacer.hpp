// Expat 2.5 tokenizes an unfinished token again from its start on every XML_Parse call, so a token
// (an attribute value, a comment, a tag) far longer than the pieces a reader feeds costs time that
// grows with its square. The pacer holds pieces back while expat holds a long unfinished token, until
// what is held back is as large as that token, so every parse at least doubles what expat has of it and
// the total work stays linear. Documents without such a token are fed exactly as they come.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace kalvos::xml {

class FeedPacer {
public:
    // Shorter unfinished tokens are rescanned as before: their cost stays small, and feeding them as
    // they come keeps when each event is reported.
    static constexpr std::uint64_t kLongToken = 1u << 18;

    // Decides on the next piece. `index` is expat's XML_GetCurrentByteIndex, where the unfinished
    // token starts (negative: not known). False when the piece is held back; else `data` and `size`
    // view what to parse now (the held-back pieces first), and parsed() follows the parse.
    bool admit(const char*& data, std::size_t& size, bool final, long long index) {
        std::uint64_t unfinished = index >= 0 && static_cast<std::uint64_t>(index) <= given_
                                       ? given_ - static_cast<std::uint64_t>(index)
                                       : 0;
        if (held_.empty() && (final || unfinished < kLongToken || size >= unfinished)) return true;
        held_.append(data, size);
        if (!final && held_.size() < unfinished) return false;
        data = held_.data();
        size = held_.size();
        return true;
    }
    // After the parse of what admit() handed out: `size` bytes reached expat.
    void parsed(std::size_t size) {
        given_ += size;
        std::string().swap(held_);
    }

private:
    std::string held_;
    std::uint64_t given_ = 0;  // bytes handed to expat so far
};

}  // namespace kalvos::xml
