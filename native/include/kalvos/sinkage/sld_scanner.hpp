// The settlement program's text output (.sld): a scanner over one UTF-8 text that finds what the
// output parser's marker patterns find (lazy blocks, the three line-break forms, closing markers that
// must be followed by a line break), and the text operations the parser applies to what it finds.
// Everything works on views into the caller's text; nothing is copied.
#pragma once

#include "kalvos/sinkage/sld_pattern_texts.hpp"

#include <array>
#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

namespace kalvos::sinkage {

// A match: the whole matched text and the named groups of its pattern, in the pattern's order.
struct Match {
    std::string_view whole;
    std::array<std::string_view, 3> groups{};
};

// The output file's patterns (Sld), each as kSldPatterns writes it. Each is a fixed sequence of pattern
// elements; searching takes the leftmost match with the regular-expression preferences (greedy or lazy
// repetition, line-break alternatives tried as CR LF, LF, CR) and backtracking.
static_assert([] {
    for (const SldPatternText& p : kSldPatterns)
        if (p.groups.size() > std::tuple_size_v<decltype(Match::groups)>) return false;
    return true;
}(), "a match holds every named group of its pattern");

// The leftmost match of `pattern` in `text` starting at or after `from`.
std::optional<Match> search(Sld pattern, std::string_view text, std::size_t from = 0);
// All non-overlapping matches from left to right.
std::vector<Match> find_all(Sld pattern, std::string_view text);

// Lines as str.splitlines cuts them: at CR LF, LF, CR, VT, FF, FS, GS, RS, NEL, LS and PS.
std::vector<std::string_view> split_lines(std::string_view text);
// Pieces as str.split() cuts them: at runs of white space, none empty.
std::vector<std::string_view> split_blanks(std::string_view line);

// The pieces of every line, as split_blanks cuts the lines split_lines gives, in one pass: line k's
// pieces are cells[rows[k]] up to cells[rows[k + 1]]. The vectors are reused across calls.
struct Cells {
    std::vector<std::string_view> cells;
    std::vector<std::size_t> rows;
    std::size_t lines() const { return rows.empty() ? 0 : rows.size() - 1; }
    std::size_t width(std::size_t line) const { return rows[line + 1] - rows[line]; }
    std::string_view at(std::size_t line, std::size_t piece) const { return cells[rows[line] + piece]; }
};
void split_cells(std::string_view text, Cells& out);

// The numbers of the first `width` pieces of every line of `text` (as split_cells cuts them), row by
// row into `out`, for the plain tables the program writes: ASCII text whose pieces are separated by
// blanks and tabs and whose lines end in CR LF, LF or CR. False, with `out` unspecified, for any other
// text, a line of fewer pieces or a piece among the first `width` that is no number: the caller then
// reads the table piece by piece for the fault to raise. Pieces after the first `width` are not read.
bool read_number_rows(std::string_view text, std::size_t width, std::vector<double>& out);

// A piece that is not a number: the conversion that failed and the piece as given.
struct NumberError : std::invalid_argument {
    NumberError(bool integer_, std::string_view piece_)
        : std::invalid_argument("not a number"), integer(integer_), piece(piece_) {}
    bool integer;
    std::string_view piece;
};
// A decimal number with optional sign, point and exponent, or the infinity and not-a-number words,
// with surrounding white space: float()'s forms. Throws NumberError otherwise.
double to_double(std::string_view piece);
// Optional sign and decimal digits with surrounding white space, as text for an unbounded integer
// (sign kept, '+' dropped). Throws NumberError otherwise.
std::string to_integer_text(std::string_view piece);

}  // namespace kalvos::sinkage
