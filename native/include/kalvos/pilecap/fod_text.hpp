// Reading the pile program's output text (.fod, UTF-8): the version-19 table blocks, and the line and
// field splitting of their sections.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string_view>
#include <vector>

namespace kalvos::pilecap {

struct Span {
    size_t begin, end;  // byte offsets into the text
};

struct TableBlock {
    Span name, columns, data;
};

// Every table block in text order, non-overlapping: the blocks that kTableBlockPattern
// (fod_pattern_texts.hpp) finds with a backtracking search, lazy run-ons and the empty sections of CR LF
// text included, except that a name never holds a line break and the end of the text ends the closing
// line. Time O(n log n) at worst; memory grows with the lines that end in "]".
std::vector<TableBlock> find_table_blocks(std::string_view text);

// The lines of `text` as str.splitlines() gives them.
std::vector<std::string_view> split_lines(std::string_view text);

struct UnclosedQuote : std::runtime_error {
    UnclosedQuote() : std::runtime_error("No closing quotation") {}
};

// The fields of a line as shlex.split(line, posix=False) gives them: blanks, tabs, CR and LF separate;
// a field opened by a quote runs to the same quote, both kept; no escapes, no comments.
std::vector<std::string_view> split_fields(std::string_view line);

// The same over the interpreter's code units (positions in code units).
struct CodeText;
std::vector<TableBlock> find_table_blocks(const CodeText& text);

// split_lines and split_fields over code units: the lines of `section`, the fields of `line`.
template <class Unit>
std::vector<Span> split_code_lines(const Unit* text, Span section);
template <class Unit>
void split_code_lines(const Unit* text, Span section, std::vector<Span>& lines);  // into `lines`
template <class Unit>
std::vector<Span> split_code_fields(const Unit* text, Span line);

// A table's fields, row-major, every row of `width` fields.
struct Cells {
    size_t width = 0;
    std::vector<Span> fields;
    size_t rows() const { return width ? fields.size() / width : 0; }
};

// The fields of the lines of `section` (split_code_lines, then split_code_fields) into `out`, true when
// every line has exactly `width` fields; false at the first line that has another number. Throws
// UnclosedQuote as split_fields does, for that line or one before it.
template <class Unit>
bool split_code_cells(const Unit* text, Span section, size_t width, Cells& out);

// The fields of every line of `section` (split_code_lines, then split_code_fields) in one pass: line r
// holds fields[starts[r]] up to fields[starts[r + 1]]. Throws UnclosedQuote as split_fields does.
struct Rows {
    std::vector<Span> fields;
    std::vector<size_t> starts;  // one per line, and the end
    size_t lines() const { return starts.empty() ? 0 : starts.size() - 1; }
};
template <class Unit>
void split_code_rows(const Unit* text, Span section, Rows& out);

// The same with the fields of str.split() (white space from 128 up as `space` tells).
template <class Unit>
bool split_word_cells(const Unit* text, Span section, size_t width, bool (*space)(uint32_t), Cells& out);
// The fields of `section` as str.split() gives them.
template <class Unit>
std::vector<Span> split_words(const Unit* text, Span section, bool (*space)(uint32_t));

}  // namespace kalvos::pilecap
