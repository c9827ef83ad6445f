// The .sld scanner: each pattern is a short sequence of elements matched by backtracking, with the
// preferences of the regular expressions it stands for. Lazy blocks jump to the next place where
// what follows them can begin; every repetition skips the continuations it already saw fail, and a
// search stops once a failed attempt reached a block that could have run to the end of the text (no
// later start can then succeed), so a search is linear in the text. The matcher recurses once per
// pattern element, never deeper.
#include "kalvos/sinkage/sld_scanner.hpp"

#include "kalvos/text/parse_number.hpp"

#include <algorithm>
#include <cstring>
#include <limits>

namespace kalvos::sinkage {

namespace {

enum class Op { Lit, LineBreak, Class, LazyAny, GreedyAny, Open, Close };
enum class Cls { Space, Digit, Axis };
constexpr int kMany = std::numeric_limits<int>::max();

struct Node {
    Op op;
    std::string_view lit{};
    Cls cls = Cls::Space;
    int min = 0, max = 0;
    bool dotall = false;
    int group = 0;
};

bool ascii_space(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r') || (c >= 0x1c && c <= 0x1f); }

bool in_class(Cls cls, unsigned char c) {
    switch (cls) {
        case Cls::Space: return ascii_space(c);
        case Cls::Digit: return c >= '0' && c <= '9';
        case Cls::Axis: return c == 'X' || c == '|' || c == 'Z';  // [X|Z] as written: the bar is a member
    }
    return false;
}

// Byte length of the white-space character at `i` (as str.isspace() has it), or 0.
size_t space_width(std::string_view s, size_t i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) return ascii_space(c) ? 1 : 0;
    auto at = [&](size_t k) { return i + k < s.size() ? static_cast<unsigned char>(s[i + k]) : 0u; };
    if (c == 0xc2) return (at(1) == 0x85 || at(1) == 0xa0) ? 2 : 0;
    if (c == 0xe1) return (at(1) == 0x9a && at(2) == 0x80) ? 3 : 0;  // U+1680
    if (c == 0xe2) {
        if (at(1) == 0x80) {
            const unsigned t = at(2);
            return (t <= 0x8a || t == 0xa8 || t == 0xa9 || t == 0xaf) && t >= 0x80 ? 3 : 0;  // U+2000..200A, 2028, 2029, 202F
        }
        return (at(1) == 0x81 && at(2) == 0x9f) ? 3 : 0;  // U+205F
    }
    if (c == 0xe3) return (at(1) == 0x80 && at(2) == 0x80) ? 3 : 0;  // U+3000
    return 0;
}

// Byte length of the character at `i` when `cls` holds it, or 0: \s takes the white space of str
// patterns (str.isspace), \d and the axis letters are ASCII.
size_t class_width(Cls cls, std::string_view s, size_t i) {
    if (i >= s.size()) return 0;
    if (cls == Cls::Space) return space_width(s, i);
    return in_class(cls, static_cast<unsigned char>(s[i])) ? 1 : 0;
}

class Builder {
public:
    Builder& lit(std::string_view s) { return add({Op::Lit, s}); }
    Builder& lb() { return add({Op::LineBreak}); }
    Builder& cls(Cls c, int min, int max) { return add({Op::Class, {}, c, min, max}); }
    Builder& ws0() { return cls(Cls::Space, 0, kMany); }
    Builder& ws1() { return cls(Cls::Space, 1, kMany); }
    Builder& ws() { return cls(Cls::Space, 1, 1); }
    Builder& digits() { return cls(Cls::Digit, 1, kMany); }
    Builder& lazy(bool dotall = true) { return add({Op::LazyAny, {}, Cls::Space, 0, 0, dotall}); }
    Builder& greedy_line() { return add({Op::GreedyAny}); }
    Builder& open(int g) { return add({Op::Open, {}, Cls::Space, 0, 0, false, g}); }
    Builder& close(int g) { return add({Op::Close, {}, Cls::Space, 0, 0, false, g}); }
    Builder& group_lazy(int g, bool dotall = true) { return open(g).lazy(dotall).close(g); }
    // "<marker>LB(?P<g>.*?)LB<closing>": the block form most markers share.
    Builder& block(std::string_view marker, int g, std::string_view closing) {
        return lit(marker).lb().group_lazy(g).lb().lit(closing);
    }
    std::vector<Node> done() { return std::move(nodes_); }

private:
    Builder& add(Node n) {
        nodes_.push_back(n);
        return *this;
    }
    std::vector<Node> nodes_;
};

std::vector<Node> build(Sld p) {
    Builder b;
    switch (p) {
        case Sld::FileName:  // FILENAME\s+: (?P<path>.*)LB
            return b.lit("FILENAME").ws1().lit(": ").open(0).greedy_line().close(0).lb().done();
        case Sld::Results: return b.block("[Results]", 0, "[End of Results]").done();
        case Sld::Vertical: return b.block("[Vertical]", 0, "[End of Vertical]").done();
        case Sld::Coordinate:  // (?P<coordinate>.*?)\s+=\s+ (?P<axes>[X|Z])\sco-ordinate
            return b.group_lazy(0, false).ws1().lit("=").ws1().lit(" ").open(1).cls(Cls::Axis, 1, 1).close(1)
                .ws().lit("co-ordinate").done();
        case Sld::TimeSettlement:
            return b.lit("[Time-Settlement per Load]").lb().ws0().open(0).digits().close(0).ws1().lit("=").ws1()
                .lit("Time").ws().lit("step").ws().lit("count").ws0().lb()
                .ws0().open(1).digits().close(1).ws1().lit("=").ws1()
                .lit("Load").ws().lit("step").ws().lit("count").ws0().lb()
                .group_lazy(2).lb().lit("[End of Time-Settlement per Load]").done();
        case Sld::Depths: return b.block("[Depths]", 0, "[End of Depths]").lb().done();
        case Sld::Leakages: return b.block("[Leakages]", 0, "[End of Leakages]").lb().done();
        case Sld::DrainedLayers: return b.block("[Drained Layers]", 0, "[End of Drained Layers]").lb().done();
        case Sld::Stresses:
            return b.lit("[Stresses]").lb().block("[Column Indication]", 0, "[End of Column Indication]").lb()
                .lit("[Stress Data]").lb().ws0().digits().ws1().lit("=").ws1().lit("Depth step count").lb()
                .group_lazy(1).lb().lit("[End of Stress Data]").lb().lit("[End of Stresses]").done();
        case Sld::TimeDependentData:
            return b.lit("[Time-dependent Data]").lb().block("[Column Indication]", 0, "[End of Column Indication]")
                .lb().group_lazy(1).lb().lit("[End of Time dependent Data]").done();
        case Sld::VerticalDataAtTime:
            return b.lit("[Vertical Data at Time]").lb().ws0().open(0).digits().lit(".").digits().close(0).ws1()
                .lit("=").ws1().lit("Time").ws().lit("in").ws().lit("days").lb()
                .group_lazy(1).lb().lit("[End of Vertical Data at Time]").done();
        case Sld::ResidualSettlements:
            return b.lit("[RESIDUAL SETTLEMENTS]").lb().block("[Column Indication]", 0, "[End of Column Indication]")
                .lb().lit("[DATA COUNT]").lb().lazy().lb().lit("[END OF DATA COUNT]").lb()
                .lit("[RESIDUAL SETTLEMENT DATA]").lb().group_lazy(1).lb().lit("[END OF RESIDUAL SETTLEMENT DATA]")
                .done();
    }
    return {};
}

bool disjoint(Cls a, Cls b) { return a != b; }  // the three classes share no character

// True when a match at `i` must begin with a character outside `cls`: a class run before it can only
// end where the run does.
bool needs_other_than(const std::vector<Node>& nodes, size_t i, Cls cls) {
    while (i < nodes.size() && (nodes[i].op == Op::Open || nodes[i].op == Op::Close)) ++i;
    if (i == nodes.size()) return false;
    const Node& n = nodes[i];
    switch (n.op) {
        case Op::Lit: return !in_class(cls, static_cast<unsigned char>(n.lit[0]));
        case Op::LineBreak: return !in_class(cls, '\r') && !in_class(cls, '\n');
        case Op::Class: return n.min > 0 && disjoint(n.cls, cls);
        default: return false;
    }
}

// The first node at or after `i` that is not a group mark.
size_t skip_marks(const std::vector<Node>& nodes, size_t i) {
    while (i < nodes.size() && (nodes[i].op == Op::Open || nodes[i].op == Op::Close)) ++i;
    return i;
}

// The literal that must follow a line break right after lazy node `i` ("...*?LB[End of ...]"), or
// empty: such a lazy run can only end just before a line break that precedes the literal, so it
// jumps from one place of the literal to the next instead of stopping at every line.
std::string_view closing_literal(const std::vector<Node>& nodes, size_t i) {
    const size_t lb = skip_marks(nodes, i + 1);
    if (lb == nodes.size() || nodes[lb].op != Op::LineBreak) return {};
    const size_t lit = skip_marks(nodes, lb + 1);
    if (lit == nodes.size() || nodes[lit].op != Op::Lit) return {};
    const std::string_view s = nodes[lit].lit;
    // A literal that begins with a break character, or that could recur one byte on, would break
    // the order in which the ends are tried.
    if (s.size() < 2 || s[0] == '\r' || s[0] == '\n' || s[0] == s[1]) return {};
    return s;
}

struct Compiled {
    std::vector<Node> nodes;
    std::vector<bool> run_only_whole;     // per class node: only its whole run can be followed
    std::vector<std::string_view> close;  // per lazy node: its closing literal, or empty
    int first_dotall_lazy = -1;
};

const Compiled& compiled(Sld p) {
    static const std::array<Compiled, 12> all = [] {
        std::array<Compiled, 12> out;
        for (int i = 0; i < 12; ++i) {
            Compiled& c = out[i];
            c.nodes = build(static_cast<Sld>(i));
            c.run_only_whole.resize(c.nodes.size());
            c.close.resize(c.nodes.size());
            for (size_t k = 0; k < c.nodes.size(); ++k) {
                const Node& n = c.nodes[k];
                if (n.op == Op::Class) c.run_only_whole[k] = needs_other_than(c.nodes, k + 1, n.cls);
                if (n.op == Op::LazyAny) c.close[k] = closing_literal(c.nodes, k);
                if (c.first_dotall_lazy < 0 && n.op == Op::LazyAny && n.dotall)
                    c.first_dotall_lazy = static_cast<int>(k);
            }
        }
        return out;
    }();
    return all[static_cast<size_t>(p)];
}

// Backtracking with the regular-expression preferences. What follows a node never depends on the
// groups (the patterns hold no back-references), so once every continuation of a repetition from
// some position failed, those continuations fail again whoever reaches them: each repetition keeps
// the range of continuation positions known to fail, and skips it. One matcher serves every start
// of a search, so each repetition walks each part of the text once, however often it is reached.
class Matcher {
public:
    Matcher(const Compiled& c, std::string_view text)
        : c_(c), nodes_(c.nodes), text_(text), failed_(c.nodes.size()), runs_(c.nodes.size()) {}

    // One attempt from `pos`; the groups and the end are those of its match.
    bool attempt(size_t pos) {
        reached_ = false;
        return run(0, pos);
    }
    bool reached_open_block() const { return reached_; }
    size_t end() const { return end_; }
    std::string_view group(int g) const {
        return text_.substr(groups_[g].first, groups_[g].second - groups_[g].first);
    }

private:
    // Continuations at positions [lo, hi] of a repetition are known to fail; `hi` names the range's
    // far end (the end of the text, of a line or of a class run), which every use of it shares.
    struct Failed {
        size_t lo = std::string_view::npos, hi = std::string_view::npos;
    };
    struct Run {
        size_t start = std::string_view::npos, end = 0;
    };

    bool run(size_t i, size_t pos) {
        if (i == nodes_.size()) {
            end_ = pos;
            return true;
        }
        const Node& n = nodes_[i];
        switch (n.op) {
            case Op::Lit:
                return pos + n.lit.size() <= text_.size() && text_.compare(pos, n.lit.size(), n.lit) == 0 &&
                       run(i + 1, pos + n.lit.size());
            case Op::LineBreak:
                if (pos >= text_.size()) return false;
                if (text_[pos] == '\r') {
                    if (pos + 1 < text_.size() && text_[pos + 1] == '\n' && run(i + 1, pos + 2)) return true;
                    return run(i + 1, pos + 1);
                }
                return text_[pos] == '\n' && run(i + 1, pos + 1);
            case Op::Class: return n.max == kMany ? class_run(i, pos) : class_bounded(i, pos);
            case Op::GreedyAny: return greedy_line(i, pos);
            case Op::LazyAny: return lazy(i, pos, n.dotall);
            case Op::Open:
            case Op::Close: {
                auto& slot = n.op == Op::Open ? groups_[n.group].first : groups_[n.group].second;
                const size_t saved = slot;
                slot = pos;
                if (run(i + 1, pos)) return true;
                slot = saved;
                return false;
            }
        }
        return false;
    }

    // At most `max` (one) characters: the longest first.
    bool class_bounded(size_t i, size_t pos) {
        const Node& n = nodes_[i];
        std::array<size_t, 2> ends{pos, pos};
        size_t count = 0;
        while (count < static_cast<size_t>(n.max) && count + 1 < ends.size()) {
            const size_t w = class_width(n.cls, text_, ends[count]);
            if (!w) break;
            ends[count + 1] = ends[count] + w;
            ++count;
        }
        for (size_t k = count + 1; k-- > static_cast<size_t>(n.min);)
            if (run(i + 1, ends[k])) return true;
        return false;
    }

    // The start of the character that ends at `q`, inside a run of the class.
    size_t char_before(size_t q) const {
        --q;
        while (q > 0 && (static_cast<unsigned char>(text_[q]) & 0xc0) == 0x80) --q;
        return q;
    }

    // The end of the run of class characters from `pos`; runs met before are not walked again.
    size_t run_end(size_t i, size_t pos) {
        Run& r = runs_[i];
        if (r.start <= pos && pos <= r.end) return r.end;
        const Cls cls = nodes_[i].cls;
        size_t q = pos;
        while (const size_t w = class_width(cls, text_, q)) {
            if (q == r.start) {
                q = r.end;
                break;
            }
            q += w;
        }
        r = {pos, q};
        return q;
    }

    // Longest first over the character ends in [after `min` characters, end of the run].
    bool class_run(size_t i, size_t pos) {
        const Node& n = nodes_[i];
        const size_t end = run_end(i, pos);
        size_t low = pos;
        for (int k = 0; k < n.min; ++k) {
            if (low >= end) return false;
            low += class_width(n.cls, text_, low);
        }
        Failed& f = failed_[i];
        size_t top = end;
        if (f.hi == end) {
            if (f.lo <= low) return false;
            top = char_before(f.lo);
        }
        if (c_.run_only_whole[i]) {
            if (top == end && run(i + 1, end)) return true;
        } else {
            for (size_t q = top;; q = char_before(q)) {
                if (run(i + 1, q)) return true;
                if (q <= low) break;
            }
        }
        remember(f, low, end);
        return false;
    }

    // The end of the line at `pos` (its line feed, or the end of the text); a long line is walked once.
    size_t line_end(size_t pos) {
        if (line_.start <= pos && pos <= line_.end) return line_.end;
        size_t e = text_.find('\n', pos);
        if (e == std::string_view::npos) e = text_.size();
        line_ = {pos, e};
        return e;
    }

    // `.*` without DOTALL: longest first over [pos, end of the line].
    bool greedy_line(size_t i, size_t pos) {
        const size_t stop = line_end(pos);
        Failed& f = failed_[i];
        size_t top = stop;
        if (f.hi == stop) {
            if (f.lo <= pos) return false;
            top = f.lo - 1;
        }
        for (size_t q = top + 1; q-- > pos;)
            if (run(i + 1, q)) return true;
        remember(f, pos, stop);
        return false;
    }

    // Shortest first over [pos, limit]; positions where what follows cannot begin are skipped.
    bool lazy(size_t i, size_t pos, bool dotall) {
        if (static_cast<int>(i) == c_.first_dotall_lazy) reached_ = true;
        const size_t limit = dotall ? text_.size() : line_end(pos);
        Failed& f = failed_[i];
        size_t last = limit;
        if (f.hi == limit) {
            if (f.lo <= pos) return false;
            last = f.lo - 1;
        }
        if (!c_.close[i].empty()) {
            if (lazy_to_closing(i, pos, last)) return true;
            remember(f, pos, limit);
            return false;
        }
        const size_t next = skip_marks(nodes_, i + 1);
        const Node* follow = next < nodes_.size() ? &nodes_[next] : nullptr;
        for (size_t q = pos; q <= last; ++q) {
            if (follow && follow->op == Op::LineBreak) {
                q = next_break(q, last);
                if (q > last) break;
            } else if (follow && follow->op == Op::Lit) {
                q = text_.find(follow->lit[0], q);
                if (q == std::string_view::npos || q > last) break;
            }
            if (run(i + 1, q)) return true;
        }
        remember(f, pos, limit);
        return false;
    }

    // The lazy run's ends in [pos, last] from which a line break and the closing literal follow, in
    // order: CR LF before the literal, then a single CR or LF before it.
    bool lazy_to_closing(size_t i, size_t pos, size_t last) {
        const std::string_view lit = c_.close[i];
        // A literal that starts past last + 2 gives no end within [pos, last].
        const std::string_view window = text_.substr(0, std::min(text_.size(), last + 2 + lit.size()));
        for (size_t lo = pos;;) {
            const size_t p = window.find(lit, lo + 1);
            if (p == std::string_view::npos) return false;
            if (p >= 2 && p - 2 >= lo && p - 2 <= last && text_[p - 2] == '\r' && text_[p - 1] == '\n' &&
                run(i + 1, p - 2))
                return true;
            if (p - 1 >= lo && p - 1 <= last && (text_[p - 1] == '\r' || text_[p - 1] == '\n') && run(i + 1, p - 1))
                return true;
            lo = p;
        }
    }

    // The first CR or LF in [q, last], or npos: the line feed found first bounds the look for a CR.
    size_t next_break(size_t q, size_t last) const {
        if (q > last || q >= text_.size()) return std::string_view::npos;
        const size_t span = std::min(last + 1, text_.size()) - q;
        const char* at = text_.data() + q;
        const void* lf = std::memchr(at, '\n', span);
        const size_t lf_len = lf ? static_cast<size_t>(static_cast<const char*>(lf) - at) : span;
        const void* cr = std::memchr(at, '\r', lf_len);
        if (cr) return q + static_cast<size_t>(static_cast<const char*>(cr) - at);
        return lf ? q + lf_len : std::string_view::npos;
    }

    static void remember(Failed& f, size_t lo, size_t hi) {
        if (f.hi == hi) f.lo = std::min(f.lo, lo);
        else f = {lo, hi};
    }

    const Compiled& c_;
    const std::vector<Node>& nodes_;
    std::string_view text_;
    std::vector<Failed> failed_;
    std::vector<Run> runs_;
    Run line_;
    std::array<std::pair<size_t, size_t>, 3> groups_{};
    size_t end_ = 0;
    bool reached_ = false;
};

size_t group_count(const Compiled& c) {
    int top = -1;
    for (const Node& n : c.nodes)
        if (n.op == Op::Open) top = std::max(top, n.group);
    return static_cast<size_t>(top + 1);
}

bool line_break_at(std::string_view s, size_t i, size_t& width) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c == '\r') {
        width = (i + 1 < s.size() && s[i + 1] == '\n') ? 2 : 1;
        return true;
    }
    if (c == '\n' || c == '\v' || c == '\f' || c == 0x1c || c == 0x1d || c == 0x1e) {
        width = 1;
        return true;
    }
    if (c == 0xc2 && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0x85) {  // U+0085
        width = 2;
        return true;
    }
    if (c == 0xe2 && i + 2 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0x80 &&
        (static_cast<unsigned char>(s[i + 2]) == 0xa8 || static_cast<unsigned char>(s[i + 2]) == 0xa9)) {
        width = 3;  // U+2028, U+2029
        return true;
    }
    return false;
}

// What float() and int() strip around a number: white space, except the ASCII separators 0x1C-0x1F
// that str.isspace counts as white space but the conversions keep.
size_t number_space_width(std::string_view s, size_t i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c >= 0x1c && c <= 0x1f) return 0;
    return space_width(s, i);
}

std::string_view trimmed(std::string_view s) {
    size_t b = 0, e = s.size();
    while (b < e) {
        size_t w = number_space_width(s, b);
        if (!w) break;
        b += w;
    }
    // Trailing white space: step back over whole characters (UTF-8 continuation bytes included).
    while (e > b) {
        size_t start = e - 1;
        while (start > b && (static_cast<unsigned char>(s[start]) & 0xc0) == 0x80) --start;
        if (number_space_width(s, start) != e - start) break;
        e = start;
    }
    return s.substr(b, e - b);
}

// The searches of one pattern over one text: the matcher's knowledge of what fails is kept from
// start to start and from match to match.
class Searcher {
public:
    Searcher(Sld pattern, std::string_view text)
        : pattern_(pattern), c_(compiled(pattern)), text_(text), matcher_(c_, text), groups_(group_count(c_)) {}

    std::optional<Match> next(size_t from) {
        const Node& first = c_.nodes.front();
        for (size_t s = from; s <= text_.size();) {
            if (first.op == Op::Lit) {
                s = text_.find(first.lit, s);
                if (s == std::string_view::npos) return std::nullopt;
            } else if (pattern_ == Sld::Coordinate) {
                s = coordinate_line_start(s);
                if (s == std::string_view::npos) return std::nullopt;
            }
            if (matcher_.attempt(s)) {
                Match out;
                out.whole = text_.substr(s, matcher_.end() - s);
                for (size_t g = 0; g < groups_; ++g) out.groups[g] = matcher_.group(static_cast<int>(g));
                return out;
            }
            if (matcher_.reached_open_block()) return std::nullopt;
            if (first.op == Op::Open) {
                // A line-bounded lazy start: every later start on this line finds a subset of what failed.
                size_t nl = text_.find('\n', s);
                if (nl == std::string_view::npos) return std::nullopt;
                s = nl + 1;
            } else {
                ++s;
            }
        }
        return std::nullopt;
    }

private:
    // The first start at or after `s` that can begin a co-ordinate line: one on the line where the
    // run of separator characters before the next "co-ordinate" begins (a match's text between its
    // value and that word holds nothing else), or npos when no "co-ordinate" follows. The word and
    // its line are found once, however many starts look for them.
    size_t coordinate_line_start(size_t s) {
        if (word_ == std::string_view::npos || word_ < s) {
            word_ = text_.find("co-ordinate", s);
            if (word_ == std::string_view::npos) return std::string_view::npos;
            size_t b = word_;
            while (b > 0) {
                const auto c = static_cast<unsigned char>(text_[b - 1]);
                if (c >= 0x80) {  // white space beyond ASCII is a separator too
                    size_t start = b - 1;
                    while (start > 0 && (static_cast<unsigned char>(text_[start]) & 0xc0) == 0x80) --start;
                    if (space_width(text_, start) != b - start) break;
                    b = start;
                    continue;
                }
                if (!(ascii_space(c) || c == '=' || c == 'X' || c == 'Z' || c == '|')) break;
                --b;
            }
            const size_t nl = b == 0 ? std::string_view::npos : text_.rfind('\n', b - 1);
            word_line_ = nl == std::string_view::npos ? 0 : nl + 1;
        }
        return std::max(s, word_line_);
    }

    Sld pattern_;
    const Compiled& c_;
    std::string_view text_;
    Matcher matcher_;
    size_t groups_;
    size_t word_ = std::string_view::npos, word_line_ = 0;
};

}  // namespace

std::optional<Match> search(Sld pattern, std::string_view text, size_t from) {
    return Searcher(pattern, text).next(from);
}

std::vector<Match> find_all(Sld pattern, std::string_view text) {
    std::vector<Match> out;
    Searcher searcher(pattern, text);
    size_t from = 0;
    while (auto m = searcher.next(from)) {
        const size_t begin = static_cast<size_t>(m->whole.data() - text.data());
        from = begin + std::max<size_t>(m->whole.size(), 1);
        out.push_back(*m);
        if (from > text.size()) break;
    }
    return out;
}

std::vector<std::string_view> split_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    size_t start = 0, width = 0;
    for (size_t i = 0; i < text.size();) {
        if (line_break_at(text, i, width)) {
            lines.push_back(text.substr(start, i - start));
            i += width;
            start = i;
        } else {
            ++i;
        }
    }
    if (start < text.size()) lines.push_back(text.substr(start));
    return lines;
}

std::vector<std::string_view> split_blanks(std::string_view line) {
    std::vector<std::string_view> pieces;
    size_t i = 0;
    while (i < line.size()) {
        size_t w;
        while (i < line.size() && (w = space_width(line, i)) != 0) i += w;
        if (i >= line.size()) break;
        const size_t start = i;
        while (i < line.size() && space_width(line, i) == 0) ++i;
        pieces.push_back(line.substr(start, i - start));
    }
    return pieces;
}

namespace {

// What a byte may begin: 0 nothing special, 1 a blank that ends no line, 2 a line break, 3 a
// character beyond ASCII that may be white space or a line break.
constexpr std::array<unsigned char, 256> kByteKinds = [] {
    std::array<unsigned char, 256> k{};
    k[' '] = k['\t'] = k[0x1f] = 1;
    for (unsigned char c : {'\n', '\r', '\v', '\f', '\x1c', '\x1d', '\x1e'}) k[c] = 2;
    for (unsigned c : {0xc2u, 0xe1u, 0xe2u, 0xe3u}) k[c] = 3;
    return k;
}();

}  // namespace

void split_cells(std::string_view text, Cells& out) {
    out.cells.clear();
    out.rows.clear();
    if (text.empty()) return;
    out.rows.push_back(0);
    const size_t n = text.size();
    size_t piece = std::string_view::npos, line = 0;
    auto end_piece = [&](size_t at) {
        if (piece != std::string_view::npos) out.cells.push_back(text.substr(piece, at - piece));
        piece = std::string_view::npos;
    };
    for (size_t i = 0; i < n;) {
        const auto c = static_cast<unsigned char>(text[i]);
        size_t width = 1;
        switch (kByteKinds[c]) {
            case 0:
                if (piece == std::string_view::npos) piece = i;
                do ++i;
                while (i < n && kByteKinds[static_cast<unsigned char>(text[i])] == 0);
                continue;
            case 1:
                end_piece(i);
                ++i;
                continue;
            case 2:
                if (c == '\r' && i + 1 < n && text[i + 1] == '\n') width = 2;
                break;
            default:
                if (!line_break_at(text, i, width)) {
                    if ((width = space_width(text, i)) != 0) {
                        end_piece(i);
                        i += width;
                    } else {
                        if (piece == std::string_view::npos) piece = i;
                        ++i;
                    }
                    continue;
                }
        }
        end_piece(i);
        i += width;
        line = i;
        out.rows.push_back(out.cells.size());
    }
    end_piece(n);
    if (line < n) out.rows.push_back(out.cells.size());
}

double to_double(std::string_view piece) {
    if (const std::optional<double> value = text::parse_double<text::kFloatText>(trimmed(piece))) return *value;
    throw NumberError(false, piece);
}

std::string to_integer_text(std::string_view piece) {
    std::string_view s = trimmed(piece);
    if (!text::is_number<text::kIntegerText>(s)) throw NumberError(true, piece);
    if (s.front() == '+') s.remove_prefix(1);
    return std::string(s);
}

}  // namespace kalvos::sinkage
