// The scan of the graph program's output XML for one node's output value: the steps of an element
// tree read incrementally (each examined Node and the root emptied as elements end), kept native so
// that only the open elements are ever held.
#pragma once

#include "kalvos/xml/expat_reader.hpp"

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

    NodeResultScan(Matcher matches, xml::ExpatReader::UnknownEncoding unknown_encoding);

    // Parses the next piece of the document (`final` when the stream has ended); stops at the first
    // outcome, reading nothing further. Rethrows what the matcher or the encoding callback throws.
    Outcome feed(const char* data, std::size_t size, bool final);
    const std::string& value() const { return value_; }
    const xml::ParseFailure& failure() const { return reader_.failure(); }

private:
    enum class Output { None, NoValue, Value };
    struct Open {
        bool node = false;
        bool has_guid = false;
        std::string guid;  // dashes removed
        Output output = Output::None;  // of the first direct output0 child
        std::string value;
    };

    void start(const char* name, const char** attributes) override;
    void end(const char* name) override;
    void finish(Outcome outcome);

    Matcher matches_;
    xml::ExpatReader reader_;
    std::vector<Open> open_;
    Outcome outcome_ = Outcome::Pending;
    std::string value_;
};

}  // namespace kalvos::analyses
