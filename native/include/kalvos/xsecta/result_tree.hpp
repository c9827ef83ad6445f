// The check program's result document as compact element trees: interned tags, texts and tails, no
// attributes; a tree costs a few times its text at most. A section scan builds one tree per
// SectionConcreteCheckResult element wherever it stands (a section inside another is in the outer tree
// only as an empty element) and nothing outside sections; a whole scan builds the tree of the document. The shared expat reader is set up for documents from outside (a namespaced name reads
// "{uri}local" here).
#pragma once

#include "kalvos/xml/expat_reader.hpp"

#include <algorithm>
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

// An array that grows without moving what it holds once it passed one chunk: a large tree never needs
// its old and new storage at once, nor more than one chunk of slack. The first chunk grows from small,
// so a small tree stays small.
template <class T, unsigned Shift>
class Chunked {
public:
    static constexpr std::size_t kChunk = std::size_t(1) << Shift;

    std::size_t size() const { return size_; }
    T& operator[](std::size_t i) { return chunks_[i >> Shift][i & (kChunk - 1)]; }
    const T& operator[](std::size_t i) const { return chunks_[i >> Shift][i & (kChunk - 1)]; }
    T& back() { return (*this)[size_ - 1]; }

    void push_back(const T& value) {
        reserve_one();
        (*this)[size_++] = value;
    }
    void append(const T* data, std::size_t n) {
        while (n > 0) {
            reserve_one();
            std::size_t at = size_ & (kChunk - 1);
            std::size_t room = (chunks_.size() == 1 ? first_capacity_ : kChunk) - at;
            std::size_t piece = n < room ? n : room;
            std::copy(data, data + piece, &chunks_.back()[at]);
            size_ += piece;
            data += piece;
            n -= piece;
        }
    }
    // [begin, begin + n) when one chunk holds it all; else null.
    const T* contiguous(std::size_t begin, std::size_t n) const {
        if (n == 0 || (begin >> Shift) != ((begin + n - 1) >> Shift)) return nullptr;
        return &(*this)[begin];
    }
    void copy(std::size_t begin, std::size_t n, T* out) const {
        while (n > 0) {
            std::size_t at = begin & (kChunk - 1);
            std::size_t piece = n < kChunk - at ? n : kChunk - at;
            const T* from = &(*this)[begin];
            std::copy(from, from + piece, out);
            begin += piece;
            out += piece;
            n -= piece;
        }
    }

private:
    void reserve_one() {
        if (chunks_.empty()) {
            first_capacity_ = 4;
            chunks_.push_back(std::make_unique_for_overwrite<T[]>(first_capacity_));
        } else if (size_ < kChunk && size_ == first_capacity_) {
            std::size_t grown = first_capacity_ * 2 < kChunk ? first_capacity_ * 2 : kChunk;
            auto chunk = std::make_unique_for_overwrite<T[]>(grown);
            std::copy(chunks_[0].get(), chunks_[0].get() + size_, chunk.get());
            chunks_[0] = std::move(chunk);
            first_capacity_ = grown;
        } else if (size_ >= kChunk && (size_ & (kChunk - 1)) == 0 && (size_ >> Shift) == chunks_.size()) {
            chunks_.push_back(std::make_unique_for_overwrite<T[]>(kChunk));
        }
    }

    std::vector<std::unique_ptr<T[]>> chunks_;
    std::size_t size_ = 0;
    std::size_t first_capacity_ = 0;
};

// Elements as small fixed records; all character data in one arena, each text and tail a piece of it,
// in the order they were added.
class Tree {
public:
    struct Node {
        int32_t tag;
        int32_t first_child;   // -1: none
        int32_t next_sibling;  // -1: none
        uint32_t text;         // character data before the first child: piece number + 1, 0: none
        uint32_t tail;         // character data after the end tag, inside the parent (as `text`)
    };
    Chunked<Node, 14> nodes;  // node 0 is the root
    std::vector<std::string> tags;

    int32_t tag_id(std::string_view name) const;  // -1 when no node has it
    int32_t intern(std::string_view name);
    int32_t first_child(int32_t node, int32_t tag) const;
    bool has_children(int32_t node) const { return nodes[node].first_child >= 0; }
    bool has_text(int32_t node) const { return nodes[node].text != 0; }
    bool has_tail(int32_t node) const { return nodes[node].tail != 0; }
    // The text or tail ("" when it has none). The view is into the tree, or into `scratch` when the
    // arena holds the piece in two chunks.
    std::string_view text(int32_t node, std::string& scratch) const { return piece(nodes[node].text, scratch); }
    std::string_view tail(int32_t node, std::string& scratch) const { return piece(nodes[node].tail, scratch); }
    std::string full_text(int32_t node) const;  // the text of the element and of all inside it

    // Building, in document order. A new node under `parent` (-1: the root), after `last_child`, the
    // parent's latest child (-1: none), which it becomes.
    int32_t add(int32_t tag, int32_t parent, int32_t& last_child);
    // Character data of the node's text or tail: only the latest piece may grow.
    void add_text(int32_t node, bool tail, const char* data, std::size_t size);

private:
    std::string_view piece(uint32_t number, std::string& scratch) const;

    Chunked<char, 16> chars_;
    Chunked<uint64_t, 14> ends_;  // where each piece ends in `chars_`; it begins where the one before ends
    std::unordered_map<std::string, int32_t, TagHash, std::equal_to<>> tag_index_;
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
