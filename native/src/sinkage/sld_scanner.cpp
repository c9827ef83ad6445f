// The .sld scanner: each pattern is a short sequence of elements matched by backtracking, with the
// preferences of the regular expressions it stands for. Lazy blocks jump to the next place where
// what follows them can begin, and a search stops once a failed attempt reached a block that could
// have run to the end of the text (no later start can then succeed), so a search is linear in the text.
#include "kalvos/sinkage/sld_scanner.hpp"

#include <algorithm>
#include <charconv>
#include <cstdlib>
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

struct Compiled {
    std::vector<Node> nodes;
    int first_dotall_lazy = -1;
};

const Compiled& compiled(Sld p) {
    static const std::array<Compiled, 12> all = [] {
        std::array<Compiled, 12> out;
        for (int i = 0; i < 12; ++i) {
            out[i].nodes = build(static_cast<Sld>(i));
            for (size_t k = 0; k < out[i].nodes.size(); ++k)
                if (out[i].nodes[k].op == Op::LazyAny && out[i].nodes[k].dotall) {
                    out[i].first_dotall_lazy = static_cast<int>(k);
                    break;
                }
        }
        return out;
    }();
    return all[static_cast<size_t>(p)];
}

class Matcher {
public:
    Matcher(const Compiled& c, std::string_view text) : c_(c), nodes_(c.nodes), text_(text) {}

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
            case Op::Class: {
                size_t count = 0;
                while (count < static_cast<size_t>(n.max) && pos + count < text_.size() &&
                       in_class(n.cls, static_cast<unsigned char>(text_[pos + count])))
                    ++count;
                for (size_t k = count + 1; k-- > static_cast<size_t>(n.min);)
                    if (run(i + 1, pos + k)) return true;
                return false;
            }
            case Op::GreedyAny: {
                size_t stop = text_.find('\n', pos);
                if (stop == std::string_view::npos) stop = text_.size();
                for (size_t q = stop + 1; q-- > pos;)
                    if (run(i + 1, q)) return true;
                return false;
            }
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

    bool reached_open_block() const { return reached_; }
    size_t end() const { return end_; }
    std::string_view group(int g) const {
        return text_.substr(groups_[g].first, groups_[g].second - groups_[g].first);
    }

private:
    // Shortest first; positions where what follows cannot begin are skipped.
    bool lazy(size_t i, size_t pos, bool dotall) {
        if (static_cast<int>(i) == c_.first_dotall_lazy) reached_ = true;
        size_t limit = text_.size();
        if (!dotall) {
            size_t nl = text_.find('\n', pos);
            if (nl != std::string_view::npos) limit = nl;
        }
        size_t next = i + 1;
        while (next < nodes_.size() && (nodes_[next].op == Op::Open || nodes_[next].op == Op::Close)) ++next;
        const Node* follow = next < nodes_.size() ? &nodes_[next] : nullptr;
        for (size_t q = pos; q <= limit; ++q) {
            if (follow && follow->op == Op::LineBreak) {
                while (q < limit && text_[q] != '\r' && text_[q] != '\n') ++q;
                if (q >= text_.size()) return false;
            } else if (follow && follow->op == Op::Lit) {
                size_t at = text_.find(follow->lit[0], q);
                if (at == std::string_view::npos || at > limit) return false;
                q = at;
            }
            if (run(i + 1, q)) return true;
        }
        return false;
    }

    const Compiled& c_;
    const std::vector<Node>& nodes_;
    std::string_view text_;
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

std::string_view trimmed(std::string_view s) {
    size_t b = 0, e = s.size();
    while (b < e) {
        size_t w = space_width(s, b);
        if (!w) break;
        b += w;
    }
    // Trailing white space: step back over whole characters (UTF-8 continuation bytes included).
    while (e > b) {
        size_t start = e - 1;
        while (start > b && (static_cast<unsigned char>(s[start]) & 0xc0) == 0x80) --start;
        if (space_width(s, start) != e - start) break;
        e = start;
    }
    return s.substr(b, e - b);
}

// The first start at or after `s` that can begin a co-ordinate line: one on the line where the run of
// separator characters before the next "co-ordinate" begins (a match's text between its value and
// that word holds nothing else), or npos when no "co-ordinate" follows.
size_t coordinate_line_start(std::string_view text, size_t s) {
    const size_t word = text.find("co-ordinate", s);
    if (word == std::string_view::npos) return std::string_view::npos;
    size_t b = word;
    while (b > s) {
        const auto c = static_cast<unsigned char>(text[b - 1]);
        if (!(ascii_space(c) || c == '=' || c == 'X' || c == 'Z' || c == '|')) break;
        --b;
    }
    const size_t nl = b == 0 ? std::string_view::npos : text.rfind('\n', b - 1);
    const size_t line = nl == std::string_view::npos ? 0 : nl + 1;
    return std::max(s, line);
}

}  // namespace

std::optional<Match> search(Sld pattern, std::string_view text, size_t from) {
    const Compiled& c = compiled(pattern);
    const Node& first = c.nodes.front();
    const size_t groups = group_count(c);
    for (size_t s = from; s <= text.size();) {
        if (first.op == Op::Lit) {
            s = text.find(first.lit, s);
            if (s == std::string_view::npos) return std::nullopt;
        } else if (pattern == Sld::Coordinate) {
            s = coordinate_line_start(text, s);
            if (s == std::string_view::npos) return std::nullopt;
        }
        Matcher m(c, text);
        if (m.run(0, s)) {
            Match out;
            out.whole = text.substr(s, m.end() - s);
            for (size_t g = 0; g < groups; ++g) out.groups[g] = m.group(static_cast<int>(g));
            return out;
        }
        if (m.reached_open_block()) return std::nullopt;
        if (first.op == Op::Open) {
            // A line-bounded lazy start: every later start on this line finds a subset of what failed.
            size_t nl = text.find('\n', s);
            if (nl == std::string_view::npos) return std::nullopt;
            s = nl + 1;
        } else {
            ++s;
        }
    }
    return std::nullopt;
}

std::vector<Match> find_all(Sld pattern, std::string_view text) {
    std::vector<Match> out;
    size_t from = 0;
    while (auto m = search(pattern, text, from)) {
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

double to_double(std::string_view piece) {
    std::string_view s = trimmed(piece);
    if (!s.empty() && s.front() == '+') {
        s.remove_prefix(1);
        if (!s.empty() && (s.front() == '-' || s.front() == '+')) throw NumberError(false, piece);
    }
    if (s.empty() || s.find('(') != std::string_view::npos) throw NumberError(false, piece);
    double value = 0.0;
    const auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), value, std::chars_format::general);
    if (ptr != s.data() + s.size()) throw NumberError(false, piece);
    if (ec == std::errc::result_out_of_range) {
        // Beyond the double range: infinity or zero (or a subnormal), as float() gives it.
        std::string copy(s);
        return std::strtod(copy.c_str(), nullptr);
    }
    if (ec != std::errc()) throw NumberError(false, piece);
    return value;
}

std::string to_integer_text(std::string_view piece) {
    std::string_view s = trimmed(piece);
    std::string out;
    if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
        if (s.front() == '-') out.push_back('-');
        s.remove_prefix(1);
    }
    if (s.empty()) throw NumberError(true, piece);
    for (char ch : s) {
        if (ch < '0' || ch > '9') throw NumberError(true, piece);
        out.push_back(ch);
    }
    return out;
}

}  // namespace kalvos::sinkage
