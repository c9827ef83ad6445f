#include "kalvos/pilecap/fod_text.hpp"

#include "kalvos/pilecap/fod_patterns.hpp"

#include <algorithm>
#include <cstdint>
#include <string>
#include <unordered_map>

namespace kalvos::pilecap {

namespace {

// A line that ends in "]": every marker, opening and closing line is one.
struct Line {
    size_t start, end;  // content, without its break
    size_t brk;         // length of its break: 2 for CR LF, 1, or 0 at the end of the text
    size_t prev_brk;    // length of the break before it
    size_t ord;         // its number among all lines
};

struct Closing {  // "[END OF DATA]", "[END OF TABLE]", "[END OF <name>]" on consecutive lines
    size_t ord, start, prev_brk, match_end;
};

struct Columns {  // "[END OF COLUMN INDICATION]" then "[DATA]"
    size_t ord, start, prev_brk;
    size_t data_ord, data_end, data_brk;
    int fallback_name = -1;  // name of a closing right after "[DATA]" CR LF, the empty data section
    size_t fallback_closing = 0;
};

struct Opening {  // a line ending in "]", then "[TABLE]", then "[COLUMN INDICATION]"
    size_t line;     // index into the lines
    size_t ord_k;    // line number of "[COLUMN INDICATION]"
    size_t p1, brk_k;
};

constexpr uint64_t kBase = 1000003;

uint64_t key(uint64_t hash, size_t length) { return hash * 0x9E3779B97F4A7C15ULL ^ length; }

// A text as UTF-8 bytes or as the interpreter's code units: the blocks' markers are ASCII, and no
// byte of a UTF-8 sequence is one, so either form gives the same blocks.
template <class Unit>
struct Units {
    const Unit* p;
    size_t n;

    uint32_t operator[](size_t i) const {
        if constexpr (sizeof(Unit) == 1) return static_cast<unsigned char>(p[i]);
        else return static_cast<uint32_t>(p[i]);
    }
    size_t size() const { return n; }
    bool same(size_t at, size_t length, std::string_view ascii) const {
        if (length != ascii.size()) return false;
        for (size_t k = 0; k < length; ++k)
            if ((*this)[at + k] != static_cast<unsigned char>(ascii[k])) return false;
        return true;
    }
    bool same(Span a, Span b) const {
        if (a.end - a.begin != b.end - b.begin) return false;
        for (size_t k = 0; k < a.end - a.begin; ++k)
            if (p[a.begin + k] != p[b.begin + k]) return false;
        return true;
    }
};

template <class Unit>
class Scanner {
public:
    explicit Scanner(Units<Unit> text) : t_(text) {}

    std::vector<TableBlock> run() {
        index_lines();
        index_structures();
        std::vector<TableBlock> out;
        size_t pos = 0;
        std::vector<std::pair<size_t, int>> candidates;
        for (const Opening& o : openings_) {
            const Line& l = lines_[o.line];
            if (l.start < pos) continue;
            // Candidate names are suffixes of the line after a "[", found by their hash.
            candidates.clear();
            uint64_t h = 0, pw = 1;
            for (size_t j = l.end - 1; j > l.start; --j) {
                if (j < l.end - 1) {
                    h += t_[j] * pw;
                    pw *= kBase;
                }
                if (t_[j - 1] != '[') continue;
                int id = name_id(h, j, l.end - 1);
                if (id >= 0) candidates.emplace_back(j - 1, id);
            }
            std::reverse(candidates.begin(), candidates.end());
            for (const auto& [s, id] : candidates) {
                TableBlock block;
                size_t end;
                if (match(o, s, id, block, end)) {
                    out.push_back(block);
                    pos = end;
                    break;
                }
            }
        }
        return out;
    }

private:
    bool is(const Line& l, std::string_view marker) const { return t_.same(l.start, l.end - l.start, marker); }
    bool next(size_t i, size_t k) const { return i + k < lines_.size() && lines_[i + k].ord == lines_[i].ord + k; }

    void index_lines() {
        size_t i = 0, ord = 0, prev_brk = 0;
        const size_t n = t_.size();
        while (i < n) {
            size_t start = i;
            while (i < n && t_[i] != '\r' && t_[i] != '\n') ++i;
            size_t end = i, brk = 0;
            if (i < n) brk = (t_[i] == '\r' && i + 1 < n && t_[i + 1] == '\n') ? 2 : 1;
            i += brk;
            if (end > start && t_[end - 1] == ']') lines_.push_back({start, end, brk, prev_brk, ord});
            prev_brk = brk;
            ++ord;
        }
    }

    int intern(Span name) {
        uint64_t h = 0;
        for (size_t i = name.begin; i < name.end; ++i) h = h * kBase + t_[i];
        auto& ids = by_hash_[key(h, name.end - name.begin)];
        for (int id : ids)
            if (t_.same(names_[static_cast<size_t>(id)], name)) return id;
        names_.push_back(name);
        closings_.emplace_back();
        fallbacks_.emplace_back();
        ids.push_back(static_cast<int>(names_.size() - 1));
        return ids.back();
    }

    int name_id(uint64_t h, size_t begin, size_t end) const {
        auto it = by_hash_.find(key(h, end - begin));
        if (it == by_hash_.end()) return -1;
        for (int id : it->second)
            if (t_.same(names_[static_cast<size_t>(id)], {begin, end})) return id;
        return -1;
    }

    void index_structures() {
        std::unordered_map<size_t, std::pair<int, size_t>> closing_at;  // line number -> (name, entry)
        for (size_t i = 0; i < lines_.size(); ++i) {
            const Line& l = lines_[i];
            if (is(l, "[END OF DATA]") && next(i, 1) && is(lines_[i + 1], "[END OF TABLE]") && next(i, 2)) {
                const Line& c = lines_[i + 2];
                if (c.end - c.start >= 9 && t_.same(c.start, 8, "[END OF ")) {
                    int id = intern({c.start + 8, c.end - 1});
                    auto& list = closings_[static_cast<size_t>(id)];
                    list.push_back({l.ord, l.start, l.prev_brk, c.end + c.brk});
                    closing_at[l.ord] = {id, list.size() - 1};
                }
            }
        }
        for (size_t i = 0; i < lines_.size(); ++i) {
            const Line& l = lines_[i];
            if (is(l, "[END OF COLUMN INDICATION]") && next(i, 1) && is(lines_[i + 1], "[DATA]") &&
                lines_[i + 1].brk > 0) {
                const Line& d = lines_[i + 1];
                Columns c{l.ord, l.start, l.prev_brk, d.ord, d.end, d.brk};
                if (d.brk == 2) {
                    auto it = closing_at.find(d.ord + 1);
                    if (it != closing_at.end()) {
                        c.fallback_name = it->second.first;
                        c.fallback_closing = it->second.second;
                        fallbacks_[static_cast<size_t>(c.fallback_name)].push_back(columns_.size());
                    }
                }
                columns_.push_back(c);
            }
            if (next(i, 1) && is(lines_[i + 1], "[TABLE]") && next(i, 2) &&
                is(lines_[i + 2], "[COLUMN INDICATION]") && lines_[i + 2].brk > 0)
                openings_.push_back({i, lines_[i + 2].ord, lines_[i + 2].end, lines_[i + 2].brk});
        }
    }

    // The first closing of `id` whose "[END OF DATA]" lies two lines or more after the "[DATA]" line.
    const Closing* regular(const Columns& c, int id) const {
        const auto& list = closings_[static_cast<size_t>(id)];
        auto it = std::lower_bound(list.begin(), list.end(), c.data_ord + 2,
                                   [](const Closing& e, size_t ord) { return e.ord < ord; });
        return it == list.end() ? nullptr : &*it;
    }

    size_t first_columns_from(size_t ord) const {
        return static_cast<size_t>(std::lower_bound(columns_.begin(), columns_.end(), ord,
                                                    [](const Columns& e, size_t o) { return e.ord < o; }) -
                                   columns_.begin());
    }

    void fill(TableBlock& b, size_t c0, size_t c1, size_t d0, size_t d1) const {
        b.columns = {c0, c1};
        b.data = {d0, d1};
    }

    bool match(const Opening& o, size_t s, int id, TableBlock& block, size_t& end) const {
        const Line& l = lines_[o.line];
        block.name = {s + 1, l.end - 1};
        auto settle = [&](const Columns& c, const Closing& close, bool columns_fallback, bool data_fallback) {
            size_t c0 = columns_fallback ? o.p1 + 1 : o.p1 + o.brk_k;
            size_t c1 = columns_fallback ? c.start - 1 : c.start - c.prev_brk;
            size_t d0 = data_fallback ? c.data_end + 1 : c.data_end + c.data_brk;
            size_t d1 = data_fallback ? close.start - 1 : close.start - close.prev_brk;
            fill(block, c0, c1, d0, d1);
            end = close.match_end;
            return true;
        };
        const auto& fallbacks = fallbacks_[static_cast<size_t>(id)];
        // Columns after an empty line or more: the first such section; its data run to the first
        // closing of the name, or else the first later section whose data are empty CR LF ones.
        size_t i0 = first_columns_from(o.ord_k + 2);
        if (i0 < columns_.size()) {
            if (const Closing* close = regular(columns_[i0], id)) return settle(columns_[i0], *close, false, false);
            auto it = std::lower_bound(fallbacks.begin(), fallbacks.end(), i0);
            if (it != fallbacks.end()) {
                const Columns& c = columns_[*it];
                return settle(c, closings_[static_cast<size_t>(id)][c.fallback_closing], false, true);
            }
        }
        // CR LF after "[COLUMN INDICATION]": the marker on the very next line gives empty columns.
        if (o.brk_k == 2) {
            size_t adj = first_columns_from(o.ord_k + 1);
            if (adj < columns_.size() && columns_[adj].ord == o.ord_k + 1) {
                const Columns& c = columns_[adj];
                if (const Closing* close = regular(c, id)) return settle(c, *close, true, false);
                if (c.fallback_name == id)
                    return settle(c, closings_[static_cast<size_t>(id)][c.fallback_closing], true, true);
            }
        }
        return false;
    }

    Units<Unit> t_;
    std::vector<Line> lines_;
    std::vector<Span> names_;
    std::vector<std::vector<Closing>> closings_;    // per name, in text order
    std::vector<std::vector<size_t>> fallbacks_;    // per name, indices of columns_ in text order
    std::unordered_map<uint64_t, std::vector<int>> by_hash_;
    std::vector<Columns> columns_;
    std::vector<Opening> openings_;
};

// The length of a line break starting at `i` as str.splitlines() knows them, or 0.
size_t break_at(std::string_view t, size_t i) {
    const auto c = static_cast<unsigned char>(t[i]);
    if (c == '\r') return (i + 1 < t.size() && t[i + 1] == '\n') ? 2 : 1;
    if (c == '\n' || c == 0x0b || c == 0x0c || c == 0x1c || c == 0x1d || c == 0x1e) return 1;
    if (c == 0xc2 && i + 1 < t.size() && static_cast<unsigned char>(t[i + 1]) == 0x85) return 2;
    if (c == 0xe2 && i + 2 < t.size() && static_cast<unsigned char>(t[i + 1]) == 0x80 &&
        (static_cast<unsigned char>(t[i + 2]) == 0xa8 || static_cast<unsigned char>(t[i + 2]) == 0xa9))
        return 3;
    return 0;
}

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Code units: a line break as str.splitlines() knows them (CR LF as one), or 0.
template <class Unit>
size_t unit_break(const Unit* t, size_t i, size_t end) {
    const uint32_t c = t[i];
    if (c == '\r') return i + 1 < end && t[i + 1] == '\n' ? 2 : 1;
    return c == '\n' || c == 0x0b || c == 0x0c || c == 0x1c || c == 0x1d || c == 0x1e || c == 0x85 ||
                   c == 0x2028 || c == 0x2029
               ? 1
               : 0;
}

template <class Unit>
size_t line_end(const Unit* t, size_t i, size_t end) {
    while (i < end && !unit_break(t, i, end)) ++i;
    return i;
}

template <class Unit>
bool blank_unit(Unit c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// The end of the field at `i` of a line that ends at `end`, as split_fields finds it.
template <class Unit>
size_t field_end(const Unit* t, size_t i, size_t end) {
    const Unit c = t[i];
    if (c == '"' || c == '\'') {
        for (size_t k = i + 1; k < end; ++k)
            if (t[k] == c) return k + 1;
        throw UnclosedQuote();
    }
    while (i < end && !blank_unit(t[i])) ++i;
    return i;
}

// White space as str.split() takes it.
bool word_space(uint32_t c, bool (*space)(uint32_t)) {
    if (c < 128) return c == ' ' || (c >= '\t' && c <= '\r') || (c >= 0x1c && c <= 0x1f);
    return space(c);
}

}  // namespace

std::vector<TableBlock> find_table_blocks(std::string_view text) {
    return Scanner<char>({text.data(), text.size()}).run();
}

std::vector<TableBlock> find_table_blocks(const CodeText& text) {
    switch (text.kind) {
        case 1: return Scanner<uint8_t>({static_cast<const uint8_t*>(text.data), text.size}).run();
        case 2: return Scanner<uint16_t>({static_cast<const uint16_t*>(text.data), text.size}).run();
        default: return Scanner<uint32_t>({static_cast<const uint32_t*>(text.data), text.size}).run();
    }
}

std::vector<std::string_view> split_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    size_t start = 0, i = 0;
    while (i < text.size()) {
        size_t b = break_at(text, i);
        if (b == 0) {
            ++i;
            continue;
        }
        lines.push_back(text.substr(start, i - start));
        i += b;
        start = i;
    }
    if (start < text.size()) lines.push_back(text.substr(start));
    return lines;
}

std::vector<std::string_view> split_fields(std::string_view line) {
    std::vector<std::string_view> fields;
    size_t i = 0;
    const size_t n = line.size();
    while (i < n) {
        while (i < n && is_blank(line[i])) ++i;
        if (i >= n) break;
        size_t start = i;
        char c = line[i];
        if (c == '"' || c == '\'') {
            size_t close = line.find(c, i + 1);
            if (close == std::string_view::npos) throw UnclosedQuote();
            i = close + 1;
        } else {
            while (i < n && !is_blank(line[i])) ++i;
        }
        fields.push_back(line.substr(start, i - start));
    }
    return fields;
}

template <class Unit>
std::vector<Span> split_code_lines(const Unit* t, Span section) {
    std::vector<Span> lines;
    size_t start = section.begin, i = section.begin;
    while (i < section.end) {
        const size_t b = unit_break(t, i, section.end);
        if (!b) {
            ++i;
            continue;
        }
        lines.push_back({start, i});
        i += b;
        start = i;
    }
    if (start < section.end) lines.push_back({start, section.end});
    return lines;
}

template <class Unit>
std::vector<Span> split_code_fields(const Unit* t, Span line) {
    std::vector<Span> fields;
    size_t i = line.begin;
    while (i < line.end) {
        if (blank_unit(t[i])) {
            ++i;
            continue;
        }
        const size_t start = i;
        i = field_end(t, i, line.end);
        fields.push_back({start, i});
    }
    return fields;
}

template <class Unit>
bool split_code_cells(const Unit* t, Span section, size_t width, Cells& out) {
    out.width = width;
    out.fields.clear();
    size_t i = section.begin;
    const size_t end = section.end;
    while (i < end) {
        // One line: its fields up to the break that ends it.
        size_t count = 0;
        for (;;) {
            while (i < end && (t[i] == ' ' || t[i] == '\t')) ++i;
            if (i >= end) break;
            if (const size_t b = unit_break(t, i, end)) {
                i += b;
                break;
            }
            const size_t start = i;
            i = field_end(t, i, line_end(t, i, end));
            if (++count > width) return false;
            out.fields.push_back({start, i});
        }
        if (count != width) return false;
    }
    return true;
}

template <class Unit>
bool split_word_cells(const Unit* t, Span section, size_t width, bool (*space)(uint32_t), Cells& out) {
    out.width = width;
    out.fields.clear();
    size_t i = section.begin;
    const size_t end = section.end;
    while (i < end) {
        size_t count = 0;
        for (;;) {
            if (i >= end) break;
            if (const size_t b = unit_break(t, i, end)) {
                i += b;
                break;
            }
            if (word_space(t[i], space)) {
                ++i;
                continue;
            }
            const size_t start = i;
            while (i < end && !word_space(t[i], space)) ++i;
            if (++count > width) return false;
            out.fields.push_back({start, i});
        }
        if (count != width) return false;
    }
    return true;
}

template <class Unit>
std::vector<Span> split_words(const Unit* t, Span section, bool (*space)(uint32_t)) {
    std::vector<Span> out;
    size_t i = section.begin;
    while (i < section.end) {
        if (word_space(t[i], space)) {
            ++i;
            continue;
        }
        const size_t start = i;
        while (i < section.end && !word_space(t[i], space)) ++i;
        out.push_back({start, i});
    }
    return out;
}

#define KALVOS_FOD_SPLITTING(Unit)                                                                \
    template std::vector<Span> split_code_lines<Unit>(const Unit*, Span);                         \
    template std::vector<Span> split_code_fields<Unit>(const Unit*, Span);                        \
    template bool split_code_cells<Unit>(const Unit*, Span, size_t, Cells&);                      \
    template bool split_word_cells<Unit>(const Unit*, Span, size_t, bool (*)(uint32_t), Cells&); \
    template std::vector<Span> split_words<Unit>(const Unit*, Span, bool (*)(uint32_t));
KALVOS_FOD_SPLITTING(uint8_t)
KALVOS_FOD_SPLITTING(uint16_t)
KALVOS_FOD_SPLITTING(uint32_t)
#undef KALVOS_FOD_SPLITTING

}  // namespace kalvos::pilecap
