// Number text for every reader of the kit: one scanner, whose syntax options give each format's
// numbers (JSON's, float()'s and int()'s of ASCII text, plain digits), and the conversions of what it
// took to a double, correctly rounded, or to an integer type.
//
// The scanner reads from a source (see text_source.hpp) and stops at the first byte that does not
// continue the number, as JSON readers need; is_number, parse_double and parse_integer take a whole
// text.
#pragma once

#include "kalvos/text/text_source.hpp"

#include <charconv>
#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>
#include <system_error>

namespace kalvos::text {

// What a number may hold besides its digits.
struct NumberSyntax {
    bool minus = true;           // a leading '-'
    bool plus = false;           // a leading '+' as well
    bool leading_zeros = false;  // a whole part such as 007 (else a 0 there stands alone)
    bool fraction = true;        // a point and decimals
    bool bare_point = false;     // digits on one side of the point only: 5. and .5
    bool exponent = true;        // e or E, an optional sign and digits
    bool words = false;          // inf, infinity and nan, in any case
};

// JSON's: -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?
inline constexpr NumberSyntax kJsonNumber{};
// float()'s: [+-]?([0-9]+\.?[0-9]*|\.[0-9]+)([eE][+-]?[0-9]+)? or a word after the sign. (float() also
// takes underscores between digits and digits of other scripts; no format the kit reads writes them.)
inline constexpr NumberSyntax kFloatText{.plus = true, .leading_zeros = true, .bare_point = true, .words = true};
// int()'s in base 10: [+-]?[0-9]+ (with the same two gaps as float()'s).
inline constexpr NumberSyntax kIntegerText{.plus = true, .leading_zeros = true, .fraction = false, .exponent = false};
// [0-9]+: a count or a size.
inline constexpr NumberSyntax kDigitsOnly{.minus = false, .leading_zeros = true, .fraction = false, .exponent = false};

// Where a number ends. `prefix_end` is where the longest complete number from its start ends (a JSON
// reader takes that and reads on after it); `has_prefix` is false when not even its whole part is
// there.
struct NumberForm {
    bool has_prefix = false;
    bool prefix_float = false;  // the prefix has a point, an exponent or is a word
    std::uint64_t prefix_end = 0;
};

inline constexpr ByteTable kDigitBytes = [] {
    ByteTable t{};
    for (int c = '0'; c <= '9'; ++c) t[static_cast<std::size_t>(c)] = true;
    return t;
}();

namespace detail {

inline bool is_digit(int c) { return c >= '0' && c <= '9'; }

template <class In>
bool digits(In& in) {
    if (!is_digit(in.peek())) return false;
    in.take_while(kDigitBytes, [](std::string_view) {});
    return true;
}

// The rest of a word after its first letter, in any case.
template <class In>
bool word_rest(In& in, std::string_view lower) {
    for (char c : lower) {
        if ((in.peek() | 0x20) != c) return false;
        in.skip();
    }
    return true;
}

// A number that from_chars found beyond the double's range: infinity when its first nonzero digit
// stands at a positive power of ten, else zero, with its sign (as float() and json.loads give it).
[[gnu::cold]] inline double beyond_range(const char* p, const char* end) {
    const bool negative = p != end && *p == '-';
    if (p != end && (*p == '-' || *p == '+')) ++p;
    long long power = 0;  // of the first nonzero digit, plus one
    bool seen = false;
    for (; p != end && is_digit(*p); ++p) {
        seen |= *p != '0';
        if (seen) ++power;
    }
    if (p != end && *p == '.') {
        for (++p; p != end && is_digit(*p); ++p) {
            if (seen) continue;
            if (*p == '0') --power;
            else seen = true;
        }
    }
    if (p != end && (*p == 'e' || *p == 'E')) {
        ++p;
        const bool down = p != end && *p == '-';
        if (p != end && (*p == '-' || *p == '+')) ++p;
        long long exponent = 0;
        for (; p != end && is_digit(*p); ++p)
            if (exponent < 1'000'000'000'000) exponent = exponent * 10 + (*p - '0');
        power += down ? -exponent : exponent;
    }
    const double magnitude = power > 0 ? std::numeric_limits<double>::infinity() : 0.0;
    return negative ? -magnitude : magnitude;
}

}  // namespace detail

// A number at the source's next byte. False at a sign, point, exponent or word without the rest it
// needs, the source then at the byte at fault; true otherwise, the source at the first byte that does
// not continue the number.
template <NumberSyntax syntax, class In>
bool scan_number(In& in, NumberForm& form) {
    form = NumberForm{};
    int c = in.peek();
    if ((syntax.minus && c == '-') || (syntax.plus && c == '+')) {
        in.skip();
        c = in.peek();
    }
    if constexpr (syntax.words) {
        if ((c | 0x20) == 'i' || (c | 0x20) == 'n') {
            in.skip();
            if ((c | 0x20) == 'n') {
                if (!detail::word_rest(in, "an")) return false;
            } else {
                if (!detail::word_rest(in, "nf")) return false;
                if ((in.peek() | 0x20) == 'i') {
                    in.skip();
                    if (!detail::word_rest(in, "nity")) return false;
                }
            }
            form = {true, true, in.offset()};
            return true;
        }
    }
    bool whole;
    if (!syntax.leading_zeros && c == '0') {
        in.skip();
        whole = true;
    } else {
        whole = detail::digits(in);
    }
    if (whole) {
        form.has_prefix = true;
        form.prefix_end = in.offset();
    } else if (!(syntax.bare_point && c == '.')) {
        return false;
    }
    if constexpr (syntax.fraction) {
        if (in.peek() == '.') {
            in.skip();
            if (!detail::digits(in) && !(syntax.bare_point && whole)) return false;
            form = {true, true, in.offset()};
        }
    }
    if constexpr (syntax.exponent) {
        if (in.peek() == 'e' || in.peek() == 'E') {
            in.skip();
            if (in.peek() == '+' || in.peek() == '-') in.skip();
            if (!detail::digits(in)) return false;
            form = {true, true, in.offset()};
        }
    }
    return true;
}

// Whether all of `text` is one number.
template <NumberSyntax syntax>
bool is_number(std::string_view text, NumberForm& form) {
    TextSource in(text);
    return scan_number<syntax>(in, form) && in.offset() == text.size();
}

template <NumberSyntax syntax>
bool is_number(std::string_view text) {
    NumberForm form;
    return is_number<syntax>(text, form);
}

// The double nearest to `number`, a text that scan_number took whole; beyond the double's range,
// infinity or zero with its sign.
inline double to_double(std::string_view number) {
    const char* p = number.data();
    const char* const end = p + number.size();
    if (p != end && *p == '+') ++p;
    double value = 0.0;
    if (std::from_chars(p, end, value, std::chars_format::general).ec == std::errc::result_out_of_range)
        return detail::beyond_range(p, end);
    return value;
}

// `number`, a text of digits with an optional sign that scan_number took whole, as a T; false when
// it is beyond T's range.
template <class T>
bool to_integer(std::string_view number, T& out) {
    const char* p = number.data();
    const char* const end = p + number.size();
    if (p != end && *p == '+') ++p;
    return std::from_chars(p, end, out).ec == std::errc();
}

template <NumberSyntax syntax>
std::optional<double> parse_double(std::string_view text) {
    if (!is_number<syntax>(text)) return std::nullopt;
    return to_double(text);
}

// None when `text` is no number of the syntax or is beyond T's range.
template <NumberSyntax syntax, class T>
std::optional<T> parse_integer(std::string_view text) {
    static_assert(!syntax.fraction && !syntax.exponent && !syntax.words, "an integer syntax");
    T value{};
    if (!is_number<syntax>(text) || !to_integer(text, value)) return std::nullopt;
    return value;
}

}  // namespace kalvos::text
