// The pile output's table blocks against the pattern they stand for, run by std::regex on short texts
// (the end of the text counts as the closing line's break, and a text where the pattern takes a name
// across lines is not compared, as the scanner keeps names on one line); on any text the blocks must
// lie in order inside the text, and the line and field splitting must keep to its pieces. The same
// bytes as code units (Latin-1, and widened to two and four bytes) must give the same blocks, and a
// table's cells read in one pass must be the fields of its lines read one by one.
#include "regex_reference.hpp"

#include "kalvos/pilecap/fod_patterns.hpp"
#include "kalvos/pilecap/fod_text.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pc = kalvos::pilecap;

namespace {

constexpr std::size_t kCompareUpTo = 400;  // std::regex's backtracking grows fast with the text

[[noreturn]] void fail(const char* what, std::size_t at = 0) {
    std::fprintf(stderr, "pilecap: %s (offset %zu)\n", what, at);
    std::abort();
}

// The parser's pattern in ECMAScript over Latin-1 (its classes are only '.' and back-references).
const fuzz_regex::Translated& reference() {
    static const fuzz_regex::Translated re =
        fuzz_regex::from_python(pc::kTableBlockPattern.text, pc::kTableBlockPattern.flag == pc::ReFlag::DotAll, {});
    return re;
}

void compare_with_regex(std::string_view text, const std::vector<pc::TableBlock>& blocks) {
    std::string padded(text);
    if (padded.empty() || (padded.back() != '\n' && padded.back() != '\r')) padded += '\n';
    std::vector<fuzz_regex::Match> found = fuzz_regex::find_all(reference().text, padded);
    const fuzz_regex::Translated& re = reference();
    for (const fuzz_regex::Match& m : found) {
        const fuzz_regex::Group& name = re.group(m, "name");
        if (padded.substr(name.position, name.length).find_first_of("\r\n") != std::string::npos) return;
    }
    if (found.size() != blocks.size()) fail("another number of blocks than std::regex finds");
    for (std::size_t i = 0; i < found.size(); ++i) {
        const std::pair<pc::Span, std::string_view> spans[] = {
            {blocks[i].name, "name"}, {blocks[i].columns, "columns"}, {blocks[i].data, "data"}};
        for (const auto& [span, group] : spans) {
            const fuzz_regex::Group& g = re.group(found[i], group);
            if (span.begin != g.position || span.end - span.begin != g.length)
                fail("a section differs from std::regex's", g.position);
        }
    }
}

bool inside(std::string_view outer, std::string_view part) {
    return part.data() >= outer.data() && part.data() + part.size() <= outer.data() + outer.size();
}

bool blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

void check_fields(std::string_view line) {
    std::vector<std::string_view> fields;
    try {
        fields = pc::split_fields(line);
    } catch (const pc::UnclosedQuote&) {
        return;
    }
    std::size_t at = 0;
    for (std::string_view f : fields) {
        if (f.empty() || !inside(line, f) || static_cast<std::size_t>(f.data() - line.data()) < at)
            fail("a field outside its line or out of order");
        std::size_t begin = static_cast<std::size_t>(f.data() - line.data());
        for (std::size_t i = at; i < begin; ++i)
            if (!blank(line[i])) fail("text between fields is dropped", i);
        bool quoted = f[0] == '"' || f[0] == '\'';
        if (quoted && (f.size() < 2 || f.back() != f[0] || f.substr(1, f.size() - 2).find(f[0]) != std::string_view::npos))
            fail("a quoted field does not run to its quote", begin);
        if (!quoted)
            for (char c : f)
                if (blank(c)) fail("a field holds a blank", begin);
        at = begin + f.size();
    }
    for (std::size_t i = at; i < line.size(); ++i)
        if (!blank(line[i])) fail("text after the last field is dropped", i);
}

// White space beyond ASCII as str.isspace has it.
bool space(uint32_t c) {
    return c == 0x85 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 ||
           c == 0x202F || c == 0x205F || c == 0x3000;
}
bool digit(uint32_t) { return false; }

bool same(pc::Span a, pc::Span b) { return a.begin == b.begin && a.end == b.end; }

// split_code_cells and split_word_cells against the lines and fields read one by one.
template <class Unit>
void check_cells(const Unit* t, pc::Span section) {
    std::vector<pc::Span> lines = pc::split_code_lines(t, section);
    for (bool words : {false, true}) {
        std::vector<std::vector<pc::Span>> rows;
        bool unclosed = false;
        for (pc::Span line : lines) {
            try {
                rows.push_back(words ? pc::split_words(t, line, space) : pc::split_code_fields(t, line));
            } catch (const pc::UnclosedQuote&) {
                unclosed = true;
                break;
            }
        }
        const std::size_t width = rows.empty() ? 1 : std::max<std::size_t>(rows[0].size(), 1);
        pc::Cells cells;
        bool whole;
        try {
            whole = words ? pc::split_word_cells(t, section, width, space, cells)
                          : pc::split_code_cells(t, section, width, cells);
        } catch (const pc::UnclosedQuote&) {
            if (!unclosed) fail("the cells find an unclosed quote that the fields do not");
            continue;
        }
        if (unclosed) {
            if (whole) fail("the cells pass over an unclosed quote");
            continue;
        }
        bool fits = true;
        for (const auto& row : rows) fits = fits && row.size() == width;
        if (whole != fits) fail("the cells and the fields disagree on the table's width");
        if (!whole) continue;
        if (cells.fields.size() != rows.size() * width) fail("the cells hold another number of fields");
        for (std::size_t r = 0; r < rows.size(); ++r)
            for (std::size_t j = 0; j < width; ++j)
                if (!same(cells.fields[r * width + j], rows[r][j])) fail("a cell differs from its field");
    }
}

template <class Unit>
void check_units(const std::vector<Unit>& units, const std::vector<pc::TableBlock>& blocks) {
    const pc::CodeText code{units.data(), static_cast<int>(sizeof(Unit)), units.size(), space, digit};
    std::vector<pc::TableBlock> mine = pc::find_table_blocks(code);
    if (mine.size() != blocks.size()) fail("the code units give another number of blocks");
    for (std::size_t i = 0; i < mine.size(); ++i)
        if (!same(mine[i].name, blocks[i].name) || !same(mine[i].columns, blocks[i].columns) ||
            !same(mine[i].data, blocks[i].data))
            fail("the code units give another block", blocks[i].name.begin);
    for (const pc::TableBlock& b : mine) {
        check_cells(units.data(), b.columns);
        check_cells(units.data(), b.data);
    }
    check_cells(units.data(), {0, units.size()});
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    std::vector<pc::TableBlock> blocks = pc::find_table_blocks(text);
    std::size_t end = 0;
    for (const pc::TableBlock& b : blocks) {
        if (b.name.begin < end || b.name.begin > b.name.end || b.name.end > b.columns.begin ||
            b.columns.begin > b.columns.end || b.columns.end > b.data.begin || b.data.begin > b.data.end ||
            b.data.end > size)
            fail("block sections out of order", b.name.begin);
        end = b.data.end;
        std::string_view data_text = text.substr(b.data.begin, b.data.end - b.data.begin);
        for (std::string_view line : pc::split_lines(data_text)) {
            if (!inside(data_text, line)) fail("a line outside its section", b.data.begin);
            check_fields(line);
        }
    }
    std::size_t joined = 0;
    for (std::string_view line : pc::split_lines(text)) {
        if (!inside(text, line) || static_cast<std::size_t>(line.data() - text.data()) < joined)
            fail("a line outside the text or out of order");
        joined = static_cast<std::size_t>(line.data() - text.data()) + line.size();
    }
    check_fields(text);
    if (size <= kCompareUpTo) compare_with_regex(text, blocks);
    check_units(std::vector<uint8_t>(data, data + size), blocks);
    check_units(std::vector<uint16_t>(data, data + size), blocks);
    check_units(std::vector<uint32_t>(data, data + size), blocks);
    return 0;
}
