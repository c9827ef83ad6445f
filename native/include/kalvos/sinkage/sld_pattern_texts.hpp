// The output parser's marker patterns as apps read them: each pattern's regular-expression text exactly
// as the class attribute compiles it (Python syntax), whether it is compiled dot-all, and its named
// groups in the pattern's order. The module compiles these texts, the native scanner finds what they
// find, and the fuzz reference compiles the same texts to check that it does.
#pragma once

#include "kalvos/text/pattern_text.hpp"

#include <cstddef>
#include <span>
#include <string_view>

namespace kalvos::sinkage {

// The patterns, in the order of kSldPatterns.
enum class Sld {
    FileName,
    Results,
    Vertical,
    Coordinate,
    TimeSettlement,
    Depths,
    Leakages,
    DrainedLayers,
    Stresses,
    TimeDependentData,
    VerticalDataAtTime,
    ResidualSettlements,
};

struct SldPatternText {
    std::string_view attribute;  // OutputFileParser's class attribute
    std::string_view text;       // what re.compile takes
    bool dotall;                 // compiled with re.DOTALL
    std::span<const std::string_view> groups;  // the named groups, in the pattern's order
};

namespace sld_groups {
inline constexpr std::string_view kPath[] = {"path"};
inline constexpr std::string_view kResults[] = {"results"};
inline constexpr std::string_view kCoordinate[] = {"coordinate", "axes"};
inline constexpr std::string_view kTimeSettlement[] = {"time_step_count", "load_step_count", "data"};
inline constexpr std::string_view kData[] = {"data"};
inline constexpr std::string_view kTable[] = {"headers", "data"};
inline constexpr std::string_view kTimeData[] = {"time", "data"};
}  // namespace sld_groups

// Indexed by Sld.
inline constexpr SldPatternText kSldPatterns[] = {
    {"_FILE_NAME_PATTERN", R"re(FILENAME\s+: (?P<path>.*)(?:\r\n|\n|\r))re", false, sld_groups::kPath},
    {"_RESULTS_PATTERN", R"re(\[Results\](?:\r\n|\n|\r)(?P<results>.*?)(?:\r\n|\n|\r)\[End of Results\])re", true,
     sld_groups::kResults},
    {"_VERTICAL_PATTERN", R"re(\[Vertical\](?:\r\n|\n|\r)(?P<results>.*?)(?:\r\n|\n|\r)\[End of Vertical\])re", true,
     sld_groups::kResults},
    {"_COORDINATE_PATTERN", R"re((?P<coordinate>.*?)\s+=\s+ (?P<axes>[X|Z])\sco-ordinate)re", false,
     sld_groups::kCoordinate},
    {"_TIME_SETTLEMENT_PER_LOAD_PATTERN",
     R"re(\[Time-Settlement per Load\](?:\r\n|\n|\r)\s*(?P<time_step_count>\d+)\s+=\s+Time\sstep\scount\s*)re"
     R"re((?:\r\n|\n|\r)\s*(?P<load_step_count>\d+)\s+=\s+Load\sstep\scount\s*(?:\r\n|\n|\r)(?P<data>.*?))re"
     R"re((?:\r\n|\n|\r)\[End of Time-Settlement per Load\])re",
     true, sld_groups::kTimeSettlement},
    {"_DEPTHS_PATTERN", R"re(\[Depths\](?:\r\n|\n|\r)(?P<data>.*?)(?:\r\n|\n|\r)\[End of Depths\](?:\r\n|\n|\r))re", true,
     sld_groups::kData},
    {"_LEAKAGES_PATTERN",
     R"re(\[Leakages\](?:\r\n|\n|\r)(?P<data>.*?)(?:\r\n|\n|\r)\[End of Leakages\](?:\r\n|\n|\r))re", true,
     sld_groups::kData},
    {"_DRAINED_LAYERS_PATTERN",
     R"re(\[Drained Layers\](?:\r\n|\n|\r)(?P<data>.*?)(?:\r\n|\n|\r)\[End of Drained Layers\](?:\r\n|\n|\r))re", true,
     sld_groups::kData},
    {"_STRESSES_PATTERN",
     R"re(\[Stresses\](?:\r\n|\n|\r)\[Column Indication\](?:\r\n|\n|\r)(?P<headers>.*?)(?:\r\n|\n|\r))re"
     R"re(\[End of Column Indication\](?:\r\n|\n|\r)\[Stress Data\](?:\r\n|\n|\r)\s*[0-9]+\s+=\s+Depth step count)re"
     R"re((?:\r\n|\n|\r)(?P<data>.*?)(?:\r\n|\n|\r)\[End of Stress Data\](?:\r\n|\n|\r)\[End of Stresses\])re",
     true, sld_groups::kTable},
    {"_TIME_DEPENDENT_DATA_PATTERN",
     R"re(\[Time-dependent Data\](?:\r\n|\n|\r)\[Column Indication\](?:\r\n|\n|\r)(?P<headers>.*?)(?:\r\n|\n|\r))re"
     R"re(\[End of Column Indication\](?:\r\n|\n|\r)(?P<data>.*?)(?:\r\n|\n|\r)\[End of Time dependent Data\])re",
     true, sld_groups::kTable},
    {"_VERTICAL_DATA_AT_TIME",
     R"re(\[Vertical Data at Time\](?:\r\n|\n|\r)\s*(?P<time>\d+\.\d+)\s+=\s+Time\sin\sdays(?:\r\n|\n|\r))re"
     R"re((?P<data>.*?)(?:\r\n|\n|\r)\[End of Vertical Data at Time\])re",
     true, sld_groups::kTimeData},
    {"_RESIDUAL_SETTLEMENTS_PATTERN",
     R"re(\[RESIDUAL SETTLEMENTS\](?:\r\n|\n|\r)\[Column Indication\](?:\r\n|\n|\r)(?P<headers>.*?)(?:\r\n|\n|\r))re"
     R"re(\[End of Column Indication\](?:\r\n|\n|\r)\[DATA COUNT\](?:\r\n|\n|\r).*?(?:\r\n|\n|\r)\[END OF DATA COUNT\])re"
     R"re((?:\r\n|\n|\r)\[RESIDUAL SETTLEMENT DATA\](?:\r\n|\n|\r)(?P<data>.*?)(?:\r\n|\n|\r))re"
     R"re(\[END OF RESIDUAL SETTLEMENT DATA\])re",
     true, sld_groups::kTable},
};
inline constexpr size_t kSldPatternCount = std::size(kSldPatterns);
static_assert(kSldPatternCount == static_cast<size_t>(Sld::ResidualSettlements) + 1, "one text per pattern");

constexpr const SldPatternText& text_of(Sld p) { return kSldPatterns[static_cast<size_t>(p)]; }

constexpr bool every_text_names_its_groups() {
    for (const SldPatternText& p : kSldPatterns)
        if (!text::names_groups(p.text, p.groups)) return false;
    return true;
}
static_assert(every_text_names_its_groups(), "a pattern's group list is the groups its text opens");

}  // namespace kalvos::sinkage
