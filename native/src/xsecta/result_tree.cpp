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

// The walks below keep their path on the heap: a document sets the depth.
std::string Tree::full_text(int32_t node) const {
    std::string out = nodes[node].text;
    std::vector<int32_t> path;
    int32_t c = nodes[node].first_child;
    for (;;) {
        if (c >= 0) {
            out += nodes[c].text;
            path.push_back(c);
            c = nodes[c].first_child;
            continue;
        }
        if (path.empty()) return out;
        int32_t done = path.back();
        path.pop_back();
        out += nodes[done].tail;
        c = nodes[done].next_sibling;
    }
}

WholeTextTest::WholeTextTest(const Tree& tree, int32_t candidate, std::string_view value)
    : t_(tree), candidate_(candidate), value_(value) {}

bool WholeTextTest::operator()(int32_t root) {
    const Tree::Node& r = t_.nodes[root];
    if (r.first_child < 0) return r.text == value_;
    if (auto known = settled_.find(root); known != settled_.end()) return known->second;
    // Candidates opened by this walk whose text so far is the start of the value: an element's
    // text goes to itself and to every open candidate around it, its tail to those around it only.
    struct Open {
        int32_t node;
        std::size_t matched;
    };
    std::vector<Open> open;
    auto take = [&](const std::string& piece) {
        if (piece.empty()) return;
        std::size_t kept = 0;
        for (const Open& o : open) {
            if (o.matched + piece.size() <= value_.size() && value_.compare(o.matched, piece.size(), piece) == 0)
                open[kept++] = {o.node, o.matched + piece.size()};
            else
                settled_[o.node] = false;
        }
        open.resize(kept);
    };
    auto enter = [&](int32_t node) {
        if ((node == root || t_.nodes[node].tag == candidate_) && !settled_.count(node)) open.push_back({node, 0});
        take(t_.nodes[node].text);
    };
    auto leave = [&](int32_t node) {
        if (!open.empty() && open.back().node == node) {
            settled_[node] = open.back().matched == value_.size();
            open.pop_back();
        }
        if (node != root) take(t_.nodes[node].tail);
    };
    std::vector<int32_t> path{root};
    enter(root);
    int32_t c = r.first_child;
    for (;;) {
        // The root's text no longer fits: nothing further can change the answer.
        if (open.empty()) return false;
        if (c >= 0) {
            enter(c);
            path.push_back(c);
            c = t_.nodes[c].first_child;
            continue;
        }
        int32_t done = path.back();
        path.pop_back();
        leave(done);
        if (path.empty()) return settled_[root];
        c = t_.nodes[done].next_sibling;
    }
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
        name.clear();  // (assign("{") then append draws a false -Wrestrict from GCC 12)
        name.push_back('{');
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
