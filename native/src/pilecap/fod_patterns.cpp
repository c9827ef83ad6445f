// The .fod patterns over the interpreter's code units.
//
// The sequence patterns are built on the kit's code-unit pattern matcher, which matches them with the
// preferences of the regular expressions they stand for and walks each part of the text once per
// repetition, also when a section never closes.
//
// The tension tables are found from the structure of their blocks: a block's lines are fixed by where
// it starts, so a table is a chain of block ends, and which closing line a table's greedy repetition
// of blocks settles on is read off that chain (see TensionChain).
#include "kalvos/pilecap/fod_patterns.hpp"

#include "kalvos/interruption.hpp"

#include "kalvos/text/code_pattern.hpp"

#include <algorithm>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>

namespace kalvos::pilecap {

namespace {

using text::CharClass;
using text::CodeUnits;
using text::PatternBuilder;

constexpr size_t npos = text::kNoPos;

// ---------------------------------------------------------------------------------------------
// Sequence patterns

// The elements of each text of kFodPatterns, by its entry.
std::vector<text::PatternNode> build(FodPattern p) {
    PatternBuilder b;
    switch (p) {
        case FodPattern::Version:  // the point of "PilecapCalc.dll" is the pattern's wildcard
            return b.lit("[VERSION EXTERNALS]").br().lit("PilecapCalc").any().lit("dll=").open(0).greedy_line()
                .close(0).br().lit("[END OF VERSION EXTERNALS]").done();
        case FodPattern::Model:
            return b.lit("[MODEL]").br().open(0).digit().close(0).lit(" : Model = ").open(1).greedy_line().close(1)
                .br().lit("[END OF MODEL]").done();
        case FodPattern::CalculationType:
            return b.lit("[CALCULATIONTYPE]").br().spaces().open(0).digit().close(0).lit(" : Main calculationtype")
                .opt(" = ").br().spaces().open(1).digit().close(1).lit(" : Sub calculationtype").opt(" = ").br()
                .lit("[END OF CALCULATIONTYPE]").done();
        case FodPattern::Output:
            return b.lit("[END OF INPUT DATA]").br().lit("[DUMPFILE").opt(" OUTPUT").lit("]").br().group_lazy(0)
                .br().lit("[END OF DUMPFILE").opt(" OUTPUT").lit("]").done();
        case FodPattern::BearingParameters:
            return b.section("[CALCULATION PARAMETERS BEARING PILES EC 7 ]", 0,
                             "[END OF CALCULATION PARAMETERS BEARING PILES EC 7]").done();
        case FodPattern::TensionParameters:
            return b.section("[CALCULATION PARAMETERS TENSION PILES]", 0,
                             "[END OF CALCULATION PARAMETERS TENSION PILES]").done();
        case FodPattern::VerificationParameters:
            return b.section("[CALCULATION PARAMETERS BEARING PILES EC 7]", 0,
                             "[END OF CALCULATION PARAMETERS BEARING PILES EC 7]").done();
    }
    return {};
}

const text::Pattern& compiled(FodPattern p) {
    static const auto all = text::checked_pattern_table<kFodPatternCount>(
        kFodPatterns, [](size_t i) { return build(static_cast<FodPattern>(i)); });
    return all[static_cast<size_t>(p)];
}

template <class Char>
class Searcher {
public:
    Searcher(FodPattern p, const CodeUnits<Char>& s) : c_(compiled(p)), s_(s), m_(c_, s_) {}

    std::optional<FodMatch> next(size_t from) {
        const std::string_view first = c_.nodes.front().lit;  // every pattern opens with a literal
        for (size_t p = from; p <= s_.n; ++p) {
            p = s_.find(first, p);
            if (p == npos) return std::nullopt;
            pace_.at(p);
            if (m_.attempt(p)) {
                FodMatch out;
                out.whole = {p, m_.end()};
                for (size_t g = 0; g < c_.groups; ++g) out.groups[g] = {m_.group(g).first, m_.group(g).second};
                return out;
            }
        }
        return std::nullopt;
    }

private:
    const text::Pattern& c_;
    const CodeUnits<Char>& s_;
    text::PatternMatcher<CodeUnits<Char>> m_;
    interruption::Pacer pace_;  // a search runs over a whole output without Python
};

// ---------------------------------------------------------------------------------------------
// Tension tables (text with line feeds only)

// The ends of the runs of one class, each run walked once however often it is asked for.
template <class Char>
class RunEnds {
public:
    RunEnds(const CodeUnits<Char>& s, CharClass cls) : s_(s), cls_(cls) {}

    size_t end(size_t p) {
        auto next = runs_.upper_bound(p);
        if (next != runs_.begin()) {
            auto prev = std::prev(next);
            if (p <= prev->second) return prev->second;
        }
        size_t q = p;
        while (q < s_.n && s_.is(cls_, q)) {
            if (next != runs_.end() && q == next->first) {
                q = next->second;
                runs_.erase(next);
                break;
            }
            ++q;
        }
        if (q > p) runs_[p] = q;
        return q;
    }

private:
    const CodeUnits<Char>& s_;
    CharClass cls_;
    std::map<size_t, size_t> runs_;  // start -> end
};

// What follows a block's white space up to its end: the pile-group line through the empty line after
// the frame, and the optional extra line with its empty line.
struct Tail {
    bool ok = false;
    Span pile_group{}, piles{}, columns{}, frame{};
    size_t end = 0;       // after the empty line that closes the frame
    size_t extra = npos;  // after the extra line and its empty line, when there is one
};

template <class Char>
class Blocks {
public:
    explicit Blocks(const CodeUnits<Char>& s) : s_(s), spaces_(s, CharClass::Space), digits_(s, CharClass::Digit) {}

    // A block at line start `p`: with a CPT line if that can complete, else without.
    struct Found {
        bool ok = false, cpt = false;
        size_t pile_line = 0;  // start of the pile-type line
        const Tail* tail = nullptr;
    };

    Found at(size_t p) {
        size_t p1, p2;
        if (!line(p, p1)) return {};
        if (line(p1, p2))
            if (const Tail* t = tail_from(p2)) return {true, true, p1, t};
        if (const Tail* t = tail_from(p1)) return {true, false, p, t};
        return {};
    }

    // The block end that a block from `p` reaches (the same whichever way it completes), or npos.
    size_t level_after(size_t p) {
        auto [it, fresh] = after_.try_emplace(p, npos);
        if (fresh) {
            Found f = at(p);
            if (f.ok) it->second = f.tail->end;
        }
        return it->second;
    }

    // After the extra line and its empty line at `p`, or npos.
    size_t extra_at(size_t p) {
        size_t e;
        return line(p, e) && e < s_.n && s_[e] == '\n' ? e + 1 : npos;
    }

    // The blocks of the whole text as a search of the block pattern finds them.
    std::vector<TensionBlock> all(size_t offset) {
        std::vector<TensionBlock> out;
        size_t p = 0;
        while (p < s_.n) {
            Found f = at(p);
            if (f.ok) {
                TensionBlock b;
                b.has_cpt = f.cpt;
                if (f.cpt) b.cpt_name = shift({p, s_.eol(p)}, offset);
                b.pile_type = shift({f.pile_line, s_.eol(f.pile_line)}, offset);
                b.pile_group = shift(f.tail->pile_group, offset);
                b.piles = shift(f.tail->piles, offset);
                b.columns = shift(f.tail->columns, offset);
                b.frame = shift(f.tail->frame, offset);
                out.push_back(b);
                p = f.tail->extra != npos ? f.tail->extra : f.tail->end;
                continue;
            }
            const size_t e = s_.eol(p);
            if (e >= s_.n) break;
            p = e + 1;
        }
        return out;
    }

private:
    static Span shift(Span s, size_t offset) { return {s.begin + offset, s.end + offset}; }

    // The line at `p` holds a character and ends in a line feed: `next` is the next line's start.
    bool line(size_t p, size_t& next) const {
        if (p >= s_.n) return false;
        const size_t e = s_.eol(p);
        if (e == p || e == s_.n) return false;
        next = e + 1;
        return true;
    }

    // ^\s+ then the tail: the white space is taken whole, since no tail starts with white space.
    const Tail* tail_from(size_t q) {
        const size_t w = spaces_.end(q);
        if (w == q) return nullptr;
        const Tail& t = tail(w);
        return t.ok ? &t : nullptr;
    }

    // \s+\d+<words>, taken whole (neither run can end inside itself and still be followed): after it.
    size_t count_line(size_t p, std::string_view words) {
        const size_t r = spaces_.end(p);
        if (r == p) return npos;
        const size_t d = digits_.end(r);
        if (d == r || !s_.lit_at(d, words)) return npos;
        return d + words.size();
    }

    // Lines that hold a character and end in a line feed, from line start `p`: after the last one.
    size_t filled_lines(size_t p) {
        auto next = frames_.upper_bound(p);
        if (next != frames_.begin()) {
            auto prev = std::prev(next);
            if (p <= prev->second) return prev->second;
        }
        size_t q = p, after;
        while (line(q, after)) {
            if (next != frames_.end() && q == next->first) {
                q = next->second;
                frames_.erase(next);
                break;
            }
            q = after;
        }
        if (q > p) frames_[p] = q;
        return q;
    }

    const Tail& tail(size_t w) {
        auto [it, fresh] = tails_.try_emplace(w);
        if (!fresh) return it->second;
        Tail t;
        if (!s_.lit_at(w, "PILE GROUP ")) return it->second;
        const size_t g0 = w + 11, g1 = digits_.end(g0);
        if (g1 == g0 || g1 >= s_.n || s_[g1] != '\n') return it->second;
        t.pile_group = {g0, g1};
        const size_t q3 = count_line(g1 + 1, " : Number of piles in group\n");
        if (q3 == npos) return it->second;
        size_t p = q3;
        for (;;) {  // (^\s+\d+\n)*: each repetition fixed by where it starts
            const size_t r = spaces_.end(p);
            if (r == p) break;
            const size_t d = digits_.end(r);
            if (d == r || d >= s_.n || s_[d] != '\n') break;
            p = d + 1;
        }
        t.piles = {q3, p};
        const size_t q5 = count_line(p, " : Number of data rows\n");
        size_t q6;
        if (q5 == npos || !line(q5, q6)) return it->second;
        t.columns = {q5, q6 - 1};
        const size_t fe = filled_lines(q6);
        if (fe == q6 || fe >= s_.n || s_[fe] != '\n') return it->second;
        t.frame = {q6, fe};
        t.end = fe + 1;
        t.extra = extra_at(t.end);
        t.ok = true;
        it->second = t;
        return it->second;
    }

    const CodeUnits<Char>& s_;
    RunEnds<Char> spaces_, digits_;
    std::map<size_t, size_t> frames_;
    std::unordered_map<size_t, Tail> tails_;
    std::unordered_map<size_t, size_t> after_;
};

// The names of the opening lines, for reading closing lines along them: a trie whose edges are runs
// of the text, so it holds a few nodes per name however long the names are.
template <class Char>
class Names {
public:
    explicit Names(const CodeUnits<Char>& s) : s_(s), nodes_(1) {}

    int add(Span name) {
        size_t node = 0, i = name.begin;
        while (i < name.end) {
            auto it = edges_.find(key(node, s_[i]));
            if (it == edges_.end()) {
                const size_t leaf = make({i, name.end});
                edges_.emplace(key(node, s_[i]), leaf);
                node = leaf;
                break;
            }
            const size_t child = it->second;
            const Span label = nodes_[child].label;
            size_t k = 0;
            while (k < label.end - label.begin && i + k < name.end && s_[label.begin + k] == s_[i + k]) ++k;
            if (k < label.end - label.begin) {  // the name leaves the edge inside it: split there
                const size_t mid = make({label.begin, label.begin + k});
                it->second = mid;
                nodes_[child].label.begin = label.begin + k;
                edges_.emplace(key(mid, s_[label.begin + k]), child);
                node = mid;
            } else {
                node = child;
            }
            i += k;
        }
        if (nodes_[node].name < 0) nodes_[node].name = count_++;
        return nodes_[node].name;
    }
    int count() const { return count_; }

    // Every name N for which the line at `z` begins with "[END OF " N "]".
    template <class F>
    void closed_at(size_t z, F&& found) const {
        if (!s_.lit_at(z, "[END OF ")) return;
        size_t node = 0, i = z + 8;
        while (i < s_.n && s_[i] != '\n') {
            if (nodes_[node].name >= 0 && s_[i] == ']') found(nodes_[node].name);
            auto it = edges_.find(key(node, s_[i]));
            if (it == edges_.end()) return;
            node = it->second;
            const Span label = nodes_[node].label;
            for (size_t k = label.begin; k < label.end; ++k, ++i)
                if (i >= s_.n || s_[i] != s_[k]) return;
        }
    }

private:
    struct Node {
        Span label{};   // the text of the edge into the node
        int name = -1;  // the name ending here, or -1
    };
    size_t make(Span label) {
        nodes_.push_back({label});
        return nodes_.size() - 1;
    }
    static uint64_t key(size_t node, uint32_t c) { return (static_cast<uint64_t>(node) << 21) | c; }

    const CodeUnits<Char>& s_;
    std::vector<Node> nodes_;
    std::unordered_map<uint64_t, size_t> edges_;  // (node, first character of the edge) -> child
    int count_ = 0;
};

// A table's greedy repetition of blocks from the line after its opening, followed by its closing line,
// tries the longest runs of blocks first. A block from a line start ends at a "level": the end of its
// frame's empty line f (the same f whichever way the block completes), and the extra line can add a
// second end x(f). Blocks from f and from x(f) lead to the same next level, or only one of them goes
// on. So the repetition explores a chain of levels, and the first end (in its backtracking order) at
// which the closing line stands is: the x(f) of the first level on the chain whose x(f) leads nowhere
// and closes the table; failing that, at the deepest level that closes it, x(f) if it does, else f.
// Levels form a forest (a level points to its next); each table's answer is read from per-name stacks
// while the forest is walked once, without recursion.
template <class Char>
class TensionChain {
public:
    explicit TensionChain(const CodeUnits<Char>& s) : s_(s), blocks_(s), names_(s) {}

    std::vector<TensionTable> tables() {
        read_openings();
        follow_levels();
        read_closings();
        settle_closings();
        return found_tables();
    }

private:
    struct Opening {
        size_t start, data;
        Span name;
        int id, level;
        size_t closing = npos;
    };
    struct Level {
        size_t b, a;  // a: npos when the level has no extra end
        bool ha = false, hb = false;
        int next = -1;
        std::vector<std::pair<int, bool>> closes;  // (name, whether x(f) closes it), by name
    };

    // The level that the block end `f` is, made (and queued to be followed) when it is new.
    int level_index(size_t f) {
        if (f == npos) return -1;
        auto [it, fresh] = level_of_.try_emplace(f, static_cast<int>(levels_.size()));
        if (fresh) {
            levels_.push_back({f, blocks_.extra_at(f)});
            work_.push_back(levels_.size() - 1);
        }
        return it->second;
    }

    // Every line that can open a table ("[" name "]"), with the level its first block reaches.
    void read_openings() {
        for (size_t p = 0; p < s_.n;) {
            const size_t e = s_.eol(p);
            if (e >= s_.n) break;
            if (s_[p] == '[' && e - p >= 3 && s_[e - 1] == ']') {
                Span name{p + 1, e - 1};
                openings_.push_back({p, e + 1, name, names_.add(name), level_index(blocks_.level_after(e + 1))});
            }
            p = e + 1;
        }
    }

    // The chain from each level to the next one a block from it reaches.
    void follow_levels() {
        while (!work_.empty()) {
            const size_t i = work_.back();
            work_.pop_back();
            const size_t b = levels_[i].b, a = levels_[i].a;
            const size_t from_b = blocks_.level_after(b), from_a = a == npos ? npos : blocks_.level_after(a);
            levels_[i].hb = from_b != npos;
            levels_[i].ha = from_a != npos;
            const int next = level_index(from_a != npos ? from_a : from_b);
            levels_[i].next = next;
        }
    }

    // The names each level's ends close, one entry per name telling whether x(f) closes it.
    void read_closings() {
        for (Level& l : levels_) {
            if (l.a != npos) names_.closed_at(l.a, [&](int id) { l.closes.push_back({id, true}); });
            names_.closed_at(l.b, [&](int id) { l.closes.push_back({id, false}); });
            std::sort(l.closes.begin(), l.closes.end(), [](const auto& x, const auto& y) {
                return x.first != y.first ? x.first < y.first : x.second > y.second;
            });
            l.closes.erase(std::unique(l.closes.begin(), l.closes.end(),
                                       [](const auto& x, const auto& y) { return x.first == y.first; }),
                           l.closes.end());
        }
    }

    // Each opening's closing line, read from per-name stacks of the levels on the path while the
    // forest is walked from its last levels towards the first ones.
    void settle_closings() {
        const size_t count = levels_.size();
        first_child_.assign(count, -1);
        sibling_.assign(count, -1);
        asked_.assign(count, -1);
        next_asked_.assign(openings_.size(), -1);
        for (size_t i = count; i-- > 0;)
            if (levels_[i].next >= 0) {
                sibling_[i] = first_child_[static_cast<size_t>(levels_[i].next)];
                first_child_[static_cast<size_t>(levels_[i].next)] = static_cast<int>(i);
            }
        for (size_t o = openings_.size(); o-- > 0;)
            if (openings_[o].level >= 0) {
                next_asked_[o] = asked_[static_cast<size_t>(openings_[o].level)];
                asked_[static_cast<size_t>(openings_[o].level)] = static_cast<int>(o);
            }
        closing_.assign(static_cast<size_t>(names_.count()), {});
        early_.assign(static_cast<size_t>(names_.count()), {});
        std::vector<std::pair<int, int>> stack;  // (level, next child to visit)
        for (size_t root = 0; root < count; ++root) {
            if (levels_[root].next >= 0) continue;
            enter(static_cast<int>(root));
            stack.push_back({static_cast<int>(root), first_child_[root]});
            while (!stack.empty()) {
                auto& [level, child] = stack.back();
                if (child < 0) {
                    leave(level);
                    stack.pop_back();
                    continue;
                }
                const int c = child;
                child = sibling_[static_cast<size_t>(c)];
                enter(c);
                stack.push_back({c, first_child_[static_cast<size_t>(c)]});
            }
        }
    }

    // Level `i` joins the path: the openings whose first block reaches it settle their closing line.
    void enter(int i) {
        const Level& l = levels_[static_cast<size_t>(i)];
        for (const auto& [id, at_a] : l.closes) {
            closing_[static_cast<size_t>(id)].push_back(i);
            if (at_a && !l.ha) early_[static_cast<size_t>(id)].push_back(i);
        }
        for (int o = asked_[static_cast<size_t>(i)]; o >= 0; o = next_asked_[static_cast<size_t>(o)]) {
            Opening& op = openings_[static_cast<size_t>(o)];
            const auto& e = early_[static_cast<size_t>(op.id)];
            const auto& c = closing_[static_cast<size_t>(op.id)];
            if (!e.empty()) {
                op.closing = levels_[static_cast<size_t>(e.back())].a;
            } else if (!c.empty()) {
                const Level& d = levels_[static_cast<size_t>(c.front())];
                auto mark = std::lower_bound(d.closes.begin(), d.closes.end(), std::make_pair(op.id, true),
                                             [](const auto& x, const auto& y) { return x.first < y.first; });
                op.closing = mark->second ? d.a : d.b;
            }
        }
    }

    void leave(int i) {
        const Level& l = levels_[static_cast<size_t>(i)];
        for (const auto& [id, at_a] : l.closes) {
            closing_[static_cast<size_t>(id)].pop_back();
            if (at_a && !l.ha) early_[static_cast<size_t>(id)].pop_back();
        }
    }

    // The tables as a left-to-right search finds them, and the blocks of each.
    std::vector<TensionTable> found_tables() const {
        std::vector<TensionTable> out;
        size_t pos = 0;
        for (const Opening& o : openings_) {
            if (o.start < pos || o.closing == npos) continue;
            TensionTable t;
            t.name = o.name;
            t.data = {o.data, o.closing};
            const CodeUnits<Char> part = s_.sub(o.data, o.closing);
            t.blocks = Blocks<Char>(part).all(o.data);
            out.push_back(std::move(t));
            pos = o.closing + 8 + (o.name.end - o.name.begin) + 1;
        }
        return out;
    }

    const CodeUnits<Char>& s_;
    Blocks<Char> blocks_;
    Names<Char> names_;
    std::vector<Opening> openings_;
    std::vector<Level> levels_;
    std::unordered_map<size_t, int> level_of_;
    std::vector<size_t> work_;
    // The forest: per level its first child and next sibling, the first opening that asks for it, and
    // per opening the next that asks for the same level.
    std::vector<int> first_child_, sibling_, asked_, next_asked_;
    std::vector<std::vector<int>> closing_, early_;  // per name: levels on the path
};

template <class F>
auto with_chars(const CodeText& text, F&& f) {
    return text::with_code_units(text.data, text.kind, text.size, text.space, text.digit, std::forward<F>(f));
}

}  // namespace

std::optional<FodMatch> search(FodPattern pattern, const CodeText& text, size_t from) {
    return with_chars(text, [&](const auto& s) { return Searcher(pattern, s).next(from); });
}

std::vector<FodMatch> find_all(FodPattern pattern, const CodeText& text) {
    return with_chars(text, [&](const auto& s) {
        std::vector<FodMatch> out;
        Searcher searcher(pattern, s);
        size_t from = 0;
        while (auto m = searcher.next(from)) {
            from = m->whole.end;  // no pattern matches empty text
            out.push_back(*m);
        }
        return out;
    });
}

std::vector<TensionTable> find_tension_tables(const CodeText& text) {
    return with_chars(text, [&](const auto& s) { return TensionChain(s).tables(); });
}

}  // namespace kalvos::pilecap
