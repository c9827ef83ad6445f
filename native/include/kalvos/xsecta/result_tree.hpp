// The check program's result document as compact element trees: interned tags, texts and tails, no
// attributes. A section scan builds one tree per SectionConcreteCheckResult subtree and nothing
// outside sections; a whole scan builds the tree of the document. The shared expat reader is set up
// for documents from outside (a namespaced name reads "{uri}local" here).
#pragma once

#include "kalvos/xml/expat_reader.hpp"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace kalvos::xsecta {

// Tag lookup by any string view, without building a string.
struct TagHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>()(s); }
};

struct Tree {
    struct Node {
        int32_t tag = -1;
        int32_t first_child = -1;
        int32_t last_child = -1;
        int32_t next_sibling = -1;
        bool has_text = false;
        bool has_tail = false;
        std::string text;  // character data before the first child
        std::string tail;  // character data after the end tag, inside the parent
    };
    std::vector<Node> nodes;  // node 0 is the root
    std::vector<std::string> tags;
    std::unordered_map<std::string, int32_t, TagHash, std::equal_to<>> tag_index;

    int32_t tag_id(std::string_view name) const;  // -1 when no node has it
    int32_t first_child(int32_t node, int32_t tag) const;
    bool has_children(int32_t node) const { return nodes[node].first_child >= 0; }
    std::string full_text(int32_t node) const;  // the text of the element and of all inside it
};

// Whether an element's whole text (as full_text gives it) is one value, for many elements of one
// tree. A test walks the element's subtree and settles every candidate it opens on the way, so
// candidates nested in one another cost one walk together rather than one each; a candidate whose
// text already differs from the value takes no further text.
class WholeTextTest {
public:
    // `candidate`: the tag of the elements that will be tested (-1: none but those asked).
    WholeTextTest(const Tree& tree, int32_t candidate, std::string_view value);
    bool operator()(int32_t node);

private:
    const Tree& t_;
    int32_t candidate_;
    std::string_view value_;
    std::unordered_map<int32_t, bool> settled_;
};

using ScanFailure = xml::ParseFailure;

class ResultScanner {
public:
    // Fills expat's map of a single-byte encoding that expat does not know (-1: no character); false
    // refuses the encoding.
    using UnknownEncoding = xml::ExpatReader::UnknownEncoding;

    // `sections`: trees of sections only; else the whole document. `encoding`: overrides the
    // document's declaration when not null.
    ResultScanner(bool sections, const char* encoding = nullptr, UnknownEncoding unknown_encoding = nullptr);
    ~ResultScanner();
    ResultScanner(const ResultScanner&) = delete;
    ResultScanner& operator=(const ResultScanner&) = delete;

    // Parses the next piece; false on a malformed document (see failure()).
    bool feed(const char* data, std::size_t size, bool final);
    const ScanFailure& failure() const;
    // Completed trees, in the order their end tags were read.
    std::deque<std::shared_ptr<Tree>>& ready() { return ready_; }

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
    std::deque<std::shared_ptr<Tree>> ready_;
};

}  // namespace kalvos::xsecta
