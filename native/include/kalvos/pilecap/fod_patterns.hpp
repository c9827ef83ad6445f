// The pile program's output text (.fod) as the output parser's patterns read it: the header, dump and
// calculation-parameter sections, and the result tables of version-17 tension-pile output. The text is
// taken as the interpreter holds it (code units of 1, 2 or 4 bytes), so positions are those of Python
// strings and white space and digits are the interpreter's own classes; nothing is copied.
#pragma once

#include "kalvos/pilecap/fod_text.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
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

// The parser's sequence patterns, each matched with the preferences of the regular expression it
// stands for (leftmost match, greedy and lazy repetition, CR LF before LF before CR):
enum class FodPattern {
    Version,                 // \[VERSION EXTERNALS\]BRPilecapCalc.dll=(?P<version>.*)BR\[END OF VERSION EXTERNALS\]
    Model,                   // \[MODEL\]BR(?P<model_type>\d) : Model = (?P<model_type_name>.*)BR\[END OF MODEL\]
    CalculationType,         // \[CALCULATIONTYPE\]BR\s+(?P<main>\d) : Main calculationtype( = )?BR
                             //   \s+(?P<sub>\d) : Sub calculationtype( = )?BR\[END OF CALCULATIONTYPE\]
    Output,                  // \[END OF INPUT DATA\]BR\[DUMPFILE( OUTPUT)?\]BR(?P<data>.*?)BR
                             //   \[END OF DUMPFILE( OUTPUT)?\]  (dot-all)
    BearingParameters,       // \[CALCULATION PARAMETERS BEARING PILES EC 7 \]BR(?P<data>.*?)BR\[END OF ... EC 7\]
    TensionParameters,       // \[CALCULATION PARAMETERS TENSION PILES\]BR(?P<data>.*?)BR\[END OF ... PILES\]
    VerificationParameters,  // \[CALCULATION PARAMETERS BEARING PILES EC 7\]BR(?P<data>.*?)BR\[END OF ... EC 7\]
};

// The whole match and the named groups in the pattern's order.
struct FodMatch {
    Span whole;
    std::array<Span, 2> groups{};
};

// The leftmost match at or after `from`. Linear in the text, also when a section never closes.
std::optional<FodMatch> search(FodPattern pattern, const CodeText& text, size_t from = 0);
// All non-overlapping matches, left to right.
std::vector<FodMatch> find_all(FodPattern pattern, const CodeText& text);

// Version-17 tension results, in text with line feeds only (no carriage return). One pile-group
// block as the multi-line pattern
//   (^(?P<cpt_name>(.+))\n)?^(?P<pile_type>(.+))\n^\s+PILE GROUP (?P<pile_group>\d+)\n
//   ^\s+\d+ : Number of piles in group\n^(?P<piles>(^\s+\d+\n)*)^\s+\d+ : Number of data rows\n
//   ^(?P<columns>(.+))\n(?P<frame>(^(.+)\n)+)^\n(^(?P<extra_data>(.+))\n\n)?
// finds it, and one table as ^\[(?P<name>.+)\]\n(?P<data>(<block>)+)^\[END OF (?P=name)\] does.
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
