#include "kalvos/xsecta/result_tree.hpp"

#include <cstring>
#include <unordered_map>

namespace kalvos::xsecta {

int32_t Tree::tag_id(std::string_view name) const {
    auto it = tag_index.find(name);
    return it == tag_index.end() ? -1 : it->second;
}

int32_t Tree::first_child(int32_t node, int32_t tag) const {
    if (tag < 0) return -1;
    for (int32_t c = nodes[node].first_child; c >= 0; c = nodes[c].next_sibling)
        if (nodes[c].tag == tag) return c;
    return -1;
}

std::string Tree::full_text(int32_t node) const {
    std::string out = nodes[node].text;
    for (int32_t c = nodes[node].first_child; c >= 0; c = nodes[c].next_sibling) {
        out += full_text(c);
        out += nodes[c].tail;
    }
    return out;
}

// Builds the trees from the shared reader's events.
struct ResultScanner::Impl final : xml::ExpatReader::Handler {
    ResultScanner* owner = nullptr;
    bool sections = true;
    std::shared_ptr<Tree> tree;  // the tree being built
    std::vector<int32_t> open;   // open elements of `tree`
    std::string name;
    xml::ExpatReader reader;

    Impl(ResultScanner* owner_, bool sections_, const char* encoding, UnknownEncoding unknown_encoding)
        : owner(owner_), sections(sections_), reader(*this, std::move(unknown_encoding), {encoding, true}) {}

    std::string_view expanded(const char* raw) {
        if (!std::strchr(raw, '}')) return raw;
        name.assign("{");
        name.append(raw);
        return name;
    }

    int32_t intern(std::string_view tag) {
        auto it = tree->tag_index.find(tag);
        if (it != tree->tag_index.end()) return it->second;
        auto id = static_cast<int32_t>(tree->tags.size());
        tree->tags.emplace_back(tag);
        tree->tag_index.emplace(std::string(tag), id);
        return id;
    }

    void start(const char* raw, const char**) override {
        std::string_view tag = expanded(raw);
        if (!tree) {
            if (sections && tag != "SectionConcreteCheckResult") return;
            tree = std::make_shared<Tree>();
            tree->nodes.reserve(1024);
        }
        Tree::Node node;
        node.tag = intern(tag);
        auto index = static_cast<int32_t>(tree->nodes.size());
        if (!open.empty()) {
            Tree::Node& parent = tree->nodes[open.back()];
            if (parent.last_child >= 0) tree->nodes[parent.last_child].next_sibling = index;
            else parent.first_child = index;
            parent.last_child = index;
        }
        tree->nodes.push_back(std::move(node));
        open.push_back(index);
    }

    void end(const char*) override {
        if (!tree) return;
        open.pop_back();
        if (open.empty()) {
            owner->ready_.push_back(std::move(tree));
            tree.reset();
        }
    }

    void text(const char* s, int len) override {
        if (!tree || open.empty()) return;
        Tree::Node& current = tree->nodes[open.back()];
        if (current.last_child >= 0) {
            Tree::Node& child = tree->nodes[current.last_child];
            child.tail.append(s, static_cast<size_t>(len));
            child.has_tail = true;
        } else {
            current.text.append(s, static_cast<size_t>(len));
            current.has_text = true;
        }
    }
};

ResultScanner::ResultScanner(bool sections, const char* encoding, UnknownEncoding unknown_encoding)
    : impl_(std::make_unique<Impl>(this, sections, encoding, std::move(unknown_encoding))) {}

ResultScanner::~ResultScanner() = default;

bool ResultScanner::feed(const char* data, std::size_t size, bool final) {
    // The handlers never stop the reader, so anything but a failure reads on.
    return impl_->reader.feed(data, size, final) != xml::ExpatReader::Status::Failed;
}

const ScanFailure& ResultScanner::failure() const { return impl_->reader.failure(); }

}  // namespace kalvos::xsecta
