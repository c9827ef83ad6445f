#include "kalvos/analyses/dynamo_result.hpp"

#include "kalvos/text/utf8.hpp"

#include <algorithm>
#include <array>
#include <cstring>

namespace kalvos::analyses {

namespace {

// Names arrive namespace-expanded ("uri}local"), so a namespaced Node or output0 never equals these.
// Compares up to the terminator without reading past a shorter name.
template <std::size_t N>
bool is(const char* name, const char (&tag)[N]) {
    for (std::size_t i = 0; i < N; ++i)
        if (name[i] != tag[i]) return false;
    return true;
}

template <std::size_t N>
const char* attribute(const char** attributes, const char (&name)[N]) {
    for (const char** a = attributes; *a; a += 2)
        if (is(a[0], name)) return a[1];
    return nullptr;
}

// `guid` with its dashes removed equals `id`.
bool same_id(std::string_view guid, const std::string& id) {
    std::size_t i = 0;
    for (char c : guid) {
        if (c == '-') continue;
        if (i == id.size() || id[i] != c) return false;
        ++i;
    }
    return i == id.size();
}

// The bytes of the checked form. Names and markup are ASCII, the same in every encoding the checked
// form is used with; texts and values may hold UTF-8 characters when the document is in UTF-8.
enum : unsigned char { kSpace = 1, kNameStart = 2, kName = 4, kText = 8, kValue = 16 };

constexpr std::array<unsigned char, 256> classes() {
    std::array<unsigned char, 256> t{};
    for (int c = 0x20; c < 0x7f; ++c) t[c] = kText | kValue;
    for (int c : {'\t', '\n', '\r'}) t[c] = kSpace | kText | kValue;
    t[' '] |= kSpace;
    t['<'] = 0;
    t['&'] = 0;
    t[']'] &= ~kText;  // keeps "]]>" out of texts
    for (int c = 'a'; c <= 'z'; ++c) t[c] |= kNameStart | kName;
    for (int c = 'A'; c <= 'Z'; ++c) t[c] |= kNameStart | kName;
    t['_'] |= kNameStart | kName;
    for (int c = '0'; c <= '9'; ++c) t[c] |= kName;
    t['.'] |= kName;
    t['-'] |= kName;
    return t;
}
constexpr std::array<unsigned char, 256> kClass = classes();

inline bool has(char c, unsigned char what) { return kClass[static_cast<unsigned char>(c)] & what; }

// More than this held back for one unfinished child and the rest goes to expat as it is.
constexpr std::size_t kMostHeld = 1u << 20;
// A tag with more attributes than this is left to expat (the duplicate check here is quadratic).
constexpr std::size_t kMostAttributes = 64;

struct Tag {
    std::string_view name;
    bool empty = false;
    bool has_guid = false;
    std::string_view guid;
};

enum class Step { Done, Short, Refused };

// A plain name; names starting with "xml" (namespace declarations among them) are left to expat.
Step read_name(const char*& p, const char* end, std::string_view& name) {
    const char* start = p;
    if (p == end) return Step::Short;
    if (!has(*p, kNameStart)) return Step::Refused;
    ++p;
    while (p != end && has(*p, kName)) ++p;
    if (p == end) return Step::Short;
    name = std::string_view(start, static_cast<std::size_t>(p - start));
    if (name.size() >= 3 && (name[0] | 0x20) == 'x' && (name[1] | 0x20) == 'm' && (name[2] | 0x20) == 'l')
        return Step::Refused;
    return Step::Done;
}

// One of the five references every document knows, from its '&' to past its ';'.
Step reference(const char*& p, const char* end) {
    static constexpr std::string_view known[] = {"&lt;", "&gt;", "&amp;", "&apos;", "&quot;"};
    bool short_data = false;
    for (std::string_view ref : known) {
        std::size_t n = std::min(ref.size(), static_cast<std::size_t>(end - p));
        if (std::string_view(p, n) != ref.substr(0, n)) continue;
        if (n < ref.size()) {
            short_data = true;
            continue;
        }
        p += ref.size();
        return Step::Done;
    }
    return short_data ? Step::Short : Step::Refused;
}

// A character of two to four bytes as expat takes it: well-formed UTF-8 without surrogates, and
// neither U+FFFE nor U+FFFF.
Step wide_char(const char*& p, const char* end) {
    std::size_t size = 0;
    switch (text::utf8_char(p, end, /*surrogates=*/false, size)) {
        case text::Utf8Char::Short: return Step::Short;
        case text::Utf8Char::Refused: return Step::Refused;
        case text::Utf8Char::Done: break;
    }
    if (size == 3 && static_cast<unsigned char>(p[0]) == 0xEF && static_cast<unsigned char>(p[1]) == 0xBF &&
        static_cast<unsigned char>(p[2]) >= 0xBE)
        return Step::Refused;
    p += size;
    return Step::Done;
}

// A character of a text or value beyond the plain bytes: a predefined reference, or, in a UTF-8
// document, a character of several bytes.
Step other_char(const char*& p, const char* end, bool utf8) {
    if (*p == '&') return reference(p, end);
    if (utf8 && static_cast<unsigned char>(*p) >= 0x80) return wide_char(p, end);
    return Step::Refused;
}

void skip_spaces(const char*& p, const char* end) {
    while (p != end && has(*p, kSpace)) ++p;
}

// A start tag from its '<' to past its '>'.
Step read_tag(const char*& p, const char* end, bool utf8, Tag& tag, std::vector<std::string_view>& names) {
    ++p;
    if (Step s = read_name(p, end, tag.name); s != Step::Done) return s;
    bool node = tag.name == "Node";
    names.clear();
    for (;;) {
        const char* before = p;
        skip_spaces(p, end);
        if (p == end) return Step::Short;
        if (*p == '>') {
            ++p;
            return Step::Done;
        }
        if (*p == '/') {
            if (++p == end) return Step::Short;
            if (*p != '>') return Step::Refused;
            ++p;
            tag.empty = true;
            return Step::Done;
        }
        if (p == before) return Step::Refused;  // attributes are parted by spaces
        std::string_view name;
        if (Step s = read_name(p, end, name); s != Step::Done) return s;
        skip_spaces(p, end);
        if (p == end) return Step::Short;
        if (*p != '=') return Step::Refused;
        skip_spaces(++p, end);
        if (p == end) return Step::Short;
        char quote = *p;
        if (quote != '"' && quote != '\'') return Step::Refused;
        const char* value = ++p;
        bool spaced = false;
        while (p != end && *p != quote) {
            if (!has(*p, kValue)) {
                spaced |= *p == '&';  // a reference is not the text expat gives either
                if (Step s = other_char(p, end, utf8); s != Step::Done) return s;
                continue;
            }
            spaced |= has(*p, kSpace) && *p != ' ';
            ++p;
        }
        if (p == end) return Step::Short;
        std::string_view text(value, static_cast<std::size_t>(p - value));
        ++p;
        if (names.size() == kMostAttributes) return Step::Refused;
        for (std::string_view other : names)
            if (other == name) return Step::Refused;
        names.push_back(name);
        if (node && name == "guid") {
            // expat turns tabs and line breaks of a value into spaces and replaces references; such
            // a guid is left to it.
            if (spaced) return Step::Refused;
            tag.has_guid = true;
            tag.guid = text;
        }
    }
}

// `literal` at p: Short when the data ends on a prefix of it.
Step starts(const char* p, const char* end, std::string_view literal) {
    for (char c : literal) {
        if (p == end) return Step::Short;
        if (*p++ != c) return Step::Refused;
    }
    return Step::Done;
}

std::string lower(std::string_view name) {
    std::string text(name);
    for (char& c : text) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    return text;
}

}  // namespace

NodeResultScan::NodeResultScan(std::string id, xml::ExpatReader::UnknownEncoding unknown_encoding)
    : plain_(true), id_(std::move(id)), reader_(*this, std::move(unknown_encoding)), stage_(Stage::Prolog) {}

NodeResultScan::NodeResultScan(Matcher matches, xml::ExpatReader::UnknownEncoding unknown_encoding)
    : plain_(false), matches_(std::move(matches)), reader_(*this, std::move(unknown_encoding)), stage_(Stage::AsIs) {}

void NodeResultScan::start(const char* name, const char** attributes) {
    if (depth_ > 0 && is(name, "output0")) {
        Open& parent = open_[depth_ - 1];
        if (parent.node && parent.output == Output::None) {
            const char* value = attribute(attributes, "value");
            parent.output = value ? Output::Value : Output::NoValue;
            // With a plain id only the match's value is ever returned.
            if (value && (!plain_ || parent.match)) parent.value.assign(value);
        }
    }
    if (depth_ == open_.size()) open_.emplace_back();
    Open& element = open_[depth_++];
    element.node = is(name, "Node");
    element.has_guid = false;
    element.match = false;
    element.output = Output::None;
    if (!element.node) return;
    if (const char* guid = attribute(attributes, "guid")) {
        element.has_guid = true;
        if (plain_) {
            element.match = same_id(guid, id_);
        } else {
            element.guid.clear();
            for (const char* c = guid; *c; ++c)
                if (*c != '-') element.guid.push_back(*c);
        }
    }
}

bool NodeResultScan::matches(Open& element) { return plain_ ? element.match : matches_(element.guid); }

void NodeResultScan::end(const char*) {
    Open& element = open_[depth_ - 1];
    if (element.node) {
        if (!element.has_guid) return finish(Outcome::NodeWithoutId);
        if (matches(element)) {
            if (element.output == Output::None) return finish(Outcome::NoOutput);
            if (element.output == Output::NoValue) return finish(Outcome::NotFound);
            value_ = std::move(element.value);
            return finish(Outcome::Found);
        }
    }
    --depth_;
    // The root is emptied after every element that ends: its attributes and children are gone.
    if (depth_ > 0) {
        Open& root = open_.front();
        root.has_guid = false;
        root.match = false;
        root.output = Output::None;
    }
}

void NodeResultScan::finish(Outcome outcome) {
    outcome_ = outcome;
    reader_.stop();
}

NodeResultScan::Outcome NodeResultScan::parse(const char* data, std::size_t size, bool final) {
    auto status = reader_.feed(data, size, final);
    if (outcome_ != Outcome::Pending) return outcome_;
    if (status == xml::ExpatReader::Status::Failed) {
        failure_ = reader_.failure();
        if (lines_dropped_ > 0) {  // expat counted one line break for each gap
            failure_.line += lines_dropped_;
            std::string text = failure_.message.substr(0, failure_.message.rfind(": line "));
            failure_.message =
                text + ": line " + std::to_string(failure_.line) + ", column " + std::to_string(failure_.column);
        }
        return outcome_ = Outcome::Malformed;
    }
    if (final) return outcome_ = Outcome::NotFound;
    return Outcome::Pending;
}

// The prolog in the checked form: an optional byte order mark and XML declaration of an encoding in
// which ASCII is itself, comments and spaces, then the root's start tag (not an empty one); `at`
// ends up past it.
NodeResultScan::Check NodeResultScan::prolog(std::size_t& at) {
    const char* base = held_.data();
    const char* end = base + held_.size();
    const char* p = base;
    auto check = [](Step s) { return s == Step::Short ? Check::Short : Check::Refused; };
    if (Step s = starts(p, end, "\xEF\xBB\xBF"); s == Step::Done) p += 3;
    else if (s == Step::Short && p != end) return Check::Short;
    if (Step s = starts(p, end, "<?xml"); s == Step::Done) {
        p += 5;
        if (p == end) return Check::Short;
        if (!has(*p, kSpace)) return Check::Refused;  // a processing instruction
        std::string_view encoding = "utf-8";
        for (;;) {
            skip_spaces(p, end);
            if (Step e = starts(p, end, "?>"); e == Step::Done) {
                p += 2;
                break;
            } else if (e == Step::Short) {
                return Check::Short;
            }
            const char* name = p;
            while (p != end && *p >= 'a' && *p <= 'z') ++p;
            std::string_view pseudo(name, static_cast<std::size_t>(p - name));
            skip_spaces(p, end);
            if (p == end) return Check::Short;
            if (pseudo.empty() || *p != '=') return Check::Refused;
            skip_spaces(++p, end);
            if (p == end) return Check::Short;
            char quote = *p;
            if (quote != '"' && quote != '\'') return Check::Refused;
            const char* value = ++p;
            while (p != end && *p != quote) {
                if (!has(*p, kValue) || has(*p, kSpace)) return Check::Refused;
                ++p;
            }
            if (p == end) return Check::Short;
            if (pseudo == "encoding") encoding = std::string_view(value, static_cast<std::size_t>(p - value));
            ++p;
        }
        std::string name = lower(encoding);
        if (name != "utf-8" && name != "us-ascii" && name != "iso-8859-1") return Check::Refused;
        utf8_ = name == "utf-8";
    } else if (s == Step::Short) {
        return Check::Short;
    }
    for (;;) {
        skip_spaces(p, end);
        if (p == end) return Check::Short;
        if (*p != '<') return Check::Refused;
        if (Step s = starts(p, end, "<!--"); s == Step::Done) {
            p += 4;
            for (;;) {
                if (p == end) return Check::Short;
                if (*p == '-') {
                    if (Step e = starts(p, end, "-->"); e == Step::Done) break;
                    else if (e == Step::Short) return Check::Short;
                    if (p + 1 != end && p[1] == '-') return Check::Refused;
                }
                if (!has(*p, kValue)) return Check::Refused;
                ++p;
            }
            p += 3;
            continue;
        } else if (s == Step::Short) {
            return Check::Short;
        }
        Tag tag;
        if (Step s = read_tag(p, end, false, tag, names_); s != Step::Done) return check(s);
        if (tag.empty) return Check::Refused;
        at = static_cast<std::size_t>(p - base);
        return Check::Done;
    }
}

// One child of the root in the checked form, from its '<'; `at` ends up past it.
NodeResultScan::Check NodeResultScan::element(std::size_t& at) {
    const char* base = held_.data();
    const char* end = base + held_.size();
    const char* p = base + at;
    auto check = [](Step s) { return s == Step::Short ? Check::Short : Check::Refused; };
    tags_.clear();
    for (;;) {
        if (p + 1 >= end) return Check::Short;
        if (p[1] == '/') {
            if (tags_.empty()) return Check::Refused;  // the root's end tag
            p += 2;
            std::string_view name;
            if (Step s = read_name(p, end, name); s != Step::Done) return check(s);
            if (name != tags_.back()) return Check::Refused;
            skip_spaces(p, end);
            if (p == end) return Check::Short;
            if (*p != '>') return Check::Refused;
            ++p;
            tags_.pop_back();
        } else {
            Tag tag;
            if (Step s = read_tag(p, end, utf8_, tag, names_); s != Step::Done) return check(s);
            if (tag.name == "Node" && (!tag.has_guid || same_id(tag.guid, id_))) return Check::Refused;
            if (!tag.empty) tags_.push_back(tag.name);
        }
        if (tags_.empty()) {
            at = static_cast<std::size_t>(p - base);
            return Check::Done;
        }
        for (;;) {
            while (p != end && has(*p, kText)) ++p;
            if (p == end) return Check::Short;
            if (*p == '<') break;
            if (Step s = other_char(p, end, utf8_); s != Step::Done) return check(s);
        }
    }
}

NodeResultScan::Outcome NodeResultScan::settle(bool final) {
    if (stage_ == Stage::Prolog) {
        std::size_t at = 0;
        Check check = prolog(at);
        if (check == Check::Short && !final && held_.size() <= kMostHeld) return Outcome::Pending;
        if (check != Check::Done) {
            stage_ = Stage::AsIs;
            Outcome outcome = parse(held_.data(), held_.size(), final);
            held_.clear();
            return outcome;
        }
        Outcome outcome = parse(held_.data(), at, false);
        held_.erase(0, at);
        if (outcome != Outcome::Pending) return outcome;
        stage_ = depth_ == 1 ? Stage::Children : Stage::AsIs;
        if (stage_ == Stage::AsIs) {
            outcome = parse(held_.data(), held_.size(), final);
            held_.clear();
            return outcome;
        }
    }
    // Children of the root: what is checked here reaches expat as its line breaks and columns.
    std::size_t at = 0;
    std::size_t size = held_.size();
    bool elements = false;
    Check check = Check::Done;
    for (;;) {
        while (at != size && has(held_[at], kText)) ++at;
        if (at == size) break;
        if (held_[at] != '<') {
            const char* p = held_.data() + at;
            Step s = other_char(p, held_.data() + size, utf8_);
            if (s == Step::Done) {
                at = static_cast<std::size_t>(p - held_.data());
                continue;
            }
            check = s == Step::Short ? Check::Short : Check::Refused;
            break;
        }
        std::size_t next = at;
        check = element(next);
        if (check != Check::Done) break;
        at = next;
        elements = true;
    }
    if (elements) {  // as expat would have: the root emptied after each child's end
        Open& root = open_.front();
        root.has_guid = false;
        root.match = false;
        root.output = Output::None;
    }
    // A CR last is held back: with a LF after it, expat counts the two as one line break.
    if (at > 0 && held_[at - 1] == '\r' && check == Check::Done) {
        --at;
        check = Check::Short;
    }
    if (at > 0) {
        std::string_view run(held_.data(), at);
        // Line breaks as expat counts them: LF, CR LF and a CR alone.
        std::size_t breaks = static_cast<std::size_t>(std::count(run.begin(), run.end(), '\n'));
        std::size_t last = run.rfind('\n');
        for (std::size_t cr = run.find('\r'); cr != std::string_view::npos; cr = run.find('\r', cr + 1)) {
            if (cr + 1 == at || run[cr + 1] != '\n') ++breaks;
            if (last == std::string_view::npos || cr > last) last = cr;
        }
        // Columns count characters: the bytes that do not continue one.
        std::string_view line = breaks > 0 ? run.substr(last + 1) : run;
        auto column = static_cast<std::size_t>(
            std::count_if(line.begin(), line.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
        gap_.assign(breaks > 0 ? 1 : 0, '\n');
        gap_.append(column, ' ');
        if (breaks > 1) lines_dropped_ += breaks - 1;
        if (Outcome outcome = parse(gap_.data(), gap_.size(), false); outcome != Outcome::Pending) return outcome;
    }
    if (check == Check::Refused || (check == Check::Short && (final || size - at > kMostHeld))) {
        stage_ = Stage::AsIs;
        Outcome outcome = parse(held_.data() + at, size - at, final);
        held_.clear();
        return outcome;
    }
    held_.erase(0, at);
    return final ? parse(nullptr, 0, true) : Outcome::Pending;
}

NodeResultScan::Outcome NodeResultScan::feed(const char* data, std::size_t size, bool final) {
    if (outcome_ != Outcome::Pending) return outcome_;
    if (stage_ == Stage::AsIs) return parse(data, size, final);
    held_.append(data, size);
    return settle(final);
}

}  // namespace kalvos::analyses
