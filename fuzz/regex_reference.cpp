/*
 * Rewrites Python patterns as ECMAScript and runs them with std::regex, giving matches back as
 * offsets instead of views. from_python walks the pattern once from left to right and records the
 * capture number of each named group; find_all runs the resulting text, and number leads from a
 * name back to its capture. Compiled patterns stay in a static map, keyed by text and multiline
 * flag.
 */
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
        // Capture 0 is the whole match and is left out, so capture g lands at index g - 1, as
        // Translated::group expects.
        for (std::size_t g = 1; g < m->size(); ++g)
            found.groups.push_back({(*m)[g].matched, static_cast<std::size_t>(m->position(g)),
                                    static_cast<std::size_t>(m->length(g))});
        out.push_back(std::move(found));
    }
    return out;
}

std::size_t Translated::number(std::string_view name) const {
    for (const auto& [n, number] : named)
        if (n == name) return number;
    return 0;
}

Translated from_python(std::string_view s, bool dotall, const Classes& classes) {
    Translated out;
    std::size_t captures = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s.substr(i, 4) == "(?P<") {
            const std::size_t close = s.find('>', i);
            out.named.emplace_back(std::string(s.substr(i + 4, close - i - 4)), ++captures);
            out.text += '(';
            i = close;
        } else if (s.substr(i, 4) == "(?P=") {
            const std::size_t close = s.find(')', i);
            // Plain groups count too: (a)(?P<x>b)(?P=x) becomes (a)(b)\2.
            out.text += "\\" + std::to_string(out.number(s.substr(i + 4, close - i - 4)));
            i = close;
        } else if (s.substr(i, 3) == "(?:") {
            out.text += "(?:";
            i += 2;
        } else if (s[i] == '(') {
            ++captures;
            out.text += '(';
        } else if (s.substr(i, 2) == "\\s") {
            out.text += classes.space;
            ++i;
        } else if (s.substr(i, 2) == "\\d") {
            out.text += classes.digit;
            ++i;
        } else if (s[i] == '\\') {
            // Copies the escape as a pair, so that the parenthesis in \( is not counted as a
            // capture nor the dot in \. widened.
            out.text += s.substr(i, 2);
            ++i;
        } else if (s[i] == '.') {
            out.text += dotall ? "[\\s\\S]" : "[^\\n]";
        } else {
            out.text += s[i];
        }
    }
    return out;
}

}  // namespace fuzz_regex
