// The pile output's header, dump and parameter patterns and its version-17 tension tables against
// the regular expressions they stand for, run by std::regex on short texts. The input is a Latin-1
// text (the interpreter's one-byte strings), with Python's \s for str spelt out; the tables are
// compared on texts without carriage returns, as the parser hands them over. The same text held in
// two- and four-byte code units must give the same spans.
#include "regex_reference.hpp"

#include "kalvos/pilecap/fod_patterns.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pc = kalvos::pilecap;
using pc::FodPattern;

namespace {

constexpr std::size_t kCompareUpTo = 400;

[[noreturn]] void fail(const char* what, int pattern = -1, std::size_t at = 0) {
    std::fprintf(stderr, "pile patterns: %s (pattern %d, offset %zu)\n", what, pattern, at);
    std::abort();
}

// The parser's patterns as it writes them (BR: a line break), in the order of FodPattern.
struct Pattern {
    FodPattern id;
    const char* text;
    bool dotall;
};
const Pattern kPatterns[] = {
    {FodPattern::Version, R"(\[VERSION EXTERNALS\]BRPilecapCalc.dll=(?P<version>.*)BR\[END OF VERSION EXTERNALS\])", false},
    {FodPattern::Model, R"(\[MODEL\]BR(?P<model_type>\d) : Model = (?P<model_type_name>.*)BR\[END OF MODEL\])", false},
    {FodPattern::CalculationType,
     R"(\[CALCULATIONTYPE\]BR\s+(?P<main>\d) : Main calculationtype( = )?BR\s+(?P<sub>\d) : Sub )"
     R"(calculationtype( = )?BR\[END OF CALCULATIONTYPE\])",
     false},
    {FodPattern::Output, R"(\[END OF INPUT DATA\]BR\[DUMPFILE( OUTPUT)?\]BR(?P<data>.*?)BR\[END OF DUMPFILE( OUTPUT)?\])",
     true},
    {FodPattern::BearingParameters,
     R"(\[CALCULATION PARAMETERS BEARING PILES EC 7 \]BR(?P<data>.*?)BR\[END OF CALCULATION PARAMETERS BEARING PILES EC 7\])",
     true},
    {FodPattern::TensionParameters,
     R"(\[CALCULATION PARAMETERS TENSION PILES\]BR(?P<data>.*?)BR\[END OF CALCULATION PARAMETERS TENSION PILES\])", true},
    {FodPattern::VerificationParameters,
     R"(\[CALCULATION PARAMETERS BEARING PILES EC 7\]BR(?P<data>.*?)BR\[END OF CALCULATION PARAMETERS BEARING PILES EC 7\])",
     true},
};

const char* const kBlock =
    R"((^(?P<cpt_name>(.+))BR)?^(?P<pile_type>(.+))BR^\s+PILE GROUP (?P<pile_group>\d+)BR^\s+\d+ : Number of )"
    R"(piles in groupBR^(?P<piles>(^\s+\d+BR)*)^\s+\d+ : Number of data rowsBR^(?P<columns>(.+))BR)"
    R"((?P<frame>(^(.+)BR)+)^BR(^(?P<extra_data>(.+))BRBR)?)";

std::string table_pattern() { return std::string(R"(^\[(?P<name>.+)\]BR(?P<data>()") + kBlock + R"()+)^\[END OF (?P=name)\])"; }

// A Python pattern in ECMAScript over Latin-1 text, and the numbers of its named groups in order.
struct Translated {
    std::string text;
    std::vector<std::size_t> named;
};

Translated ecmascript(std::string_view s, bool dotall) {
    Translated out;
    std::map<std::string, std::size_t, std::less<>> numbers;
    std::size_t captures = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s.substr(i, 2) == "BR") {
            out.text += "(?:\\r\\n|\\n|\\r)";
            ++i;
        } else if (s.substr(i, 4) == "(?P<") {
            std::size_t close = s.find('>', i);
            numbers.emplace(std::string(s.substr(i + 4, close - i - 4)), ++captures);
            out.named.push_back(captures);
            out.text += '(';
            i = close;
        } else if (s.substr(i, 4) == "(?P=") {
            std::size_t close = s.find(')', i);
            out.text += "\\" + std::to_string(numbers.find(s.substr(i + 4, close - i - 4))->second);
            i = close;
        } else if (s.substr(i, 3) == "(?:") {
            out.text += "(?:";
            i += 2;
        } else if (s[i] == '(') {
            ++captures;
            out.text += '(';
        } else if (s.substr(i, 2) == "\\s") {
            out.text += "[\\t\\n\\v\\f\\r \\x1c-\\x1f\\x85\\xa0]";
            ++i;
        } else if (s.substr(i, 2) == "\\d") {
            out.text += "[0-9]";
            ++i;
        } else if (s[i] == '\\') {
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

// White space beyond ASCII as str.isspace has it; no decimal digits beyond ASCII in Latin-1.
bool space(uint32_t c) {
    return c == 0x85 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 ||
           c == 0x202F || c == 0x205F || c == 0x3000;
}
bool digit(uint32_t) { return false; }

// One text in the three code-unit widths.
struct Texts {
    std::string latin1;
    std::vector<uint16_t> ucs2;
    std::vector<uint32_t> ucs4;
    explicit Texts(std::string_view t) : latin1(t) {
        for (unsigned char c : t) ucs2.push_back(c), ucs4.push_back(c);
    }
    pc::CodeText at(int kind) const {
        const void* data = kind == 1 ? static_cast<const void*>(latin1.data())
                           : kind == 2 ? static_cast<const void*>(ucs2.data())
                                       : static_cast<const void*>(ucs4.data());
        return {data, kind, latin1.size(), space, digit};
    }
};

bool same(pc::Span a, pc::Span b) { return a.begin == b.begin && a.end == b.end; }
bool same(const pc::FodMatch& a, const pc::FodMatch& b) {
    return same(a.whole, b.whole) && same(a.groups[0], b.groups[0]) && same(a.groups[1], b.groups[1]);
}
bool same(const pc::TensionBlock& a, const pc::TensionBlock& b) {
    return a.has_cpt == b.has_cpt && (!a.has_cpt || same(a.cpt_name, b.cpt_name)) && same(a.pile_type, b.pile_type) &&
           same(a.pile_group, b.pile_group) && same(a.piles, b.piles) && same(a.columns, b.columns) && same(a.frame, b.frame);
}

bool matches(pc::Span s, const fuzz_regex::Group& g, std::size_t base = 0) {
    return g.matched && s.begin == base + g.position && s.end == base + g.position + g.length;
}

void compare_sequences(const Texts& t, std::size_t index) {
    const Pattern& p = kPatterns[index];
    const int id = static_cast<int>(index);
    std::vector<pc::FodMatch> mine = pc::find_all(p.id, t.at(1));
    for (int kind : {2, 4}) {
        std::vector<pc::FodMatch> other = pc::find_all(p.id, t.at(kind));
        if (other.size() != mine.size()) fail("the code-unit width changes the matches", id);
        for (std::size_t k = 0; k < mine.size(); ++k)
            if (!same(other[k], mine[k])) fail("the code-unit width changes a match", id, mine[k].whole.begin);
    }
    std::optional<pc::FodMatch> first = pc::search(p.id, t.at(1));
    if (first.has_value() != !mine.empty() || (first && !same(*first, mine[0]))) fail("search and find_all disagree", id);
    if (t.latin1.size() > kCompareUpTo) return;
    static std::map<std::size_t, Translated> cache;
    auto it = cache.find(index);
    if (it == cache.end()) it = cache.emplace(index, ecmascript(p.text, p.dotall)).first;
    const Translated& re = it->second;
    std::vector<fuzz_regex::Match> theirs = fuzz_regex::find_all(re.text, t.latin1);
    if (theirs.size() != mine.size()) fail("another number of matches than std::regex finds", id);
    for (std::size_t k = 0; k < mine.size(); ++k) {
        const fuzz_regex::Match& m = theirs[k];
        if (mine[k].whole.begin != m.position || mine[k].whole.end != m.position + m.length)
            fail("a match differs from std::regex's", id, m.position);
        for (std::size_t g = 0; g < re.named.size(); ++g)
            if (!matches(mine[k].groups[g], m.groups[re.named[g] - 1])) fail("a group differs from std::regex's", id, m.position);
    }
}

void compare_tables(const Texts& t) {
    std::vector<pc::TensionTable> mine = pc::find_tension_tables(t.at(1));
    for (int kind : {2, 4}) {
        std::vector<pc::TensionTable> other = pc::find_tension_tables(t.at(kind));
        if (other.size() != mine.size()) fail("the code-unit width changes the tables");
        for (std::size_t k = 0; k < mine.size(); ++k) {
            if (!same(other[k].name, mine[k].name) || !same(other[k].data, mine[k].data) ||
                other[k].blocks.size() != mine[k].blocks.size())
                fail("the code-unit width changes a table", -1, mine[k].name.begin);
            for (std::size_t b = 0; b < mine[k].blocks.size(); ++b)
                if (!same(other[k].blocks[b], mine[k].blocks[b])) fail("the code-unit width changes a block", -1, mine[k].data.begin);
        }
    }
    if (t.latin1.size() > kCompareUpTo || t.latin1.find('\r') != std::string::npos) return;
    static const Translated tables = ecmascript(table_pattern(), false), blocks = ecmascript(kBlock, false);
    std::vector<fuzz_regex::Match> theirs = fuzz_regex::find_all(tables.text, t.latin1, true);
    if (theirs.size() != mine.size()) fail("another number of tables than std::regex finds");
    for (std::size_t k = 0; k < mine.size(); ++k) {
        const fuzz_regex::Match& m = theirs[k];
        const fuzz_regex::Group& data = m.groups[tables.named[1] - 1];
        if (!matches(mine[k].name, m.groups[tables.named[0] - 1]) || !matches(mine[k].data, data))
            fail("a table differs from std::regex's", -1, m.position);
        // The blocks as a search of the block pattern finds them in the table's data, taken apart.
        std::vector<fuzz_regex::Match> found = fuzz_regex::find_all(blocks.text, t.latin1.substr(data.position, data.length), true);
        if (found.size() != mine[k].blocks.size()) fail("another number of blocks than std::regex finds", -1, data.position);
        for (std::size_t b = 0; b < found.size(); ++b) {
            const pc::TensionBlock& x = mine[k].blocks[b];
            const auto& g = found[b].groups;
            auto group = [&](std::size_t named) -> const fuzz_regex::Group& { return g[blocks.named[named] - 1]; };
            if (x.has_cpt != group(0).matched || (x.has_cpt && !matches(x.cpt_name, group(0), data.position)) ||
                !matches(x.pile_type, group(1), data.position) || !matches(x.pile_group, group(2), data.position) ||
                !matches(x.piles, group(3), data.position) || !matches(x.columns, group(4), data.position) ||
                !matches(x.frame, group(5), data.position))
                fail("a block differs from std::regex's", -1, data.position + found[b].position);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Texts t(std::string_view(reinterpret_cast<const char*>(data), size));
    for (std::size_t i = 0; i < std::size(kPatterns); ++i) compare_sequences(t, i);
    compare_tables(t);
    return 0;
}
