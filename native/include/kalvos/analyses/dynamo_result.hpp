// The scan of the graph program's output XML for one node's output value: the steps of an element
// tree read incrementally (each examined Node and the root emptied as elements end), kept native so
// that only the open elements are ever held.
//
// With a plain id, the children of the root that are in a small, fully checked form (ASCII names,
// texts and values in ASCII or UTF-8, no references but the five predefined ones, no prefixes or
// comments, every Node with a guid that is not the one sought) are checked here and handed to expat
// only as the line breaks and columns they span, so expat's positions stay exact; the first child
// outside that form, and all that follows, goes to expat as it is.
#pragma once

#include "kalvos/xml/expat_reader.hpp"

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace kalvos::analyses {

class NodeResultScan : private xml::ExpatReader::Handler {
public:
    enum class Outcome {
        Pending,        // more of the document is needed
        Found,          // value() holds the output value
        NotFound,       // the document ended without a match, or the match's output0 has no value
        NodeWithoutId,  // a Node without guid ended before the match
        NoOutput,       // the matching Node has no direct output0 child
        Malformed,      // see failure()
    };
    // `matches` compares a Node's guid, dashes removed, with the id asked for.
    using Matcher = std::function<bool(std::string_view guid)>;

    // The guid, dashes removed, must equal `id` byte for byte.
    NodeResultScan(std::string id, xml::ExpatReader::UnknownEncoding unknown_encoding);
    NodeResultScan(Matcher matches, xml::ExpatReader::UnknownEncoding unknown_encoding);

    // Parses the next piece of the document (`final` when the stream has ended); stops at the first
    // outcome, reading nothing further. Rethrows what the matcher or the encoding callback throws.
    Outcome feed(const char* data, std::size_t size, bool final);
    const std::string& value() const { return value_; }
    const xml::ParseFailure& failure() const { return failure_; }

private:
    enum class Output { None, NoValue, Value };
    // One open element; entries are reused as the depth changes, so their texts keep their room.
    struct Open {
        bool node = false;
        bool has_guid = false;
        bool match = false;   // with a plain id, decided as the tag is read
        std::string guid;     // dashes removed; kept only for a matcher
        Output output = Output::None;  // of the first direct output0 child
        std::string value;
    };
    // Where the document is handed to expat from: the prolog up to the end of the root's start tag,
    // then the root's children, then (for good) the rest as it is.
    enum class Stage { Prolog, Children, AsIs };
    enum class Check { Done, Short, Refused };

    void start(const char* name, const char** attributes) override;
    void end(const char* name) override;
    void finish(Outcome outcome);
    bool matches(Open& element);

    Outcome parse(const char* data, std::size_t size, bool final);
    Outcome settle(bool final);
    Check prolog(std::size_t& at);
    Check element(std::size_t& at);

    bool plain_;
    std::string id_;
    Matcher matches_;
    xml::ExpatReader reader_;
    std::vector<Open> open_;
    std::size_t depth_ = 0;
    Outcome outcome_ = Outcome::Pending;
    std::string value_;
    xml::ParseFailure failure_;

    Stage stage_;
    bool utf8_ = true;                    // in UTF-8; else texts and values are taken in ASCII only
    std::string held_;                    // what expat has not been given yet
    std::vector<std::string_view> tags_;  // open tags of the child being checked
    std::vector<std::string_view> names_; // attribute names of the tag being checked
    std::string gap_;                     // what expat is given for checked children
    unsigned long lines_dropped_ = 0;     // line breaks not given to expat
};

}  // namespace kalvos::analyses
