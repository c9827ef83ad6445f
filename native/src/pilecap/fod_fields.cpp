// Lines, fields and words of a dump file's sections, split as str.splitlines() and str.split() split them.
#include "kalvos/pilecap/fod_text.hpp"

#include <array>
#include <cstdint>
#include <string>

namespace kalvos::pilecap {

namespace {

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

// What a code unit is to the splitting of lines and fields: a blank that separates fields (CR and LF
// end lines first), a line break as str.splitlines() knows them, a quote, or anything else.
enum UnitKind : uint8_t { kOther, kBlank, kBreak, kQuote };

constexpr std::array<uint8_t, 256> kUnitKinds = [] {
    std::array<uint8_t, 256> kinds{};
    kinds[' '] = kinds['\t'] = kBlank;
    for (unsigned c : {0x0a, 0x0b, 0x0c, 0x0d, 0x1c, 0x1d, 0x1e, 0x85}) kinds[c] = kBreak;
    kinds['"'] = kinds['\''] = kQuote;
    return kinds;
}();

template <class Unit>
uint8_t unit_kind(Unit c) {
    if (sizeof(Unit) == 1 || c < 256) return kUnitKinds[c];
    return c == 0x2028 || c == 0x2029 ? kBreak : kOther;
}

// The length of the break at `i` (a unit of kind kBreak): CR LF as one.
template <class Unit>
size_t break_length(const Unit* t, size_t i, size_t end) {
    return t[i] == '\r' && i + 1 < end && t[i + 1] == '\n' ? 2 : 1;
}

// Code units: a line break as str.splitlines() knows them (CR LF as one), or 0.
template <class Unit>
size_t unit_break(const Unit* t, size_t i, size_t end) {
    return unit_kind(t[i]) == kBreak ? break_length(t, i, end) : 0;
}

// The fields of the lines of `section` as split_code_lines and then split_code_fields find them, in
// one pass: `field(span)` for each field, then `line_done()` after each line, which returns false to
// stop. Returns false when a line_done() did.
template <class Unit, class Field, class LineDone>
bool scan_fields(const Unit* t, Span section, Field&& field, LineDone&& line_done) {
    size_t i = section.begin;
    const size_t end = section.end;
    while (i < end) {
        bool broke = false;
        while (i < end && !broke) {
            const Unit c = t[i];
            switch (unit_kind(c)) {
                case kBlank:
                    ++i;
                    break;
                case kBreak:
                    i += break_length(t, i, end);
                    broke = true;
                    break;
                case kQuote: {  // to the same quote on the line
                    size_t k = i + 1;
                    while (k < end && t[k] != c && unit_kind(t[k]) != kBreak) ++k;
                    if (k >= end || t[k] != c) throw UnclosedQuote();
                    field(Span{i, k + 1});
                    i = k + 1;
                    break;
                }
                default: {  // to a blank or the line's end; quotes inside are the field's
                    const size_t start = i++;
                    while (i < end && unit_kind(t[i]) != kBlank && unit_kind(t[i]) != kBreak) ++i;
                    field(Span{start, i});
                }
            }
        }
        if (!line_done()) return false;
    }
    return true;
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
    split_code_lines(t, section, lines);
    return lines;
}

template <class Unit>
void split_code_lines(const Unit* t, Span section, std::vector<Span>& lines) {
    lines.clear();
    size_t start = section.begin, i = section.begin;
    while (i < section.end) {
        if (unit_kind(t[i]) != kBreak) {
            ++i;
            continue;
        }
        lines.push_back({start, i});
        i += break_length(t, i, section.end);
        start = i;
    }
    if (start < section.end) lines.push_back({start, section.end});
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
    size_t before = 0;
    return scan_fields(
        t, section, [&](Span f) { out.fields.push_back(f); },
        [&] {
            if (out.fields.size() - before != width) return false;
            before = out.fields.size();
            return true;
        });
}

template <class Unit>
void split_code_rows(const Unit* t, Span section, Rows& out) {
    out.fields.clear();
    out.starts.assign(1, 0);
    scan_fields(
        t, section, [&](Span f) { out.fields.push_back(f); },
        [&] {
            out.starts.push_back(out.fields.size());
            return true;
        });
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
    template void split_code_lines<Unit>(const Unit*, Span, std::vector<Span>&);                  \
    template std::vector<Span> split_code_fields<Unit>(const Unit*, Span);                        \
    template bool split_code_cells<Unit>(const Unit*, Span, size_t, Cells&);                      \
    template void split_code_rows<Unit>(const Unit*, Span, Rows&);                                \
    template bool split_word_cells<Unit>(const Unit*, Span, size_t, bool (*)(uint32_t), Cells&); \
    template std::vector<Span> split_words<Unit>(const Unit*, Span, bool (*)(uint32_t));
KALVOS_FOD_SPLITTING(uint8_t)
KALVOS_FOD_SPLITTING(uint16_t)
KALVOS_FOD_SPLITTING(uint32_t)
#undef KALVOS_FOD_SPLITTING

}  // namespace kalvos::pilecap
