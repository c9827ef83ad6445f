// Reading the pile program's output text (.fod, UTF-8): the version-19 table blocks, and the line and
// field splitting of their sections.
#pragma once

#include <cstddef>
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

// Every table block in text order, non-overlapping: the blocks that the pattern
//   \[(?P<name>.*?)\]BR\[TABLE\]BR\[COLUMN INDICATION\]BR(?P<columns>.*?)BR\[END OF COLUMN INDICATION\]BR
//   \[DATA\]BR(?P<data>.*?)BR\[END OF DATA\]BR\[END OF TABLE\]BR\[END OF (?P=name)\]BR
// (dot-all, BR = \r\n|\n|\r) finds with a backtracking search, lazy run-ons and the empty sections of
// CR LF text included, except that a name never holds a line break and the end of the text ends the
// closing line. Time O(n log n) at worst; memory grows with the lines that end in "]".
std::vector<TableBlock> find_table_blocks(std::string_view text);

// The lines of `text` as str.splitlines() gives them.
std::vector<std::string_view> split_lines(std::string_view text);

struct UnclosedQuote : std::runtime_error {
    UnclosedQuote() : std::runtime_error("No closing quotation") {}
};

// The fields of a line as shlex.split(line, posix=False) gives them: blanks, tabs, CR and LF separate;
// a field opened by a quote runs to the same quote, both kept; no escapes, no comments.
std::vector<std::string_view> split_fields(std::string_view line);

// A table's fields, row-major, every row of `width` fields.
struct Cells {
    size_t width = 0;
    std::vector<Span> fields;  // positions in the text the table was read from
    size_t rows() const { return width ? fields.size() / width : 0; }
};

// The fields of the lines of `section` in UTF-8 `text` (split_lines, then split_fields) into `out`,
// true when every line has exactly `width` fields; false at the first line that has another number.
// Throws UnclosedQuote as split_fields does, for that line or one before it.
bool split_cells(std::string_view text, Span section, size_t width, Cells& out);

}  // namespace kalvos::pilecap
