// std::regex as the reference of the scanners that stand for regular expressions. Built without
// coverage instrumentation: its own branches are no finds of the fuzzer, and it runs faster so.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace fuzz_regex {

struct Group {
    bool matched;
    std::size_t position, length;
};

struct Match {
    std::size_t position, length;
    std::vector<Group> groups;  // 1, 2, ...
};

// Every non-overlapping match of the ECMAScript pattern, left to right, as std::regex_iterator
// finds them; `multiline`: ^ and $ also at line feeds. Each pattern is compiled once.
std::vector<Match> find_all(const std::string& pattern, std::string_view text, bool multiline = false);

// How a Python pattern's classes are spelt in ECMAScript over the bytes compared: \s and \d as
// Python has them for str in the text's encoding.
struct Classes {
    std::string space, digit = "[0-9]";
};

// A Python pattern (the parts of its syntax the kit's patterns use: named groups and their
// back-references, non-capturing groups, \s, \d, '.') in ECMAScript, with its named groups.
struct Translated {
    std::string text;
    std::vector<std::pair<std::string, std::size_t>> named;  // name, capture number (1, 2, ...)

    // The capture number of the named group, or 0 when the pattern has none of that name.
    std::size_t number(std::string_view name) const;
    // The match's named group.
    const Group& group(const Match& m, std::string_view name) const { return m.groups[number(name) - 1]; }
};
Translated from_python(std::string_view pattern, bool dotall, const Classes& classes);

}  // namespace fuzz_regex
