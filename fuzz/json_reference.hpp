// What the JSON targets compare with: nlohmann's strict parser (built without coverage
// instrumentation, so its branches are no finds of the fuzzer) on the document with every lone
// surrogate that Python's decoder takes (encoded in UTF-8, which it reads from bytes by
// "surrogatepass", or as a \u escape outside a pair) replaced by a private-use character, which
// nlohmann takes.
#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>
#include <vector>

namespace fuzz_json {

// `escapes`: a document's text, where \u escapes are read too; else decoded text.
std::string surrogates_replaced(std::string_view s, bool escapes = true);

enum class Verdict {
    Valid,
    Invalid,
    Overflow,  // a number beyond the double range: a syntax error to nlohmann, an infinity to Python
};

struct Parsed {
    Verdict verdict;
    nlohmann::json value;
};
// The document as json.loads reads it, as far as nlohmann can tell. A zero byte ends a document
// for nlohmann; Python finds "Extra data" there, or a control character: invalid.
Parsed parse(std::string_view doc);

struct Names {
    Verdict verdict;
    bool object = false;             // the document is an object
    std::vector<std::string> names;  // of its members, in document order, duplicates too
};
Names top_level_names(std::string_view doc);

}  // namespace fuzz_json
