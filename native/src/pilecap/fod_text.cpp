#include "kalvos/pilecap/fod_text.hpp"

#include "kalvos/interruption.hpp"
#include "kalvos/pilecap/fod_patterns.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kalvos::pilecap {

namespace {

// A line that ends in "]": every marker, opening and closing line is one. Lines are told apart by
// where they start: the line after one starts at `end + brk`, its break read from the text.
struct Line {
    size_t start, end;  // content, without its break
};

struct Closing {  // "[END OF DATA]", "[END OF TABLE]", "[END OF <name>]" on consecutive lines
    size_t start, prev_brk, match_end;
};

struct Columns {  // "[END OF COLUMN INDICATION]" then "[DATA]"
    size_t start, prev_brk;
    size_t data_end, data_brk;
    int fallback_name = -1;  // name of a closing right after "[DATA]" CR LF, the empty data section
    size_t fallback_closing = 0;
};

struct Opening {  // a line ending in "]", then "[TABLE]", then "[COLUMN INDICATION]"
    Line line;  // the first
    size_t p1, brk_k;  // end and break of the "[COLUMN INDICATION]" line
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
    // The first `c` at or after `from`, or size().
    size_t find(char c, size_t from) const {
        if (from >= n) return n;
        if constexpr (sizeof(Unit) == 1) {
            const void* at = std::memchr(p + from, c, n - from);
            return at ? static_cast<size_t>(static_cast<const Unit*>(at) - p) : n;
        } else {
            return static_cast<size_t>(std::find(p + from, p + n, static_cast<Unit>(c)) - p);
        }
    }
    // The start of the line that holds `i`: after the last CR or LF before it, and no earlier than `floor`.
    size_t line_start(size_t i, size_t floor) const {
        if constexpr (sizeof(Unit) == 1) {
#if defined(__SSE2__)
            // Most such lines are markers, a few dozen bytes at most: 16 bytes at a time back from
            // `i`, those before `floor` left out, before a search for a longer line.
            for (int window = 0; window < 4 && i >= 16 && i > floor; ++window) {
                const size_t at = i - 16;
                const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at));
                unsigned bits = static_cast<unsigned>(_mm_movemask_epi8(
                    _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('\n')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\r')))));
                if (floor > at) bits &= ~0u << (floor - at);
                if (bits) return at + static_cast<size_t>(31 - __builtin_clz(bits)) + 1;
                if (floor >= at) return floor;
                i = at;  // no break in the last 16: the start lies further back
            }
#endif
            const void* lf = memrchr(p + floor, '\n', i - floor);
            const size_t from = lf ? static_cast<size_t>(static_cast<const Unit*>(lf) - p) + 1 : floor;
            const void* cr = memrchr(p + from, '\r', i - from);
            return cr ? static_cast<size_t>(static_cast<const Unit*>(cr) - p) + 1 : from;
        } else {
            while (i > floor && p[i - 1] != '\r' && p[i - 1] != '\n') --i;
            return i;
        }
    }
    bool same(size_t at, size_t length, std::string_view ascii) const {
        if (length != ascii.size()) return false;
        if constexpr (sizeof(Unit) == 1) return std::memcmp(p + at, ascii.data(), length) == 0;
        for (size_t k = 0; k < length; ++k)
            if ((*this)[at + k] != static_cast<unsigned char>(ascii[k])) return false;
        return true;
    }
    bool same(Span a, Span b) const {
        if (a.end - a.begin != b.end - b.begin) return false;
        return std::memcmp(p + a.begin, p + b.begin, (a.end - a.begin) * sizeof(Unit)) == 0;
    }
};

// Names by the key of their hash: open addressing, sized once for all the names there can be.
class KeyTable {
public:
    // Room for `names` names at most.
    void reserve(size_t names) {
        size_t size = 16;
        while (size < 2 * names) size *= 2;
        slots_.assign(size, {0, -1});
    }
    // The value of `key`, -1 when it was not there (the caller sets one).
    int& at(uint64_t key) {
        Slot& s = slots_[index(key)];
        s.key = key;
        return s.value;
    }
    // The value of `key`, or -1.
    int find(uint64_t key) const { return slots_[index(key)].value; }

private:
    struct Slot {
        uint64_t key;
        int value;  // -1: empty
    };
    // The slot of `key`, or the empty one where it goes; never more than half the slots are taken.
    size_t index(uint64_t key) const {
        const size_t mask = slots_.size() - 1;
        for (size_t i = (key ^ (key >> 31)) & mask;; i = (i + 1) & mask)
            if (slots_[i].value < 0 || slots_[i].key == key) return i;
    }
    std::vector<Slot> slots_;
};

// Entries of every name, in text order: name id's entries run from begin(id) to end(id).
template <class T>
class PerName {
public:
    // From (name, entry) pairs in text order, of names below `names`.
    void build(const std::vector<std::pair<int, T>>& pairs, size_t names) {
        first_.assign(names + 1, 0);
        for (const auto& p : pairs) ++first_[static_cast<size_t>(p.first) + 1];
        for (size_t i = 0; i < names; ++i) first_[i + 1] += first_[i];
        items_.resize(pairs.size());
        std::vector<size_t> at(first_.begin(), first_.end() - 1);
        for (const auto& p : pairs) items_[at[static_cast<size_t>(p.first)]++] = p.second;
    }
    const T* begin(int id) const { return items_.data() + first_[static_cast<size_t>(id)]; }
    const T* end(int id) const { return items_.data() + first_[static_cast<size_t>(id) + 1]; }

private:
    std::vector<T> items_;
    std::vector<size_t> first_;
};

template <class Unit>
class Scanner {
public:
    explicit Scanner(Units<Unit> text) : t_(text) {}

    std::vector<TableBlock> run() {
        index();
        std::vector<TableBlock> out;
        out.reserve(openings_.size());
        size_t pos = 0;
        size_t after = 0;  // the first columns section that starts past the opening's line after it
        std::vector<std::pair<size_t, int>> candidates;
        for (const Opening& o : openings_) {
            const Line& l = o.line;
            if (l.start < pos) continue;
            // The openings come in text order, and so do the sections: the first one past each
            // opening is found by moving on from the last.
            while (after < columns_.size() && columns_[after].start <= o.p1 + o.brk_k) ++after;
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
                if (match(o, s, id, after, block, end)) {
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
    // The length of a line's break: 2 for CR LF, 1, or 0 at the end of the text.
    size_t brk(const Line& l) const {
        const size_t n = t_.size();
        return l.end == n ? 0 : (t_[l.end] == '\r' && l.end + 1 < n && t_[l.end + 1] == '\n') ? 2 : 1;
    }
    // The length of the break before a line, 0 at the start of the text.
    size_t prev_brk(const Line& l) const {
        if (l.start == 0) return 0;
        return t_[l.start - 1] == '\n' && l.start > 1 && t_[l.start - 2] == '\r' ? 2 : 1;
    }
    // Whether line b is the line right after line a.
    bool follows(const Line& a, const Line& b) const { return b.start == a.end + brk(a); }

    int intern(Span name) {
        uint64_t h = 0;
        for (size_t i = name.begin; i < name.end; ++i) h = h * kBase + t_[i];
        int& last = by_hash_.at(key(h, name.end - name.begin));
        for (int id = last; id >= 0; id = same_hash_[static_cast<size_t>(id)])
            if (t_.same(names_[static_cast<size_t>(id)], name)) return id;
        names_.push_back(name);
        same_hash_.push_back(last);
        last = static_cast<int>(names_.size() - 1);
        return last;
    }

    int name_id(uint64_t h, size_t begin, size_t end) const {
        for (int id = by_hash_.find(key(h, end - begin)); id >= 0; id = same_hash_[static_cast<size_t>(id)])
            if (t_.same(names_[static_cast<size_t>(id)], {begin, end})) return id;
        return -1;
    }

    // The lines that end in "]", found from their brackets (the lines of data between them hold
    // none), each looked at with the two before it: a structure is noted at its last line, so no
    // line is kept.
    void index() {
        struct Found {  // a closing before its name is interned
            Closing closing;
            Span name;
        };
        std::vector<Found> closings;
        // Per columns section: where a closing must start to close its empty data, or kNone.
        constexpr size_t kNone = static_cast<size_t>(-1);
        std::vector<size_t> fallback_at;
        bool waiting = false;  // the last section's "[DATA]" ends in CR LF, and the line after it is to come
        const size_t n = t_.size();
        Line a{}, b{}, c{};  // the last three lines, c the latest
        size_t seen = 0;
        size_t floor = 0;  // the break after the line before: no line start lies before it
        interruption::Pacer pace;  // a whole output's lines, without Python
        for (size_t i = t_.find(']', 0); i < n; i = t_.find(']', i + 1)) {
            pace.at(i);
            if (i + 1 < n && t_[i + 1] != '\r' && t_[i + 1] != '\n') continue;
            const Line line{t_.line_start(i, floor), i + 1};
            floor = i + 1;
            if (waiting && follows(c, line)) fallback_at.back() = line.start;
            waiting = false;
            a = b;
            b = c;
            c = line;
            ++seen;
            if (seen >= 2 && is(b, "[END OF COLUMN INDICATION]") && follows(b, c) && is(c, "[DATA]") && brk(c) > 0) {
                columns_.push_back({b.start, prev_brk(b), c.end, brk(c)});
                fallback_at.push_back(kNone);
                waiting = brk(c) == 2;
            }
            if (seen >= 3 && follows(a, b) && follows(b, c)) {
                if (is(a, "[END OF DATA]") && is(b, "[END OF TABLE]") && c.end - c.start >= 9 &&
                    t_.same(c.start, 8, "[END OF "))
                    closings.push_back({{a.start, prev_brk(a), c.end + brk(c)}, {c.start + 8, c.end - 1}});
                if (is(b, "[TABLE]") && is(c, "[COLUMN INDICATION]") && brk(c) > 0)
                    openings_.push_back({a, c.end, brk(c)});
            }
        }

        by_hash_.reserve(closings.size());
        std::vector<std::pair<int, Closing>> named;
        named.reserve(closings.size());
        std::vector<size_t> place(closings.size());  // per closing: its place among its name's
        std::vector<size_t> closings_of_name;
        for (size_t k = 0; k < closings.size(); ++k) {
            const int id = intern(closings[k].name);
            closings_of_name.resize(names_.size());
            named.push_back({id, closings[k].closing});
            place[k] = closings_of_name[static_cast<size_t>(id)]++;
        }
        closings_.build(named, names_.size());
        // Both in text order: the closing that starts where a section's data would be empty.
        std::vector<std::pair<int, size_t>> fallbacks;
        size_t k = 0;
        for (size_t j = 0; j < columns_.size(); ++j) {
            if (fallback_at[j] == kNone) continue;
            while (k < closings.size() && closings[k].closing.start < fallback_at[j]) ++k;
            if (k < closings.size() && closings[k].closing.start == fallback_at[j]) {
                columns_[j].fallback_name = named[k].first;
                columns_[j].fallback_closing = place[k];
                fallbacks.push_back({named[k].first, j});
            }
        }
        fallbacks_.build(fallbacks, names_.size());
    }

    // The first closing of `id` whose "[END OF DATA]" lies two lines or more after the "[DATA]" line:
    // after the start of the line that follows it.
    const Closing* regular(const Columns& c, int id) const {
        const Closing* end = closings_.end(id);
        const Closing* it = std::upper_bound(closings_.begin(id), end, c.data_end + c.data_brk,
                                             [](size_t at, const Closing& e) { return at < e.start; });
        return it == end ? nullptr : it;
    }

    void fill(TableBlock& b, size_t c0, size_t c1, size_t d0, size_t d1) const {
        b.columns = {c0, c1};
        b.data = {d0, d1};
    }

    // `i0`: the first columns section whose marker line starts past the line after `o`'s.
    bool match(const Opening& o, size_t s, int id, size_t i0, TableBlock& block, size_t& end) const {
        const Line& l = o.line;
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
        // Columns after an empty line or more: the first such section; its data run to the first
        // closing of the name, or else the first later section whose data are empty CR LF ones.
        const size_t after_k = o.p1 + o.brk_k;  // start of the line after "[COLUMN INDICATION]"
        if (i0 < columns_.size()) {
            if (const Closing* close = regular(columns_[i0], id)) return settle(columns_[i0], *close, false, false);
            const size_t* it = std::lower_bound(fallbacks_.begin(id), fallbacks_.end(id), i0);
            if (it != fallbacks_.end(id)) {
                const Columns& c = columns_[*it];
                return settle(c, closings_.begin(id)[c.fallback_closing], false, true);
            }
        }
        // CR LF after "[COLUMN INDICATION]": the marker on the very next line gives empty columns.
        if (o.brk_k == 2 && i0 > 0 && columns_[i0 - 1].start == after_k) {
            const Columns& c = columns_[i0 - 1];
            if (const Closing* close = regular(c, id)) return settle(c, *close, true, false);
            if (c.fallback_name == id) return settle(c, closings_.begin(id)[c.fallback_closing], true, true);
        }
        return false;
    }

    Units<Unit> t_;
    std::vector<Span> names_;
    KeyTable by_hash_;                           // hash key -> the last name of that key
    std::vector<int> same_hash_;                 // per name: the name before it of the same key, or -1
    PerName<Closing> closings_;                  // in text order
    PerName<size_t> fallbacks_;                  // indices of columns_ in text order
    std::vector<Columns> columns_;
    std::vector<Opening> openings_;
};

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

}  // namespace kalvos::pilecap
