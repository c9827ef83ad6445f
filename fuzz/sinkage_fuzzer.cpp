// The settlement output scanner against the regular expressions it stands for: on short UTF-8 texts
// every pattern must find what std::regex finds with the same pattern, its classes spelt out as
// Python has them for str (ECMAScript has Python's preferences for these: leftmost match, lazy and
// greedy runs, alternatives in order; on UTF-8 bytes a match starts and ends where Python's does), and
// the line, blank and number splitting must agree with str.splitlines, str.split, float() and int().
// On any text the matches must lie in the text and in order. Texts with characters beyond the blocks
// that hold no decimal digit are not compared: \d and float() take every script's digits.
#include "regex_reference.hpp"

#include "kalvos/sinkage/sld_scanner.hpp"

#include <cmath>
#include <cstring>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace sk = kalvos::sinkage;
using sk::Sld;

namespace {

// Longer texts cost std::regex too much time (and stack) per run.
constexpr std::size_t kCompareUpTo = 512;

[[noreturn]] void fail(const char* what, Sld p, std::size_t at = 0) {
    std::fprintf(stderr, "sinkage: %s (pattern %d, offset %zu)\n", what, static_cast<int>(p), at);
    std::abort();
}

// str.isspace's characters in UTF-8: the ASCII ones with the separators 0x1c-0x1f, then U+0085,
// U+00A0, U+1680, U+2000-U+200A, U+2028, U+2029, U+202F, U+205F and U+3000.
const char* const kSpace =
    "(?:[\\t\\n\\v\\f\\r \\x1c-\\x1f]|\\xc2[\\x85\\xa0]|\\xe1\\x9a\\x80|\\xe2\\x80[\\x80-\\x8a\\xa8\\xa9\\xaf]|"
    "\\xe2\\x81\\x9f|\\xe3\\x80\\x80)";

// The parser's patterns in ECMAScript over UTF-8: \s as above, \d the ASCII digits (the texts
// compared hold no other), '.' any byte but LF (or any byte with DOTALL). In the order of Sld.
const std::vector<fuzz_regex::Translated>& references() {
    static const std::vector<fuzz_regex::Translated> all = [] {
        std::vector<fuzz_regex::Translated> out;
        for (const sk::SldPatternText& p : sk::kSldPatterns)
            out.push_back(fuzz_regex::from_python(p.text, p.dotall, {kSpace}));
        return out;
    }();
    return all;
}

std::size_t group_count(Sld p) { return sk::text_of(p).groups.size(); }

std::size_t offset(std::string_view text, std::string_view part) {
    return static_cast<std::size_t>(part.data() - text.data());
}

bool inside(std::string_view outer, std::string_view part) {
    return part.data() >= outer.data() && part.data() + part.size() <= outer.data() + outer.size();
}

void check_matches(Sld p, std::string_view text) {
    std::vector<sk::Match> all = sk::find_all(p, text);
    std::optional<sk::Match> first = sk::search(p, text);
    if (first.has_value() != !all.empty()) fail("search and find_all disagree", p);
    std::size_t end = 0;
    for (const sk::Match& m : all) {
        if (!inside(text, m.whole) || offset(text, m.whole) < end) fail("match out of order", p, end);
        for (std::size_t g = 0; g < group_count(p); ++g)
            if (!inside(m.whole, m.groups[g])) fail("group outside its match", p, offset(text, m.whole));
        end = offset(text, m.whole) + m.whole.size();
    }
    if (first && (first->whole.data() != all[0].whole.data() || first->whole.size() != all[0].whole.size()))
        fail("search and find_all disagree on the first match", p);
}

void compare_with_regex(std::size_t index, std::string_view text) {
    const auto id = static_cast<Sld>(index);
    const fuzz_regex::Translated& re = references()[index];
    const auto& names = sk::text_of(id).groups;
    std::vector<sk::Match> mine = sk::find_all(id, text);
    std::vector<fuzz_regex::Match> theirs = fuzz_regex::find_all(re.text, text);
    for (std::size_t k = 0; k < theirs.size(); ++k) {
        const fuzz_regex::Match& m = theirs[k];
        if (k >= mine.size()) fail("a match std::regex finds is missing", id, m.position);
        const sk::Match& s = mine[k];
        if (offset(text, s.whole) != m.position || s.whole.size() != m.length)
            fail("a match differs from std::regex's", id, m.position);
        for (std::size_t g = 0; g < names.size(); ++g) {
            const fuzz_regex::Group& expected = re.group(m, names[g]);
            if (offset(text, s.groups[g]) != expected.position || s.groups[g].size() != expected.length)
                fail("a group differs from std::regex's", id, expected.position);
        }
    }
    if (theirs.size() != mine.size()) fail("a match std::regex does not find", id, offset(text, mine[theirs.size()].whole));
}

// One character of valid UTF-8 text: its code point and its bytes.
struct Char {
    uint32_t cp;
    std::size_t at, width;
};

// The characters of `t` when it is UTF-8 as Python decodes it, else nullopt.
std::optional<std::vector<Char>> characters(std::string_view t) {
    std::vector<Char> out;
    for (std::size_t i = 0; i < t.size();) {
        auto c = static_cast<unsigned char>(t[i]);
        std::size_t n = c < 0x80 ? 0 : c >= 0xC2 && c <= 0xDF ? 1 : c >= 0xE0 && c <= 0xEF ? 2 : c >= 0xF0 && c <= 0xF4 ? 3 : 9;
        if (n == 9 || i + n >= t.size()) return std::nullopt;
        uint32_t cp = n == 0 ? c : c & (0x3F >> n);
        unsigned lo = c == 0xE0 ? 0xA0 : c == 0xF0 ? 0x90 : 0x80, hi = c == 0xED ? 0x9F : c == 0xF4 ? 0x8F : 0xBF;
        for (std::size_t k = 1; k <= n; ++k) {
            auto d = static_cast<unsigned char>(t[i + k]);
            if (d < lo || d > hi) return std::nullopt;
            lo = 0x80, hi = 0xBF;
            cp = cp << 6 | (d & 0x3F);
        }
        out.push_back({cp, i, n + 1});
        i += n + 1;
    }
    return out;
}

// Blocks without decimal digits: what the compared texts may hold beyond ASCII.
bool digitless(uint32_t cp) {
    return cp < 0x100 || cp == 0x1680 || (cp >= 0x2000 && cp <= 0x206F) || (cp >= 0x3000 && cp <= 0x303F);
}

bool space(uint32_t c) {
    return c == ' ' || (c >= '\t' && c <= '\r') || (c >= 0x1c && c <= 0x1f) || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

bool line_break(uint32_t c) {
    return c == '\n' || c == '\r' || c == '\v' || c == '\f' || (c >= 0x1c && c <= 0x1e) || c == 0x85 || c == 0x2028 ||
           c == 0x2029;
}

std::string_view part(std::string_view t, std::size_t begin, std::size_t end) { return t.substr(begin, end - begin); }

// str.splitlines: CR LF is one break.
std::vector<std::string_view> reference_lines(std::string_view t, const std::vector<Char>& cs) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    for (std::size_t k = 0; k < cs.size(); ++k) {
        if (!line_break(cs[k].cp)) continue;
        out.push_back(part(t, start, cs[k].at));
        if (cs[k].cp == '\r' && k + 1 < cs.size() && cs[k + 1].cp == '\n') ++k;
        start = cs[k].at + cs[k].width;
    }
    if (start < t.size()) out.push_back(t.substr(start));
    return out;
}

// str.split() of one line.
std::vector<std::string_view> reference_blanks(std::string_view t) {
    std::vector<std::string_view> out;
    std::vector<Char> cs = *characters(t);
    std::size_t k = 0;
    while (k < cs.size()) {
        while (k < cs.size() && space(cs[k].cp)) ++k;
        std::size_t first = k;
        while (k < cs.size() && !space(cs[k].cp)) ++k;
        if (k > first) out.push_back(part(t, cs[first].at, k < cs.size() ? cs[k].at : t.size()));
    }
    return out;
}

bool same_views(const std::vector<std::string_view>& a, const std::vector<std::string_view>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i].data() != b[i].data() || a[i].size() != b[i].size()) return false;
    return true;
}

bool lower_is(std::string_view s, std::string_view word) {
    if (s.size() != word.size()) return false;
    for (std::size_t i = 0; i < s.size(); ++i)
        if ((s[i] | 0x20) != word[i]) return false;
    return true;
}

// float() of an ASCII piece without blanks: the value, or nullopt when float() refuses it.
std::optional<double> reference_float(std::string_view s) {
    std::string_view body = s;
    bool negative = false;
    if (!body.empty() && (body[0] == '+' || body[0] == '-')) {
        negative = body[0] == '-';
        body.remove_prefix(1);
    }
    if (lower_is(body, "inf") || lower_is(body, "infinity")) return negative ? -INFINITY : INFINITY;
    if (lower_is(body, "nan")) return NAN;
    std::size_t i = 0, digits = 0;
    auto run = [&] {
        std::size_t n = 0;
        while (i < body.size() && body[i] >= '0' && body[i] <= '9') ++i, ++n;
        return n;
    };
    digits += run();
    if (i < body.size() && body[i] == '.') {
        ++i;
        digits += run();
    }
    if (digits == 0) return std::nullopt;
    if (i < body.size() && (body[i] == 'e' || body[i] == 'E')) {
        ++i;
        if (i < body.size() && (body[i] == '+' || body[i] == '-')) ++i;
        if (run() == 0) return std::nullopt;
    }
    if (i != body.size()) return std::nullopt;
    return std::strtod(std::string(s).c_str(), nullptr);
}

// What float() and int() strip around a number: str.strip()'s characters but the separators
// 0x1c-0x1f, which they keep (and then refuse).
bool number_space(uint32_t c) { return space(c) && !(c >= 0x1c && c <= 0x1f); }

std::string_view stripped(std::string_view s) {
    std::vector<Char> cs = *characters(s);
    std::size_t b = 0, e = cs.size();
    while (b < e && number_space(cs[b].cp)) ++b;
    while (e > b && number_space(cs[e - 1].cp)) --e;
    return b == e ? std::string_view() : part(s, cs[b].at, cs[e - 1].at + cs[e - 1].width);
}

void check_numbers(std::string_view piece) {
    // float() and int() also read digits grouped by underscores; not compared here.
    if (piece.find('_') != std::string_view::npos) return;
    std::string_view s = stripped(piece);
    std::optional<double> expected = reference_float(s);
    try {
        double got = sk::to_double(piece);
        if (!expected) fail("to_double takes what float() refuses", Sld::FileName);
        if (!(got == *expected || (std::isnan(got) && std::isnan(*expected))))
            fail("to_double differs from float()", Sld::FileName);
    } catch (const sk::NumberError& e) {
        if (expected) fail("to_double refuses what float() takes", Sld::FileName);
        if (e.integer || e.piece.data() != piece.data()) fail("to_double's error names another piece", Sld::FileName);
    }
    std::string_view digits = s;
    std::string sign;
    if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) {
        if (digits[0] == '-') sign = "-";
        digits.remove_prefix(1);
    }
    bool integer = !digits.empty() && digits.find_first_not_of("0123456789") == std::string_view::npos;
    try {
        std::string got = sk::to_integer_text(piece);
        if (!integer || got != sign + std::string(digits)) fail("to_integer_text differs from int()", Sld::FileName);
    } catch (const sk::NumberError& e) {
        if (integer) fail("to_integer_text refuses what int() takes", Sld::FileName);
        if (!e.integer) fail("to_integer_text's error is not an integer's", Sld::FileName);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    for (std::size_t i = 0; i < sk::kSldPatternCount; ++i) check_matches(static_cast<Sld>(i), text);
    std::vector<std::string_view> lines = sk::split_lines(text);
    // The one-pass cut into lines and pieces must give what the two cuts give, on any bytes.
    sk::Cells cells;
    sk::split_cells(text, cells);
    if (cells.lines() != lines.size()) fail("split_cells gives another number of lines", Sld::FileName);
    for (std::size_t k = 0; k < lines.size(); ++k) {
        std::vector<std::string_view> pieces = sk::split_blanks(lines[k]);
        std::vector<std::string_view> row(cells.cells.begin() + cells.rows[k], cells.cells.begin() + cells.rows[k + 1]);
        if (!same_views(row, pieces)) fail("split_cells differs from split_lines and split_blanks", Sld::FileName);
    }
    // The one-pass reader of number rows, where it takes a table, gives what cutting and converting
    // gives, for every width.
    for (std::size_t width = 1; width <= 4; ++width) {
        std::vector<double> numbers;
        if (!sk::read_number_rows(text, width, numbers)) continue;
        if (numbers.size() != width * cells.lines()) fail("read_number_rows reads another number of cells", Sld::FileName);
        for (std::size_t r = 0; r < cells.lines(); ++r) {
            if (cells.width(r) < width) fail("read_number_rows takes a short row", Sld::FileName);
            for (std::size_t i = 0; i < width; ++i) {
                double expected = 0;
                try {
                    expected = sk::to_double(cells.at(r, i));
                } catch (const sk::NumberError&) {
                    fail("read_number_rows takes a piece that is no number", Sld::FileName);
                }
                const double got = numbers[r * width + i];
                if (!(std::memcmp(&got, &expected, sizeof got) == 0 || (std::isnan(got) && std::isnan(expected))))
                    fail("read_number_rows reads another number", Sld::FileName);
            }
        }
    }
    std::optional<std::vector<Char>> cs = characters(text);
    bool comparable = cs.has_value();
    for (std::size_t k = 0; comparable && k < cs->size(); ++k) comparable = digitless((*cs)[k].cp);
    if (!comparable) {
        for (std::string_view line : lines)
            for (std::string_view piece : sk::split_blanks(line))
                if (!inside(line, piece) || piece.empty()) fail("split_blanks gives a piece outside its line", Sld::FileName);
        return 0;
    }
    if (!same_views(lines, reference_lines(text, *cs))) fail("split_lines differs from str.splitlines", Sld::FileName);
    for (std::string_view line : lines) {
        std::vector<std::string_view> pieces = sk::split_blanks(line);
        if (!same_views(pieces, reference_blanks(line))) fail("split_blanks differs from str.split", Sld::FileName);
        for (std::string_view piece : pieces) check_numbers(piece);
        // Numbers with the blanks around them, as a whole line is read in places.
        if (line.size() <= 64) check_numbers(line);
    }
    if (size <= kCompareUpTo)
        for (std::size_t i = 0; i < sk::kSldPatternCount; ++i) compare_with_regex(i, text);
    return 0;
}
