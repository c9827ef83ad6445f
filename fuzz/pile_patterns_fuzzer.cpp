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

// Longer texts skip only the std::regex comparison, whose backtracking grows fast with the text;
// the checks across code-unit widths and of search against find_all run at every length.
constexpr std::size_t kCompareUpTo = 400;

// The table checks belong to no FodPattern index and leave the pattern at -1. Since this never
// returns, code after a failed size check can index both lists alike.
[[noreturn]] void fail(const char* what, int pattern = -1, std::size_t at = 0) {
    std::fprintf(stderr, "pile patterns: %s (pattern %d, offset %zu)\n", what, pattern, at);
    std::abort();
}

// Python's \s for str over Latin-1.
const fuzz_regex::Classes kLatin1{"[\\t\\n\\v\\f\\r \\x1c-\\x1f\\x85\\xa0]"};

fuzz_regex::Translated ecmascript(const pc::FodPatternText& p) {
    return fuzz_regex::from_python(p.text, p.flag == pc::ReFlag::DotAll, kLatin1);
}

// White space beyond ASCII as str.isspace has it; no decimal digits beyond ASCII in Latin-1.
bool space(uint32_t c) {
    // Every unit here is widened from one byte, so only 0x85 and 0xA0 can match in this fuzzer;
    // the higher code points complete the set.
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
        // Going through unsigned char keeps bytes from 0x80 up positive: where char is signed,
        // 0xE9 would otherwise widen to 0xFFE9 in two bytes and the widths would hold different
        // texts.
        for (unsigned char c : t) ucs2.push_back(c), ucs4.push_back(c);
    }
    // The kind is the number of bytes per unit, with anything but 1 and 2 read as 4. Each byte
    // became exactly one unit, so one length serves all three and offsets compare directly between
    // them. The result points into this object's buffers, which must outlive its use.
    pc::CodeText at(int kind) const {
        const void* data = kind == 1 ? static_cast<const void*>(latin1.data())
                           : kind == 2 ? static_cast<const void*>(ucs2.data())
                                       : static_cast<const void*>(ucs4.data());
        return {data, kind, latin1.size(), space, digit};
    }
};

bool same(pc::Span a, pc::Span b) { return a.begin == b.begin && a.end == b.end; }
// Both group slots are compared whatever the pattern names, so a slot without a name must also
// agree between widths.
bool same(const pc::FodMatch& a, const pc::FodMatch& b) {
    return same(a.whole, b.whole) && same(a.groups[0], b.groups[0]) && same(a.groups[1], b.groups[1]);
}
// The cpt_name span counts only when has_cpt is set; without it, differing spans there are no
// difference.
bool same(const pc::TensionBlock& a, const pc::TensionBlock& b) {
    return a.has_cpt == b.has_cpt && (!a.has_cpt || same(a.cpt_name, b.cpt_name)) && same(a.pile_type, b.pile_type) &&
           same(a.pile_group, b.pile_group) && same(a.piles, b.piles) && same(a.columns, b.columns) && same(a.frame, b.frame);
}

// A group that took no part in the match is a mismatch, whatever the span. The base shifts offsets
// found in a substring back to the whole text: with base 40, a group at 3 of length 5 needs the
// span 43 to 48.
bool matches(pc::Span s, const fuzz_regex::Group& g, std::size_t base = 0) {
    return g.matched && s.begin == base + g.position && s.end == base + g.position + g.length;
}

// The one-byte result is the yardstick: the wider texts must repeat it, search must return its
// first match, and on short texts std::regex must find the same matches and named groups.
void compare_sequences(const Texts& t, std::size_t index) {
    const auto pattern = static_cast<FodPattern>(index);
    const int id = static_cast<int>(index);
    std::vector<pc::FodMatch> mine = pc::find_all(pattern, t.at(1));
    for (int kind : {2, 4}) {
        std::vector<pc::FodMatch> other = pc::find_all(pattern, t.at(kind));
        if (other.size() != mine.size()) fail("the code-unit width changes the matches", id);
        for (std::size_t k = 0; k < mine.size(); ++k)
            if (!same(other[k], mine[k])) fail("the code-unit width changes a match", id, mine[k].whole.begin);
    }
    std::optional<pc::FodMatch> first = pc::search(pattern, t.at(1));
    // When the first test passes, a value in first means that mine is not empty, so mine[0]
    // exists.
    if (first.has_value() != !mine.empty() || (first && !same(*first, mine[0]))) fail("search and find_all disagree", id);
    if (t.latin1.size() > kCompareUpTo) return;
    // Keeps each translation across inputs, keyed by pattern index; the compiled regex is cached
    // separately inside fuzz_regex::find_all.
    static std::map<std::size_t, fuzz_regex::Translated> cache;
    auto it = cache.find(index);
    if (it == cache.end()) it = cache.emplace(index, ecmascript(pc::text_of(pattern))).first;
    const fuzz_regex::Translated& re = it->second;
    const auto& names = pc::text_of(pattern).groups;
    std::vector<fuzz_regex::Match> theirs = fuzz_regex::find_all(re.text, t.latin1);
    if (theirs.size() != mine.size()) fail("another number of matches than std::regex finds", id);
    for (std::size_t k = 0; k < mine.size(); ++k) {
        const fuzz_regex::Match& m = theirs[k];
        if (mine[k].whole.begin != m.position || mine[k].whole.end != m.position + m.length)
            fail("a match differs from std::regex's", id, m.position);
        // Slot g is checked against the capture called names[g], so the order of the names in the
        // pattern's entry must be that of the slots.
        for (std::size_t g = 0; g < names.size(); ++g)
            if (!matches(mine[k].groups[g], re.group(m, names[g]))) fail("a group differs from std::regex's", id, m.position);
    }
}

// Works as compare_sequences does, on two levels: first the tables, then the blocks inside each
// table's data.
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
    static const fuzz_regex::Translated tables = ecmascript(pc::kTensionTablesPattern),
                                        blocks = ecmascript(pc::kTensionBlockPattern);
    // Unlike the patterns in compare_sequences, the table and block patterns run with ^ and $
    // matching at line feeds too.
    std::vector<fuzz_regex::Match> theirs = fuzz_regex::find_all(tables.text, t.latin1, true);
    if (theirs.size() != mine.size()) fail("another number of tables than std::regex finds");
    for (std::size_t k = 0; k < mine.size(); ++k) {
        const fuzz_regex::Match& m = theirs[k];
        const fuzz_regex::Group& data = tables.group(m, "data");
        if (!matches(mine[k].name, tables.group(m, "name")) || !matches(mine[k].data, data))
            fail("a table differs from std::regex's", -1, m.position);
        // The blocks as a search of the block pattern finds them in the table's data, taken apart.
        std::vector<fuzz_regex::Match> found = fuzz_regex::find_all(blocks.text, t.latin1.substr(data.position, data.length), true);
        if (found.size() != mine[k].blocks.size()) fail("another number of blocks than std::regex finds", -1, data.position);
        for (std::size_t b = 0; b < found.size(); ++b) {
            const pc::TensionBlock& x = mine[k].blocks[b];
            // Returns a reference into found[b], which stays unchanged while the block is checked.
            // Its position counts from the start of the table's data, hence data.position as the
            // base below.
            auto group = [&](std::string_view name) -> const fuzz_regex::Group& { return blocks.group(found[b], name); };
            // Only cpt_name may be absent, and then has_cpt must be false; the other groups must
            // have matched, as matches refuses one that did not.
            if (x.has_cpt != group("cpt_name").matched ||
                (x.has_cpt && !matches(x.cpt_name, group("cpt_name"), data.position)) ||
                !matches(x.pile_type, group("pile_type"), data.position) ||
                !matches(x.pile_group, group("pile_group"), data.position) ||
                !matches(x.piles, group("piles"), data.position) ||
                !matches(x.columns, group("columns"), data.position) || !matches(x.frame, group("frame"), data.position))
                fail("a block differs from std::regex's", -1, data.position + found[b].position);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Texts t(std::string_view(reinterpret_cast<const char*>(data), size));
    // The index is cast straight to FodPattern, so the enumerators must run from 0 without gaps
    // for each pattern to be reached.
    for (std::size_t i = 0; i < pc::kFodPatternCount; ++i) compare_sequences(t, i);
    compare_tables(t);
    return 0;
}
