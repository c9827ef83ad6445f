#include "kalvos/xsecta/result_tree.hpp"

#include <climits>
#include <cstring>
#include <stdexcept>
#include <unordered_map>

namespace kalvos::xsecta {

// A tree of a few tags (a section nested in many others has its own) looks them up in the list; the
// index is made once there are more.
constexpr std::size_t kListedTags = 8;

int32_t Tree::tag_id(std::string_view name) const {
    if (tag_index_.empty()) {
        for (std::size_t i = 0; i < tags.size(); ++i)
            if (tags[i] == name) return static_cast<int32_t>(i);
        return -1;
    }
    auto it = tag_index_.find(name);
    return it == tag_index_.end() ? -1 : it->second;
}

int32_t Tree::intern(std::string_view name) {
    if (int32_t known = tag_id(name); known >= 0) return known;
    auto id = static_cast<int32_t>(tags.size());
    tags.emplace_back(name);
    if (!tag_index_.empty()) {
        tag_index_.emplace(std::string(name), id);
    } else if (tags.size() > kListedTags) {
        for (std::size_t i = 0; i < tags.size(); ++i) tag_index_.emplace(tags[i], static_cast<int32_t>(i));
    }
    return id;
}

int32_t Tree::first_child(int32_t node, int32_t tag) const {
    if (tag < 0) return -1;
    for (int32_t c = nodes[node].first_child; c >= 0; c = nodes[c].next_sibling)
        if (nodes[c].tag == tag) return c;
    return -1;
}

int32_t Tree::add(int32_t tag, int32_t parent, int32_t& last_child) {
    // Node numbers are int32_t, piece numbers (two a node at most) uint32_t.
    if (nodes.size() >= static_cast<std::size_t>(INT32_MAX)) throw std::length_error("the document has too many elements");
    auto index = static_cast<int32_t>(nodes.size());
    nodes.push_back({tag, -1, -1, 0, 0});
    if (parent >= 0) {
        if (last_child >= 0) nodes[last_child].next_sibling = index;
        else nodes[parent].first_child = index;
    }
    last_child = index;
    return index;
}

void Tree::add_text(int32_t node, bool tail, const char* data, std::size_t size) {
    uint32_t& number = tail ? nodes[node].tail : nodes[node].text;
    if (number == 0) {
        ends_.push_back(chars_.size());
        number = static_cast<uint32_t>(ends_.size());
    } else if (number != ends_.size()) {
        throw std::logic_error("only the latest text of a tree can grow");
    }
    chars_.append(data, size);
    ends_.back() = chars_.size();
}

std::string_view Tree::piece(uint32_t number, std::string& scratch) const {
    if (number == 0) return {};
    std::size_t begin = number == 1 ? 0 : ends_[number - 2], size = ends_[number - 1] - begin;
    if (const char* whole = chars_.contiguous(begin, size)) return {whole, size};
    scratch.resize(size);
    chars_.copy(begin, size, scratch.data());
    return scratch;
}

// The walks below keep their path on the heap: a document sets the depth.
std::string Tree::full_text(int32_t node) const {
    std::string scratch;
    std::string out(text(node, scratch));
    std::vector<int32_t> path;
    int32_t c = nodes[node].first_child;
    for (;;) {
        if (c >= 0) {
            out += text(c, scratch);
            path.push_back(c);
            c = nodes[c].first_child;
            continue;
        }
        if (path.empty()) return out;
        int32_t done = path.back();
        path.pop_back();
        out += tail(done, scratch);
        c = nodes[done].next_sibling;
    }
}

WholeTextTest::WholeTextTest(const Tree& tree, int32_t candidate, std::string_view value)
    : t_(tree), candidate_(candidate), value_(value) {}

bool WholeTextTest::operator()(int32_t root) {
    std::string scratch;
    const Tree::Node& r = t_.nodes[root];
    if (r.first_child < 0) return t_.text(root, scratch) == value_;
    if (auto known = settled_.find(root); known != settled_.end()) return known->second;
    // Candidates opened by this walk whose text so far is the start of the value: an element's
    // text goes to itself and to every open candidate around it, its tail to those around it only.
    struct Open {
        int32_t node;
        std::size_t matched;
    };
    std::vector<Open> open;
    auto take = [&](std::string_view piece) {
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
        take(t_.text(node, scratch));
    };
    auto leave = [&](int32_t node) {
        if (!open.empty() && open.back().node == node) {
            settled_[node] = open.back().matched == value_.size();
            open.pop_back();
        }
        if (node != root) take(t_.tail(node, scratch));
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

// Builds the trees from the shared reader's events. In a section scan every section gets a tree of its
// own, delivered at its end tag, so a section inside a section is delivered before the one around it.
// The outer tree holds the inner section as the walk leaves a section it moved past: the element alone,
// without children or text (its tail, text of the outer section, stays).
struct ResultScanner::Impl final : xml::ExpatReader::Handler {
    struct Open {
        Tree* tree;
        int32_t node;
        int32_t last_child;  // -1: none yet
    };
    ResultScanner* owner = nullptr;
    bool sections = true;
    std::vector<std::shared_ptr<Tree>> building;  // the trees being built, outermost first
    std::vector<Open> open;                       // open elements inside trees, outermost first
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

    void start(const char* raw, const char**) override {
        std::string_view tag = expanded(raw);
        bool section = sections && tag == "SectionConcreteCheckResult";
        if (open.empty() && sections && !section) return;  // outside every section
        if (!open.empty()) {
            Open& parent = open.back();
            int32_t index = parent.tree->add(parent.tree->intern(tag), parent.node, parent.last_child);
            if (!section) {
                open.push_back({parent.tree, index, -1});
                return;
            }
        }
        building.push_back(std::make_shared<Tree>());
        Tree* tree = building.back().get();
        int32_t none = -1;
        open.push_back({tree, tree->add(tree->intern(tag), -1, none), -1});
    }

    void end(const char*) override {
        if (open.empty()) return;
        bool root = open.back().node == 0;
        open.pop_back();
        if (root) {
            owner->ready_.push_back(std::move(building.back()));
            building.pop_back();
        }
    }

    void text(const char* s, int len) override {
        if (open.empty()) return;
        const Open& current = open.back();
        if (current.last_child >= 0) current.tree->add_text(current.last_child, true, s, static_cast<std::size_t>(len));
        else current.tree->add_text(current.node, false, s, static_cast<std::size_t>(len));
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
