// std::regex as the reference of the scanners that stand for regular expressions. Built without
// coverage instrumentation: its own branches are no finds of the fuzzer, and it runs faster so.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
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

}  // namespace fuzz_regex
