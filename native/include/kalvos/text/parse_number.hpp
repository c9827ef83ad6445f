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

namespace detail {

inline bool is_digit(int c) { return c >= '0' && c <= '9'; }

// A run of digits, each handed to `each` as its value; false when there is none.
template <class In, class Each>
bool digits(In& in, Each&& each) {
    int c = in.peek();
    if (!is_digit(c)) return false;
    do {
        each(c - '0');
        in.skip();
        c = in.peek();
    } while (is_digit(c));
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

// What scan_number hands the parts of a number to: nothing by default.
struct NoParts {
    void sign(bool) {}
    void digit(int) {}
    void decimal(int) {}
    void exponent_sign(bool) {}
    void exponent_digit(int) {}
};

// The parts of a number of at most 15 digits whose exponent, less its decimals, is at most 22 either
// way: its digits and that power of ten are doubles exactly, so one multiplication or division rounds
// to the double nearest to the text.
class ExactParts {
public:
    void sign(bool negative) { negative_ = negative; }
    void digit(int d) {
        digits_ = digits_ * 10 + static_cast<unsigned>(d);
        ++count_;
    }
    void decimal(int d) {
        digit(d);
        ++decimals_;
    }
    void exponent_sign(bool negative) { negative_exponent_ = negative; }
    void exponent_digit(int d) {
        if (++exponent_digits_ <= 3) exponent_ = exponent_ * 10 + d;
    }
    // False for a number of another kind (a word among them).
    bool value(double& out) const {
        static constexpr double kTens[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                           1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
        const long long power = (negative_exponent_ ? -exponent_ : exponent_) - decimals_;
        if (count_ == 0 || count_ > 15 || exponent_digits_ > 3 || power < -22 || power > 22) return false;
        const auto digits = static_cast<double>(digits_);
        const double magnitude = power < 0 ? digits / kTens[-power] : digits * kTens[power];
        out = negative_ ? -magnitude : magnitude;
        return true;
    }

private:
    std::uint64_t digits_ = 0;
    long long count_ = 0, decimals_ = 0, exponent_ = 0, exponent_digits_ = 0;
    bool negative_ = false, negative_exponent_ = false;
};

// A number at the source's next byte, its parts handed to `parts` on the way. False at a sign, point,
// exponent or word without the rest it needs, the source then at the byte at fault; true otherwise,
// the source at the first byte that does not continue the number.
template <NumberSyntax syntax, class In, class Parts = NoParts>
bool scan_number(In& in, NumberForm& form, Parts&& parts = {}) {
    form = NumberForm{};
    int c = in.peek();
    if ((syntax.minus && c == '-') || (syntax.plus && c == '+')) {
        parts.sign(c == '-');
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
        parts.digit(0);
        in.skip();
        whole = true;
    } else {
        whole = detail::digits(in, [&parts](int d) { parts.digit(d); });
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
            if (!detail::digits(in, [&parts](int d) { parts.decimal(d); }) && !(syntax.bare_point && whole)) return false;
            form = {true, true, in.offset()};
        }
    }
    if constexpr (syntax.exponent) {
        if (in.peek() == 'e' || in.peek() == 'E') {
            in.skip();
            if (in.peek() == '+' || in.peek() == '-') {
                parts.exponent_sign(in.peek() == '-');
                in.skip();
            }
            if (!detail::digits(in, [&parts](int d) { parts.exponent_digit(d); })) return false;
            form = {true, true, in.offset()};
        }
    }
    return true;
}

// Whether all of `text` is one number.
template <NumberSyntax syntax>
[[gnu::flatten]] inline bool is_number(std::string_view text) {
    TextSource in(text);
    NumberForm form;
    return scan_number<syntax>(in, form) && in.offset() == text.size();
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

// One pass for the short numbers most texts hold (see ExactParts), from_chars after it for the others.
// The scan is made part of the call: a reader of a cell per number calls it a million times a file.
template <NumberSyntax syntax>
[[gnu::flatten]] inline std::optional<double> parse_double(std::string_view text) {
    TextSource in(text);
    NumberForm form;
    ExactParts parts;
    if (!scan_number<syntax>(in, form, parts) || in.offset() != text.size()) return std::nullopt;
    double value;
    if (parts.value(value)) return value;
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
