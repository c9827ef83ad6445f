// Sequence patterns over a text's code units, for the output scanners that stand in for a handful of
// fixed regular expressions: a pattern is a short list of elements (literals, optional literals,
// the three line-break forms, \s \d and small character sets, `.`, `.*?` with or without dot-all,
// `.*` up to the line's end, group marks), matched by backtracking with the preferences of the
// regular expression it stands for (leftmost match, greedy and lazy repetition, CR LF before LF
// before CR). Nothing is copied: a match is a set of positions into the caller's text.
//
// The texts: CodeUnits, as the interpreter holds a str (1, 2 or 4 bytes a code unit, its own \s and
// \d beyond ASCII), and Utf8Units, UTF-8 bytes with str's white space and ASCII digits.
#pragma once

#include <algorithm>
#include <array>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Only the kit's own scanners use these: hidden, so that the library's calls to them (the matcher's
// recursion above all) bind directly instead of through the PLT.
#pragma GCC visibility push(hidden)

namespace kalvos::text {

inline constexpr size_t kNoPos = static_cast<size_t>(-1);

// White space as str.isspace() has it, below 128.
constexpr bool ascii_space(uint32_t c) { return c == ' ' || (c >= '\t' && c <= '\r') || (c >= 0x1c && c <= 0x1f); }

// Byte length of the white-space character (str.isspace()) at byte `i` of UTF-8 text, or 0.
inline size_t utf8_space_width(std::string_view s, size_t i) {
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

// The offset of the first CR or LF among `span` bytes, or kNoPos: the line feed found first bounds
// the look for a CR.
inline size_t first_break(const char* at, size_t span) {
    const void* lf = std::memchr(at, '\n', span);
    const size_t lf_len = lf ? static_cast<size_t>(static_cast<const char*>(lf) - at) : span;
    const void* cr = std::memchr(at, '\r', lf_len);
    if (cr) return static_cast<size_t>(static_cast<const char*>(cr) - at);
    return lf ? lf_len : kNoPos;
}

enum class PatternOp { Lit, OptLit, LineBreak, Class, AnyChar, LazyAny, GreedyLine, Open, Close };
// \s, \d, or one of the ASCII characters a node lists ([X|Z] lists "X|Z": the bar is a member).
enum class CharClass { Space, Digit, Set };

inline constexpr int kManyTimes = INT_MAX;
inline constexpr int kMaxBounded = 3;  // the most a bounded repetition takes
inline constexpr size_t kMaxGroups = 3;

struct PatternNode {
    PatternOp op;
    std::string_view lit{};  // Lit and OptLit: the text; Class with Set: the members
    CharClass cls = CharClass::Space;
    int min = 0, max = 0;
    bool dotall = false;
    int group = 0;
};

// Whether ASCII character `c` is in a node's class (false for any `c` from 128 up).
constexpr bool ascii_in(const PatternNode& n, uint32_t c) {
    switch (n.cls) {
        case CharClass::Space: return ascii_space(c);
        case CharClass::Digit: return c >= '0' && c <= '9';
        case CharClass::Set: return c < 128 && n.lit.find(static_cast<char>(c)) != std::string_view::npos;
    }
    return false;
}

class PatternBuilder {
public:
    PatternBuilder& lit(std::string_view s) { return add({PatternOp::Lit, s}); }
    PatternBuilder& opt(std::string_view s) { return add({PatternOp::OptLit, s}); }  // (s)?
    PatternBuilder& br() { return add({PatternOp::LineBreak}); }                    // \r\n|\n|\r
    PatternBuilder& any() { return add({PatternOp::AnyChar}); }                     // . (no line feed)
    // `min` to `max` characters of a class; `max` is kManyTimes or at most kMaxBounded.
    PatternBuilder& cls(CharClass c, int min, int max, std::string_view members = {}) {
        return add({PatternOp::Class, members, c, min, max});
    }
    PatternBuilder& spaces(int min = 1) { return cls(CharClass::Space, min, kManyTimes); }  // \s* or \s+
    PatternBuilder& space() { return cls(CharClass::Space, 1, 1); }
    PatternBuilder& digit() { return cls(CharClass::Digit, 1, 1); }
    PatternBuilder& digits() { return cls(CharClass::Digit, 1, kManyTimes); }
    PatternBuilder& one_of(std::string_view members) { return cls(CharClass::Set, 1, 1, members); }
    PatternBuilder& lazy(bool dotall = true) { return add({PatternOp::LazyAny, {}, CharClass::Space, 0, 0, dotall}); }
    PatternBuilder& greedy_line() { return add({PatternOp::GreedyLine}); }  // .* without dot-all
    PatternBuilder& open(int g) { return add({PatternOp::Open, {}, CharClass::Space, 0, 0, false, g}); }
    PatternBuilder& close(int g) { return add({PatternOp::Close, {}, CharClass::Space, 0, 0, false, g}); }
    PatternBuilder& group_lazy(int g, bool dotall = true) { return open(g).lazy(dotall).close(g); }
    // "<opening>BR(?P<g>.*?)BR<closing>" (dot-all): the section form the output files share.
    PatternBuilder& section(std::string_view opening, int g, std::string_view closing) {
        return lit(opening).br().group_lazy(g).br().lit(closing);
    }
    std::vector<PatternNode> done() { return std::move(nodes_); }

private:
    PatternBuilder& add(PatternNode n) {
        nodes_.push_back(n);
        return *this;
    }
    std::vector<PatternNode> nodes_;
};

// A pattern with what its matcher reads off its elements once. Throws std::invalid_argument for an
// element list the matcher does not take (a literal that is empty or not ASCII, a bounded repetition
// over kMaxBounded, a group from kMaxGroups up).
struct Pattern {
    explicit Pattern(std::vector<PatternNode> elements);

    std::vector<PatternNode> nodes;
    std::vector<bool> run_only_whole;     // per unbounded class node: only its whole run can be followed
    std::vector<size_t> follow;           // per node: the first node after it that is no group mark
    std::vector<std::string_view> close;  // per lazy node: the literal after its line break, or empty
    int first_dotall_lazy = -1;
    size_t groups = 0;
};

// The patterns build(0) to build(N - 1), for a table that an enumeration of patterns indexes.
template <size_t N, class Build>
std::array<Pattern, N> pattern_table(Build&& build) {
    return [&]<size_t... I>(std::index_sequence<I...>) {
        return std::array<Pattern, N>{Pattern(build(I))...};
    }(std::make_index_sequence<N>{});
}

// The same, each pattern checked against the text it stands in for, `texts[i]` (with `attribute` and
// `groups`): a native form with other groups than its text is a fault of the builder, refused at load.
template <size_t N, class Texts, class Build>
std::array<Pattern, N> checked_pattern_table(const Texts& texts, Build&& build) {
    std::array<Pattern, N> built = pattern_table<N>(build);
    for (size_t i = 0; i < N; ++i)
        if (built[i].groups != texts[i].groups.size())
            throw std::logic_error("the native form of " + std::string(texts[i].attribute) +
                                   " has other groups than its text");
    return built;
}

// One text as the interpreter holds it: code units of 1, 2 or 4 bytes; `space` and `digit` tell what
// \s and \d match beyond ASCII (asked about characters from 128 up only).
template <class Char>
struct CodeUnits {
    const Char* t;
    size_t n;
    bool (*space)(uint32_t);
    bool (*digit)(uint32_t);

    size_t size() const { return n; }
    uint32_t operator[](size_t i) const { return t[i]; }
    CodeUnits sub(size_t begin, size_t end) const { return {t + begin, end - begin, space, digit}; }

    bool is(CharClass k, size_t i) const {
        const uint32_t c = t[i];
        if (c < 128) return k == CharClass::Space ? ascii_space(c) : (c >= '0' && c <= '9');
        return k == CharClass::Space ? space(c) : digit(c);
    }
    // The width of the class character at `i`, 0 where there is none.
    size_t width(const PatternNode& k, size_t i) const {
        if (i >= n) return 0;
        const uint32_t c = t[i];
        if (c < 128) return ascii_in(k, c);
        switch (k.cls) {
            case CharClass::Space: return space(c);
            case CharClass::Digit: return digit(c);
            case CharClass::Set: return 0;
        }
        return 0;
    }
    size_t before(size_t q) const { return q - 1; }  // the start of the character that ends at `q`
    size_t after(size_t q) const { return q + 1; }   // the end of the character at `q`

    bool lit_at(size_t pos, std::string_view lit) const {
        if (pos > n || n - pos < lit.size()) return false;
        for (size_t k = 0; k < lit.size(); ++k)
            if (t[pos + k] != static_cast<unsigned char>(lit[k])) return false;
        return true;
    }
    size_t find(uint32_t c, size_t from) const {
        if (from >= n) return kNoPos;
        if constexpr (sizeof(Char) == 1) {
            const void* at = std::memchr(t + from, static_cast<int>(c), n - from);
            return at ? static_cast<size_t>(static_cast<const Char*>(at) - t) : kNoPos;
        } else {
            for (size_t i = from; i < n; ++i)
                if (t[i] == c) return i;
            return kNoPos;
        }
    }
    // The first place at or after `from` where `lit` stands and ends before `stop`.
    size_t find(std::string_view lit, size_t from, size_t stop = kNoPos) const {
        const size_t end = std::min(stop, n);
        const auto first = static_cast<unsigned char>(lit[0]);
        for (size_t i = find(first, from); i != kNoPos && i + lit.size() <= end; i = find(first, i + 1))
            if (lit_at(i, lit)) return i;
        return kNoPos;
    }
    // The first CR or LF in [q, last], or kNoPos.
    size_t next_break(size_t q, size_t last) const {
        const size_t end = last < n ? last + 1 : n;
        if constexpr (sizeof(Char) == 1) {
            if (q >= end) return kNoPos;
            const size_t k = first_break(reinterpret_cast<const char*>(t + q), end - q);
            return k == kNoPos ? kNoPos : q + k;
        } else {
            for (size_t i = q; i < end; ++i)
                if (t[i] == '\r' || t[i] == '\n') return i;
            return kNoPos;
        }
    }
    // The end of the line at `p`: its line feed, or the end of the text.
    size_t eol(size_t p) const {
        const size_t e = find('\n', p);
        return e == kNoPos ? n : e;
    }
};

// Runs f(CodeUnits<Char>) at the text's code-unit width (`kind` 1, 2 or 4).
template <class F>
auto with_code_units(const void* data, int kind, size_t size, bool (*space)(uint32_t), bool (*digit)(uint32_t),
                     F&& f) {
    switch (kind) {
        case 1: return f(CodeUnits<uint8_t>{static_cast<const uint8_t*>(data), size, space, digit});
        case 2: return f(CodeUnits<uint16_t>{static_cast<const uint16_t*>(data), size, space, digit});
        default: return f(CodeUnits<uint32_t>{static_cast<const uint32_t*>(data), size, space, digit});
    }
}

// UTF-8 text, positions in bytes: \s takes str's white space, \d and sets ASCII only.
struct Utf8Units {
    std::string_view s;

    size_t size() const { return s.size(); }
    uint32_t operator[](size_t i) const { return static_cast<unsigned char>(s[i]); }

    size_t width(const PatternNode& k, size_t i) const {
        if (i >= s.size()) return 0;
        if (k.cls == CharClass::Space) return utf8_space_width(s, i);
        return ascii_in(k, static_cast<unsigned char>(s[i]));
    }
    size_t before(size_t q) const {
        --q;
        while (q > 0 && (static_cast<unsigned char>(s[q]) & 0xc0) == 0x80) --q;
        return q;
    }
    size_t after(size_t q) const {
        ++q;
        while (q < s.size() && (static_cast<unsigned char>(s[q]) & 0xc0) == 0x80) ++q;
        return q;
    }

    bool lit_at(size_t pos, std::string_view lit) const {
        return pos + lit.size() <= s.size() && s.compare(pos, lit.size(), lit) == 0;
    }
    size_t find(uint32_t c, size_t from) const { return s.find(static_cast<char>(c), from); }
    size_t find(std::string_view lit, size_t from, size_t stop = kNoPos) const {
        return s.substr(0, std::min(s.size(), stop)).find(lit, from);
    }
    size_t next_break(size_t q, size_t last) const {
        if (q > last || q >= s.size()) return kNoPos;
        const size_t k = first_break(s.data() + q, std::min(last + 1, s.size()) - q);
        return k == kNoPos ? kNoPos : q + k;
    }
    size_t eol(size_t p) const {
        const size_t e = s.find('\n', p);
        return e == std::string_view::npos ? s.size() : e;
    }
};

// Backtracking with the regular-expression preferences. What follows a node never depends on the
// groups (no back-references), so once every continuation of a repetition from some position failed,
// those continuations fail again whoever reaches them: each repetition keeps the range of
// continuation positions known to fail and skips it. One matcher serves every start of a search, so
// each repetition walks each part of the text once, however often it is reached. Lazy runs jump to
// the next place where what follows them can begin. Recursion goes one level per pattern element.
template <class Text>
class PatternMatcher {
public:
    PatternMatcher(const Pattern& p, const Text& text)
        : p_(p), nodes_(p.nodes), s_(text), failed_(p.nodes.size()), runs_(p.nodes.size()) {}

    // One attempt from `pos`; the groups and the end are those of its match.
    bool attempt(size_t pos) {
        reached_ = false;
        return run(0, pos);
    }
    // Whether the last attempt reached the pattern's first dot-all lazy run.
    bool reached_open_block() const { return reached_; }
    size_t end() const { return end_; }
    std::pair<size_t, size_t> group(size_t g) const { return groups_[g]; }

private:
    // Continuations at positions [lo, hi] of a repetition are known to fail; `hi` names the range's
    // far end (the end of the text, of a line or of a class run), which every use of it shares.
    struct Failed {
        size_t lo = kNoPos, hi = kNoPos;
    };
    struct Run {
        size_t start = kNoPos, end = 0;
    };

    bool run(size_t i, size_t pos) {
        if (i == nodes_.size()) {
            end_ = pos;
            return true;
        }
        const PatternNode& n = nodes_[i];
        switch (n.op) {
            case PatternOp::Lit: return s_.lit_at(pos, n.lit) && run(i + 1, pos + n.lit.size());
            case PatternOp::OptLit:
                return (s_.lit_at(pos, n.lit) && run(i + 1, pos + n.lit.size())) || run(i + 1, pos);
            case PatternOp::LineBreak:
                if (pos >= s_.size()) return false;
                if (s_[pos] == '\r') {
                    if (pos + 1 < s_.size() && s_[pos + 1] == '\n' && run(i + 1, pos + 2)) return true;
                    return run(i + 1, pos + 1);
                }
                return s_[pos] == '\n' && run(i + 1, pos + 1);
            case PatternOp::AnyChar: return pos < s_.size() && s_[pos] != '\n' && run(i + 1, s_.after(pos));
            case PatternOp::Class: return n.max == kManyTimes ? class_run(i, pos) : class_bounded(i, pos);
            case PatternOp::LazyAny: return lazy(i, pos);
            case PatternOp::GreedyLine: return greedy_line(i, pos);
            case PatternOp::Open:
            case PatternOp::Close: {
                auto& slot = n.op == PatternOp::Open ? groups_[static_cast<size_t>(n.group)].first
                                                     : groups_[static_cast<size_t>(n.group)].second;
                const size_t saved = slot;
                slot = pos;
                if (run(i + 1, pos)) return true;
                slot = saved;
                return false;
            }
        }
        return false;
    }

    // From `min` to `max` characters: the longest first.
    bool class_bounded(size_t i, size_t pos) {
        const PatternNode& n = nodes_[i];
        std::array<size_t, kMaxBounded + 1> ends{pos};
        size_t count = 0;
        while (count < static_cast<size_t>(n.max)) {
            const size_t w = s_.width(n, ends[count]);
            if (!w) break;
            ends[count + 1] = ends[count] + w;
            ++count;
        }
        for (size_t k = count + 1; k-- > static_cast<size_t>(n.min);)
            if (run(i + 1, ends[k])) return true;
        return false;
    }

    // The end of the run of class characters from `pos`; runs met before are not walked again.
    size_t run_end(size_t i, size_t pos) {
        Run& r = runs_[i];
        if (r.start <= pos && pos <= r.end) return r.end;
        const PatternNode& n = nodes_[i];
        size_t q = pos;
        while (const size_t w = s_.width(n, q)) {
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
        const PatternNode& n = nodes_[i];
        const size_t end = run_end(i, pos);
        size_t low = pos;
        for (int k = 0; k < n.min; ++k) {
            if (low >= end) return false;
            low += s_.width(n, low);
        }
        Failed& f = failed_[i];
        size_t top = end;
        if (f.hi == end) {
            if (f.lo <= low) return false;
            top = s_.before(f.lo);
        }
        if (p_.run_only_whole[i]) {
            if (top == end && run(i + 1, end)) return true;
        } else {
            for (size_t q = top;; q = s_.before(q)) {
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
        line_ = {pos, s_.eol(pos)};
        return line_.end;
    }

    // `.*` without dot-all: longest first over [pos, end of the line].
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
    bool lazy(size_t i, size_t pos) {
        const PatternNode& n = nodes_[i];
        if (static_cast<int>(i) == p_.first_dotall_lazy) reached_ = true;
        const size_t limit = n.dotall ? s_.size() : line_end(pos);
        Failed& f = failed_[i];
        size_t last = limit;
        if (f.hi == limit) {
            if (f.lo <= pos) return false;
            last = f.lo - 1;
        }
        if (!p_.close[i].empty()) {
            if (lazy_to_closing(i, pos, last)) return true;
            remember(f, pos, limit);
            return false;
        }
        const size_t next = p_.follow[i];
        const PatternNode* follow = next < nodes_.size() ? &nodes_[next] : nullptr;
        for (size_t q = pos; q <= last; ++q) {
            if (follow && follow->op == PatternOp::LineBreak) {
                q = s_.next_break(q, last);
                if (q > last) break;
            } else if (follow && follow->op == PatternOp::Lit) {
                q = s_.find(static_cast<unsigned char>(follow->lit[0]), q);
                if (q == kNoPos || q > last) break;
            }
            if (run(i + 1, q)) return true;
        }
        remember(f, pos, limit);
        return false;
    }

    // The lazy run's ends in [pos, last] from which a line break and the closing literal follow, in
    // order: CR LF before the literal, then a single CR or LF before it.
    bool lazy_to_closing(size_t i, size_t pos, size_t last) {
        const std::string_view lit = p_.close[i];
        // A literal that starts past last + 2 gives no end within [pos, last].
        const size_t stop = last + 2 + lit.size();
        for (size_t lo = pos;;) {
            const size_t p = s_.find(lit, lo + 1, stop);
            if (p == kNoPos) return false;
            if (p >= 2 && p - 2 >= lo && p - 2 <= last && s_[p - 2] == '\r' && s_[p - 1] == '\n' &&
                run(i + 1, p - 2))
                return true;
            if (p - 1 >= lo && p - 1 <= last && (s_[p - 1] == '\r' || s_[p - 1] == '\n') && run(i + 1, p - 1))
                return true;
            lo = p;
        }
    }

    static void remember(Failed& f, size_t lo, size_t hi) {
        if (f.hi == hi) f.lo = std::min(f.lo, lo);
        else f = {lo, hi};
    }

    const Pattern& p_;
    const std::vector<PatternNode>& nodes_;
    Text s_;
    std::vector<Failed> failed_;
    std::vector<Run> runs_;
    Run line_;
    std::array<std::pair<size_t, size_t>, kMaxGroups> groups_{};
    size_t end_ = 0;
    bool reached_ = false;
};

}  // namespace kalvos::text

#pragma GCC visibility pop
