#include "regex_reference.hpp"

#include <map>
#include <regex>

namespace fuzz_regex {

std::vector<Match> find_all(const std::string& pattern, std::string_view text, bool multiline) {
    static std::map<std::pair<std::string, bool>, std::regex> compiled;
    auto key = std::make_pair(pattern, multiline);
    auto it = compiled.find(key);
    if (it == compiled.end()) {
        auto flags = std::regex::ECMAScript | (multiline ? std::regex::multiline : std::regex::flag_type{});
        it = compiled.emplace(key, std::regex(pattern, flags)).first;
    }
    std::vector<Match> out;
    using It = std::string_view::const_iterator;
    for (std::regex_iterator<It> m(text.begin(), text.end(), it->second), end; m != end; ++m) {
        Match found{static_cast<std::size_t>(m->position(0)), static_cast<std::size_t>(m->length(0)), {}};
        for (std::size_t g = 1; g < m->size(); ++g)
            found.groups.push_back({(*m)[g].matched, static_cast<std::size_t>(m->position(g)),
                                    static_cast<std::size_t>(m->length(g))});
        out.push_back(std::move(found));
    }
    return out;
}

}  // namespace fuzz_regex
