#include "kalvos/pilecap/fod_columns.hpp"

#include <type_traits>

namespace kalvos::pilecap {

// Named, so that a unity build's neighbours cannot clash with these names.
namespace typed_columns {

template <class Char>
uint32_t unit_of(Char c) {
    if constexpr (std::is_same_v<Char, char>) return static_cast<unsigned char>(c);
    else return static_cast<uint32_t>(c);
}

// The decimals of exact powers of ten: every one up to 1e22 is a double without rounding.
constexpr double kTens[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
constexpr int kMaxDigits = 15;

struct Number {
    bool ok = false, negative = false;
    uint64_t digits = 0;  // all of them, point left out
    int decimals = -1;    // -1: no point (a whole number)
};

template <class Char>
Number number_at(const Char* t, Span s) {
    Number out;
    size_t i = s.begin;
    if (i < s.end && (unit_of(t[i]) == '-' || unit_of(t[i]) == '+')) out.negative = unit_of(t[i++]) == '-';
    int count = 0, whole = 0;
    for (; i < s.end; ++i) {
        const uint32_t c = unit_of(t[i]);
        if (c >= '0' && c <= '9') {
            if (++count > kMaxDigits) return {};
            out.digits = out.digits * 10 + (c - '0');
        } else if (c == '.' && out.decimals < 0 && count > 0) {
            out.decimals = 0;
            whole = count;
        } else {
            return {};
        }
    }
    if (out.decimals == 0) {
        out.decimals = count - whole;
        if (out.decimals == 0) return {};  // "1." is read as to_numeric reads it, but left to it
    }
    out.ok = count > 0;
    return out;
}

// The value to_numeric gives: the digits as an exact integer, its sign, then one division.
double value_of(const Number& n) {
    double v = static_cast<double>(n.digits);
    if (n.negative) v = -v;
    return v / kTens[n.decimals < 0 ? 0 : n.decimals];
}

// A field that to_numeric cannot read whatever follows its first character: nothing it skips or reads
// first (white space, a sign, a digit, a point, the "i" of "inf", the end of a C string) starts it.
template <class Char>
bool never_number(const Char* t, Span s) {
    const uint32_t c = unit_of(t[s.begin]);
    if (c >= '0' && c <= '9') return false;
    switch (c) {
        case 0: case '\t': case '\n': case '\v': case '\f': case '\r': case ' ':
        case '+': case '-': case '.': case 'i': case 'I':
            return false;
        default:
            return true;
    }
}

}  // namespace typed_columns

template <class Char>
Column read_column(const Char* t, const Cells& cells, size_t j) {
    Column out;
    const size_t rows = cells.rows();
    auto field = [&](size_t r) { return cells.fields[r * cells.width + j]; };
    out.ints.reserve(rows);
    for (size_t r = 0; r < rows; ++r) {
        const typed_columns::Number n = typed_columns::number_at(t, field(r));
        if (!n.ok) {
            // Left to to_numeric, unless a field that it cannot read keeps the whole column text.
            for (size_t k = r; k < rows; ++k)
                if (typed_columns::never_number(t, field(k))) return {ColumnKind::Text, {}, {}};
            return {ColumnKind::Other, {}, {}};
        }
        if (out.kind == ColumnKind::Int && n.decimals >= 0) {
            // The first decimal: the whole numbers so far become doubles (exact below 2^53).
            out.kind = ColumnKind::Float;
            out.floats.reserve(rows);
            for (size_t k = 0; k < r; ++k)
                out.floats.push_back(typed_columns::value_of(typed_columns::number_at(t, field(k))));
            out.ints.clear();
            out.ints.shrink_to_fit();
        }
        if (out.kind == ColumnKind::Int) {
            const auto d = static_cast<int64_t>(n.digits);
            out.ints.push_back(n.negative ? -d : d);
        } else {
            out.floats.push_back(typed_columns::value_of(n));
        }
    }
    return out;
}

#define KALVOS_FOD_COLUMNS(Char) template Column read_column<Char>(const Char*, const Cells&, size_t);
KALVOS_FOD_COLUMNS(uint8_t)
KALVOS_FOD_COLUMNS(uint16_t)
KALVOS_FOD_COLUMNS(uint32_t)
#undef KALVOS_FOD_COLUMNS

}  // namespace kalvos::pilecap
