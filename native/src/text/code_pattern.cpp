// What a pattern's matcher reads off its elements before any text: where a class run can end, what
// follows each element, and which lazy runs may jump from one closing literal to the next.
#include "kalvos/text/code_pattern.hpp"

#include <stdexcept>

namespace kalvos::text {

namespace {

bool is_mark(const PatternNode& n) { return n.op == PatternOp::Open || n.op == PatternOp::Close; }

// The first node at or after `i` that is not a group mark.
size_t skip_marks(const std::vector<PatternNode>& nodes, size_t i) {
    while (i < nodes.size() && is_mark(nodes[i])) ++i;
    return i;
}

// Whether two classes share no character. Space and Digit share none; a set shares none with a
// class when none of its members is in that class.
bool disjoint(const PatternNode& a, const PatternNode& b) {
    if (a.cls == CharClass::Set || b.cls == CharClass::Set) {
        const PatternNode& set = a.cls == CharClass::Set ? a : b;
        const PatternNode& other = a.cls == CharClass::Set ? b : a;
        for (char c : set.lit)
            if (ascii_in(other, static_cast<unsigned char>(c))) return false;
        return true;
    }
    return a.cls != b.cls;
}

// True when a match at `i` must begin with a character outside the class of node `run`: a class run
// before it can only end where the run does.
bool needs_other_than(const std::vector<PatternNode>& nodes, size_t i, const PatternNode& run) {
    i = skip_marks(nodes, i);
    if (i == nodes.size()) return false;
    const PatternNode& n = nodes[i];
    switch (n.op) {
        case PatternOp::Lit: return !ascii_in(run, static_cast<unsigned char>(n.lit[0]));
        case PatternOp::LineBreak: return !ascii_in(run, '\r') && !ascii_in(run, '\n');
        case PatternOp::Class: return n.min > 0 && disjoint(n, run);
        default: return false;
    }
}

// The literal that must follow a line break right after lazy node `i` ("...*?BR[END OF ...]"), or
// empty: such a lazy run can only end just before a line break that precedes the literal, so it
// jumps from one place of the literal to the next instead of stopping at every line.
std::string_view closing_literal(const std::vector<PatternNode>& nodes, size_t i) {
    const size_t br = skip_marks(nodes, i + 1);
    if (br == nodes.size() || nodes[br].op != PatternOp::LineBreak) return {};
    const size_t lit = skip_marks(nodes, br + 1);
    if (lit == nodes.size() || nodes[lit].op != PatternOp::Lit) return {};
    const std::string_view s = nodes[lit].lit;
    // A literal that begins with a break character, or that could recur one character on, would break
    // the order in which the ends are tried.
    if (s.size() < 2 || s[0] == '\r' || s[0] == '\n' || s[0] == s[1]) return {};
    return s;
}

void check(const PatternNode& n) {
    auto ascii = [](std::string_view s) {
        for (char c : s)
            if (static_cast<unsigned char>(c) >= 128) return false;
        return true;
    };
    switch (n.op) {
        case PatternOp::Lit:
        case PatternOp::OptLit:
            if (n.lit.empty() || !ascii(n.lit)) throw std::invalid_argument("a pattern literal must be ASCII text");
            break;
        case PatternOp::Class:
            if (n.min < 0 || n.min > n.max || (n.max != kManyTimes && n.max > kMaxBounded))
                throw std::invalid_argument("a pattern repetition out of range");
            if (n.cls == CharClass::Set && (n.lit.empty() || !ascii(n.lit)))
                throw std::invalid_argument("a pattern character set must list ASCII characters");
            break;
        case PatternOp::Open:
        case PatternOp::Close:
            if (n.group < 0 || static_cast<size_t>(n.group) >= kMaxGroups)
                throw std::invalid_argument("a pattern group out of range");
            break;
        default: break;
    }
}

}  // namespace

Pattern::Pattern(std::vector<PatternNode> elements) : nodes(std::move(elements)) {
    if (nodes.empty()) throw std::invalid_argument("an empty pattern");
    run_only_whole.resize(nodes.size());
    follow.resize(nodes.size());
    close.resize(nodes.size());
    for (size_t k = 0; k < nodes.size(); ++k) {
        const PatternNode& n = nodes[k];
        check(n);
        follow[k] = skip_marks(nodes, k + 1);
        if (n.op == PatternOp::Class) run_only_whole[k] = needs_other_than(nodes, k + 1, n);
        if (n.op == PatternOp::LazyAny) {
            close[k] = closing_literal(nodes, k);
            if (first_dotall_lazy < 0 && n.dotall) first_dotall_lazy = static_cast<int>(k);
        }
        if (n.op == PatternOp::Open) groups = std::max(groups, static_cast<size_t>(n.group) + 1);
    }
}

}  // namespace kalvos::text
