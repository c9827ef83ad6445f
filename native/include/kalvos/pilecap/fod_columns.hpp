// The result tables of the pile program's output as typed columns: each table's fields row after row,
// and each column read as whole or decimal numbers wherever pandas' to_numeric is certain to read every
// field of it alike, so that a frame is made from arrays instead of converting a frame of texts. A
// column with any other field is left to to_numeric itself.
#pragma once

#include "kalvos/pilecap/fod_text.hpp"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kalvos::pilecap {

// The fields of the lines of `section` into `out` as split_cells takes them, over the interpreter's code
// units, with the lines of str.splitlines() and the fields of str.split(): `space` tells white space
// from 128 up.
template <class Char>
bool split_word_cells(const Char* text, Span section, size_t width, bool (*space)(uint32_t), Cells& out);

// The fields of `section` as str.split() gives them.
template <class Char>
std::vector<Span> split_words(const Char* text, Span section, bool (*space)(uint32_t));

enum class ColumnKind : uint8_t { Int, Float, Text, Other };

struct Column {
    ColumnKind kind = ColumnKind::Int;
    std::vector<int64_t> ints;   // kind Int
    std::vector<double> floats;  // kind Float
};

// Column `j` of `cells`: Int when every field is [+-]?digits, Float when every field is that or
// [+-]?digits.digits (15 digits at most, so that the value is the one to_numeric computes: the digits'
// exact integer divided by an exact power of ten); Text when a field begins with a character that no
// number to_numeric reads begins with, so that it leaves the column as it is; Other otherwise.
template <class Char>
Column read_column(const Char* text, const Cells& cells, size_t j);

}  // namespace kalvos::pilecap
