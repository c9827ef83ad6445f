// The shared JSON lexer on its own. A string or a number read from text in memory and from a source
// that hands the same text over in pieces (as a reader of a file in chunks has it) must end alike:
// where, how and with what text; a string in good UTF-8 reads alike checked and trusted. What the
// lexer takes must be, to nlohmann's strict parser (see json_reference.hpp), the string it decoded or
// a number that the next byte does not continue, whose value is strtod's or strtoll's; what it
// refuses, no string or number at all.
#include "json_reference.hpp"

#include "kalvos/json/lexer.hpp"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace js = kalvos::json;

namespace {

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "json lexer: %s\n", what);
    std::abort();
}

// The text in pieces of a few bytes, each seen only while it is the current one.
class PieceSource {
public:
    PieceSource(std::string_view text, std::size_t piece) : text_(text), piece_(piece) {}

    int peek() {
        if (pos_ < len_) return static_cast<unsigned char>(text_[base_ + pos_]);
        return next_piece();
    }
    void skip() { ++pos_; }
    std::uint64_t offset() const { return base_ + pos_; }
    template <class Run>
    void take_while(const js::ByteTable& table, Run&& run) {
        for (;;) {
            if (pos_ == len_ && next_piece() < 0) return;
            std::size_t from = pos_;
            while (pos_ < len_ && table[static_cast<unsigned char>(text_[base_ + pos_])]) ++pos_;
            if (pos_ != from) run(text_.substr(base_ + from, pos_ - from));
            if (pos_ < len_) return;
        }
    }

private:
    int next_piece() {
        base_ += len_;
        pos_ = 0;
        len_ = std::min(piece_, text_.size() - base_);
        return len_ ? static_cast<unsigned char>(text_[base_]) : -1;
    }
    std::string_view text_;
    std::size_t piece_;
    std::size_t base_ = 0, pos_ = 0, len_ = 0;
};

struct Outcome {
    js::Fault fault;
    js::NumberForm form;
    std::uint64_t end = 0;
    std::string text;

    bool operator==(const Outcome& o) const {
        const js::Fault &a = fault, &b = o.fault;
        return a.kind == b.kind && a.at_end == b.at_end && a.at == b.at && a.escape == b.escape &&
               form.has_prefix == o.form.has_prefix && form.prefix_float == o.form.prefix_float &&
               form.prefix_end == o.form.prefix_end && end == o.end && text == o.text;
    }
};

template <js::Utf8 mode, class In>
Outcome read_string(In in) {
    Outcome out;
    js::TextInto into{out.text};
    out.fault = js::scan_string<mode>(in, into);
    out.end = in.offset();
    return out;
}

template <class In>
Outcome read_number(In in) {
    Outcome out;
    out.fault = js::scan_number(in, out.form);
    out.end = in.offset();
    return out;
}

// nlohmann reports a number beyond the double range before it looks at what follows: an overflow
// counts as a number only where the text is known to end with the number.
bool a_number(std::string_view text, bool overflow_counts) {
    fuzz_json::Parsed p = fuzz_json::parse(text);
    if (p.verdict == fuzz_json::Verdict::Overflow) return overflow_counts;
    return p.verdict == fuzz_json::Verdict::Valid && p.value.is_number();
}

void check_string(std::string_view body, std::size_t piece) {
    Outcome whole = read_string<js::Utf8::Checked>(js::TextSource(body));
    if (!(read_string<js::Utf8::Checked>(PieceSource(body, piece)) == whole)) fail("the pieces change how a string reads");
    if (kalvos::text::valid_utf8(body, true) && !(read_string<js::Utf8::Trusted>(js::TextSource(body)) == whole))
        fail("trusted UTF-8 reads another string");
    std::string quoted = "\"" + std::string(body.substr(0, whole.fault ? body.size() : whole.end));
    fuzz_json::Parsed ref = fuzz_json::parse(quoted);
    if (whole.fault) {
        if (ref.verdict == fuzz_json::Verdict::Valid) fail("a string is refused");
        return;
    }
    if (ref.verdict != fuzz_json::Verdict::Valid || !ref.value.is_string()) fail("what is no string is taken");
    if (ref.value.get<std::string>() != fuzz_json::surrogates_replaced(whole.text, false)) fail("another text");
}

// The C library's conversions, correctly rounded and in the "C" locale here.
void check_value(const std::string& number, bool is_float) {
    if (is_float) {
        const double mine = kalvos::text::to_double(number), ref = std::strtod(number.c_str(), nullptr);
        if (std::memcmp(&mine, &ref, sizeof mine) != 0) fail("another value");
        return;
    }
    long long mine = 0;
    const bool fits = kalvos::text::to_integer(number, mine);
    errno = 0;
    const long long ref = std::strtoll(number.c_str(), nullptr, 10);
    if (fits != (errno == 0) || (fits && mine != ref)) fail("another integer");
}

void check_number(std::string_view body, std::size_t piece) {
    Outcome whole = read_number(js::TextSource(body));
    if (!(read_number(PieceSource(body, piece)) == whole)) fail("the pieces change how a number reads");
    if (whole.form.has_prefix && !a_number(body.substr(0, whole.form.prefix_end), true)) fail("a prefix that is no number");
    if (whole.form.has_prefix) check_value(std::string(body.substr(0, whole.form.prefix_end)), whole.form.prefix_float);
    if (whole.fault) {
        // (nlohmann allows blanks and a byte-order mark before a number; the lexer starts at its first byte.)
        bool starts_plain = !body.empty() && !js::kBlank[static_cast<unsigned char>(body[0])] && !body.starts_with("\xEF\xBB\xBF");
        if (starts_plain && a_number(body, false)) fail("a number is refused");
        return;
    }
    if (whole.end != whole.form.prefix_end) fail("a number ends beyond its prefix");
    if (whole.end < body.size() && !js::kBlank[static_cast<unsigned char>(body[whole.end])] &&
        a_number(body.substr(0, whole.end + 1), false))
        fail("a number stops short");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    std::size_t piece = 1 + (data[0] & 0x7F) % 16;
    std::string_view body(reinterpret_cast<const char*>(data + 1), size - 1);
    if (data[0] & 0x80) check_number(body, piece);
    else check_string(body, piece);
    return 0;
}
