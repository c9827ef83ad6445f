// The output parser's patterns as apps read them: each pattern's regular-expression text exactly as the
// class attribute compiles it (Python syntax), its flag and its named groups in the pattern's order.
// The module compiles these texts, the native scanners find what they find, and the fuzz references
// compile the same texts to check that they do.
#pragma once

#include "kalvos/text/pattern_text.hpp"

#include <array>
#include <cstddef>
#include <span>
#include <string_view>

namespace kalvos::pilecap {

// The sequence patterns the native matcher takes, in the order of kFodPatterns.
enum class FodPattern {
    Version,
    Model,
    CalculationType,
    Output,
    BearingParameters,
    TensionParameters,
    VerificationParameters,
};

enum class ReFlag { None, DotAll, MultiLine };

struct FodPatternText {
    std::string_view owner;      // the class whose attribute it is
    std::string_view attribute;  // the class attribute
    std::string_view text;       // what re.compile takes
    ReFlag flag;
    std::span<const std::string_view> groups;  // the named groups, in the pattern's order
};

namespace fod_groups {
inline constexpr std::string_view kVersion[] = {"version"};
inline constexpr std::string_view kModel[] = {"model_type", "model_type_name"};
inline constexpr std::string_view kCalculationType[] = {"main_calculation_type", "sub_calculation_type"};
inline constexpr std::string_view kData[] = {"data"};
inline constexpr std::string_view kTensionBlock[] = {"cpt_name", "pile_type", "pile_group", "piles",
                                                     "columns",  "frame",     "extra_data"};
inline constexpr std::string_view kTensionTables[] = {"name",  "data",    "cpt_name", "pile_type", "pile_group",
                                                      "piles", "columns", "frame",    "extra_data"};
inline constexpr std::string_view kTableBlock[] = {"name", "columns", "data"};
}  // namespace fod_groups

// A line break of any of the three kinds, as every pattern writes it.
#define KALVOS_FOD_BR "(?:\\r\\n|\\n|\\r)"
// One pile-group block of the version-17 tension tables; the tables pattern repeats it.
#define KALVOS_FOD_TENSION_BLOCK                                                                               \
    "(^(?P<cpt_name>(.+))" KALVOS_FOD_BR ")?^(?P<pile_type>(.+))" KALVOS_FOD_BR                                \
    "^\\s+PILE GROUP (?P<pile_group>\\d+)" KALVOS_FOD_BR "^\\s+\\d+ : Number of piles in group" KALVOS_FOD_BR \
    "^(?P<piles>(^\\s+\\d+" KALVOS_FOD_BR ")*)^\\s+\\d+ : Number of data rows" KALVOS_FOD_BR                  \
    "^(?P<columns>(.+))" KALVOS_FOD_BR "(?P<frame>(^(.+)" KALVOS_FOD_BR ")+)^" KALVOS_FOD_BR                  \
    "(^(?P<extra_data>(.+))" KALVOS_FOD_BR KALVOS_FOD_BR ")?"

// Indexed by FodPattern. The point of "PilecapCalc.dll" is the pattern's wildcard.
inline constexpr FodPatternText kFodPatterns[] = {
    {"OutputFileParser", "_VERSION_PATTERN",
     "\\[VERSION EXTERNALS\\]" KALVOS_FOD_BR "PilecapCalc.dll=(?P<version>.*)" KALVOS_FOD_BR
     "\\[END OF VERSION EXTERNALS\\]",
     ReFlag::None, fod_groups::kVersion},
    {"OutputFileParser", "_MODEL_PATTERN",
     "\\[MODEL\\]" KALVOS_FOD_BR "(?P<model_type>\\d) : Model = (?P<model_type_name>.*)" KALVOS_FOD_BR
     "\\[END OF MODEL\\]",
     ReFlag::None, fod_groups::kModel},
    {"OutputFileParser", "_CALCULATION_TYPE_PATTERN",
     "\\[CALCULATIONTYPE\\]" KALVOS_FOD_BR "\\s+(?P<main_calculation_type>\\d) : Main calculationtype( = )?" KALVOS_FOD_BR
     "\\s+(?P<sub_calculation_type>\\d) : Sub calculationtype( = )?" KALVOS_FOD_BR "\\[END OF CALCULATIONTYPE\\]",
     ReFlag::None, fod_groups::kCalculationType},
    {"OutputFileParser", "_OUTPUT_PATTERN",
     "\\[END OF INPUT DATA\\]" KALVOS_FOD_BR "\\[DUMPFILE( OUTPUT)?\\]" KALVOS_FOD_BR "(?P<data>.*?)" KALVOS_FOD_BR
     "\\[END OF DUMPFILE( OUTPUT)?\\]",
     ReFlag::DotAll, fod_groups::kData},
    {"_PreliminaryBearingParserV17", "_CALCULATION_PARAMETERS_PATTERN",
     "\\[CALCULATION PARAMETERS BEARING PILES EC 7 \\]" KALVOS_FOD_BR "(?P<data>.*?)" KALVOS_FOD_BR
     "\\[END OF CALCULATION PARAMETERS BEARING PILES EC 7\\]",
     ReFlag::DotAll, fod_groups::kData},
    {"_PreliminaryTensionParserV17", "_CALCULATION_PARAMETERS_PATTERN",
     "\\[CALCULATION PARAMETERS TENSION PILES\\]" KALVOS_FOD_BR "(?P<data>.*?)" KALVOS_FOD_BR
     "\\[END OF CALCULATION PARAMETERS TENSION PILES\\]",
     ReFlag::DotAll, fod_groups::kData},
    {"_VerificationParserV19", "_CALCULATION_PARAMETERS_PATTERN",
     "\\[CALCULATION PARAMETERS BEARING PILES EC 7\\]" KALVOS_FOD_BR "(?P<data>.*?)" KALVOS_FOD_BR
     "\\[END OF CALCULATION PARAMETERS BEARING PILES EC 7\\]",
     ReFlag::DotAll, fod_groups::kData},
};
inline constexpr size_t kFodPatternCount = std::size(kFodPatterns);
static_assert(kFodPatternCount == static_cast<size_t>(FodPattern::VerificationParameters) + 1,
              "one text per sequence pattern");

constexpr const FodPatternText& text_of(FodPattern p) { return kFodPatterns[static_cast<size_t>(p)]; }

// The version-17 tension tables (find_tension_tables): one pile-group block, and a table of blocks.
inline constexpr FodPatternText kTensionBlockPattern{"_PreliminaryTensionParserV17", "_DATA_PATTERN",
                                                     KALVOS_FOD_TENSION_BLOCK, ReFlag::MultiLine,
                                                     fod_groups::kTensionBlock};
inline constexpr FodPatternText kTensionTablesPattern{
    "_PreliminaryTensionParserV17", "_RESULTS_PATTERN",
    "^\\[(?P<name>.+)\\]" KALVOS_FOD_BR "(?P<data>(" KALVOS_FOD_TENSION_BLOCK ")+)^\\[END OF (?P=name)\\]",
    ReFlag::MultiLine, fod_groups::kTensionTables};

// The version-19 table blocks (find_table_blocks).
inline constexpr FodPatternText kTableBlockPattern{
    "_ParserV19", "_DATAFRAME_PATTERN",
    "\\[(?P<name>.*?)\\]" KALVOS_FOD_BR "\\[TABLE\\]" KALVOS_FOD_BR "\\[COLUMN INDICATION\\]" KALVOS_FOD_BR
    "(?P<columns>.*?)" KALVOS_FOD_BR "\\[END OF COLUMN INDICATION\\]" KALVOS_FOD_BR "\\[DATA\\]" KALVOS_FOD_BR
    "(?P<data>.*?)" KALVOS_FOD_BR "\\[END OF DATA\\]" KALVOS_FOD_BR "\\[END OF TABLE\\]" KALVOS_FOD_BR
    "\\[END OF (?P=name)\\]" KALVOS_FOD_BR,
    ReFlag::DotAll, fod_groups::kTableBlock};

#undef KALVOS_FOD_TENSION_BLOCK
#undef KALVOS_FOD_BR

constexpr bool every_text_names_its_groups() {
    using text::names_groups;
    for (const FodPatternText& p : kFodPatterns)
        if (!names_groups(p.text, p.groups)) return false;
    return names_groups(kTensionBlockPattern.text, kTensionBlockPattern.groups) &&
           names_groups(kTensionTablesPattern.text, kTensionTablesPattern.groups) &&
           names_groups(kTableBlockPattern.text, kTableBlockPattern.groups);
}
static_assert(every_text_names_its_groups(), "a pattern's group list is the groups its text opens");

}  // namespace kalvos::pilecap
