// The .sld scanner: each pattern is a short sequence of elements, matched by the kit's code-unit
// pattern matcher with the preferences of the regular expression it stands for. Lazy blocks jump to
// the next place where what follows them can begin; every repetition skips the continuations it
// already saw fail, and a search stops once a failed attempt reached a block that could have run to
// the end of the text (no later start can then succeed), so a search is linear in the text.
#include "kalvos/sinkage/sld_scanner.hpp"

#include "kalvos/interruption.hpp"
#include "kalvos/text/code_pattern.hpp"
#include "kalvos/text/parse_number.hpp"

#include <algorithm>
#include <stdexcept>
#include <string>

namespace kalvos::sinkage {

namespace {

using text::ascii_space;
using text::PatternBuilder;
using text::PatternOp;

// Byte length of the white-space character at `i` (as str.isspace() has it), or 0.
size_t space_width(std::string_view s, size_t i) { return text::utf8_space_width(s, i); }

// The elements of each text of kSldPatterns, by its entry.
std::vector<text::PatternNode> build(Sld p) {
    PatternBuilder b;
    switch (p) {
        case Sld::FileName:
            return b.lit("FILENAME").spaces().lit(": ").open(0).greedy_line().close(0).br().done();
        case Sld::Results: return b.section("[Results]", 0, "[End of Results]").done();
        case Sld::Vertical: return b.section("[Vertical]", 0, "[End of Vertical]").done();
        case Sld::Coordinate:
            return b.group_lazy(0, false).spaces().lit("=").spaces().lit(" ").open(1).one_of("X|Z").close(1)
                .space().lit("co-ordinate").done();
        case Sld::TimeSettlement:
            return b.lit("[Time-Settlement per Load]").br().spaces(0).open(0).digits().close(0).spaces().lit("=")
                .spaces().lit("Time").space().lit("step").space().lit("count").spaces(0).br()
                .spaces(0).open(1).digits().close(1).spaces().lit("=").spaces()
                .lit("Load").space().lit("step").space().lit("count").spaces(0).br()
                .group_lazy(2).br().lit("[End of Time-Settlement per Load]").done();
        case Sld::Depths: return b.section("[Depths]", 0, "[End of Depths]").br().done();
        case Sld::Leakages: return b.section("[Leakages]", 0, "[End of Leakages]").br().done();
        case Sld::DrainedLayers: return b.section("[Drained Layers]", 0, "[End of Drained Layers]").br().done();
        case Sld::Stresses:
            return b.lit("[Stresses]").br().section("[Column Indication]", 0, "[End of Column Indication]").br()
                .lit("[Stress Data]").br().spaces(0).digits().spaces().lit("=").spaces().lit("Depth step count").br()
                .group_lazy(1).br().lit("[End of Stress Data]").br().lit("[End of Stresses]").done();
        case Sld::TimeDependentData:
            return b.lit("[Time-dependent Data]").br().section("[Column Indication]", 0, "[End of Column Indication]")
                .br().group_lazy(1).br().lit("[End of Time dependent Data]").done();
        case Sld::VerticalDataAtTime:
            return b.lit("[Vertical Data at Time]").br().spaces(0).open(0).digits().lit(".").digits().close(0)
                .spaces().lit("=").spaces().lit("Time").space().lit("in").space().lit("days").br()
                .group_lazy(1).br().lit("[End of Vertical Data at Time]").done();
        case Sld::ResidualSettlements:
            return b.lit("[RESIDUAL SETTLEMENTS]").br()
                .section("[Column Indication]", 0, "[End of Column Indication]").br().lit("[DATA COUNT]").br()
                .lazy().br().lit("[END OF DATA COUNT]").br().lit("[RESIDUAL SETTLEMENT DATA]").br().group_lazy(1)
                .br().lit("[END OF RESIDUAL SETTLEMENT DATA]").done();
    }
    return {};
}

const text::Pattern& compiled(Sld p) {
    static const auto all = text::checked_pattern_table<kSldPatternCount>(
        kSldPatterns, [](size_t i) { return build(static_cast<Sld>(i)); });
    return all[static_cast<size_t>(p)];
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
        : pattern_(pattern), c_(compiled(pattern)), text_(text), matcher_(c_, text::Utf8Units{text}) {}

    std::optional<Match> next(size_t from) {
        const text::PatternNode& first = c_.nodes.front();
        for (size_t s = from; s <= text_.size();) {
            if (first.op == PatternOp::Lit) {
                s = text_.find(first.lit, s);
                if (s == std::string_view::npos) return std::nullopt;
            } else if (pattern_ == Sld::Coordinate) {
                s = coordinate_line_start(s);
                if (s == std::string_view::npos) return std::nullopt;
            }
            pace_.at(s);
            if (matcher_.attempt(s)) {
                Match out;
                out.whole = text_.substr(s, matcher_.end() - s);
                for (size_t g = 0; g < c_.groups; ++g) {
                    const auto [begin, end] = matcher_.group(g);
                    out.groups[g] = text_.substr(begin, end - begin);
                }
                return out;
            }
            if (matcher_.reached_open_block()) return std::nullopt;
            if (first.op == PatternOp::Open) {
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
    const text::Pattern& c_;
    std::string_view text_;
    text::PatternMatcher<text::Utf8Units> matcher_;
    size_t word_ = std::string_view::npos, word_line_ = 0;
    interruption::Pacer pace_;  // a search runs over a whole output without Python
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

namespace {

// A piece of the form [+-]?digits(.digits)?([eE][+-]?digits)? of at most 15 digits whose power of ten
// is at most 22 either way: its digits and the power are doubles exactly, so one multiplication or
// division gives the double nearest to the text (what float() gives). False for any other piece.
bool short_decimal(const char* p, const char* end, double& out) {
    bool negative = false;
    if (p != end && (*p == '-' || *p == '+')) negative = *p++ == '-';
    uint64_t digits = 0;
    int count = 0, decimals = 0;
    const char* const first = p;
    while (p != end && static_cast<unsigned>(*p - '0') < 10) digits = digits * 10 + static_cast<unsigned>(*p++ - '0'), ++count;
    const bool whole = p != first;
    if (p != end && *p == '.') {
        const char* const point = ++p;
        while (p != end && static_cast<unsigned>(*p - '0') < 10)
            digits = digits * 10 + static_cast<unsigned>(*p++ - '0'), ++count, ++decimals;
        if (!whole && p == point) return false;
    } else if (!whole) {
        return false;
    }
    int exponent = 0;
    if (p != end && (*p == 'e' || *p == 'E')) {
        ++p;
        bool down = false;
        if (p != end && (*p == '-' || *p == '+')) down = *p++ == '-';
        const char* const start = p;
        while (p != end && static_cast<unsigned>(*p - '0') < 10 && p - start < 3) exponent = exponent * 10 + (*p++ - '0');
        if (p == start || p != end) return false;
        if (down) exponent = -exponent;
    }
    if (p != end || count > 15) return false;
    static constexpr double kTens[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                       1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    const int power = exponent - decimals;
    if (power < -22 || power > 22) return false;
    const auto magnitude = static_cast<double>(digits);
    out = power < 0 ? magnitude / kTens[-power] : magnitude * kTens[power];
    if (negative) out = -out;
    return true;
}

}  // namespace

bool read_number_rows(std::string_view text, size_t width, std::vector<double>& out) {
    out.clear();
    const char* p = text.data();
    const char* const end = p + text.size();
    while (p != end) {  // one line a turn
        size_t taken = 0;
        for (;;) {
            while (p != end && (*p == ' ' || *p == '\t')) ++p;
            if (p == end || *p == '\r' || *p == '\n') break;
            const char* const start = p;
            while (p != end) {
                const auto c = static_cast<unsigned char>(*p);
                if (c <= ' ' || c >= 0x7f) break;
                ++p;
            }
            if (p != end) {
                const auto c = static_cast<unsigned char>(*p);
                if (c != ' ' && c != '\t' && c != '\r' && c != '\n') return false;  // another separator or text
            }
            if (taken < width) {
                double value;
                if (!short_decimal(start, p, value)) {
                    const std::optional<double> parsed =
                        text::parse_double<text::kFloatText>(std::string_view(start, static_cast<size_t>(p - start)));
                    if (!parsed) return false;
                    value = *parsed;
                }
                out.push_back(value);
                ++taken;
            }
        }
        if (taken < width) return false;
        if (p != end) p += (*p == '\r' && p + 1 != end && p[1] == '\n') ? 2 : 1;
    }
    return true;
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
