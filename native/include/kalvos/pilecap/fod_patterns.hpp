// The pile program's output text (.fod) as the output parser's patterns read it: the header, dump and
// calculation-parameter sections, and the result tables of version-17 tension-pile output. The text is
// taken as the interpreter holds it (code units of 1, 2 or 4 bytes), so positions are those of Python
// strings and white space and digits are the interpreter's own classes; nothing is copied.
#pragma once

#include "kalvos/pilecap/fod_pattern_texts.hpp"
#include "kalvos/pilecap/fod_text.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <tuple>
#include <vector>

namespace kalvos::pilecap {

struct CodeText {
    const void* data;
    int kind;  // bytes per code unit: 1, 2 or 4
    size_t size;
    // What \s and \d match beyond ASCII (asked about characters from 128 up only).
    bool (*space)(uint32_t);
    bool (*digit)(uint32_t);
};

// The parser's sequence patterns (FodPattern), each as kFodPatterns writes it, matched with the
// preferences of the regular expression (leftmost match, greedy and lazy repetition, CR LF before LF
// before CR). The whole match and the named groups in the pattern's order:
struct FodMatch {
    Span whole;
    std::array<Span, 2> groups{};
};
static_assert([] {
    for (const FodPatternText& p : kFodPatterns)
        if (p.groups.size() > std::tuple_size_v<decltype(FodMatch::groups)>) return false;
    return true;
}(), "a match holds every named group of its pattern");

// The leftmost match at or after `from`. Linear in the text, also when a section never closes.
std::optional<FodMatch> search(FodPattern pattern, const CodeText& text, size_t from = 0);
// All non-overlapping matches, left to right.
std::vector<FodMatch> find_all(FodPattern pattern, const CodeText& text);

// Version-17 tension results, in text with line feeds only (no carriage return). One pile-group
// block as kTensionBlockPattern finds it, and one table as kTensionTablesPattern does.
struct TensionBlock {
    bool has_cpt = false;
    Span cpt_name{}, pile_type{}, pile_group{}, piles{}, columns{}, frame{};
};
struct TensionTable {
    Span name{}, data{};
    std::vector<TensionBlock> blocks;  // the blocks as a search of the block pattern finds them in `data`
};
// Every table, left to right, non-overlapping. Linear in the text up to logarithmic factors; no
// recursion.
std::vector<TensionTable> find_tension_tables(const CodeText& text);

}  // namespace kalvos::pilecap
