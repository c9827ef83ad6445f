/*
 * Locates the count and the entities of a JSON result page as spans of the text, without decoding
 * the values. Scanner moves one cursor forward: page reads the outer object, results and entity
 * read the list, and value checks whatever stands in between, recursing through object and array.
 * A false from one method ends the whole scan. It does not prove the JSON invalid, since some
 * valid forms are refused too, and it may leave the output partly filled.
 */
#include "kalvos/hubclient/page_scan.hpp"

#include "kalvos/json/lexer.hpp"

namespace kalvos::hubclient {

namespace {

constexpr int kMaxDepth = 64;  // deeper documents go to the full decoder

class Scanner {
public:
    explicit Scanner(std::string_view s) : in_(s) {}

    bool page(PageSpans& out) {
        if (!eat('{')) return false;
        bool have_count = false, have_results = false;
        if (!eat('}')) {
            do {
                std::string_view key;
                if (!member_key(key)) return false;
                if (key == "count") {
                    if (!value(&out.count, 1)) return false;
                    have_count = true;
                } else if (key == "results") {
                    // A repeated key replaces the earlier list, and entries left from a previous
                    // use of the output go too.
                    out.results.clear();
                    if (!results(out.results)) return false;
                    have_results = true;
                } else if (!value(nullptr, 1)) {
                    return false;
                }
            } while (eat(','));
            if (!eat('}')) return false;
        }
        json::skip_blanks(in_);
        // Only blanks may follow the object, and both members must have been seen. The kind of
        // count is not checked here; its span records it.
        return in_.peek() < 0 && have_count && have_results;
    }

private:
    json::TextSource in_;

    std::size_t offset() const { return in_.offset(); }

    // Blanks are consumed even when the character does not match, so after a failure the cursor
    // stands on the next token and another one can be tried.
    bool eat(char c) {
        json::skip_blanks(in_);
        if (in_.peek() != c) return false;
        in_.skip();
        return true;
    }
    // "key": with no escapes and only ASCII in the key.
    bool member_key(std::string_view& key) {
        if (!eat('"')) return false;
        key = std::string_view();
        in_.take_while(json::kStringPlain<json::Utf8::Checked>, [&key](std::string_view run) { key = run; });
        if (in_.peek() != '"') return false;  // an escape, a control or a non-ASCII byte
        in_.skip();
        return eat(':');
    }

    // The cursor must already be on the opening quote, which is skipped unchecked.
    bool string() {
        in_.skip();  // the opening quote
        json::NoText none;
        // A result that tests true is a fault, hence the negation; number does the same.
        return !json::scan_string<json::Utf8::Checked>(in_, none);
    }

    bool number() {
        json::NumberForm form;
        return !json::scan_number(in_, form);
    }

    // What follows the word is not looked at: "truex" passes here and fails when the caller finds
    // x instead of a comma or closing bracket.
    bool literal(std::string_view word) {
        if (!in_.starts_with(word)) return false;
        in_.seek(in_.offset() + word.size());
        return true;
    }

    // One value; its span and kind in `out` when given.
    bool value(Span* out, int depth) {
        json::skip_blanks(in_);
        int c = in_.peek();
        // A negative peek is the end of the text. Depth is 1 for members of the page and 2 for
        // those of an entity, and the limit bounds the recursion.
        if (c < 0 || depth > kMaxDepth) return false;
        Span span;
        // Taken after the blanks, so the span holds the value alone: in {"count": 12} it begins at
        // 10 and ends at 12, one past the last digit.
        span.begin = offset();
        bool ok;
        if (c == '"') {
            span.kind = Span::Kind::String;
            ok = string();
        } else if (c == '-' || (c >= '0' && c <= '9')) {
            span.kind = Span::Kind::Number;
            ok = number();
        } else if (c == '{') {
            span.kind = Span::Kind::Object;
            ok = object(span, depth);
        } else if (c == '[') {
            span.kind = Span::Kind::Array;
            ok = array(span, depth);
        } else if (c == 't') {
            span.kind = Span::Kind::True;
            ok = literal("true");
        } else if (c == 'f') {
            span.kind = Span::Kind::False;
            ok = literal("false");
        } else if (c == 'n') {
            span.kind = Span::Kind::Null;
            ok = literal("null");
        } else {
            return false;  // NaN, Infinity and everything invalid
        }
        if (!ok) return false;
        span.end = offset();
        // Written only on success, so a repeated key takes the span of its last value.
        if (out) *out = span;
        return true;
    }

    bool object(Span& span, int depth) {
        in_.skip();
        span.empty = true;
        // Stays true for {} as well; empty tells the two cases apart.
        span.objects_only = true;
        if (eat('}')) return true;
        do {
            Span member;
            // Member keys of nested objects may hold escapes: they are validated as strings.
            json::skip_blanks(in_);
            // The quote is only peeked at, because string skips it itself.
            if (in_.peek() != '"' || !string() || !eat(':')) return false;
            if (!value(&member, depth + 1)) return false;
            span.empty = false;
            if (member.kind != Span::Kind::Object) span.objects_only = false;
        } while (eat(','));
        return eat('}');
    }

    bool array(Span& span, int depth) {
        in_.skip();
        span.empty = true;
        if (eat(']')) return true;
        do {
            // After a comma a value must follow, so [1,] fails here on the bracket.
            if (!value(nullptr, depth + 1)) return false;
            span.empty = false;
        } while (eat(','));
        return eat(']');
    }

    bool results(std::vector<EntitySpans>& out) {
        if (!eat('[')) return false;
        if (eat(']')) return true;
        do {
            // The entry is added before it is scanned, so a failure leaves a partial one at the
            // end of the list.
            if (!entity(out.emplace_back())) return false;
        } while (eat(','));
        return eat(']');
    }

    // The length picks the candidates, so a key is compared with two names at most. Null means the
    // value is checked but its span is dropped.
    static Span* member_of(EntitySpans& e, std::string_view key) {
        switch (key.size()) {
            case 2: return key == "id" ? &e.id : nullptr;
            case 4: return key == "name" ? &e.name : nullptr;
            case 7: return key == "summary" ? &e.summary : nullptr;
            case 10: return key == "properties" ? &e.properties : nullptr;
            case 11: return key == "entity_type" ? &e.entity_type : key == "param_types" ? &e.param_types : nullptr;
            case 16: return key == "entity_type_name" ? &e.entity_type_name : nullptr;
            default: return nullptr;
        }
    }

    bool entity(EntitySpans& e) {
        json::skip_blanks(in_);
        e.whole.begin = offset();
        e.whole.kind = Span::Kind::Object;
        if (!eat('{')) return false;
        if (!eat('}')) {
            do {
                std::string_view key;
                if (!member_key(key)) return false;
                // Only the entity's own keys are matched; an "id" nested inside properties goes
                // through object and is not recorded. A member that is absent leaves its span as
                // it was constructed.
                if (!value(member_of(e, key), 2)) return false;
            } while (eat(','));
            if (!eat('}')) return false;
        }
        e.whole.end = offset();
        return true;
    }
};

}  // namespace

bool scan_entity_page(std::string_view doc, PageSpans& page) {
    // Well-formed UTF-8 is checked where it may stand, in strings: any other byte above ASCII
    // already makes the text invalid JSON.
    Scanner scanner(doc);
    return scanner.page(page);
}

}  // namespace kalvos::hubclient
