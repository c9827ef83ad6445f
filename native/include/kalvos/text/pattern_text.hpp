// A regular-expression text as a class attribute compiles it, beside the native pattern that finds
// what it finds: the checks that tie the two.
#pragma once

#include <span>
#include <string_view>

namespace kalvos::text {

// Whether `text` opens exactly `groups`, in order, with "(?P<name>": a table's group list checked
// against its text at compile time.
constexpr bool names_groups(std::string_view text, std::span<const std::string_view> groups) {
    size_t next = 0;
    for (size_t at = text.find("(?P<"); at != std::string_view::npos; at = text.find("(?P<", at + 1)) {
        const size_t close = text.find('>', at);
        if (next == groups.size() || text.substr(at + 4, close - at - 4) != groups[next]) return false;
        ++next;
    }
    return next == groups.size();
}

}  // namespace kalvos::text
