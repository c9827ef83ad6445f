// The columns of the pile program's result tables (their cells as split_code_cells and split_word_cells
// find them) read as whole or decimal numbers wherever pandas' to_numeric is certain to read every field
// of a column alike, so that a frame is made from arrays instead of converting a frame of texts.
#pragma once

#include "kalvos/pilecap/fod_text.hpp"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kalvos::pilecap {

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
